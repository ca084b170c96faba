// Single-precision helpers and float-to-fixed conversions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "mlib/primitives.h"
#include "sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::OperandStream;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(MulAdd, RoundsTheProductBeforeTheSumUnlikeAFusedMultiplyAdd) {
    // b * c = 1 + 2^-11 + 2^-24 rounds (tie to even) to 1 + 2^-11, which a cancels exactly;
    // a fused operation keeps the 2^-24.
    const float b = 1.0f + 0x1p-12f, c = b, a = -(1.0f + 0x1p-11f);
    EXPECT_EQ(Bits(MLIB_MulAdd_FLT(a, b, c)), Bits(0.0f));
    EXPECT_EQ(std::fma(b, c, a), 0x1p-24f);
}

TEST(MulAdd, RandomSweepEqualsTwoSingleRoundingsComputedInDouble) {
    // The double product of two floats is exact and double rounding of a float sum through
    // double is innocuous (53 >= 2 * 24 + 2), so rounding the double results to float gives
    // the two single roundings independently of the code under test.
    OperandStream gen(0xF3A);
    int differsFromFused = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        const float a = gen.AnyFloat(), b = gen.AnyFloat(), c = gen.AnyFloat();
        const auto product = static_cast<float>(static_cast<double>(b) * static_cast<double>(c));
        const auto expected = static_cast<float>(static_cast<double>(product) + static_cast<double>(a));
        const float r = MLIB_MulAdd_FLT(a, b, c);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(r)) << ShowFlt(a) << " + " << ShowFlt(b) << " * " << ShowFlt(c);
        } else {
            ASSERT_EQ(Bits(r), Bits(expected)) << ShowFlt(a) << " + " << ShowFlt(b) << " * " << ShowFlt(c);
            differsFromFused += Bits(r) != Bits(std::fma(b, c, a));
        }
    }
    EXPECT_GT(differsFromFused, 0);  // the sweep does reach cases where fusing would show
}

TEST(FloatHelpers, NegationAbsMinMaxFollowTheSignAndNaNRules) {
    const float payloadNaN = std::bit_cast<float>(0x7FC01234u);
    EXPECT_EQ(Bits(MLIB_Neg_FLT(0.0f)), 0x80000000u);
    EXPECT_EQ(Bits(MLIB_Neg_FLT(-0.0f)), 0x00000000u);
    EXPECT_EQ(Bits(MLIB_Neg_FLT(payloadNaN)), 0xFFC01234u);  // sign flips, payload kept
    EXPECT_EQ(Bits(MLIB_Neg_FLT(-kInf)), Bits(kInf));
    EXPECT_EQ(Bits(MLIB_Abs_FLT(-0.0f)), 0x80000000u);       // -0.0 < 0 is false: unchanged
    EXPECT_EQ(Bits(MLIB_Abs_FLT(-2.5f)), Bits(2.5f));
    EXPECT_EQ(Bits(MLIB_Abs_FLT(std::bit_cast<float>(0xFFC01234u))), 0xFFC01234u);  // NaN unchanged
    EXPECT_EQ(MLIB_Min_FLT(1.0f, 2.0f), 1.0f);
    EXPECT_EQ(MLIB_Max_FLT(1.0f, 2.0f), 2.0f);
    EXPECT_EQ(MLIB_Min_FLT(kNaN, 2.0f), 2.0f);  // NaN first: the second operand
    EXPECT_EQ(MLIB_Max_FLT(kNaN, 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(MLIB_Min_FLT(2.0f, kNaN)));  // NaN second: returned
    EXPECT_TRUE(std::isnan(MLIB_Max_FLT(2.0f, kNaN)));
    EXPECT_EQ(Bits(MLIB_Min_FLT(0.0f, -0.0f)), 0x80000000u);  // equal: the second operand
    EXPECT_EQ(Bits(MLIB_Max_FLT(-0.0f, 0.0f)), 0x00000000u);
}

TEST(FloatHelpers, MagnitudesSetOrClearOnlyTheSignBit) {
    struct Case {
        std::uint32_t x, magnitude, negMagnitude;
    };
    const Case cases[] = {
        {0x40200000u, 0x40200000u, 0xC0200000u},  // 2.5
        {0xC0200000u, 0x40200000u, 0xC0200000u},  // -2.5
        {0x00000000u, 0x00000000u, 0x80000000u},  // +0.0
        {0x80000000u, 0x00000000u, 0x80000000u},  // -0.0: unlike MLIB_Abs_FLT, cleared
        {0xFF800000u, 0x7F800000u, 0xFF800000u},  // -inf
        {0x7FC01234u, 0x7FC01234u, 0xFFC01234u},  // NaN: payload kept
        {0x00000001u, 0x00000001u, 0x80000001u},  // smallest subnormal
    };
    for (const Case& c : cases) {
        const float x = std::bit_cast<float>(c.x);
        EXPECT_EQ(Bits(MLIB_Magnitude_FLT(x)), c.magnitude) << ShowFlt(x);
        EXPECT_EQ(Bits(MLIB_NegMagnitude_FLT(x)), c.negMagnitude) << ShowFlt(x);
    }
}

struct ClampCase {
    float x;
    std::int32_t f16, f32, a32;
};

TEST(ClampFromFlt, BoundariesTruncationAndNonFiniteInputs) {
    const float belowOne = std::nextafter(1.0f, 0.0f);              // 1 - 2^-24
    const float belowMinusOne = std::nextafter(-1.0f, -2.0f);       // -1 - 2^-23
    const float belowTop = std::nextafter(65536.0f, 0.0f);          // 65536 - 2^-8
    const ClampCase cases[] = {
        {1.0f, INT16_MAX, INT32_MAX, 32768},
        {-1.0f, INT16_MIN, INT32_MIN, -32768},                      // -1.0 itself scales exactly
        {-1.5f, INT16_MIN, INT32_MIN, -49152},
        {0.99999f, 32767, 2147462144, 32767},                      // 0x1.fffebp-1 scales exactly
        {-0.00001f, 0, -21474, 0},                                  // truncation toward zero
        {belowOne, 32767, 0x7FFFFF80, 32767},
        {belowMinusOne, INT16_MIN, INT32_MIN, -32768},
        {1.5f / 32768.0f, 1, 98304, 1},
        {-1.5f / 32768.0f, -1, -98304, -1},                          // toward zero, not down
        {65536.0f, INT16_MAX, INT32_MAX, INT32_MAX},
        {belowTop, INT16_MAX, INT32_MAX, 0x7FFFFF80},
        {-65536.0f, INT16_MIN, INT32_MIN, INT32_MIN},
        {std::nextafter(-65536.0f, -1e9f), INT16_MIN, INT32_MIN, INT32_MIN},
        {0.0f, 0, 0, 0},
        {-0.0f, 0, 0, 0},
        {kInf, INT16_MAX, INT32_MAX, INT32_MAX},
        {-kInf, INT16_MIN, INT32_MIN, INT32_MIN},
        {kNaN, 0, 0, 0},                                            // NaN converts to 0
        {-kNaN, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_ClampFromFlt_F16(c.x), c.f16) << ShowFlt(c.x);
        EXPECT_EQ(MLIB_ClampFromFlt_F32(c.x), c.f32) << ShowFlt(c.x);
        EXPECT_EQ(MLIB_ClampFromFlt_A32(c.x), c.a32) << ShowFlt(c.x);
    }
}

// Reference: saturate by the tests, otherwise the real value x * 2^k truncated. Scaling by a
// power of two is exact in double, and in float too for the range that is not saturated.
std::int64_t ReferenceClamp(float x, double lo, double hi, double scale, std::int64_t min, std::int64_t max) {
    if (std::isnan(x)) return 0;
    if (x >= hi) return max;
    if (x < lo) return min;
    return static_cast<std::int64_t>(std::trunc(static_cast<double>(x) * scale));
}

TEST(ClampFromFlt, RandomBitPatternsMatchTheTruncatedExactScaling) {
    OperandStream gen(0xC1A);
    for (int i = 0; i < 2'000'000; ++i) {
        // Uniform bit patterns hit every exponent, NaN and infinities; the other two streams
        // fill the ranges around the saturation thresholds, where the truncation matters.
        const float x = i % 3 == 0   ? gen.AnyFloat()
                        : i % 3 == 1 ? static_cast<float>(gen.Any32()) * 0x1p-30f   // [-2, 2)
                                     : static_cast<float>(gen.Any32()) * 0x1p-14f;  // [-131072, 131072)
        ASSERT_EQ(MLIB_ClampFromFlt_F16(x), ReferenceClamp(x, -1.0, 1.0, 0x1p15, INT16_MIN, INT16_MAX)) << ShowFlt(x);
        ASSERT_EQ(MLIB_ClampFromFlt_F32(x), ReferenceClamp(x, -1.0, 1.0, 0x1p31, INT32_MIN, INT32_MAX)) << ShowFlt(x);
        ASSERT_EQ(MLIB_ClampFromFlt_A32(x), ReferenceClamp(x, -65536.0, 65536.0, 0x1p15, INT32_MIN, INT32_MAX))
            << ShowFlt(x);
    }
}

static_assert(MLIB_ClampFromFlt_F16(-1.0f) == INT16_MIN);
static_assert(MLIB_MulAdd_FLT(1.0f, 2.0f, 3.0f) == 7.0f);

}  // namespace
