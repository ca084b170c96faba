// Saturating addition, subtraction, absolute value, shifts and the normalisation count,
// checked against exact wide-integer arithmetic: the result must be the exact value clamped
// to the type's range.
#include <gtest/gtest.h>

#include <cstdint>

#include "mlib/primitives.h"
#include "sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::FloorDiv;
using mlib_test::Int128;
using mlib_test::OperandStream;
using mlib_test::Saturate16;
using mlib_test::Saturate32;
using value_print::ShowF16;
using value_print::ShowF32;

// Each randomised test below draws this many operand sets from an OperandStream with a fixed seed,
// so any failure shows the same operands on every run.
constexpr int kSweep = 2'000'000;

// One 32-bit binary case, listed as operand a, operand b, then the clamped result the function
// must return.
struct Binary32Case {
    std::int32_t a, b, expected;
};

// Every listed sum sits on a limit or just past it, where wrapping and saturating results differ.
// For example, INT32_MAX + INT32_MAX wraps to -2 but must clamp to INT32_MAX, while INT32_MAX - 1
// + 1 reaches the limit exactly and must not be treated as overflow.
TEST(AddSubClamp, LimitCasesSaturateExactlyAtTheLimits) {
    const Binary32Case adds[] = {
        {INT32_MAX, 1, INT32_MAX},           // just past the top
        {INT32_MIN, -1, INT32_MIN},          // just past the bottom
        {INT32_MAX, INT32_MIN, -1},          // opposite signs never overflow
        {INT32_MAX - 1, 1, INT32_MAX},       // reaches the top exactly, no saturation needed
        {INT32_MIN, INT32_MIN, INT32_MIN},   // wrap-around would give 0
        {INT32_MAX, INT32_MAX, INT32_MAX},   // wrap-around would give -2
        {0x40000000, 0x40000000, INT32_MAX}, // 0.5 + 0.5 = 1.0 does not fit
    };
    for (const auto& c : adds) {
        EXPECT_EQ(MLIB_AddClamp_F32(c.a, c.b), c.expected) << ShowF32(c.a) << " + " << ShowF32(c.b);
    }
    // Subtracting INT32_MIN is the hard case because its negation, 2^31, is not an int32. So 0 -
    // INT32_MIN = 2^31 is one above the limit and clamps, while -1 - INT32_MIN = 2^31 - 1 fits
    // exactly.
    const Binary32Case subs[] = {
        {INT32_MIN, 1, INT32_MIN},
        {INT32_MAX, -1, INT32_MAX},
        {0, INT32_MIN, INT32_MAX},  // -(-1.0) does not fit
        {-1, INT32_MIN, INT32_MAX}, // -2^-31 + 1.0 fits exactly
        {INT32_MIN, INT32_MIN, 0},
        {INT32_MIN, INT32_MAX, INT32_MIN},
    };
    for (const auto& c : subs) {
        EXPECT_EQ(MLIB_SubClamp_F32(c.a, c.b), c.expected) << ShowF32(c.a) << " - " << ShowF32(c.b);
    }
}

// The reference widens the operands to 128 bits before adding or subtracting, so the exact value
// cannot overflow. Saturate32 or Saturate16 then clamps it, and the primitive must match that bit
// for bit.
TEST(AddSubClamp, RandomSweepEqualsExactSumSaturated) {
    OperandStream gen(0xADD5);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t a = gen.Any32(), b = gen.Any32();
        ASSERT_EQ(MLIB_AddClamp_F32(a, b), Saturate32(Int128{a} + b)) << ShowF32(a) << " + " << ShowF32(b);
        ASSERT_EQ(MLIB_SubClamp_F32(a, b), Saturate32(Int128{a} - b)) << ShowF32(a) << " - " << ShowF32(b);
        // The 16-bit pair comes from the same stream right after the 32-bit pair. Adding or
        // reordering draws therefore changes every later operand, though each run stays identical.
        const std::int16_t c = gen.Any16(), d = gen.Any16();
        ASSERT_EQ(MLIB_AddClamp_F16(c, d), Saturate16(Int128{c} + d)) << ShowF16(c) << " + " << ShowF16(d);
        ASSERT_EQ(MLIB_SubClamp_F16(c, d), Saturate16(Int128{c} - d)) << ShowF16(c) << " - " << ShowF16(d);
    }
}

TEST(AddSubClamp, F16AgainstEveryLimitNeighbour) {
    // Every 16-bit value against the operands that push hardest toward each limit.
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        // The counter is 32-bit because a 16-bit one could never exceed INT16_MAX and the loop
        // would not end. The cast then yields each of the 65536 values once.
        const auto a = static_cast<std::int16_t>(v);
        // These five second operands push hardest toward each limit. For example, INT16_MAX + 1
        // must stay INT16_MAX, and 0 - INT16_MIN = 32768 must clamp to INT16_MAX.
        for (const std::int16_t b : {std::int16_t{INT16_MIN}, std::int16_t{-1}, std::int16_t{0}, std::int16_t{1},
                                     std::int16_t{INT16_MAX}}) {
            ASSERT_EQ(MLIB_AddClamp_F16(a, b), Saturate16(Int128{a} + b)) << ShowF16(a) << " + " << ShowF16(b);
            ASSERT_EQ(MLIB_SubClamp_F16(a, b), Saturate16(Int128{a} - b)) << ShowF16(a) << " - " << ShowF16(b);
        }
    }
}

// Only the most negative value has no representable magnitude: |INT32_MIN| = 2^31 clamps to
// INT32_MAX. Every other input negates exactly.
TEST(AbsClamp, MostNegativeValueSaturatesOthersAreExact) {
    EXPECT_EQ(MLIB_AbsClamp_F32(INT32_MIN), INT32_MAX);
    EXPECT_EQ(MLIB_AbsClamp_F16(INT16_MIN), INT16_MAX);
    // The 16-bit version is checked on all 65536 inputs; the 32-bit version only on the random
    // sweep below.
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {  // every F16
        const auto x = static_cast<std::int16_t>(v);
        // The negation is taken in 128 bits, so -INT16_MIN = 32768 exists before Saturate16 clamps
        // it to INT16_MAX.
        ASSERT_EQ(MLIB_AbsClamp_F16(x), Saturate16(v < 0 ? -Int128{v} : Int128{v})) << ShowF16(x);
    }
    OperandStream gen(0xAB5);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t a = gen.Any32();
        ASSERT_EQ(MLIB_AbsClamp_F32(a), Saturate32(a < 0 ? -Int128{a} : Int128{a})) << ShowF32(a);
    }
}

// Exact references for the shifts: a * 2^n saturated, and floor(a / 2^n).
std::int32_t ExactShiftLeftSaturated(std::int32_t a, int n) { return Saturate32(Int128{a} * (Int128{1} << n)); }
// FloorDiv rounds toward minus infinity, as an arithmetic right shift does. For example, -5 >> 1
// must give -3, where C++ division would give -2. The result lies between a and its sign fill, so
// the cast cannot overflow.
std::int32_t ExactShiftRight(std::int32_t a, int n) {
    return static_cast<std::int32_t>(FloorDiv(a, Int128{1} << n));
}

TEST(Shift, ListedCases) {
    struct Case {
        std::int32_t a;
        int n;
        std::int32_t expected;
    };
    // 0xC0000000 is -2^30, and doubling it gives exactly -2^31, which fits. 0xC0000001 doubles to
    // -2^31 + 2, also without clamping.
    const Case left[] = {
        {0x40000000, 1, INT32_MAX},
        {static_cast<std::int32_t>(0xC0000000u), 1, INT32_MIN},  // -0.5 * 2 = -1.0 exactly
        {-1, 31, INT32_MIN},                                       // exact: -2^31
        {1, 30, 0x40000000},
        {1, 31, INT32_MAX},                                        // 2^31 does not fit
        {static_cast<std::int32_t>(0xC0000001u), 1, static_cast<std::int32_t>(0x80000002u)},
    };
    for (const auto& c : left) {
        EXPECT_EQ(MLIB_ShiftLeftClamp_F32(c.a, static_cast<std::uint16_t>(c.n)), c.expected)
            << ShowF32(c.a) << " << " << c.n;
    }
    // A negative count reverses the direction. ShiftBiLeft by -3 is a right shift by 3, and
    // ShiftBiRight(1, -31) is a left shift by 31, where 2^31 does not fit and clamps to INT32_MAX.
    const std::int32_t a = -123456789;
    EXPECT_EQ(MLIB_ShiftBiLeft_F32(a, -3), a >> 3);
    EXPECT_EQ(MLIB_ShiftBiRight_F32(1, -31), INT32_MAX);
    EXPECT_EQ(MLIB_ShiftRight_F32(-1, 31), -1);  // floor(-2^-31 / 2^31) = -1
}

// For every count 0..31, the four bidirectional calls must agree with the two plain shifts. A left
// shift by n equals a right shift by -n, and the reverse also holds.
TEST(Shift, EveryCountInRangeMatchesExactScaling) {
    OperandStream gen(0x5417);
    for (int i = 0; i < kSweep / 16; ++i) {  // times 32 counts: 4 million shifts per member
        const std::int32_t a = gen.Any32();
        for (int n = 0; n < 32; ++n) {
            // The same count is passed in three forms: unsigned 16-bit for the plain shifts, and
            // signed 16-bit, plain and negated, for the bidirectional ones.
            const auto un = static_cast<std::uint16_t>(n);
            const auto sn = static_cast<std::int16_t>(n);
            const auto neg = static_cast<std::int16_t>(-n);
            const std::int32_t up = ExactShiftLeftSaturated(a, n);
            const std::int32_t down = ExactShiftRight(a, n);
            ASSERT_EQ(MLIB_ShiftLeftClamp_F32(a, un), up) << ShowF32(a) << " << " << n;
            ASSERT_EQ(MLIB_ShiftRight_F32(a, un), down) << ShowF32(a) << " >> " << n;
            ASSERT_EQ(MLIB_ShiftBiLeft_F32(a, sn), up) << ShowF32(a) << " bi<< " << n;
            ASSERT_EQ(MLIB_ShiftBiLeft_F32(a, neg), down) << ShowF32(a) << " bi<< " << -n;
            ASSERT_EQ(MLIB_ShiftBiRight_F32(a, sn), down) << ShowF32(a) << " bi>> " << n;
            ASSERT_EQ(MLIB_ShiftBiRight_F32(a, neg), up) << ShowF32(a) << " bi>> " << -n;
        }
    }
}

TEST(Shift, CountsOf32OrMoreGiveTheLimitOfTheRule) {
    // Left: every non-zero value saturates toward its sign, 0 stays 0. Right: the sign fill,
    // which is the exact floor of a / 2^n.
    for (const int n : {32, 33, 64, 1000, 32767}) {
        // The largest listed count, 32767, is INT16_MAX, the biggest value a signed count can
        // hold. Its negation, -32767, still fits.
        const auto un = static_cast<std::uint16_t>(n);
        const auto sn = static_cast<std::int16_t>(n);
        const auto neg = static_cast<std::int16_t>(-n);
        for (const std::int32_t a : {1, 0x12345678, INT32_MAX, 0, -1, -0x12345678, INT32_MIN}) {
            // With these counts a left shift leaves only the limit in the sign's direction. A
            // right shift leaves the sign fill: -1 for any negative value, since the floor of a
            // tiny negative fraction is -1, and 0 otherwise.
            const std::int32_t up = a > 0 ? INT32_MAX : (a < 0 ? INT32_MIN : 0);
            const std::int32_t down = a < 0 ? -1 : 0;
            EXPECT_EQ(MLIB_ShiftLeftClamp_F32(a, un), up) << ShowF32(a) << " << " << n;
            EXPECT_EQ(MLIB_ShiftRight_F32(a, un), down) << ShowF32(a) << " >> " << n;
            EXPECT_EQ(MLIB_ShiftBiLeft_F32(a, sn), up) << ShowF32(a) << " bi<< " << n;
            EXPECT_EQ(MLIB_ShiftBiLeft_F32(a, neg), down) << ShowF32(a) << " bi<< " << -n;
            EXPECT_EQ(MLIB_ShiftBiRight_F32(a, sn), down) << ShowF32(a) << " bi>> " << n;
            EXPECT_EQ(MLIB_ShiftBiRight_F32(a, neg), up) << ShowF32(a) << " bi>> " << -n;
        }
    }
    // The most negative signed count, whose negation does not fit in 16 bits.
    EXPECT_EQ(MLIB_ShiftBiLeft_F32(-5, INT16_MIN), -1);
    // INT16_MIN read as a reversed count means a left shift of 32768, so -5 saturates to
    // INT32_MIN. The other direction gives the sign fill, -1.
    EXPECT_EQ(MLIB_ShiftBiRight_F32(-5, INT16_MIN), INT32_MIN);
    // UINT16_MAX, that is 65535, is the largest unsigned count.
    EXPECT_EQ(MLIB_ShiftLeftClamp_F32(7, UINT16_MAX), INT32_MAX);
}

// Independent definition of the normalisation count: the largest k in 0..31 for which
// a * 2^k still fits in 32 bits.
int ExactNormCount(std::int32_t a) {
    // The search steps down from 31 until the scaled value fits, and k = 0 always fits. For a = 3:
    // 3 * 2^31 and 3 * 2^30 overflow, but 3 * 2^29 fits, giving 29. Inputs 0 and -1 never enter
    // the loop and give 31.
    int k = 31;
    while (Int128{a} * (Int128{1} << k) > INT32_MAX || Int128{a} * (Int128{1} << k) < INT32_MIN) --k;
    return k;
}

TEST(NormCount, ListedValues) {
    struct Case {
        std::int32_t a;
        int expected;
    };
    // These cases show the two's-complement asymmetry. 0x40000000 gives 0 because doubling reaches
    // 2^31, while -0x40000000 gives 1 because doubling reaches -2^31, which fits.
    const Case cases[] = {{0, 31},          {-1, 31},         {1, 30},          {3, 29},
                          {-3, 29},         {-2, 30},         {INT32_MAX, 0},   {INT32_MIN, 0},
                          {0x40000000, 0},  {0x3FFFFFFF, 1},  {-0x40000000, 1}, {-0x40000001, 0}};
    for (const auto& c : cases) EXPECT_EQ(MLIB_NormCount_F32(c.a), c.expected) << ShowF32(c.a);
}

TEST(NormCount, EveryPowerOfTwoNeighbourAndRandomValues) {
    // Powers of two from 1 to 2^30 are tested, because the count changes by one between p - 1, p
    // and p + 1 and between their negatives. Every neighbour, including 2^30 + 1 and -2^30 - 1,
    // still fits in int32.
    for (int j = 0; j < 31; ++j) {
        const std::int32_t p = std::int32_t{1} << j;
        for (const std::int32_t a : {p - 1, p, p + 1, -p - 1, -p, -p + 1}) {
            ASSERT_EQ(MLIB_NormCount_F32(a), ExactNormCount(a)) << ShowF32(a);
        }
    }
    OperandStream gen(0x4042);
    for (int i = 0; i < kSweep; ++i) {
        const std::int32_t a = gen.Any32();
        ASSERT_EQ(MLIB_NormCount_F32(a), ExactNormCount(a)) << ShowF32(a);
    }
}

// Compile-time use: the primitives are constexpr.
static_assert(MLIB_AddClamp_F32(INT32_MAX, 1) == INT32_MAX);
// These assertions make the build fail if a primitive can no longer be evaluated at compile time
// or returns a different value there.
static_assert(MLIB_ShiftLeftClamp_F32(1, 30) == 0x40000000);
static_assert(MLIB_NormCount_F32(-1) == 31);

}  // namespace
