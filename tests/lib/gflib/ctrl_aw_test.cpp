// The controller family as a whole: the 16-bit fractional PI, PID, beta IP and beta IPD steps
// against one independent exact formulation, and the equivalences that tie the family
// together (without derivative gain the PID is the PI and the beta IPD the beta IP; the FLT
// beta IPD with unit weight and no derivative gain is the FLT PI on reference - measurement),
// step for step on the output and every field of the record.
#include "gflib/ctrl_aw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "../mlib/sweep_support.h"
#include "gflib/ctrl_beta_aw.h"
#include "gflib/ctrl_pi_aw.h"
#include "gflib/ctrl_pid_aw.h"
#include "ctrl_test_support.h"

namespace {

using mlib_test::FloorDiv;
using mlib_test::Int128;
using mlib_test::OperandStream;
using mlib_test::Saturate16;
using mlib_test::Saturate32;
using mlib_test::Wrap32;
using namespace ctrl_test;
using ctrl_test::Describe;  // beside the Describe overloads below

// ----------------------------------------------------------------------------------------------
// The fixed-point family in exact arithmetic
// ----------------------------------------------------------------------------------------------
// Every field any of the F16 controllers has, so that one formulation covers them all. The
// controllers' records are read into it and written from it field by field.

struct Fields {
  std::int32_t propGain = 0, integGain = 0, derivGain = 0, integState = 0;
  std::int16_t prevError = 0, upperLimit = 0, lowerLimit = 0, prevDerivInput = 0, setpointWeight = 0;
  std::uint16_t limitFlag = 0;

  friend bool operator==(const Fields&, const Fields&) = default;
};

std::string Describe(const Fields& f) {
  return "{propGain " + ShowA32(f.propGain) + ", integGain " + ShowA32(f.integGain) + ", derivGain " +
         ShowA32(f.derivGain) + ", integState " + ShowF32(f.integState) + ", prevError " + ShowF16(f.prevError) +
         ", upperLimit " + ShowF16(f.upperLimit) + ", lowerLimit " + ShowF16(f.lowerLimit) + ", prevDerivInput " +
         ShowF16(f.prevDerivInput) + ", setpointWeight " + ShowF16(f.setpointWeight) + ", limitFlag " +
         std::to_string(f.limitFlag) + "}";
}

// Copies the fields both have: every controller has the PI's fields, some the derivative ones,
// some the setpoint weight.
template <typename To, typename From>
void CopyFields(const From& from, To& to) {
  to.propGain = from.propGain;
  to.integGain = from.integGain;
  to.integState = from.integState;
  to.prevError = from.prevError;
  to.upperLimit = from.upperLimit;
  to.lowerLimit = from.lowerLimit;
  to.limitFlag = from.limitFlag;
  if constexpr (requires { from.derivGain; to.derivGain; }) {
    to.derivGain = from.derivGain;
    to.prevDerivInput = from.prevDerivInput;
  }
  if constexpr (requires { from.setpointWeight; to.setpointWeight; }) to.setpointWeight = from.setpointWeight;
}

template <typename Record>
Record ToRecord(const Fields& f) {
  Record r{};
  CopyFields(f, r);
  return r;
}

// The fields a record has; the ones it lacks keep their values from `absent`.
template <typename Record>
Fields FromRecord(const Record& r, Fields absent) {
  CopyFields(r, absent);
  return absent;
}

enum class Variant { kPi, kPid, kBetaIP, kBetaIPD };

// One step's inputs. The PI's and PID's error is `reference`; they have no measurement.
struct Inputs {
  std::int16_t reference, measurement, derivInput, stop;
};

std::string Describe(const Inputs& in) {
  return "reference/error " + ShowF16(in.reference) + ", measurement " + ShowF16(in.measurement) +
         ", derivInput " + ShowF16(in.derivInput) + ", stop " + std::to_string(in.stop);
}

struct ExactStep {
  Fields after;
  std::int16_t out;
  Int128 integUnclamped, outputUnclamped, hi, lo;  // units of 2^-31, for coverage counts
};

// The step in 128-bit integers and units of 2^-31 (the unit of integState), every floor by
// division and every wrap and saturation by value, with nothing taken from the library:
//   integral error   PI, PID: the error; beta: reference - measurement saturated to 16 bits
//   integral         2 floor(integGain (integIn + prevError) / 2) + 2 floor(integState / 2)
//                    (= integState + Ki (e + e_prev) / 2, each half floored in units of 2^-30)
//   proportional     PI, PID: 2 error propGain; beta: 2 floor(ep propGain / 2^16) with the
//                    weighted error ep = sat32(wrap32(2 beta reference) - measurement 2^16)
//   derivative       2 (derivInput - prevDerivInput) derivGain; none in the PI and the beta IP
//   limits           limit * 2^16; output floor(u / 2^16)
ExactStep Exact(Variant v, const Inputs& in, const Fields& f) {
  const bool beta = v == Variant::kBetaIP || v == Variant::kBetaIPD;
  const bool derivative = v == Variant::kPid || v == Variant::kBetaIPD;
  const Int128 integralError =
      beta ? Int128{Saturate16(Int128{in.reference} - in.measurement)} : Int128{in.reference};
  const Int128 integIn = in.stop != 0 ? 0 : integralError;
  Int128 prop = 2 * Int128{in.reference} * f.propGain;
  if (beta) {
    const Int128 weightedReference = Wrap32(2 * Int128{f.setpointWeight} * in.reference);
    const Int128 weightedError = Saturate32(weightedReference - Int128{in.measurement} * 65536);
    prop = 2 * FloorDiv(weightedError * f.propGain, 65536);
  }
  const Int128 deriv = derivative ? 2 * (Int128{in.derivInput} - f.prevDerivInput) * f.derivGain : 0;

  ExactStep s{f, 0, 0, 0, Int128{f.upperLimit} * 65536, Int128{f.lowerLimit} * 65536};
  s.integUnclamped = 2 * FloorDiv(Int128{f.integGain} * (integIn + f.prevError), 2) + 2 * FloorDiv(f.integState, 2);
  Int128 integ = s.integUnclamped;
  if (integ >= s.hi) {
    integ = s.hi;
  } else if (integ <= s.lo) {
    integ = s.lo;
  }
  s.outputUnclamped = integ + prop + deriv;
  Int128 u = s.outputUnclamped;
  s.after.limitFlag = 0;
  if (u >= s.hi) {
    u = s.hi;
    s.after.limitFlag = 1;
  } else if (u <= s.lo) {
    u = s.lo;
    s.after.limitFlag = 1;
  }
  s.out = static_cast<std::int16_t>(FloorDiv(u, 65536));
  s.after.integState = static_cast<std::int32_t>(integ);
  s.after.prevError = static_cast<std::int16_t>(integIn);
  if (derivative) s.after.prevDerivInput = in.derivInput;
  return s;
}

// `call` on the variant's own record built from the fields, read back into them.
template <typename Record, typename Call>
std::int16_t OnRecord(Fields* f, Call call) {
  auto r = ToRecord<Record>(*f);
  const std::int16_t out = call(&r);
  *f = FromRecord(r, *f);
  return out;
}

// The library step of a variant.
std::int16_t LibraryStep(Variant v, const Inputs& in, Fields* f) {
  const std::int16_t stop = in.stop;
  switch (v) {
    case Variant::kPi:
      return OnRecord<GFLIB_CTRL_PI_P_AW_T_A32>(f, [&](auto* r) { return GFLIB_CtrlPIpAW_F16(in.reference, stop, r); });
    case Variant::kPid:
      return OnRecord<GFLIB_CTRL_PID_P_AW_T_A32>(
          f, [&](auto* r) { return GFLIB_CtrlPIDpAW_F16(in.reference, in.derivInput, stop, r); });
    case Variant::kBetaIP:
      return OnRecord<GFLIB_CTRL_BETA_IP_P_AW_T_A32>(
          f, [&](auto* r) { return GFLIB_CtrlBetaIPpAW_F16(in.reference, in.measurement, stop, r); });
    case Variant::kBetaIPD:
      return OnRecord<GFLIB_CTRL_BETA_IPD_P_AW_T_A32>(f, [&](auto* r) {
        return GFLIB_CtrlBetaIPDpAW_F16(in.reference, in.measurement, in.derivInput, stop, r);
      });
  }
  return 0;
}

// The library init of a variant.
void LibraryInit(Variant v, std::int16_t initValue, Fields* f) {
  auto init = [&](auto initFunction) {
    return [=](auto* r) {
      initFunction(initValue, r);
      return std::int16_t{0};
    };
  };
  switch (v) {
    case Variant::kPi: OnRecord<GFLIB_CTRL_PI_P_AW_T_A32>(f, init(&GFLIB_CtrlPIpAWInit_F16)); break;
    case Variant::kPid: OnRecord<GFLIB_CTRL_PID_P_AW_T_A32>(f, init(&GFLIB_CtrlPIDpAWInit_F16)); break;
    case Variant::kBetaIP: OnRecord<GFLIB_CTRL_BETA_IP_P_AW_T_A32>(f, init(&GFLIB_CtrlBetaIPpAWInit_F16)); break;
    case Variant::kBetaIPD: OnRecord<GFLIB_CTRL_BETA_IPD_P_AW_T_A32>(f, init(&GFLIB_CtrlBetaIPDpAWInit_F16)); break;
  }
}

// Random records and inputs that reach the places where the variants differ. Most draws come
// from the operand mixture (uniform, every magnitude, next to powers of two, to the limits and
// to zero); on top of that, some draws force the extremes: the weighted reference at
// -1.0 * -1.0, a saturating integral error, a derivative difference of 65535 either way. In
// grid mode every path lies on the F16 grid and values are few, so outputs and integrals meet
// a limit exactly.
class FamilyGenerator {
 public:
  explicit FamilyGenerator(std::uint64_t seed) : gen_(seed) {}

  bool Chance(unsigned inN) { return gen_.Next64() % inN == 0; }
  std::int16_t Pick(std::initializer_list<std::int16_t> values) {
    return values.begin()[gen_.Next64() % values.size()];
  }

  Fields Record(bool grid) {
    Fields f;
    if (grid) {
      const std::int16_t k = Pick({-1, 0, 1, 2});
      f.propGain = k * 32768;                        // integer gains: paths on the F16 grid
      f.integGain = Pick({-1, 0, 1}) * 65536;        // halved by the trapezoid: still on the grid
      f.derivGain = Pick({-1, 0, 1}) * 32768;
      f.integState = Small() * 65536;
      f.setpointWeight = Pick({0, 16384, -16384});  // 2 beta * reference on the grid of 2^28
      f.upperLimit = Small();
      f.lowerLimit = Small();
    } else {
      f.propGain = Gain();
      f.integGain = Gain();
      f.derivGain = Gain();
      f.integState = gen_.Any32();
      f.setpointWeight = Chance(8) ? std::int16_t{-32768} : gen_.Any16();
      f.upperLimit = gen_.Any16();
      f.lowerLimit = gen_.Any16();
    }
    // Limits mostly ordered, sometimes the wrong way round.
    if (!Chance(4) && f.lowerLimit > f.upperLimit) std::swap(f.lowerLimit, f.upperLimit);
    f.prevError = grid ? Small() : gen_.Any16();
    f.prevDerivInput = grid ? Small() : Extreme();
    f.limitFlag = static_cast<std::uint16_t>(gen_.Next64() % 2);
    return f;
  }

  Inputs Step(bool grid) {
    Inputs in{};
    in.reference = grid ? Small() : gen_.Any16();
    in.measurement = grid ? Small() : gen_.Any16();
    in.derivInput = grid ? Small() : Extreme();
    in.stop = Chance(4) ? static_cast<std::int16_t>(gen_.Next64() | 1) : 0;
    if (!grid) {
      if (Chance(8)) in.reference = -32768;  // with a weight of -1.0: the weighted reference wraps
      if (Chance(8)) {                       // reference - measurement beyond [-1, 1): saturates
        in.reference = Pick({32767, 30000, -30000, -32768});
        in.measurement = in.reference > 0 ? Pick({-32768, -20000, -2769}) : Pick({32767, 20000, 2769});
      }
    }
    return in;
  }

 private:
  std::int32_t Gain() {
    // Mostly of practical size (|K| < 4), sometimes anywhere in the A32 range.
    if (Chance(4)) return gen_.Any32();
    return static_cast<std::int32_t>(gen_.Next64() % (8 * 32768)) - 4 * 32768;
  }
  std::int16_t Small() { return static_cast<std::int16_t>((static_cast<int>(gen_.Next64() % 7) - 3) * 4096); }
  // A derivative input: often one of the ends, so that differences of +-65535 occur.
  std::int16_t Extreme() { return Chance(3) ? Pick({-32768, 32767}) : gen_.Any16(); }

  OperandStream gen_;
};

struct VariantCase {
  const char* name;
  Variant variant;
};
constexpr VariantCase kFixedPointVariants[] = {
    {"PI", Variant::kPi}, {"PID", Variant::kPid}, {"beta IP", Variant::kBetaIP}, {"beta IPD", Variant::kBetaIPD}};

TEST(ControllerFamilyF16, EveryVariantMatchesExactWideArithmeticOverRandomSweep) {
  constexpr int kRecords = 40000;
  constexpr int kStepsPerRecord = 4;
  for (const VariantCase& vc : kFixedPointVariants) {
    FamilyGenerator gen(0xC0DE'0000u + static_cast<unsigned>(vc.variant));
    // How often each place that matters was reached, so the sweep proves it covers them.
    int inside = 0, outputAtLimitExactly = 0, integralAtLimitExactly = 0, crossed = 0, frozen = 0, wrapped = 0,
        saturatedError = 0, widestDifference = 0;
    for (int i = 0; i < kRecords; ++i) {
      const bool grid = gen.Chance(4);
      Fields f = gen.Record(grid);
      for (int k = 0; k < kStepsPerRecord; ++k) {
        const Inputs in = gen.Step(grid);
        const Fields before = f;
        const ExactStep want = Exact(vc.variant, in, before);
        const std::int16_t out = LibraryStep(vc.variant, in, &f);
        ASSERT_TRUE(out == want.out && f == want.after)
            << vc.name << ": " << Describe(in) << "\n record  " << Describe(before) << "\n got out " << ShowF16(out)
            << ", " << Describe(f) << "\n want    " << ShowF16(want.out) << ", " << Describe(want.after);
        // Invariants: ordered limits bound the stored integral; its low bit is always clear.
        if (before.lowerLimit <= before.upperLimit) {
          ASSERT_GE(f.integState, before.lowerLimit * 65536);
          ASSERT_LE(f.integState, before.upperLimit * 65536);
        }
        ASSERT_EQ(f.integState & 1, 0);

        inside += f.limitFlag == 0;
        outputAtLimitExactly += want.outputUnclamped == want.hi || want.outputUnclamped == want.lo;
        integralAtLimitExactly += want.integUnclamped == want.hi || want.integUnclamped == want.lo;
        crossed += before.lowerLimit > before.upperLimit;
        frozen += in.stop != 0;
        wrapped += before.setpointWeight == -32768 && in.reference == -32768;
        saturatedError += Int128{in.reference} - in.measurement != Saturate16(Int128{in.reference} - in.measurement);
        widestDifference += std::abs(in.derivInput - before.prevDerivInput) == 65535;
      }
    }
    const int steps = kRecords * kStepsPerRecord;
    EXPECT_GT(inside, steps / 20) << vc.name;
    EXPECT_GT(outputAtLimitExactly, 100) << vc.name;
    EXPECT_GT(integralAtLimitExactly, 100) << vc.name;
    EXPECT_GT(crossed, steps / 20) << vc.name;
    EXPECT_GT(frozen, steps / 10) << vc.name;
    EXPECT_GT(wrapped, 100) << vc.name;
    EXPECT_GT(saturatedError, 100) << vc.name;
    EXPECT_GT(widestDifference, 100) << vc.name;
  }
}

// ----------------------------------------------------------------------------------------------
// Without derivative gain the PID is the PI controller, the beta IPD the beta IP
// ----------------------------------------------------------------------------------------------

TEST(ControllerFamilyF16, WithoutDerivativeGainEachControllerIsItsReductionStepForStep) {
  struct Reduction {
    const char* name;
    Variant full, reduced;
  };
  const Reduction reductions[] = {{"PID as PI", Variant::kPid, Variant::kPi},
                                  {"beta IPD as beta IP", Variant::kBetaIPD, Variant::kBetaIP}};
  for (const Reduction& c : reductions) {
    FamilyGenerator gen(0x9D1D);
    OperandStream values(0x9D1E);
    int limited = 0;
    for (int i = 0; i < 20000; ++i) {
      Fields full = gen.Record(gen.Chance(4));
      full.derivGain = 0;
      Fields reduced = full;
      for (int k = 0; k < 8; ++k) {
        const Inputs in = gen.Step(false);
        const Fields before = full;
        const std::int16_t outFull = LibraryStep(c.full, in, &full);
        const std::int16_t outReduced = LibraryStep(c.reduced, in, &reduced);
        ASSERT_EQ(outFull, outReduced) << c.name << ": " << Describe(in) << "\n record " << Describe(before);
        // The same record but for the derivative input only the full controller remembers.
        ASSERT_EQ(full.prevDerivInput, in.derivInput) << c.name;
        reduced.prevDerivInput = full.prevDerivInput;
        ASSERT_EQ(full, reduced) << c.name << ": " << Describe(in) << "\n record " << Describe(before);
        limited += full.limitFlag;
        if (k == 4) {  // re-initialised mid-run, both with the same value
          const std::int16_t init = values.Any16();
          LibraryInit(c.full, init, &full);
          LibraryInit(c.reduced, init, &reduced);
        }
      }
    }
    EXPECT_GT(limited, 1000) << c.name;
  }
}

// ----------------------------------------------------------------------------------------------
// FLT beta IPD with unit weight and no derivative gain is the FLT PI controller on w - y
// ----------------------------------------------------------------------------------------------

// Equal values whose bits differ: +0.0 against -0.0.
bool ZerosOfOppositeSign(float a, float b) { return a == 0.0f && b == 0.0f && Bits(a) != Bits(b); }

// Floats where the two steps can part: signed zeros and small exact values that cancel to a
// zero, ordinary values, and now and then an infinity or a NaN.
class FloatGenerator {
 public:
  explicit FloatGenerator(std::uint64_t seed) : gen_(seed) {}
  float Value(bool specials) {
    const std::uint64_t r = gen_.Next64();
    switch (r % 16) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      case 2:
      case 3: return static_cast<float>(static_cast<int>((r >> 8) % 9) - 4) * 0.25f;
      case 4: return specials ? ((r >> 8) % 3 == 0 ? kNaN : ((r >> 8) % 2 ? kInf : -kInf)) : 0.5f;
      default: return std::ldexp(static_cast<float>(static_cast<std::int32_t>(r >> 32)), -29);  // |x| < 4
    }
  }
  // Limits: mostly ordered, sometimes crossed, now and then a zero or an infinity.
  void Limits(float* upper, float* lower) {
    *upper = Value(true);
    *lower = Value(true);
    if (gen_.Next64() % 4 != 0 && *lower > *upper) std::swap(*upper, *lower);
  }
  bool Chance(unsigned inN) { return gen_.Next64() % inN == 0; }

 private:
  OperandStream gen_;
};

TEST(ControllerFamilyFLT, BetaIpdWithUnitWeightAndNoDerivativeGainIsThePiOnTheErrorUpToTheSignOfZero) {
  FloatGenerator gen(0xBE7A);
  int integralZeroKept = 0, outputZeroSignDiffers = 0, steps = 0, limited = 0;
  for (int i = 0; i < 20000; ++i) {
    GFLIB_CTRL_PI_P_AW_T_FLT pi{gen.Value(false), gen.Value(true), gen.Value(true), gen.Value(false), 0, 0, 0};
    gen.Limits(&pi.upperLimit, &pi.lowerLimit);
    GFLIB_CTRL_BETA_IPD_P_AW_T_FLT beta{pi.propGain,   pi.integGain,  0.0f, pi.integState, pi.prevError,
                                        pi.upperLimit, pi.lowerLimit, 0.0f, 1.0f,          0};
    for (int k = 0; k < 8; ++k, ++steps) {
      const float reference = gen.Value(gen.Chance(8));
      const float measurement = gen.Value(gen.Chance(8));
      const float derivInput = gen.Value(false);  // finite: 0 * (difference) is a zero
      const std::int16_t stop = gen.Chance(5) ? 1 : 0;
      const GFLIB_CTRL_BETA_IPD_P_AW_T_FLT before = beta;
      const float outBeta = GFLIB_CtrlBetaIPDpAW_FLT(reference, measurement, derivInput, stop, &beta);
      const float outPi = GFLIB_CtrlPIpAW_FLT(reference - measurement, stop, &pi);
      // Built only when a check fails.
      const auto where = [&] {
        return "reference " + ShowFlt(reference) + ", measurement " + ShowFlt(measurement) + ", derivInput " +
               ShowFlt(derivInput) + ", stop " + std::to_string(stop) + "\n record before " + Describe(before) +
               "\n after " + Describe(beta);
      };

      // The integral: the PI replaces an integral equal to the lower limit by the limit, the
      // beta IPD keeps it; only zeros of opposite sign tell the two apart.
      if (!SameFloat(beta.integState, pi.integState)) {
        ASSERT_TRUE(ZerosOfOppositeSign(beta.integState, pi.integState)) << ShowFlt(pi.integState) << "; " << where();
        ASSERT_EQ(Bits(pi.integState), Bits(before.lowerLimit)) << where();
        ++integralZeroKept;
      }
      // The output: u = deriv + (integ + prop) with deriv a zero; +0.0 + -0.0 is +0.0, so a
      // negative zero sum of the PI can come out positive (or differ through the integral).
      if (!SameFloat(outBeta, outPi)) {
        ASSERT_TRUE(ZerosOfOppositeSign(outBeta, outPi)) << "PI out " << ShowFlt(outPi) << "; " << where();
        ++outputZeroSignDiffers;
      }
      ASSERT_TRUE(SameFloat(beta.prevError, pi.prevError)) << where();
      ASSERT_EQ(beta.limitFlag, pi.limitFlag) << where();
      ASSERT_EQ(Bits(beta.prevDerivInput), Bits(derivInput)) << where();
      for (const auto& [got, was] :
           {std::pair{beta.propGain, before.propGain}, {beta.integGain, before.integGain},
            {beta.derivGain, before.derivGain}, {beta.upperLimit, before.upperLimit},
            {beta.lowerLimit, before.lowerLimit}, {beta.setpointWeight, before.setpointWeight}}) {
        ASSERT_EQ(Bits(got), Bits(was)) << where();
      }
      limited += pi.limitFlag;
      beta.integState = pi.integState;  // step on from the same state
    }
  }
  // The signed zeros are reached, yet they are the exception.
  EXPECT_GT(integralZeroKept, 0);
  EXPECT_GT(outputZeroSignDiffers, 0);
  EXPECT_LT(integralZeroKept + outputZeroSignDiffers, steps / 100);
  EXPECT_GT(limited, steps / 10);
}

// Where the steps part, shown one by one: each case is one step from the same state.
TEST(ControllerFamilyFLT, BetaIpdWithUnitWeightAndNoDerivativeGainDiffersFromThePiOnlyWhereItsStepsDo) {
  struct Case {
    const char* name;
    float integState, prevError, lowerLimit, reference, measurement, derivInput;
    float piOut, piIntegState, betaOut, betaIntegState;
  };
  // Gains Kp 1, Ki 0 (the integral keeps integState, but a zero product carries its sign),
  // upper limit 8, no freeze, previous derivative input 0.
  const Case cases[] = {
      {"an integral of -0.0 at a lower limit of +0.0 is replaced by the PI, kept by the beta IPD",
       -0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0f},
      {"a zero output sum of -0.0 comes out +0.0 once the zero derivative path is added",
       -0.0f, -0.0f, -1.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f, 0.0f, -0.0f},
      {"an infinite derivative input times a zero gain is NaN, and so is the output",
       0.25f, 0.0f, -1.0f, 0.5f, 0.25f, kInf, 0.5f, 0.25f, kNaN, 0.25f},
      {"a derivative difference that overflows to infinity does the same",
       0.25f, 0.0f, -1.0f, 0.5f, 0.25f, -3e38f, 0.5f, 0.25f, kNaN, 0.25f},
      {"equal elsewhere: an ordinary step", 0.25f, 0.0f, -1.0f, 0.5f, 0.25f, 3.0f, 0.5f, 0.25f, 0.5f, 0.25f},
  };
  for (const Case& c : cases) {
    GFLIB_CTRL_PI_P_AW_T_FLT pi{1.0f, 0.0f, c.integState, c.prevError, 8.0f, c.lowerLimit, 0};
    GFLIB_CTRL_BETA_IPD_P_AW_T_FLT beta{1.0f, 0.0f, 0.0f, c.integState, c.prevError, 8.0f, c.lowerLimit, 0.0f, 1.0f, 0};
    // The overflowing difference needs a previous input of the other sign.
    if (c.derivInput == -3e38f) beta.prevDerivInput = 3e38f;
    const float outPi = GFLIB_CtrlPIpAW_FLT(c.reference - c.measurement, 0, &pi);
    const float outBeta = GFLIB_CtrlBetaIPDpAW_FLT(c.reference, c.measurement, c.derivInput, 0, &beta);
    EXPECT_TRUE(SameFloat(outPi, c.piOut)) << c.name << ": PI out " << ShowFlt(outPi);
    EXPECT_TRUE(SameFloat(pi.integState, c.piIntegState)) << c.name << ": PI integState " << ShowFlt(pi.integState);
    EXPECT_TRUE(SameFloat(outBeta, c.betaOut)) << c.name << ": beta out " << ShowFlt(outBeta);
    EXPECT_TRUE(SameFloat(beta.integState, c.betaIntegState))
        << c.name << ": beta integState " << ShowFlt(beta.integState);
    EXPECT_EQ(beta.limitFlag, pi.limitFlag) << c.name;
  }
}

}  // namespace
