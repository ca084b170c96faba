#pragma once
// What the controller tests share: float comparison by bits, readable records for failure
// messages, every field of a record as a tuple (for comparisons that leave the padding out,
// floats by their bits with every NaN alike), the runner of hand-computed scenarios and the
// check of a step adapter.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "gflib/ctrl_beta_aw.h"
#include "gflib/ctrl_pid_aw.h"
#include "port_types.h"
#include "value_print.h"

namespace ctrl_test {

using value_print::ShowA32;
using value_print::ShowF16;
using value_print::ShowF32;
using value_print::ShowFlt;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }
// Bit-exact comparison that also accepts NaN == NaN (any payload).
inline bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || Bits(a) == Bits(b); }
// The bits of a float, with every NaN as one quiet NaN.
inline std::uint32_t Key(float f) { return std::isnan(f) ? 0x7FC00000u : Bits(f); }

inline std::string Describe(const GFLIB_CTRL_PID_P_AW_T_A32& r) {
  return "{propGain " + ShowA32(r.propGain) + ", integGain " + ShowA32(r.integGain) + ", derivGain " +
         ShowA32(r.derivGain) + ", integState " + ShowF32(r.integState) + ", prevError " + ShowF16(r.prevError) +
         ", upperLimit " + ShowF16(r.upperLimit) + ", lowerLimit " + ShowF16(r.lowerLimit) + ", prevDerivInput " +
         ShowF16(r.prevDerivInput) + ", limitFlag " + std::to_string(r.limitFlag) + "}";
}

inline std::string Describe(const GFLIB_CTRL_BETA_IPD_P_AW_T_A32& r) {
  return "{propGain " + ShowA32(r.propGain) + ", integGain " + ShowA32(r.integGain) + ", derivGain " +
         ShowA32(r.derivGain) + ", integState " + ShowF32(r.integState) + ", prevError " + ShowF16(r.prevError) +
         ", upperLimit " + ShowF16(r.upperLimit) + ", lowerLimit " + ShowF16(r.lowerLimit) + ", prevDerivInput " +
         ShowF16(r.prevDerivInput) + ", setpointWeight " + ShowF16(r.setpointWeight) + ", limitFlag " +
         std::to_string(r.limitFlag) + "}";
}

inline std::string Describe(const GFLIB_CTRL_BETA_IPD_P_AW_T_FLT& r) {
  return "{propGain " + ShowFlt(r.propGain) + ", integGain " + ShowFlt(r.integGain) + ", derivGain " +
         ShowFlt(r.derivGain) + ", integState " + ShowFlt(r.integState) + ", prevError " + ShowFlt(r.prevError) +
         ", upperLimit " + ShowFlt(r.upperLimit) + ", lowerLimit " + ShowFlt(r.lowerLimit) + ", prevDerivInput " +
         ShowFlt(r.prevDerivInput) + ", setpointWeight " + ShowFlt(r.setpointWeight) + ", limitFlag " +
         std::to_string(r.limitFlag) + "}";
}

inline auto FieldsOf(const GFLIB_CTRL_PID_P_AW_T_A32& r) {
  return std::tuple{r.propGain,   r.integGain,  r.derivGain,      r.integState, r.prevError,
                    r.upperLimit, r.lowerLimit, r.prevDerivInput, r.limitFlag};
}
inline auto FieldsOf(const GFLIB_CTRL_BETA_IP_P_AW_T_A32& r) {
  return std::tuple{r.propGain, r.integGain, r.integState, r.prevError, r.upperLimit, r.lowerLimit, r.setpointWeight,
                    r.limitFlag};
}
inline auto FieldsOf(const GFLIB_CTRL_BETA_IPD_P_AW_T_A32& r) {
  return std::tuple{r.propGain,   r.integGain,  r.derivGain,      r.integState,     r.prevError,
                    r.upperLimit, r.lowerLimit, r.prevDerivInput, r.setpointWeight, r.limitFlag};
}
inline auto FieldsOf(const GFLIB_CTRL_BETA_IPD_P_AW_T_FLT& r) {
  return std::tuple{Key(r.propGain),       Key(r.integGain),  Key(r.derivGain),  Key(r.integState),
                    Key(r.prevError),      Key(r.upperLimit), Key(r.lowerLimit), Key(r.prevDerivInput),
                    Key(r.setpointWeight), r.limitFlag};
}

// Consecutive steps on one record with hand-computed results. A step names its inputs, the
// expected output and the state fields it leaves: integState, prevError, limitFlag and, for a
// controller with a derivative path, prevDerivInput (the step's derivInput).
template <typename Record, typename Step>
struct Scenario {
  const char* name;
  Record start;
  std::vector<Step> steps;
};

inline std::string Show(frac16_t v) { return ShowF16(v); }
inline std::string Show(float v) { return ShowFlt(v); }

// Runs every scenario; `run(step, &record)` is one controller step returning its output. After
// each step the record must be the start record with the step's state fields: the step writes
// no gain, limit or weight.
template <typename Record, typename Step, typename Run>
void RunScenarios(const std::vector<Scenario<Record, Step>>& scenarios, Run run) {
  for (const auto& s : scenarios) {
    Record r = s.start;
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const Step& st = s.steps[i];
      const std::string before = Describe(r);
      const auto out = run(st, &r);
      Record expected = s.start;
      expected.integState = st.integState;
      expected.prevError = st.prevError;
      expected.limitFlag = st.limitFlag;
      if constexpr (requires { expected.prevDerivInput; }) expected.prevDerivInput = st.derivInput;
      const std::string where = std::string(s.name) + ", step " + std::to_string(i + 1) + "\n record before " +
                                before + "\n after  " + Describe(r) + "\n wanted " + Describe(expected);
      if constexpr (std::is_same_v<decltype(out), const float>) {
        EXPECT_TRUE(SameFloat(out, st.out)) << "out " << Show(out) << ", wanted " << Show(st.out) << "; " << where;
      } else {
        EXPECT_EQ(out, st.out) << where;
      }
      EXPECT_EQ(FieldsOf(r), FieldsOf(expected)) << where;
    }
  }
}

// A step adapter against the library step run on a copy of the record with the parameters
// stored by hand (`store`): the same output, the flag as a boolean byte, the same record.
template <typename Record, typename Out, typename Store, typename Library, typename Adapter>
void ExpectAdapterStep(Record* state, Store store, Library library, Adapter adapter, const std::string& where) {
  Record expected = *state;
  store(expected);
  const Out wantOut = library(&expected);
  Out out{};
  std::memset(&out, 0x55, sizeof out);
  boolean_t flag = 0xAA;
  adapter(&out, &flag);
  if constexpr (std::is_same_v<Out, float>) {
    EXPECT_EQ(Bits(out), Bits(wantOut)) << where;
  } else {
    EXPECT_EQ(out, wantOut) << where;
  }
  EXPECT_EQ(flag, expected.limitFlag) << where;
  EXPECT_TRUE(flag == 0 || flag == 1) << where;
  EXPECT_EQ(FieldsOf(*state), FieldsOf(expected)) << where;
}

}  // namespace ctrl_test
