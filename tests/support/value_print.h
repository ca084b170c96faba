#pragma once
// Readable values for test failure messages: a fixed-point value as its raw integer and hex
// pattern beside its real value, a float as its bit pattern beside its decimal and hex-float
// forms. Use in gtest messages: EXPECT_EQ(r, e) << ShowF32(a) << " / " << ShowF32(b);
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

namespace value_print {

// "<raw> (0x<hex>) = <value>" where value = raw / 2^fraction_bits, printed exactly enough to
// tell neighbouring LSBs apart.
inline std::string ShowFixed(std::int64_t raw, unsigned hex_digits, int fraction_bits) {
    const std::uint64_t mask = hex_digits >= 16 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (4 * hex_digits)) - 1);
    const double value = static_cast<double>(raw) / static_cast<double>(std::uint64_t{1} << fraction_bits);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%lld (0x%0*llX) = %.12g", static_cast<long long>(raw),
                  static_cast<int>(hex_digits), static_cast<unsigned long long>(static_cast<std::uint64_t>(raw) & mask),
                  value);
    return buffer;
}

// F16, Q1.15: "-16384 (0xC000) = -0.5".
inline std::string ShowF16(std::int16_t x) { return "F16 " + ShowFixed(x, 4, 15); }
// F32, Q1.31: "1073741824 (0x40000000) = 0.5".
inline std::string ShowF32(std::int32_t x) { return "F32 " + ShowFixed(x, 8, 31); }
// A32, Q17.15: "32768 (0x00008000) = 1".
inline std::string ShowA32(std::int32_t x) { return "A32 " + ShowFixed(x, 8, 15); }

// Single-precision float: "0x3F800000 = 1 (0x1p+0)"; NaN and infinities print as such.
inline std::string ShowFlt(float x) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "FLT 0x%08X = %.9g (%a)", static_cast<unsigned>(std::bit_cast<std::uint32_t>(x)),
                  static_cast<double>(x), static_cast<double>(x));
    return buffer;
}

}  // namespace value_print
