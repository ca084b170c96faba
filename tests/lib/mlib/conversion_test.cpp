// Conversions between the value types and the A32 x F16 product as library functions, against
// exact integer references (rounding to 24 significant bits done in integers) and the
// listed values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "mlib/conv.h"
#include "sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::Int128;
using mlib_test::OperandStream;
using value_print::ShowA32;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

std::uint32_t Bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// v rounded to 24 significant bits, ties to even, in integer arithmetic: the value a float
// can hold.
std::int64_t RoundToFloatPrecision(std::int64_t v) {
    const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    int dropped = 0;
    while ((magnitude >> dropped) >= (std::uint64_t{1} << 24)) ++dropped;
    std::uint64_t kept = magnitude >> dropped;
    if (dropped > 0) {
        const std::uint64_t rest = magnitude & ((std::uint64_t{1} << dropped) - 1);
        const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
        if (rest > half || (rest == half && (kept & 1))) ++kept;
    }
    const auto rounded = static_cast<std::int64_t>(kept << dropped);
    return v < 0 ? -rounded : rounded;
}

// The float's exact value times 2^k as an integer (x * 2^k must be integral).
std::int64_t ScaledToInteger(float x, int k) { return static_cast<std::int64_t>(std::ldexp(static_cast<double>(x), k)); }

TEST(ConvFLTs, EveryF16ConvertsExactly) {
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        const auto x = static_cast<std::int16_t>(v);
        ASSERT_EQ(ScaledToInteger(MLIB_Conv_FLTs(x), 15), v) << ShowF16(x);
    }
    EXPECT_EQ(MLIB_Conv_FLTs(INT16_MIN), -1.0f);
    EXPECT_EQ(MLIB_Conv_FLTs(INT16_MAX), 0.999969482421875f);
    EXPECT_EQ(MLIB_Conv_FLTs(1), 0x1p-15f);
}

TEST(ConvFLTl, ListedValues) {
    EXPECT_EQ(MLIB_Conv_FLTl(INT32_MAX), 1.0f);  // 2^31 - 1 rounds up to 2^31
    EXPECT_EQ(MLIB_Conv_FLTl(INT32_MIN), -1.0f);
    EXPECT_EQ(MLIB_Conv_FLTl(1), 0x1p-31f);
    EXPECT_EQ(MLIB_Conv_FLTl(0x01000001), 0x1p-7f);              // tie: rounds to even (down)
    EXPECT_EQ(MLIB_Conv_FLTl(0x01000003), 0x1.000004p-7f);       // tie: rounds to even (up)
}

TEST(ConvFLTa, ListedValues) {
    EXPECT_EQ(MLIB_Conv_FLTa(32768), 1.0f);
    EXPECT_EQ(MLIB_Conv_FLTa(INT32_MAX), 65536.0f);  // rounds
    EXPECT_EQ(MLIB_Conv_FLTa(INT32_MIN), -65536.0f);
    EXPECT_EQ(MLIB_Conv_FLTa(-1), -0x1p-15f);
}

TEST(ConvFLTlAndFLTa, RandomSweepRoundsToNearestEvenOnce) {
    OperandStream gen(0xC0F);
    for (int i = 0; i < 2'000'000; ++i) {
        const std::int32_t x = gen.Any32();
        ASSERT_EQ(ScaledToInteger(MLIB_Conv_FLTl(x), 31), RoundToFloatPrecision(x)) << ShowF32(x);
        ASSERT_EQ(ScaledToInteger(MLIB_Conv_FLTa(x), 15), RoundToFloatPrecision(x)) << ShowA32(x);
    }
}

TEST(ConvertScFLTsf, ListedValuesAndNonFiniteScales) {
    EXPECT_EQ(MLIB_ConvertSc_FLTsf(16384, 10.0f), 5.0f);
    EXPECT_EQ(MLIB_ConvertSc_FLTsf(INT16_MIN, 10.0f), -10.0f);
    EXPECT_EQ(MLIB_ConvertSc_FLTsf(1, std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(MLIB_ConvertSc_FLTsf(0, std::numeric_limits<float>::infinity())));  // 0 * inf
    EXPECT_TRUE(std::isnan(MLIB_ConvertSc_FLTsf(100, std::numeric_limits<float>::quiet_NaN())));
}

TEST(ConvScFLTlf, ListedValuesAndTheConversionRoundsBeforeTheProduct) {
    EXPECT_EQ(MLIB_ConvSc_FLTlf(0x40000000, 3.0f), 1.5f);
    // 2^24 + 1 first rounds to 2^24 (tie to even), so the result is 3 * 2^-7 exactly, while
    // the once-rounded (x * scale) / 2^31 would be the next float up.
    EXPECT_EQ(Bits(MLIB_ConvSc_FLTlf(0x01000001, 3.0f)), Bits(0x1.8p-6f));
    EXPECT_EQ(Bits(static_cast<float>(0x01000001 * 3.0 / 0x1p31)), Bits(0x1.800002p-6f));
    EXPECT_TRUE(std::isnan(MLIB_ConvSc_FLTlf(0, std::numeric_limits<float>::infinity())));
}

TEST(ConvertScToFloat, RandomSweepIsTheExactFractionTimesScaleRoundedOnce) {
    // The double product of the (already rounded) fraction and the scale is exact (at most
    // 24 + 24 significant bits), so rounding it to float is the one single rounding.
    OperandStream gen(0xC5C);
    for (int i = 0; i < 2'000'000; ++i) {
        const std::int32_t x = gen.Any32();
        const std::int16_t s = gen.Any16();
        const float scale = gen.AnyFloat();
        const double fraction16 = std::ldexp(static_cast<double>(s), -15);
        const double fraction32 = std::ldexp(static_cast<double>(RoundToFloatPrecision(x)), -31);
        const auto expected16 = static_cast<float>(fraction16 * static_cast<double>(scale));
        const auto expected32 = static_cast<float>(fraction32 * static_cast<double>(scale));
        const float r16 = MLIB_ConvertSc_FLTsf(s, scale);
        const float r32 = MLIB_ConvSc_FLTlf(x, scale);
        if (std::isnan(expected16)) {
            ASSERT_TRUE(std::isnan(r16)) << ShowF16(s) << " * " << ShowFlt(scale);
        } else {
            ASSERT_EQ(Bits(r16), Bits(expected16)) << ShowF16(s) << " * " << ShowFlt(scale);
        }
        if (std::isnan(expected32)) {
            ASSERT_TRUE(std::isnan(r32)) << ShowF32(x) << " * " << ShowFlt(scale);
        } else {
            ASSERT_EQ(Bits(r32), Bits(expected32)) << ShowF32(x) << " * " << ShowFlt(scale);
        }
    }
}

TEST(ConvertScF16ff, ListedValuesSaturationAndZeroScale) {
    struct Case {
        float value, scale;
        std::int16_t expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {5.0f, 10.0f, 16384},
        {10.0f, 10.0f, INT16_MAX},   // q = 1.0 saturates
        {-10.0f, 10.0f, INT16_MIN},  // q = -1.0 scales exactly
        {-20.0f, 10.0f, INT16_MIN},
        {-5.0f, -10.0f, 16384},      // negative scale
        {1.0f, 0.0f, INT16_MAX},     // +inf quotient saturates
        {-1.0f, 0.0f, INT16_MIN},    // -inf quotient saturates
        {0.0f, 0.0f, 0},             // 0 / 0 is NaN: converts to 0
        {1.0f, inf, 0},              // quotient 0
        {std::numeric_limits<float>::quiet_NaN(), 1.0f, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MLIB_ConvertSc_F16ff(c.value, c.scale), c.expected) << ShowFlt(c.value) << " / " << ShowFlt(c.scale);
    }
}

TEST(ConvertScF16ff, InvertsConvertScFLTsfForEveryF16) {
    // value = (x / 2^15) * scale, then value / scale: exact for power-of-two scales; for the
    // other scales here the two roundings were measured to cancel for every x as well.
    for (const float scale : {1.0f, 0.25f, 1024.0f, -8.0f, 10.0f, 3.0f, 400.0f, 0.1f}) {
        for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
            const auto x = static_cast<std::int16_t>(v);
            ASSERT_EQ(MLIB_ConvertSc_F16ff(MLIB_ConvertSc_FLTsf(x, scale), scale), x) << ShowF16(x) << " scale "
                                                                                       << ShowFlt(scale);
        }
    }
}

TEST(ConvertF32s, EveryF16MovesToTheUpperHalf) {
    EXPECT_EQ(MLIB_Convert_F32s(-1), static_cast<std::int32_t>(0xFFFF0000u));
    EXPECT_EQ(MLIB_Convert_F32s(0x7FFF), 0x7FFF0000);
    for (std::int32_t v = INT16_MIN; v <= INT16_MAX; ++v) {
        const auto x = static_cast<std::int16_t>(v);
        ASSERT_EQ(Int128{MLIB_Convert_F32s(x)}, Int128{v} * 65536) << ShowF16(x);
    }
}

static_assert(MLIB_Conv_FLTs(INT16_MIN) == -1.0f);
static_assert(MLIB_Conv_FLTl(INT32_MAX) == 1.0f);
static_assert(MLIB_ConvertSc_F16ff(5.0f, 10.0f) == 16384);
static_assert(MLIB_Convert_F32s(-1) == static_cast<std::int32_t>(0xFFFF0000u));

}  // namespace
