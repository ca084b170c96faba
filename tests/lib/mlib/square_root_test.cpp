// Square roots: the bitwise fixed-point root is the exact floor root (checked by integer
// bounds), the float approximation is checked by its listed values and its measured accuracy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "mlib/primitives.h"
#include "sweep_support.h"
#include "value_print.h"

namespace {

using mlib_test::Int128;
using mlib_test::OperandStream;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

// r is the Q15 floor root of the Q31 value a: r/2^15 <= sqrt(a/2^31) < (r+1)/2^15, that is
// 2 r^2 <= a < 2 (r+1)^2.
bool IsFloorRoot(std::int32_t a, std::int32_t r) {
    return 2 * Int128{r} * r <= a && a < 2 * Int128{r + 1} * (r + 1);
}

TEST(SqrtBitwise, ListedCases) {
    struct Case {
        std::int32_t a;
        std::int16_t expected;
    };
    const Case cases[] = {
        {INT32_MAX, 0x7FFF}, {0x40000000, 0x5A82},  // sqrt(0.5) = 0.70710678 -> 23170
        {0, 0},              {-1, 0},
        {INT32_MIN, 0},      {1, 0},                // sqrt(2^-31) is below one Q15 LSB
        {2, 1},              {0x20000000, 0x4000},  // sqrt(0.25) = 0.5 exactly
    };
    for (const auto& c : cases) EXPECT_EQ(MLIB_SqrtBitwise_F16l(c.a), c.expected) << ShowF32(c.a);
}

TEST(SqrtBitwise, EveryRootBoundaryAndRandomValuesGiveTheFloorRoot) {
    // Each root r changes at a = 2 r^2: test both sides of every boundary.
    for (std::int64_t r = 1; r <= 0x7FFF; ++r) {
        for (const std::int64_t a : {2 * r * r - 1, 2 * r * r, 2 * r * r + 1}) {
            const auto x = static_cast<std::int32_t>(a);
            const std::int16_t root = MLIB_SqrtBitwise_F16l(x);
            ASSERT_TRUE(IsFloorRoot(x, root)) << ShowF32(x) << " gave " << ShowF16(root);
        }
    }
    OperandStream gen(0x5091);
    for (int i = 0; i < 2'000'000; ++i) {
        const std::int32_t a = gen.Any32();
        const std::int16_t root = MLIB_SqrtBitwise_F16l(a);
        if (a <= 0) {
            ASSERT_EQ(root, 0) << ShowF32(a);
        } else {
            ASSERT_TRUE(IsFloorRoot(a, root)) << ShowF32(a) << " gave " << ShowF16(root);
        }
    }
}

TEST(SqrtApprox, ListedValues) {
    struct Case {
        float x;
        std::uint32_t expectedBits;
    };
    const Case cases[] = {
        {0.0f, 0x00000000u},   {-4.0f, 0x00000000u},  {-0.0f, 0x00000000u},
        {100.0f, 0x41200000u},  // 10.0
        {2.0f, 0x3FB50505u},    // 1.4142157, not the correctly rounded 1.4142135
        {60.0f, 0x40F7DEF6u},   // 7.7459669
        {0.01f, 0x3DCCCCCEu},   // 0.10000001
        {std::bit_cast<float>(0x7FC00000u), 0x00000000u},  // NaN is not > 0
        {-INFINITY, 0x00000000u},
    };
    for (const auto& c : cases) {
        const float r = MLIB_SqrtApprox_FLT(c.x);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(r), c.expectedBits) << ShowFlt(c.x) << " gave " << ShowFlt(r);
    }
    EXPECT_TRUE(std::isnan(MLIB_SqrtApprox_FLT(INFINITY)));  // inf / inf in the first step
}

TEST(SqrtApprox, EveryFloatInOneToFourIsWithinTheMeasuredRelativeError) {
    // Scaling x by 4 scales the bit-pattern guess by exactly 2 and so every later step: the
    // two binades [1, 4) stand for all normal inputs. Newton steps approach from above, so
    // the error is almost all positive: measured -8.9e-8 .. +1.565e-6.
    for (std::uint32_t bits = 0x3F800000u; bits < 0x40800000u; ++bits) {
        const float x = std::bit_cast<float>(bits);
        const double exact = std::sqrt(static_cast<double>(x));
        const double relative = (static_cast<double>(MLIB_SqrtApprox_FLT(x)) - exact) / exact;
        ASSERT_LE(relative, 1.6e-6) << ShowFlt(x);
        ASSERT_GE(relative, -1.0e-7) << ShowFlt(x);
    }
}

TEST(SqrtApprox, QuadruplingTheInputDoublesTheResultExactlyForNormalInputs) {
    OperandStream gen(0x5092);
    for (int i = 0; i < 1'000'000; ++i) {
        const float x = std::fabs(gen.AnyFloat());
        if (!std::isnormal(x) || !std::isnormal(4.0f * x) || x * 4.0f > 1e37f) continue;
        ASSERT_EQ(MLIB_SqrtApprox_FLT(4.0f * x), 2.0f * MLIB_SqrtApprox_FLT(x)) << ShowFlt(x);
    }
}

TEST(SqrtApprox, SubnormalInputsGiveAPositiveFiniteRoughRoot) {
    // The bit-pattern guess assumes a normal exponent; for subnormals it is far off and two
    // Newton steps do not recover (2^-142 comes out about 48 times too large). Still finite.
    for (const std::uint32_t bits : {0x00000001u, 0x00000100u, 0x00400000u, 0x007FFFFFu}) {
        const float x = std::bit_cast<float>(bits);
        const float r = MLIB_SqrtApprox_FLT(x);
        EXPECT_TRUE(std::isfinite(r) && r > 0.0f) << ShowFlt(x) << " gave " << ShowFlt(r);
    }
}

static_assert(MLIB_SqrtBitwise_F16l(0x40000000) == 0x5A82);
static_assert(MLIB_SqrtApprox_FLT(100.0f) == 10.0f);

}  // namespace
