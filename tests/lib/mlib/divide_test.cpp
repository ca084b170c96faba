// The division family. None of its members is correctly rounded: the normalised divisions
// divide by a 16-bit rounded divisor, so they are checked against the exact quotient computed
// in 128 bits within an error bound; the short divisions are exact truncated quotients.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "mlib/primitives.h"
#include "sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::FloorDiv;
using mlib_test::Int128;
using mlib_test::OperandStream;
using mlib_test::Saturate32;
using mlib_test::Wrap32;
using value_print::ShowF16;
using value_print::ShowF32;

constexpr int kSweep = 2'000'000;

// The normalised divisions stay within this many Q1.31 LSB of the exact quotient a / b * 2^31
// (measured: 9.05 LSB at worst over 2 * 10^8 quotients, reached for quotients near -1.0;
// the 2^-15 relative error of the rounded divisor bounds it at roughly 12).
constexpr double kDivNormMaxError = 10.0;

// Exact quotient a / b * 2^31 as a real number (long double holds it to 64 bits: far below
// the tolerance).
long double ExactQuotient(std::int32_t a, std::int32_t b) {
    return static_cast<long double>(Int128{a} * (Int128{1} << 31)) / static_cast<long double>(b);
}

long double Clamp(long double v, long double lo, long double hi) { return v < lo ? lo : (v > hi ? hi : v); }

TEST(DivisionFamily, ZeroDivisorGivesTheSaturationValueOfTheDividendSign) {
    struct Case {
        std::int32_t a;
        std::int32_t divisor;  // 0, or a 32-bit value whose low 16 bits are 0 for the short ones
        std::int32_t expected32;
        std::int16_t expectedClamp16;
    };
    const Case cases[] = {
        {0, 0, INT32_MAX, INT16_MAX},  // a zero dividend counts as non-negative
        {5, 0, INT32_MAX, INT16_MAX},
        {-5, 0, INT32_MIN, INT16_MIN},
        {INT32_MIN, 0, INT32_MIN, INT16_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_DivNorm_F32(c.a, c.divisor), c.expected32) << ShowF32(c.a);
        EXPECT_EQ(MLIB_DivNormClamp_F32(c.a, c.divisor), c.expected32) << ShowF32(c.a);
        EXPECT_EQ(MLIB_DivNormHigh_F16ll(c.a, c.divisor), INT16_MAX) << ShowF32(c.a);  // whatever the sign
        EXPECT_EQ(MLIB_DivNormClamp_F16ll(c.a, c.divisor), c.expectedClamp16) << ShowF32(c.a);
        // The short divisions test only the low 16 bits of the divisor.
        EXPECT_EQ(MLIB_DivShort_F32ls(c.a, 0x10000), c.expected32) << ShowF32(c.a);
        EXPECT_EQ(MLIB_DivShortClamp_F32ls(c.a, 0), c.expected32) << ShowF32(c.a);
    }
}

TEST(DivNorm, ListedCases) {
    EXPECT_EQ(MLIB_DivNorm_F32(0x20000000, 0x40000000), 0x40000000);  // 0.25 / 0.5 = 0.5
    EXPECT_EQ(MLIB_DivNorm_F32(2, 1), 0);              // 2.0 does not fit and wraps to 0
    EXPECT_EQ(MLIB_DivNormClamp_F32(2, 1), INT32_MAX);
    EXPECT_EQ(MLIB_DivNorm_F32(-0x40000000, 0x40000000), INT32_MIN);  // exactly -1.0
    EXPECT_EQ(MLIB_DivNorm_F32(3, 1), INT32_MIN);      // 3.0 modulo 2 is -1.0
    EXPECT_EQ(MLIB_DivNormClamp_F32(-3, 1), INT32_MIN);
}

TEST(DivNorm, QuotientJustBelowOneCanOvershootAndWrap) {
    // 2^30 / (2^30 + 1) = 1 - 2^-30: the rounded divisor makes the quotient come out as 2^31,
    // which the wrapping members turn into -1.0 and the saturating members into the top.
    const std::int32_t a = 0x40000000, b = 0x40000001;
    EXPECT_EQ(MLIB_DivNorm_F32(a, b), INT32_MIN);
    EXPECT_EQ(MLIB_DivNormHigh_F16ll(a, b), INT16_MIN);
    EXPECT_EQ(MLIB_DivNormClamp_F32(a, b), INT32_MAX);
    EXPECT_EQ(MLIB_DivNormClamp_F16ll(a, b), INT16_MAX);
}

TEST(DivNorm, DivisorMinusOneNeedsAShiftBy32) {
    // The divisor -2^-31 normalises by 31 bits while a normalised dividend needs -1: the
    // scaling back is a shift by 32. The wrapping members give 0 (q * 2^32 modulo 2^32), the
    // saturating ones the limit of the quotient's sign.
    struct Case {
        std::int32_t a, wrapped, clamped;
        std::int16_t clamped16;
    };
    const Case cases[] = {
        {0x40000000, 0, INT32_MIN, INT16_MIN},
        {INT32_MAX, 0, INT32_MIN, INT16_MIN},
        {-0x40000001, 0, INT32_MAX, INT16_MAX},
        {INT32_MIN, 0, INT32_MAX, INT16_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_DivNorm_F32(c.a, -1), c.wrapped) << ShowF32(c.a);
        EXPECT_EQ(MLIB_DivNormHigh_F16ll(c.a, -1), 0) << ShowF32(c.a);
        EXPECT_EQ(MLIB_DivNormClamp_F32(c.a, -1), c.clamped) << ShowF32(c.a);
        EXPECT_EQ(MLIB_DivNormClamp_F16ll(c.a, -1), c.clamped16) << ShowF32(c.a);
    }
    // Small dividends keep the count in range: 1 / (-2^-31) = -2^31 * 2^-31 = -1.0 exactly.
    EXPECT_EQ(MLIB_DivNormClamp_F32(1, -1), INT32_MIN);
}

// Checks one dividend / divisor pair of the normalised family against the exact quotient.
void CheckNormalisedDivision(std::int32_t a, std::int32_t b) {
    const long double exact = ExactQuotient(a, b);
    const std::int32_t wrapped = MLIB_DivNorm_F32(a, b);
    const std::int32_t clamped = MLIB_DivNormClamp_F32(a, b);
    // Saturating: within the bound of the exact quotient clamped to the F32 range.
    const long double target = Clamp(exact, INT32_MIN, INT32_MAX);
    ASSERT_LE(fabsl(clamped - target), kDivNormMaxError) << ShowF32(a) << " / " << ShowF32(b);
    if (exact >= -2147483648.0L && exact < 2147483648.0L) {
        // Wrapping, quotient in range: within the bound modulo 2^32 (so the overshoot past
        // +1.0 near the top, which wraps, still counts as close).
        const long double floorExact = floorl(exact);
        const auto offset = static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapped) -
                                                      static_cast<std::uint32_t>(static_cast<std::int64_t>(floorExact)));
        ASSERT_LE(fabsl(offset - (exact - floorExact)), kDivNormMaxError) << ShowF32(a) << " / " << ShowF32(b);
    }
    // The F16 results are the upper halves of the F32 results (truncation toward minus
    // infinity).
    ASSERT_EQ(MLIB_DivNormHigh_F16ll(a, b), static_cast<std::int16_t>(FloorDiv(wrapped, 1 << 16)))
        << ShowF32(a) << " / " << ShowF32(b);
    ASSERT_EQ(MLIB_DivNormClamp_F16ll(a, b), static_cast<std::int16_t>(FloorDiv(clamped, 1 << 16)))
        << ShowF32(a) << " / " << ShowF32(b);
}

TEST(DivNorm, RandomSweepStaysWithinTheBoundOfTheExactQuotient) {
    OperandStream gen(0xD171);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t b = gen.Any32();
        if (b == 0) continue;
        CheckNormalisedDivision(gen.Any32(), b);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(DivNorm, QuotientsNearPlusMinusOneStayWithinTheBound) {
    // The largest errors sit where |a| is close to |b| (the quotient near +-1.0) and the
    // result is scaled back by a left shift. Dividends here are b times a ratio in (-1, 1)
    // plus a few LSB.
    OperandStream gen(0xD172);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t b = gen.Any32();
        if (b == 0) continue;
        const std::uint64_t r = gen.Next64();
        const Int128 ratioNum = static_cast<Int128>(r & 0xFFFFF);  // ratio = ratioNum / 2^20
        Int128 a = FloorDiv(Int128{b} * ((r >> 63) ? -ratioNum : ratioNum), Int128{1} << 20);
        a += static_cast<Int128>((r >> 24) & 7) - 3;
        CheckNormalisedDivision(Saturate32(a), b);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(DivShort, ListedCases) {
    struct Case {
        std::int32_t a, b, expected, expectedClamp;
    };
    const Case cases[] = {
        {0x20000000, 0x4000, 0x40000000, 0x40000000},    // 0.25 / 0.5 = 0.5
        {-0x20000000, 0x4000, -0x40000000, -0x40000000},
        {0xFFFF, 1, 0x7FFF8000, 0x7FFF8000},             // largest integer quotient that passes
        {0x10000, 1, INT32_MIN, INT32_MAX},              // 1.0 wraps; q = 0x10000 saturates
        {-0x10000, 1, INT32_MIN, INT32_MIN},             // exactly -1.0
        {-0x10001, 1, 0x7FFF8000, INT32_MIN},            // below -1.0: wraps / saturates
        {3, 2, 0xC000, 0xC000},                          // 1.5 * 2^15
        {-3, 2, -0xC000, -0xC000},                       // truncation toward zero
        {1, 3, 0x2AAA, 0x2AAA},                          // 2^15 / 3 = 10922.67 truncated
        {-1, 3, -0x2AAA, -0x2AAA},
        {0x1234, 0x2FFFF, -0x1234 * 0x8000, -0x1234 * 0x8000},  // low 16 bits: b = -1
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_DivShort_F32ls(c.a, c.b), c.expected) << ShowF32(c.a) << " / " << c.b;
        EXPECT_EQ(MLIB_DivShortClamp_F32ls(c.a, c.b), c.expectedClamp) << ShowF32(c.a) << " / " << c.b;
    }
}

TEST(DivShort, MostNegativeDividendOverMinusOne) {
    // The true quotient 2^31 * 2^15 is 0 modulo 2^32; the saturating member gives the top.
    EXPECT_EQ(MLIB_DivShort_F32ls(INT32_MIN, -1), 0);
    EXPECT_EQ(MLIB_DivShortClamp_F32ls(INT32_MIN, -1), INT32_MAX);
    EXPECT_EQ(MLIB_DivShortClamp_F32ls(INT32_MIN + 1, -1), INT32_MAX);
}

TEST(DivShortClamp, QuotientsJustBelowMinusTwoToThe16WrapInsteadOfSaturating) {
    // The saturation test looks at the integer quotient only: q = -0x10000 passes, and a
    // non-zero remainder of the dividend's sign then pushes the result below -2^31, where it
    // wraps to a large positive value. -196609 / 3 = -65536.33: q = -0x10000, r = -1.
    EXPECT_EQ(MLIB_DivShortClamp_F32ls(-196609, 3), Wrap32(Int128{-196609} * (1 << 15) / 3));
    EXPECT_GT(MLIB_DivShortClamp_F32ls(-196609, 3), 0);
    EXPECT_EQ(MLIB_DivShortClamp_F32ls(-196608, 3), INT32_MIN);  // q = -0x10000, r = 0: exact -1.0
}

TEST(DivShort, RandomSweepIsTheExactQuotientTruncated) {
    // a / b = q + r / b with both parts of the quotient's sign, so the two truncated steps
    // add up to the truncated exact quotient a * 2^15 / b.
    OperandStream gen(0xD516);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t a = gen.Any32();
        const std::int32_t bArg = gen.Any32();
        const auto b = static_cast<std::int16_t>(bArg);  // only the low 16 bits divide
        if (b == 0) continue;
        const Int128 exact = Int128{a} * (1 << 15) / b;  // C++ division truncates
        ASSERT_EQ(MLIB_DivShort_F32ls(a, bArg), Wrap32(exact)) << ShowF32(a) << " / " << ShowF16(b);
        const Int128 integerQuotient = Int128{a} / b;
        const std::int32_t clamped = integerQuotient > 0xFFFF    ? INT32_MAX
                                     : integerQuotient < -0x10000 ? INT32_MIN
                                                                  : Wrap32(exact);
        ASSERT_EQ(MLIB_DivShortClamp_F32ls(a, bArg), clamped) << ShowF32(a) << " / " << ShowF16(b);
    }
}

static_assert(MLIB_DivNorm_F32(0x20000000, 0x40000000) == 0x40000000);
static_assert(MLIB_DivNormClamp_F32(2, 1) == INT32_MAX);

}  // namespace
