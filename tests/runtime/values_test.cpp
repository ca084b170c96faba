// The numbers of the host program: VALUE parsing, port samples from CSV fields, and the
// text of output samples.
#include "runtime/values.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "simstruct.h"

namespace sfb::runtime {
namespace {

// Comparing bit patterns rather than values lets EXPECT_EQ tell -0 from +0 and a subnormal from
// zero, which == on the numbers would not do; the float overload serves the single-precision
// checks.
std::uint64_t bitsOf(double v) { return std::bit_cast<std::uint64_t>(v); }
std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

// Each case must come back bit for bit, so "1e400" must be exactly +infinity and "-0x1.8p-1"
// exactly -0.75; the table spans signs including a leading '+', a bare fraction, hex floats with
// either case of x and p, a hex integer with no p exponent, and the smallest subnormal.
TEST(ValueParser, AcceptsEverySpellingOfAValue) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      {"0", 0.0},
      {"-20000", -20000.0},
      {"+7", 7.0},
      {"2.5e-3", 2.5e-3},
      {".5", 0.5},
      {"0x1.8p-1", 0.75},
      {"-0x1.8p-1", -0.75},
      {"0X1P3", 8.0},
      {"0x7fffffff", 2147483647.0},
      {"inf", std::numeric_limits<double>::infinity()},
      {"-inf", -std::numeric_limits<double>::infinity()},
      {"1e400", std::numeric_limits<double>::infinity()},  // overflow rounds to infinity
      {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const Case& c : cases) {
    const auto v = parseValue(c.text);
    // ASSERT ends the loop at the first refused text, since *v would otherwise read an empty
    // optional.
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(bitsOf(*v), bitsOf(c.expected)) << c.text;
  }
  // NaN is checked apart because only isnan is pinned; its sign and payload bits are left open.
  const auto nan = parseValue("nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

// Only a text that is one number and nothing else is read: surrounding spaces, a trailing newline,
// a comma as decimal point, an exponent or hex prefix with no digits, doubled signs, trailing
// letters and the prefix "in" of "inf" are all refused rather than read in part.
TEST(ValueParser, RefusesTextThatIsNotExactlyOneNumber) {
  for (const char* text : {"", " 1", "1 ", "abc", "1,5", "1e", "0x", "0x-1", "--1", "+-1", "1..2", "0x1p", "12abc", "in",
                           "1\n"}) {
    EXPECT_FALSE(parseValue(text).has_value()) << '"' << text << '"';
  }
  // The explicit length of 3 keeps the zero byte inside the view, so the parser sees "1", a zero
  // byte and "2"; reading only up to the zero byte would wrongly accept "1".
  EXPECT_FALSE(parseValue(std::string_view("1\0" "2", 3)).has_value()) << "a zero byte inside the text";
}

// The value 1e-301 depends on the digit after 300 zeros, so the whole text must be read, and a
// trailing 'x' after all of it must still make the parse fail.
TEST(ValueParser, LongTextsAreReadWhole) {
  const std::string longZero = "0." + std::string(300, '0') + "1";
  const auto v = parseValue(longZero);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, 1e-301);
  EXPECT_FALSE(parseValue(longZero + "x").has_value());
}

TEST(SingleParser, RoundsTheTextOnceToSingle) {
  // 1 + 2^-24 + 2^-60 lies just above the midpoint between 1 and the next single: rounded
  // once it is 1 + 2^-23; rounded first to double (1 + 2^-24, the exact midpoint) and then
  // to single (ties to even) it would be 1.
  const auto once = parseSingle("0x1.000001000000001p+0");
  ASSERT_TRUE(once.has_value());
  // parseSingle must round the text straight to single precision.
  EXPECT_EQ(bitsOf(*once), 0x3F800001u);
  // Parsing to double and then casting gives a different pattern, which shows this text really
  // does tell the two rounding paths apart.
  EXPECT_EQ(bitsOf(static_cast<float>(*parseValue("0x1.000001000000001p+0"))), 0x3F800000u) << "double rounding differs";

  struct Case {
    const char* text;
    std::uint32_t bits;
  };
  // "-0" must keep its sign bit, which only the bitwise comparison below can see.
  const Case cases[] = {
      {"0.1", 0x3DCCCCCDu},
      {"-0x1p-31", 0xB0000000u},
      {"1e39", 0x7F800000u},    // above the largest single: infinity
      {"1e-46", 0x00000000u},   // below half the smallest subnormal: zero
      {"1.4e-45", 0x00000001u}, // the smallest subnormal
      {"-0", 0x80000000u},
  };
  for (const Case& c : cases) {
    const auto v = parseSingle(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(bitsOf(*v), c.bits) << c.text;
  }
}

// Integer ports take only decimal integers with an optional sign, within the exact range of their
// type: no fraction, no hex, no empty text; a boolean takes exactly "0" or "1", so "-0", "01" and
// "true" are refused.
TEST(SampleParser, IntegerPortsTakeDecimalIntegersInTheirRange) {
  struct Case {
    int typeId;
    const char* text;
    bool accepted;
    std::int64_t value;
  };
  const Case cases[] = {
      {SS_INT16, "-32768", true, -32768},   {SS_INT16, "32767", true, 32767},     {SS_INT16, "32768", false, 0},
      {SS_INT16, "-32769", false, 0},       {SS_INT16, "40000", false, 0},        {SS_INT16, "+12", true, 12},
      {SS_INT16, "1.0", false, 0},          {SS_INT16, "0x10", false, 0},         {SS_INT16, "", false, 0},
      {SS_INT32, "2147483647", true, 2147483647}, {SS_INT32, "-2147483648", true, -2147483648LL},
      {SS_INT32, "2147483648", false, 0},   {SS_INT32, "99999999999999999999", false, 0},
      {SS_INT8, "-128", true, -128},        {SS_INT8, "128", false, 0},           {SS_UINT8, "255", true, 255},
      {SS_UINT8, "-1", false, 0},           {SS_UINT16, "65535", true, 65535},    {SS_UINT32, "4294967295", true, 4294967295LL},
      {SS_UINT32, "4294967296", false, 0},  {SS_BOOLEAN, "0", true, 0},           {SS_BOOLEAN, "1", true, 1},
      {SS_BOOLEAN, "2", false, 0},          {SS_BOOLEAN, "-0", false, 0},         {SS_BOOLEAN, "true", false, 0},
      {SS_BOOLEAN, "01", false, 0},
  };
  for (const Case& c : cases) {
    const SampleType* type = sampleType(c.typeId);
    ASSERT_NE(type, nullptr);
    // The slot starts at zero so that the check at the end can see whether any byte past the
    // sample's size was written.
    std::uint64_t slot = 0;
    ASSERT_EQ(parseSample(*type, c.text, &slot), c.accepted) << type->name << " \"" << c.text << '"';
    if (!c.accepted) continue;
    std::int64_t stored = 0;
    // Each cast keeps the low bits of the slot and reads them with the type's width and
    // signedness, so an int16 -32768 comes back negative for comparison with c.value.
    switch (c.typeId) {
      case SS_INT8: stored = static_cast<std::int8_t>(slot); break;
      case SS_UINT8:
      case SS_BOOLEAN: stored = static_cast<std::uint8_t>(slot); break;
      case SS_INT16: stored = static_cast<std::int16_t>(slot); break;
      case SS_UINT16: stored = static_cast<std::uint16_t>(slot); break;
      case SS_INT32: stored = static_cast<std::int32_t>(slot); break;
      case SS_UINT32: stored = static_cast<std::uint32_t>(slot); break;
      default: break;
    }
    EXPECT_EQ(stored, c.value) << type->name << " \"" << c.text << '"';
    // For int16, size 2, slot >> 16 must be 0: the six upper bytes stay as initialised.
    EXPECT_EQ(slot >> (8 * type->size), 0u) << "only the sample's own bytes are written";
  }
}

// Real ports accept the same spellings as parseValue, hex floats included; the one slot is reused,
// and the double write covers all eight bytes the single write left partly untouched.
TEST(SampleParser, RealPortsTakeAnyValue) {
  std::uint64_t slot = 0;
  ASSERT_TRUE(parseSample(*sampleType(SS_SINGLE), "-0x1.8p-1", &slot));
  float single = 0;
  std::memcpy(&single, &slot, sizeof single);
  EXPECT_EQ(single, -0.75f);
  ASSERT_TRUE(parseSample(*sampleType(SS_DOUBLE), "0.1", &slot));
  double real = 0;
  std::memcpy(&real, &slot, sizeof real);
  EXPECT_EQ(real, 0.1);
  EXPECT_FALSE(parseSample(*sampleType(SS_SINGLE), "one", &slot));
}

TEST(SampleTypes, HostDrivesBuiltinTypesOnly) {
  // Every id in the range from SS_DOUBLE through SS_BOOLEAN must have a sample type.
  for (int id = SS_DOUBLE; id <= SS_BOOLEAN; ++id) EXPECT_NE(sampleType(id), nullptr) << id;
  EXPECT_EQ(sampleType(INVALID_DTYPE_ID), nullptr);
  EXPECT_EQ(sampleType(9), nullptr);
  EXPECT_EQ(sampleType(100), nullptr) << "a bus type is no port sample";
}

// These texts are what the CSV diagnostics quote after "expected"; the single's text is checked
// only by its opening words.
TEST(SampleTypes, ExpectationNamesTypeAndRange) {
  EXPECT_EQ(expectation(*sampleType(SS_INT16)), "an int16 integer in [-32768, 32767]");
  EXPECT_EQ(expectation(*sampleType(SS_UINT32)), "a uint32 integer in [0, 4294967295]");
  EXPECT_EQ(expectation(*sampleType(SS_BOOLEAN)), "a boolean 0 or 1");
  EXPECT_EQ(expectation(*sampleType(SS_SINGLE)).rfind("a single value", 0), 0u);
}

// formatSample fills the buffer and returns the count of characters written, so the string is
// built from exactly that many characters and needs no terminating zero.
std::string formatted(int typeId, std::uint64_t slot, bool hex) {
  char text[kMaxSampleText];
  return std::string(text, formatSample(*sampleType(typeId), &slot, hex, text));
}

// The value's bytes go to the start of a zeroed 8-byte slot, as a port sample is held; an int16
// leaves the other six bytes zero.
template <typename T>
std::uint64_t slotOf(T value) {
  std::uint64_t slot = 0;
  std::memcpy(&slot, &value, sizeof value);
  return slot;
}

// Decimal output is the shortest text that reads back ("0.1" for 0.1f, "1" for 1.0f, "1e-45" for
// the smallest subnormal), hex output is a C99 hex float with "0x0p+0" for zero, integer types
// print decimal whatever the hex flag, and NaN prints "nan" whatever its sign.
TEST(SampleFormatter, WritesEachTypeAsDocumented) {
  struct Case {
    int typeId;
    std::uint64_t slot;
    bool hex;
    const char* expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {SS_SINGLE, slotOf(1.0f), false, "1"},
      {SS_SINGLE, slotOf(std::ldexp(1.0f, -31)), false, "4.656613e-10"},
      {SS_SINGLE, slotOf(std::ldexp(1.0f, -31)), true, "0x1p-31"},
      {SS_SINGLE, slotOf(-0.75f), true, "-0x1.8p-1"},
      {SS_SINGLE, slotOf(0.1f), false, "0.1"},
      {SS_SINGLE, slotOf(0.1f), true, "0x1.99999ap-4"},
      {SS_SINGLE, slotOf(-0.0f), false, "-0"},
      {SS_SINGLE, slotOf(-0.0f), true, "-0x0p+0"},
      {SS_SINGLE, slotOf(0.0f), true, "0x0p+0"},
      {SS_SINGLE, slotOf(65536.0f), false, "65536"},
      {SS_SINGLE, slotOf(std::numeric_limits<float>::max()), false, "3.4028235e+38"},
      {SS_SINGLE, slotOf(std::numeric_limits<float>::denorm_min()), false, "1e-45"},
      {SS_SINGLE, slotOf(inf), false, "inf"},
      {SS_SINGLE, slotOf(-inf), true, "-inf"},
      {SS_SINGLE, slotOf(std::numeric_limits<float>::quiet_NaN()), true, "nan"},
      {SS_SINGLE, slotOf(-std::numeric_limits<float>::quiet_NaN()), false, "nan"},
      {SS_DOUBLE, slotOf(0.1), false, "0.1"},
      {SS_DOUBLE, slotOf(0.1), true, "0x1.999999999999ap-4"},
      {SS_INT16, slotOf(std::int16_t{-32768}), false, "-32768"},
      {SS_INT16, slotOf(std::int16_t{-32768}), true, "-32768"},
      {SS_INT32, slotOf(std::int32_t{-2147483647 - 1}), false, "-2147483648"},
      {SS_UINT32, slotOf(std::uint32_t{4294967295u}), false, "4294967295"},
      {SS_INT8, slotOf(std::int8_t{-1}), false, "-1"},
      {SS_UINT8, slotOf(std::uint8_t{200}), false, "200"},
      {SS_UINT16, slotOf(std::uint16_t{65535}), false, "65535"},
      {SS_BOOLEAN, slotOf(std::uint8_t{1}), false, "1"},
      {SS_BOOLEAN, slotOf(std::uint8_t{0}), true, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatted(c.typeId, c.slot, c.hex), c.expected) << sampleType(c.typeId)->name << (c.hex ? " hex" : "");
  }
}

TEST(SampleFormatter, EverySingleTextReadsBackToTheSameSingle) {
  // A spread of bit patterns over every exponent, in both formats.
  for (std::uint32_t bits = 1; bits < 0x7F800000u; bits += 0x00012345u) {
    // Each pattern is taken both positive and negated; bits starts at 1 and stays below the
    // +infinity pattern, so every value is finite and nonzero, the smallest subnormal included.
    for (const float value : {std::bit_cast<float>(bits), -std::bit_cast<float>(bits)}) {
      for (const bool hex : {false, true}) {
        // The text read back must give the same 32 bits, so decimal output must carry enough
        // digits and hex output must be exact.
        const std::string text = formatted(SS_SINGLE, slotOf(value), hex);
        const auto back = parseSingle(text);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_EQ(bitsOf(*back), bitsOf(value)) << text;
      }
    }
  }
}

// Whole values print as plain integers with no exponent, even past the int32 range (4294967295)
// and when negative; a fraction prints as decimal and NaN as "nan".
TEST(CountFormatter, SizesEntriesReadAsPlainIntegers) {
  EXPECT_EQ(formatCount(8480229.0), "8480229");
  EXPECT_EQ(formatCount(1000000.0), "1000000");
  EXPECT_EQ(formatCount(4294967295.0), "4294967295");
  EXPECT_EQ(formatCount(-2147483648.0), "-2147483648");
  EXPECT_EQ(formatCount(0.5), "0.5");
  EXPECT_EQ(formatCount(std::numeric_limits<double>::quiet_NaN()), "nan");
}

// A line break becomes \x0a and a quote gains a backslash; a text of 100 characters is cut to its
// first 60 plus "..." inside the quotes.
TEST(Quoting, KeepsDiagnosticsOnOneLine) {
  EXPECT_EQ(inQuotes("40000"), "\"40000\"");
  EXPECT_EQ(inQuotes("a\nb\"c"), "\"a\\x0ab\\\"c\"");
  EXPECT_EQ(inQuotes(std::string(100, 'x')), "\"" + std::string(60, 'x') + "...\"");
}

}  // namespace
}  // namespace sfb::runtime
