#pragma once
// The value formats a block's ports, parameters and state leaves carry, and the conversions
// between a format's raw integer and the real number it stands for.
//
//   Q1.15         int16, real = raw / 2^15, [-1, 1)               (F16)
//   Q1.31         int32, real = raw / 2^31, [-1, 1)               (F32)
//   Q17.15        int32, real = raw / 2^15, [-65536, 65536)       (A32)
//   Q3.29         int32, real = raw / 2^29, [-4, 4)               (filter coefficients)
//   angle Q17.15  int32, real = raw × pi / 2^15 rad: pi = 32768
//   angle Q1.31   int32, real = raw × pi / 2^31 rad: pi = 2^31
//   single, boolean, int32, uint16: the value is the number itself (no scaling)
//
// A real number becomes a raw value by rounding to the nearest raw value, ties away from
// zero (as the host converts dialog values to integer parameters), saturating at the
// format's limits; NaN becomes 0. Every such change is reported to the caller, never made
// silently. These conversions know nothing of files or command lines.
#include <cstdint>
#include <string>
#include <string_view>

namespace sfb::runtime {

struct ValueFormat {
  std::string_view id;     // "Q1.15", "angle Q17.15", "single", ...
  int storageTypeId;       // the host data type that carries it (SS_INT16, ...)
  int fractionBits;        // 0 for a plain number
  bool angle;              // real value in radians, pi = 2^fractionBits
  std::string_view rule;   // how a raw value reads, for describe: "raw / 2^15, [-1, 1)"

  // Whether the format scales its raw integer (fixed point): only then do real units differ
  // from raw ones.
  bool scaled() const { return fractionBits > 0; }
};

// The format with that id, or null.
const ValueFormat* findFormat(std::string_view id);

// What happened to a value on its way into a block: rounded or saturated to an integer, NaN
// made 0, a finite value overflowed to infinity (single, or a written number beyond the range
// of double), a nonzero value underflowed to zero.
enum class ValueChange { None, Rounded, Saturated, NotANumber, Overflow, Underflow };

struct IntegerConversion {
  std::int64_t value = 0;
  ValueChange change = ValueChange::None;
};

// A double to an integer in [min, max]: nearest, ties away from zero; beyond the range
// (infinities included) the nearest limit; NaN gives 0.
IntegerConversion toInteger(double value, std::int64_t min, std::int64_t max);

// A real number in a format's units as a raw number, not yet rounded (the host's conversion of
// a dialog value to its integer parameter type rounds it). Plain formats keep the number.
double realToScaled(const ValueFormat& format, double real);
// A real number in a scaled format's units to its raw value (the format's storage range). An
// angle within a millionth of a raw step of a raw value is that value, unchanged.
IntegerConversion realToRaw(const ValueFormat& format, double real);
// The same for a value already scaled to raw units (realToScaled).
IntegerConversion scaledToRaw(const ValueFormat& format, double scaled);
// The real number a raw value stands for. Exact for Q formats; for angles the nearest double
// to raw × pi / 2^bits, which converts back to the same raw value.
double rawToReal(const ValueFormat& format, std::int64_t raw);
// The real value of one raw step (2^-fractionBits, × pi for angles).
double resolution(const ValueFormat& format);

// The unit a format's real values carry on their own ("rad" for angles), else empty.
std::string_view formatUnit(const ValueFormat& format);

}  // namespace sfb::runtime
