// Wrap-around angle arithmetic, saturation of 64-bit intermediates, the exact scaled sum of
// 64-bit products and the truncating float-to-raw conversion, each against exact 128-bit
// arithmetic or the exact real value.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "mlib/primitives.h"
#include "sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::FloorDiv;
using mlib_test::Int128;
using mlib_test::OperandStream;
using mlib_test::Saturate16;
using mlib_test::Saturate32;
using mlib_test::Wrap32;
using value_print::ShowA32;
using value_print::ShowF32;
using value_print::ShowFlt;

// This is the number of fixed-seed random draws in each sweep below.
constexpr int kSweep = 2'000'000;

// AddWrap treats the full int32 range as a circle, so one LSB past INT32_MAX lands on INT32_MIN.
// Mul_F32al floors the A32-by-F32 product by 2^15: 32768 * 2^30 / 2^15 = 2^30.
TEST(AngleArithmetic, ListedCasesWrapPastPiToMinusPi) {
    EXPECT_EQ(MLIB_AddWrap_F32(INT32_MAX, 1), INT32_MIN);        // just below pi, plus one LSB: -pi
    EXPECT_EQ(MLIB_AddWrap_F32(INT32_MIN, -1), INT32_MAX);       // and back
    EXPECT_EQ(MLIB_Mul_F32al(32768, 0x40000000), 0x40000000);    // 1.0 * 0.5
    EXPECT_EQ(MLIB_Mul_F32al(65536, 0x40000000), INT32_MIN);     // 2.0 * 0.5 = 1.0 wraps to -1.0
    EXPECT_EQ(MLIB_Mul_F32al(-1, 1), -1);                        // floors toward minus infinity
    EXPECT_EQ(MLIB_Mul_F32al(INT32_MIN, INT32_MIN), 0);          // 2^62 >> 15 = 2^47: low bits zero
    EXPECT_EQ(MLIB_Mul_F32aa(32768, 16384), 0x40000000);         // 1.0 * 0.5 as Q1.31
    EXPECT_EQ(MLIB_Mul_F32aa(32768, 32768), INT32_MIN);          // 1.0 * 1.0 wraps to -1.0
    EXPECT_EQ(MLIB_Mul_F32aa(INT32_MAX, INT32_MAX), 2);          // (2^31 - 1)^2 * 2 = 2 modulo 2^32
}

TEST(AngleArithmetic, RandomSweepEqualsExactValueModulo2ToThe32) {
    OperandStream gen(0xA761);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t a = gen.Any32(), b = gen.Any32();
        ASSERT_EQ(MLIB_AddWrap_F32(a, b), Wrap32(Int128{a} + b)) << ShowF32(a) << " + " << ShowF32(b);
        ASSERT_EQ(MLIB_Mul_F32al(a, b), Wrap32(FloorDiv(Int128{a} * b, 1 << 15))) << ShowA32(a) << " * " << ShowF32(b);
        // Mul_F32aa is the exact A32 product doubled, modulo 2^32. For example, 32768 * 16384 * 2
        // = 2^30 = 0x40000000, matching the listed case.
        ASSERT_EQ(MLIB_Mul_F32aa(a, b), Wrap32(Int128{a} * b * 2)) << ShowA32(a) << " * " << ShowA32(b);
    }
}

// The cases straddle each limit by one. For example, 32768 passes through the 32-bit clamp
// unchanged but becomes 32767 in the 16-bit one, and INT64_MIN clamps to both minimums.
TEST(SatFrom64, ClampsToThe32And16BitRanges) {
    struct Case {
        std::int64_t v;
        std::int32_t f32;
        std::int16_t f16;
    };
    const Case cases[] = {
        {0, 0, 0},
        {32767, 32767, 32767},
        {32768, 32768, 32767},
        {-32768, -32768, -32768},
        {-32769, -32769, -32768},
        {INT32_MAX, INT32_MAX, 32767},
        {std::int64_t{INT32_MAX} + 1, INT32_MAX, 32767},
        {INT32_MIN, INT32_MIN, -32768},
        {std::int64_t{INT32_MIN} - 1, INT32_MIN, -32768},
        {INT64_MAX, INT32_MAX, 32767},
        {INT64_MIN, INT32_MIN, -32768},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MLIB_SatFrom64_F32(c.v), c.f32) << c.v;
        EXPECT_EQ(MLIB_SatFrom64_F16(c.v), c.f16) << c.v;
    }
    OperandStream gen(0x5A64);
    for (int i = 0; i < kSweep; ++i) {
        // Shifting a random 64-bit value right by 0..63 spreads the magnitudes over every size.
        // Values near the 16-bit and 32-bit limits therefore occur, and not only values far past
        // them.
        const std::int64_t v = static_cast<std::int64_t>(gen.Next64()) >> (gen.Next64() & 63u);
        ASSERT_EQ(MLIB_SatFrom64_F32(v), Saturate32(v)) << v;
        ASSERT_EQ(MLIB_SatFrom64_F16(v), Saturate16(v)) << v;
    }
}

TEST(ShiftRightSum, IsTheExactFloorOfTheSumEvenWhereTheSumLeaves64Bits) {
    constexpr std::int64_t kMax = std::int64_t{1} << 62;
    // Four products of 2^62 sum to 2^64, which no 64-bit sum holds; the scaled result does.
    EXPECT_EQ(MLIB_ShiftRightSum_64(15, kMax, kMax, kMax, kMax), std::int64_t{1} << 49);
    EXPECT_EQ(MLIB_ShiftRightSum_64(15, -kMax, -kMax, -kMax, -kMax), -(std::int64_t{1} << 49));
    // Remainders that only together reach one unit carry it: 3 * (2^14 + 1) = 2^15 + 2^14 + 3.
    EXPECT_EQ(MLIB_ShiftRightSum_64(15, std::int64_t{16385}, std::int64_t{16385}, std::int64_t{16385}), 1);
    // Floor, not truncation: -1 + 0 gives -1.
    EXPECT_EQ(MLIB_ShiftRightSum_64(15, std::int64_t{-1}, std::int64_t{0}), -1);
    // A count of 0 means no scaling: -5 + 7 = 2.
    EXPECT_EQ(MLIB_ShiftRightSum_64(0, std::int64_t{-5}, std::int64_t{7}), 2);
    OperandStream gen(0x5E15);
    for (int i = 0; i < kSweep; ++i) {
        // Each term is a product of two int32 values, at most 2^62 in magnitude, so the 128-bit
        // reference sum of four is exact.
        const std::int64_t p[4] = {std::int64_t{gen.Any32()} * gen.Any32(), std::int64_t{gen.Any32()} * gen.Any32(),
                                   std::int64_t{gen.Any32()} * gen.Any32(), std::int64_t{gen.Any32()} * gen.Any32()};
        const auto n = static_cast<std::uint16_t>(2 + gen.Next64() % 30u);  // four terms need n >= 2
        const Int128 exact = FloorDiv(Int128{p[0]} + p[1] + p[2] + p[3], Int128{1} << n);
        // The int64 result is compared with the 128-bit floor. The floor always fits, because
        // dividing a sum of at most 2^64 by at least 2^2 leaves at most 2^62.
        ASSERT_EQ(MLIB_ShiftRightSum_64(n, p[0], p[1], p[2], p[3]), exact) << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << " >> " << n;
    }
}

TEST(TruncA32f, TruncatesTowardZeroSaturatesAndGivesZeroForNaN) {
    struct Case {
        float x;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {32768.0f, 32768},
        {-32768.0f, -32768},
        {8191.999f, 8191},
        {-8191.999f, -8191},
        {0.75f, 0},
        {-0.75f, 0},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, INT32_MAX},
        {-2147483648.0f, INT32_MIN},  // exactly -2^31 fits
        {-2147483904.0f, INT32_MIN},  // the next float below
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(MLIB_Trunc_A32f(c.x), c.expected) << ShowFlt(c.x);
    OperandStream gen(0x7A32);
    for (int i = 0; i < kSweep; ++i) {
        const float x = gen.AnyFloat();
        const double t = std::trunc(static_cast<double>(x));
        // The double holds every float exactly, so std::trunc is exact and the clamp decides the
        // limits. NaN is tested first because every comparison with it is false. Any float at or
        // above 2147483647 is at least 2^31, since the largest float below 2^31 is 2147483520.
        const std::int32_t want = std::isnan(x)                 ? 0
                                  : t >= 2147483647.0           ? INT32_MAX
                                  : t <= -2147483648.0          ? INT32_MIN
                                                                : static_cast<std::int32_t>(t);
        ASSERT_EQ(MLIB_Trunc_A32f(x), want) << ShowFlt(x);
    }
}

static_assert(MLIB_Trunc_A32f(-32768.0f) == -32768);
// 2^62 + 2^62 = 2^63 already exceeds INT64_MAX, yet constant evaluation accepts the call. The
// result, 2^63 / 2^15 = 2^48, is therefore reached without signed overflow.
static_assert(MLIB_ShiftRightSum_64(15, std::int64_t{1} << 62, std::int64_t{1} << 62) == std::int64_t{1} << 48);

}  // namespace
