// Fixed-point products: rounded Q1.31, truncated Q1.15, the A32 x F16 product and the split
// square, each against the exact product computed in 128 bits.
#include <gtest/gtest.h>

#include <cstdint>

#include "mlib/primitives.h"
#include "sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::FloorDiv;
using mlib_test::Int128;
using mlib_test::OperandStream;
using mlib_test::Wrap16;
using mlib_test::Wrap32;
using value_print::ShowA32;
using value_print::ShowF16;
using value_print::ShowF32;

constexpr int kSweep = 2'000'000;

TEST(MulRound, ListedCases) {
    struct Case {
        std::int32_t a, b, expected;
    };
    const Case cases[] = {
        {0x40000000, 0x40000000, 0x20000000},  // 0.5 * 0.5 = 0.25
        {INT32_MIN, INT32_MIN, INT32_MIN},     // (-1) * (-1) = 1.0 wraps to -1.0
        {1, 0x40000000, 1},                    // exactly half an LSB rounds up
        {-1, 0x40000000, 0},                   // minus half an LSB rounds up to 0
        {INT32_MAX, INT32_MAX, 0x7FFFFFFE},
        {INT32_MIN, INT32_MAX, -INT32_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_MulRound_F32(c.a, c.b), c.expected) << ShowF32(c.a) << " * " << ShowF32(c.b);
    }
}

TEST(MulRound, RandomSweepIsExactProductRoundedHalfUp) {
    // floor(a * b / 2^31 + 1/2), taken modulo 2^32 (only (-1) * (-1) leaves the range).
    OperandStream gen(0x3011);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t a = gen.Any32(), b = gen.Any32();
        const Int128 exact = FloorDiv(Int128{a} * b + (Int128{1} << 30), Int128{1} << 31);
        ASSERT_EQ(MLIB_MulRound_F32(a, b), Wrap32(exact)) << ShowF32(a) << " * " << ShowF32(b);
    }
}

TEST(MulTrunc, RoundsTowardMinusInfinityAndWrapsOnlyAtMinusOneSquared) {
    EXPECT_EQ(MLIB_MulTrunc_F16(INT16_MIN, INT16_MIN), INT16_MIN);
    EXPECT_EQ(MLIB_MulTrunc_F16(-1, 1), -1);  // -2^-30 floors to -2^-15
    EXPECT_EQ(MLIB_MulTrunc_F16(1, 1), 0);
    EXPECT_EQ(MLIB_MulTrunc_F16(0x4000, 0x4000), 0x2000);
    OperandStream gen(0x3016);
    for (int i = 0; i < kSweep; ++i) {
        const std::int16_t a = gen.Any16(), b = gen.Any16();
        ASSERT_EQ(MLIB_MulTrunc_F16(a, b), Wrap16(FloorDiv(Int128{a} * b, 1 << 15)))
            << ShowF16(a) << " * " << ShowF16(b);
    }
}

TEST(MulF16as, ListedCasesAndRandomSweepAgainstFlooredProductModulo2) {
    struct Case {
        std::int32_t a;
        std::int16_t b, expected;
    };
    const Case cases[] = {
        {32768, 16384, 16384},      // 1.0 * 0.5
        {-1, 1, -1},                // the product rounds toward minus infinity
        {65536, 16384, INT16_MIN},  // 2.0 * 0.5 = 1.0 wraps to -1.0
        {INT32_MIN, INT16_MIN, 0},  // 65536.0 * 1.0 = 2^31 in Q15: low bits all zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_Mul_F16as(c.a, c.b), c.expected) << ShowA32(c.a) << " * " << ShowF16(c.b);
    }
    OperandStream gen(0x3A16);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t a = gen.Any32();
        const std::int16_t b = gen.Any16();
        ASSERT_EQ(MLIB_Mul_F16as(a, b), Wrap16(FloorDiv(Int128{a} * b, 1 << 15))) << ShowA32(a) << " * " << ShowF16(b);
    }
}

TEST(MulF32ss, ExactProductDoubledWrapsOnlyAtMinusOneSquared) {
    struct Case {
        std::int16_t a, b;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0x4000, 0x4000, 0x20000000},        // 0.5 * 0.5 = 0.25
        {INT16_MIN, INT16_MIN, INT32_MIN},   // (-1) * (-1) = +1.0 wraps to -1.0
        {INT16_MIN, INT16_MAX, -0x7FFF0000},  // -1.0 * (1 - 2^-15): exact
        {INT16_MAX, INT16_MAX, 0x7FFE0002},
        {-1, 1, -2},                         // -2^-30 is exact in Q1.31: nothing is floored
        {0, INT16_MIN, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_Mul_F32ss(c.a, c.b), c.expected) << ShowF16(c.a) << " * " << ShowF16(c.b);
    }
    // Random pairs against the exact product in Q1.31, taken modulo 2^32.
    OperandStream gen(0x3F32);
    for (int i = 0; i < kSweep; ++i) {
        const std::int16_t a = gen.Any16(), b = gen.Any16();
        ASSERT_EQ(MLIB_Mul_F32ss(a, b), Wrap32(Int128{a} * b * 2)) << ShowF16(a) << " * " << ShowF16(b);
    }
}

TEST(SquareSplit, ListedCases) {
    EXPECT_EQ(MLIB_SquareSplit_F32(0x40000000), 0x20000000);  // 0.5^2 = 0.25, exact
    EXPECT_EQ(MLIB_SquareSplit_F32(0x5A827999), 0x3FFFFFFE);  // just below sqrt(0.5)
    EXPECT_EQ(MLIB_SquareSplit_F32(0), 0);
    EXPECT_EQ(MLIB_SquareSplit_F32(INT32_MIN), INT32_MIN);    // 2 * hi * hi = 2^31 wraps
    EXPECT_EQ(MLIB_SquareSplit_F32(-1), -2);  // the floored cross term makes tiny squares negative
}

TEST(SquareSplit, IsZeroToThreeLsbBelowTheFlooredExactSquareModulo2) {
    // x = hi * 2^16 + lo, so x^2 / 2^31 = 2 hi^2 + 2 hi lo / 2^15 + lo^2 / 2^31: dropping the
    // last term (< 2) and flooring the middle one (< 2 lost) loses less than 4 LSB. Taken
    // modulo 2^32, this holds for operands whose square wraps too.
    OperandStream gen(0x5025);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t x = gen.Any32();
        const Int128 exact = FloorDiv(Int128{x} * x, Int128{1} << 31);
        const std::uint32_t loss =
            static_cast<std::uint32_t>(Wrap32(exact)) - static_cast<std::uint32_t>(MLIB_SquareSplit_F32(x));
        ASSERT_LE(loss, 3u) << ShowF32(x) << " squared gave " << ShowF32(MLIB_SquareSplit_F32(x));
        if (x > -0x5A820000 && x < 0x5A820000) {  // |x| < 0.7071: no wrap, plain difference
            ASSERT_LE(exact - MLIB_SquareSplit_F32(x), 3) << ShowF32(x);
            ASSERT_GE(exact - MLIB_SquareSplit_F32(x), 0) << ShowF32(x);
        }
    }
}

static_assert(MLIB_MulRound_F32(0x40000000, 0x40000000) == 0x20000000);
static_assert(MLIB_Mul_F16as(65536, 16384) == INT16_MIN);
static_assert(MLIB_Mul_F32ss(INT16_MIN, INT16_MIN) == INT32_MIN);

}  // namespace
