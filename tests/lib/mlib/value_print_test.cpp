// The failure-message printer other suites rely on: raw integer and hex beside the real value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "value_print.h"

namespace {

// Each expected string gives the type tag, the raw integer, its hex padded to the type's width,
// then the real value. A32 shows 32768 as 1, so its scale is 2^15. FLT puts the bits first and the
// hexfloat form in parentheses.
TEST(ValuePrint, ShowsRawPatternBesideTheRealValue) {
    struct Case {
        std::string shown, expected;
    };
    const Case cases[] = {
        {value_print::ShowF16(-16384), "F16 -16384 (0xC000) = -0.5"},
        {value_print::ShowF32(0x40000000), "F32 1073741824 (0x40000000) = 0.5"},
        {value_print::ShowF32(INT32_MIN), "F32 -2147483648 (0x80000000) = -1"},
        {value_print::ShowA32(32768), "A32 32768 (0x00008000) = 1"},
        {value_print::ShowFlt(1.0f), "FLT 0x3F800000 = 1 (0x1p+0)"},
        {value_print::ShowFlt(-std::numeric_limits<float>::infinity()), "FLT 0xFF800000 = -inf (-inf)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

}  // namespace
