// Real-unit values: every fixed-point format's raw values read as real numbers and back,
// the rounding of halves, the extremes, and agreement with the host's own conversion of
// dialog values to integer parameters.
#include "runtime/value_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "host_block.h"
#include "simstruct.h"
#include "runtime/values.h"

namespace sfb::runtime {
namespace {

// These six formats are the ones with a scale, including both angle formats. The round-trip and
// saturation tests loop over them.
constexpr const char* kScaledFormats[] = {"Q1.15", "Q1.31", "Q17.15", "Q3.29", "angle Q17.15", "angle Q1.31"};

// Looks a format up by its identifier and records a test failure naming the identifier if it is
// not found.
const ValueFormat& format(const char* id) {
  const ValueFormat* f = findFormat(id);
  EXPECT_NE(f, nullptr) << id;
  return *f;
}

struct Range {
  std::int64_t min;
  std::int64_t max;
};
// The raw range is the min and max of the format's storage type; for Q1.15, whose storage is
// int16, that is [-32768, 32767].
Range rangeOf(const ValueFormat& f) { return {sampleType(f.storageTypeId)->min, sampleType(f.storageTypeId)->max}; }

TEST(ValueFormats, RealValuesOfRawValuesAsDocumented) {
  struct Case {
    const char* format;
    std::int64_t raw;
    double real;
  };
  // Q1.15 and Q17.15 values are raw/2^15, Q1.31 values are raw/2^31 and Q3.29 values are raw/2^29,
  // so 2^29 in Q3.29 is 1.0. The angle formats scale by pi instead: 32768 in angle Q17.15 is pi,
  // and 2^30 in angle Q1.31 is pi/2.
  const Case cases[] = {
      {"Q1.15", 16384, 0.5},           {"Q1.15", -32768, -1.0},         {"Q1.15", 32767, 1.0 - 0x1p-15},
      {"Q1.31", 1073741824, 0.5},      {"Q1.31", -2147483648, -1.0},    {"Q1.31", 1, 0x1p-31},
      {"Q17.15", 16384, 0.5},          {"Q17.15", 2147483647, 65536.0 - 0x1p-15},
      {"Q17.15", -2147483648, -65536}, {"Q3.29", 536870912, 1.0},       {"Q3.29", -2147483648, -4.0},
      {"angle Q17.15", 32768, std::numbers::pi}, {"angle Q17.15", -16384, -std::numbers::pi / 2},
      {"angle Q1.31", 1073741824, std::numbers::pi / 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rawToReal(format(c.format), c.raw), c.real) << c.format << " " << c.raw;
    // Each documented real value must also convert back to its raw value without being told as
    // changed.
    const IntegerConversion back = realToRaw(format(c.format), c.real);
    EXPECT_EQ(back.value, c.raw) << c.format << " " << c.real;
    EXPECT_EQ(back.change, ValueChange::None) << c.format << " " << c.real;
  }
}

TEST(ValueFormats, EveryQ15RawValueRoundTripsThroughItsRealValue) {
  for (const char* id : {"Q1.15", "angle Q17.15"}) {
    const ValueFormat& f = format(id);
    // Covers every int16 raw value. For angle Q17.15 this is only part of its range; the random
    // test below covers the rest.
    for (std::int64_t raw = -32768; raw <= 32767; ++raw) {
      const IntegerConversion back = realToRaw(f, rawToReal(f, raw));
      ASSERT_EQ(back.value, raw) << id;
      ASSERT_EQ(back.change, ValueChange::None) << id << " " << raw;
    }
  }
}

TEST(ValueFormats, ThirtyTwoBitRawValuesRoundTripAtTheExtremesAndAtRandom) {
  // The fixed seed makes the 100,000 random raw values per format the same on every run.
  std::mt19937_64 random(13);
  for (const char* id : kScaledFormats) {
    const ValueFormat& f = format(id);
    const Range r = rangeOf(f);
    // Both ends of the range, their neighbours, and the values around zero are always checked.
    std::vector<std::int64_t> raws = {r.min, r.min + 1, -1, 0, 1, r.max - 1, r.max};
    std::uniform_int_distribution<std::int64_t> any(r.min, r.max);
    for (int i = 0; i < 100000; ++i) raws.push_back(any(random));
    for (std::int64_t raw : raws) {
      const IntegerConversion back = realToRaw(f, rawToReal(f, raw));
      ASSERT_EQ(back.value, raw) << id;
      ASSERT_EQ(back.change, ValueChange::None) << id << " " << raw;
    }
  }
}

TEST(ValueFormats, HalvesRoundAwayFromZero) {
  for (const char* id : {"Q1.15", "Q1.31", "Q17.15", "Q3.29"}) {
    const ValueFormat& f = format(id);
    // Half a resolution step is the tie point between two raw values. Only the four power-of-two
    // formats are checked.
    const double half = resolution(f) / 2;
    struct Case {
      double real;
      std::int64_t raw;
    };
    // Ties round away from zero: half gives 1, 3·half gives 2, and 1001·half (500.5 steps) gives
    // 501. A value just under half gives 0 but still counts as Rounded, because it changed.
    const Case cases[] = {{half, 1}, {-half, -1}, {3 * half, 2}, {-3 * half, -2}, {half * 0.999, 0}, {-half * 0.999, 0},
                          {1001 * half, 501}, {-1001 * half, -501}};
    for (const Case& c : cases) {
      const IntegerConversion r = realToRaw(f, c.real);
      EXPECT_EQ(r.value, c.raw) << id << " " << c.real;
      EXPECT_EQ(r.change, ValueChange::Rounded) << id << " " << c.real;
    }
  }
}

TEST(ValueFormats, ValuesBeyondTheFormatSaturateAndNanBecomesZero) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  for (const char* id : kScaledFormats) {
    const ValueFormat& f = format(id);
    const Range r = rangeOf(f);
    // top and bottom are the real values of the largest and smallest raw values.
    const double top = rawToReal(f, r.max);
    const double bottom = rawToReal(f, r.min);
    const double step = resolution(f);
    struct Case {
      double real;
      std::int64_t raw;
      ValueChange change;
      bool exactScale;  // needs a power-of-two scale (an angle's scale of pi rounds)
    };
    const Case cases[] = {
        {top + step, r.max, ValueChange::Saturated, false},        {bottom - step, r.min, ValueChange::Saturated, false},
        {kInf, r.max, ValueChange::Saturated, false},              {-kInf, r.min, ValueChange::Saturated, false},
        {1e300, r.max, ValueChange::Saturated, false},             {std::nan(""), 0, ValueChange::NotANumber, false},
        {bottom - step / 2, r.min, ValueChange::Saturated, true},  // the tie below the range rounds out of it
        {top + step * 0.25, r.max, ValueChange::Rounded, false},   // still rounds onto the largest value
    };
    for (const Case& c : cases) {
      // The case that needs an exact scale is skipped for angle formats.
      if (c.exactScale && f.angle) continue;
      const IntegerConversion got = realToRaw(f, c.real);
      EXPECT_EQ(got.value, c.raw) << id << " " << c.real;
      EXPECT_EQ(got.change, c.change) << id << " " << c.real;
    }
  }
  // One in Q1.15 is just beyond its range: the largest value is 1 - 2^-15.
  const IntegerConversion one = realToRaw(format("Q1.15"), 1.0);
  EXPECT_EQ(one.value, 32767);
  EXPECT_EQ(one.change, ValueChange::Saturated);
}

TEST(ValueFormats, PlainFormatsKeepTheirNumbers) {
  for (const char* id : {"single", "boolean", "int32", "uint16"}) {
    const ValueFormat& f = format(id);
    // Unscaled formats read raw values and real values as the same number in both directions.
    EXPECT_FALSE(f.scaled()) << id;
    EXPECT_EQ(rawToReal(f, 7), 7.0) << id;
    EXPECT_EQ(realToScaled(f, 0.25), 0.25) << id;
  }
  // An identifier that names no format gives null.
  EXPECT_EQ(findFormat("Q2.14"), nullptr);
}

TEST(ValueFormats, IntegerConversionAgreesWithTheHostsParameterConversion) {
  // The host converts a dialog value to an integer run-time parameter on its own; the change
  // report predicts that conversion and must land on the same integer.
  std::vector<double> values = {0.5, -0.5, 1.5, -1.5, 2.5, 32767.5, -32768.5, 32767.49, 40000, -40000, 65535.5, -0.4,
                                2147483647.5, -2147483648.5, 1e20, -1e20, std::nan(""),
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any(-3e9, 3e9);
  // Random values up to ±3e9 go beyond the int32 range, so saturation is exercised as well as
  // rounding.
  for (int i = 0; i < 20000; ++i) values.push_back(any(random));
  for (int id : {SS_INT16, SS_INT32, SS_UINT16}) {
    const SampleType& type = *sampleType(id);
    for (double v : values) {
      // The host writes the converted integer into this zeroed 64-bit slot, and loadInteger reads
      // it back with the sample type.
      std::uint64_t slot = 0;
      platform::convertDialogValue(v, id, &slot);
      // The prediction clamps to the type's min and max. It must give the same integer that the
      // host stored, for int16, int32 and uint16 alike.
      EXPECT_EQ(toInteger(v, type.min, type.max).value, loadInteger(type, &slot)) << type.name << " " << v;
    }
  }
}

}  // namespace
}  // namespace sfb::runtime
