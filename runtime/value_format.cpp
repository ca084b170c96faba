#include "value_format.h"

#include <cmath>
#include <numbers>

#include "simstruct.h"
#include "values.h"

namespace sfb::runtime {
namespace {

constexpr ValueFormat kFormats[] = {
    {"Q1.15", SS_INT16, 15, false, "raw / 2^15, range [-1, 1)"},
    {"Q1.31", SS_INT32, 31, false, "raw / 2^31, range [-1, 1)"},
    {"Q17.15", SS_INT32, 15, false, "raw / 2^15, range [-65536, 65536)"},
    {"Q3.29", SS_INT32, 29, false, "raw / 2^29, range [-4, 4)"},
    {"angle Q17.15", SS_INT32, 15, true, "angle, raw × pi / 2^15 rad (pi = 32768)"},
    {"angle Q1.31", SS_INT32, 31, true, "angle, raw × pi / 2^31 rad (pi = 2^31), wrapping"},
    {"single", SS_SINGLE, 0, false, "single-precision number"},
    {"boolean", SS_BOOLEAN, 0, false, "0 or 1"},
    {"int32", SS_INT32, 0, false, "integer"},
    {"uint16", SS_UINT16, 0, false, "integer"},
};

}  // namespace

const ValueFormat* findFormat(std::string_view id) {
  for (const ValueFormat& f : kFormats) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

IntegerConversion toInteger(double value, std::int64_t min, std::int64_t max) {
  if (std::isnan(value)) return {0, ValueChange::NotANumber};
  // Compared before rounding so that no conversion of an out-of-range double happens; the
  // limits of every storage type are exact doubles.
  if (value <= static_cast<double>(min) - 0.5) return {min, ValueChange::Saturated};
  if (value >= static_cast<double>(max) + 0.5) return {max, ValueChange::Saturated};
  const double nearest = std::round(value);  // ties away from zero
  // A tie just inside a limit may still round past it: -32768.5 is refused above, 32767.5 too.
  const auto result = static_cast<std::int64_t>(nearest);
  return {result, nearest == value ? ValueChange::None : ValueChange::Rounded};
}

double realToScaled(const ValueFormat& format, double real) {
  if (!format.scaled()) return real;
  // A power-of-two scale is exact; an angle is divided by pi first, then scaled exactly.
  return std::ldexp(format.angle ? real / std::numbers::pi : real, format.fractionBits);
}

IntegerConversion realToRaw(const ValueFormat& format, double real) { return scaledToRaw(format, realToScaled(format, real)); }

IntegerConversion scaledToRaw(const ValueFormat& format, double scaled) {
  const SampleType* storage = sampleType(format.storageTypeId);
  IntegerConversion raw = toInteger(scaled, storage->min, storage->max);
  // No decimal holds an angle's real value exactly: the double nearest to raw × pi / 2^bits
  // comes back within a few millionths of the raw value (its division by pi rounds once).
  // That is the raw value itself, not a rounding to report.
  constexpr double kAngleSlack = 1e-6;
  if (format.angle && raw.change == ValueChange::Rounded && std::fabs(scaled - static_cast<double>(raw.value)) <= kAngleSlack) {
    raw.change = ValueChange::None;
  }
  return raw;
}

double rawToReal(const ValueFormat& format, std::int64_t raw) {
  if (!format.scaled()) return static_cast<double>(raw);
  const double value = format.angle ? static_cast<double>(raw) * std::numbers::pi : static_cast<double>(raw);
  return std::ldexp(value, -format.fractionBits);
}

double resolution(const ValueFormat& format) { return rawToReal(format, 1); }

std::string_view formatUnit(const ValueFormat& format) { return format.angle ? "rad" : ""; }

}  // namespace sfb::runtime
