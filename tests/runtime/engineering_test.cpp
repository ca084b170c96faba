// The engineering layer: parameters by name and in real units, every value change told (or
// refused under strict mode before the block sees it), when a parameter reaches the block,
// and the conversions of port values, all through the real modules.
#include "runtime/engineering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "catalogue.h"
#include "diagnostics.h"
#include "failure_text.h"

namespace sfb::runtime {
namespace {

using failure_text::failureOf;
using Given = std::vector<GivenParameter>;

// Passes the two flags through as the first two options, so a call without them opens the block
// with raw-unit parameters and gives warnings where strict mode would refuse. The tests below
// depend on those defaults.
std::unique_ptr<EngineeringBlock> openBlock(const std::string& module, const Given& given, bool real = false, bool strict = false) {
  return EngineeringBlock::open(module, given, {real, strict, SFB_MODULE_DIR});
}

// These are the PI block's five parameters, given by name and in real units. The names follow the
// order p1 to p5 that the warnings show, and the list is only meant for real mode.
const Given kPiReal = {{"initValue", "0"}, {"propGain", "0.7"}, {"integGain", "0.01"}, {"upperLimit", "0.5"}, {"lowerLimit", "-0.5"}};

TEST(EngineeringBlock, RealUnitsReachTheBlockAsTheRawValuesOfTheirFormats) {
  auto real = openBlock("sfb_pi_aw_f16", kPiReal, true);
  // 0.7 in Q17.15 is raw 22938 (0.70001220703125); 0.01 is 328; 0.5 in Q1.15 is 16384.
  auto raw = openBlock("sfb_pi_aw_f16", {{"", "0"}, {"", "22938"}, {"", "328"}, {"", "16384"}, {"", "-16384"}});
  // The dialog values are the given real values times 32768 before any rounding: 0.7 gives 22937.6
  // and 0.01 gives 327.68. The block itself holds the rounded raw values, and parameterValues
  // reads them back as real: 22938/32768.
  EXPECT_EQ(real->live().dialogValues(), (std::vector<double>{0, 22937.6, 327.68, 16384, -16384}));
  EXPECT_EQ(real->parameterValues(), (std::vector<double>{0, 22938.0 / 32768, 328.0 / 32768, 0.5, -0.5}));
  // In raw mode the parameter values are the raw integers themselves.
  EXPECT_EQ(raw->parameterValues(), (std::vector<double>{0, 22938, 328, 16384, -16384}));
  // Parameter rounding in real units is told (the block holds a different number).
  const std::vector<std::string> warnings = real->takeWarnings();
  // Only propGain and integGain change. The values 0, 0.5 and -0.5 are exact multiples of 2^-15,
  // so nothing is told about them.
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_EQ(warnings[0],
            "propGain (p2): 0.7 became 0.70001220703125 (raw 22938 in Q17.15): rounded to the nearest Q17.15 value, a multiple of "
            "3.0517578125e-05");
  // The same run, raw and real, gives the same bits.
  for (int k = 0; k < 50; ++k) {
    // The error rises from 0 to 0.49. Its raw twin is rounded to the nearest raw value; for
    // example 0.01 × 32768 = 327.68 gives 328. That is also the value the real block rounds its
    // input to.
    const double e = 0.01 * k;
    double realOut[2];
    double rawOut[2];
    const double realIn[2] = {e, 0};
    const double rawIn[2] = {std::round(e * 32768), 0};
    real->step(realIn, realOut);
    raw->step(rawIn, rawOut);
    // The first output is compared in raw units, by scaling it by 2^15. The second output is
    // compared unchanged.
    EXPECT_EQ(realOut[0] * 32768, rawOut[0]) << k;
    EXPECT_EQ(realOut[1], rawOut[1]) << k;
  }
}

TEST(EngineeringBlock, EveryValueChangeIsToldWithWhatTheBlockGot) {
  struct Case {
    const char* name;
    const char* module;
    Given given;
    bool real;
    std::vector<std::string> warnings;
  };
  // Each case lists, in parameter order, exactly the warnings that a non-strict open must give.
  // Parameters left unchanged, such as 32767 and -32768 in an int16 limit, or -1 as a Q1.15 lower
  // limit, give none.
  const Case cases[] = {
      {"a real gain given raw", "sfb_pi_aw_f16", {{"", "0"}, {"", "0.7"}, {"", "0.01"}, {"", "32767"}, {"", "-32768"}}, false,
       {"propGain (p2): 0.7 became 1 (3.0517578125e-05 in Q17.15): rounded to the nearest integer, as int32 values are raw "
        "integers; --real reads real Q17.15 values, making it 0.70001220703125 (raw 22938 in Q17.15)",
        "integGain (p3): 0.01 became 0 (0 in Q17.15): rounded to the nearest integer, as int32 values are raw integers; --real "
        "reads real Q17.15 values, making it 0.010009765625 (raw 328 in Q17.15)"}},
      {"saturation and NaN", "sfb_pi_aw_f16", {{"", "nan"}, {"", "1e12"}, {"", "0"}, {"", "40000"}, {"", "-32768"}}, false,
       {"initValue (p1): nan became 0 (0 in Q1.15): NaN has no int16 value",
        "propGain (p2): 1e12 became 2147483647 (65535.99996948242 in Q17.15): saturated: the largest int32 value is 2147483647",
        "upperLimit (p4): 40000 became 32767 (0.999969482421875 in Q1.15): saturated: the largest int16 value is 32767"}},
      {"beyond double and single", "sfb_pi_aw_flt", {{"", "0"}, {"", "1e-50"}, {"", "1e400"}, {"", "1e39"}, {"", "-1e-400"}}, false,
       {"propGain (p2): 1e-50 became 0: below the smallest single, so it underflows to zero",
        "integGain (p3): 1e400 became inf: beyond the range of double",
        "upperLimit (p4): 1e39 became inf: beyond the range of single",
        "lowerLimit (p5): -1e-400 became -0: below the smallest double, so it underflows to zero"}},
      {"a real limit of one", "sfb_pi_aw_f16",
       {{"initValue", "0"}, {"propGain", "1"}, {"integGain", "0"}, {"upperLimit", "1"}, {"lowerLimit", "-1"}}, true,
       {"upperLimit (p4): 1 became 0.999969482421875 (raw 32767 in Q1.15): saturated: the largest Q1.15 value is 0.999969482421875"}},
  };
  for (const Case& c : cases) {
    auto block = openBlock(c.module, c.given, c.real);
    EXPECT_EQ(block->takeWarnings(), c.warnings) << c.name;
    // Strict refusal says one of them (a number beyond double is found first, in the text) and
    // opens nothing.
    const std::string refused = failureOf([&] { openBlock(c.module, c.given, c.real, true); });
    bool named = false;
    // Takes the text of each warning up to " became " and requires the refusal to start with it
    // followed by " would become ". For example "propGain (p2): 1e-50" must open as "propGain
    // (p2): 1e-50 would become ".
    for (const std::string& w : c.warnings) named = named || refused.find(w.substr(0, w.find(" became ")) + " would become ") == 0;
    EXPECT_TRUE(named) << c.name << ": " << refused;
    EXPECT_NE(refused.find("--strict refuses values that change"), std::string::npos) << c.name << ": " << refused;
  }
}

TEST(EngineeringBlock, ParametersByNameArePartialAndStrictRefusalChangesNothing) {
  // The ramp is opened in real units under strict mode, with named parameters. Its sixth parameter
  // is named "unused".
  auto ramp = openBlock("sfb_flexramp_flt", {{"initValue", "0"}, {"duration", "1"}, {"target", "10"}, {"samplePeriod", "0.001"},
                                             {"incrMax", "1"}, {"unused", "0"}}, true, true);
  // This snapshot lets each refused call below be checked for leaving every parameter exactly as
  // it was.
  const std::vector<double> before = ramp->parameterValues();
  // A value that would change is refused whole: nothing reaches the block.
  EXPECT_NE(failureOf([&] { ramp->setParameters({{"target", "1e39"}}, false); }).find("would become inf"), std::string::npos);
  EXPECT_EQ(ramp->parameterValues(), before);
  // "target" and "p3" name the same parameter, so giving both is refused as a duplicate. A
  // parameter can therefore be named either way.
  EXPECT_EQ(failureOf([&] { ramp->setParameters({{"target", "1"}, {"p3", "2"}}, false); }), "target (p3): given twice");
  EXPECT_NE(failureOf([&] { ramp->setParameters({{"taget", "1"}}, false); }).find("unknown parameter name"), std::string::npos);
  // The duplicate and the misspelt name were refused too, and neither reached the block.
  EXPECT_EQ(ramp->parameterValues(), before);

  // The target reaches the ramp only at re-initialisation: told so.
  ramp->setParameters({{"target", "0.25"}}, false);
  std::vector<double> after = before;
  // Index 2 is the third parameter, the target (p3).
  after[2] = 0.25;
  EXPECT_EQ(ramp->parameterValues(), after);
  EXPECT_EQ(ramp->takeWarnings(), (std::vector<std::string>{
                                      "target (p3): the block reads this parameter only when it is re-initialised: the new value "
                                      "0.25 takes effect at the next re-initialisation"}));
  double out = 0;
  // The ramp is stepped with no input array; it writes one output.
  ramp->step(nullptr, &out);
  EXPECT_GT(out, 0.0);  // still heading for 10: the old target
  // With true as the second argument the change is followed by re-initialisation, so nothing needs
  // telling and the next step heads for the new target.
  ramp->setParameters({{"target", "-3"}}, true);
  EXPECT_TRUE(ramp->takeWarnings().empty());
  ramp->step(nullptr, &out);
  EXPECT_LT(out, 0.0);  // re-initialised toward the new target
  // applies takes a zero-based index. Index 0 is initValue, which applies at re-initialisation.
  // Index 5 is the parameter named "unused", which is reported as read by the step.
  EXPECT_EQ(ramp->applies(0), Applies::Reinit);
  EXPECT_EQ(ramp->applies(5), Applies::Step);
}

TEST(EngineeringBlock, InputValuesInRawUnitsMustBeExactAndInRealUnitsAreTold) {
  auto raw = openBlock("sfb_pi_aw_f16", {{"", "0"}, {"", "16384"}, {"", "1024"}, {"", "32767"}, {"", "-32768"}});
  std::int16_t sample = 0;
  const double fraction = 0.5;
  // Raw input must be an exact int16 integer. The error names the port as in1 with its name, and
  // the step counted from 1.
  EXPECT_EQ(failureOf([&] { raw->inputSamples(0, &fraction, 1, &sample); }),
            "in1 (error), step 1: expected an int16 integer in [-32768, 32767], got 0.5");
  const double beyond = 40000;
  EXPECT_NE(failureOf([&] { raw->inputSamples(0, &beyond, 1, &sample); }).find("got 40000"), std::string::npos);

  auto real = openBlock("sfb_pi_aw_f16", kPiReal, true);
  // Clears the parameter rounding warnings, so that only input changes are left to check.
  real->takeWarnings();
  const double values[] = {0.25, 0.1, 2.0, std::nan(""), 0.2};
  std::int16_t samples[5];
  real->inputSamples(0, values, 5, samples);
  // Each value is scaled by 2^15. 0.25 gives 8192, which is exact. 0.1 gives 3276.8, rounded to
  // 3277. 2.0 gives 65536, which saturates to 32767. NaN becomes 0. 0.2 gives 6553.6, rounded to
  // 6554. Only the first change is told.
  EXPECT_EQ(std::vector<std::int16_t>(samples, samples + 5), (std::vector<std::int16_t>{8192, 3277, 32767, 0, 6554}));
  EXPECT_EQ(real->takeWarnings(), (std::vector<std::string>{"in1 (error), step 2: 0.1 became 0.100006103515625 (raw 3277 in Q1.15): "
                                                            "rounded to the nearest Q1.15 value, a multiple of 3.0517578125e-05"}));
  // A port told already: its later changes, of any kind, are only counted for the totals.
  const double again[] = {-3.0, 0.1};
  real->inputSamples(0, again, 2, samples);
  // -3.0 saturates to -32768 and 0.1 again rounds to 3277.
  EXPECT_EQ(std::vector<std::int16_t>(samples, samples + 2), (std::vector<std::int16_t>{-32768, 3277}));
  EXPECT_TRUE(real->takeWarnings().empty());
  real->close();
  // Closing reports the totals over both calls. The rounded values are 0.1, 0.2 and 0.1 (three),
  // the saturated ones are 2.0 and -3.0 (two), and there is one NaN, making six.
  EXPECT_EQ(real->takeWarnings(), (std::vector<std::string>{"in1 (error): 6 values changed on their way into the block (3 rounded, "
                                                            "2 saturated, 1 NaN made 0)"}));
}

TEST(EngineeringBlock, RawPortsKeepPortSamplesRawWhileParametersAreReal) {
  // A diagram's typed ports carry raw samples: parameters in real units, ports raw and exact.
  EngineeringOptions options{true, false, SFB_MODULE_DIR};
  options.rawPorts = true;
  auto mixed = EngineeringBlock::open("sfb_pi_aw_f16", kPiReal, options);
  auto raw = openBlock("sfb_pi_aw_f16", {{"", "0"}, {"", "22938"}, {"", "328"}, {"", "16384"}, {"", "-16384"}});
  EXPECT_EQ(mixed->parameterValues(), (std::vector<double>{0, 22938.0 / 32768, 328.0 / 32768, 0.5, -0.5}));
  // A null format means the port has no real-unit format, so its samples pass as raw numbers.
  EXPECT_EQ(mixed->inputFormat(0), nullptr);
  EXPECT_EQ(mixed->outputFormat(0), nullptr);
  const double fraction = 0.5;
  std::int16_t sample = 0;
  EXPECT_EQ(failureOf([&] { mixed->inputSamples(0, &fraction, 1, &sample); }),
            "in1 (error), step 1: expected an int16 integer in [-32768, 32767], got 0.5");
  for (int k = 0; k < 50; ++k) {
    // The first input is an integer error from -6000 up to 8700 in steps of 300. The second input
    // is 1 whenever k is a multiple of 7.
    const double in[2] = {static_cast<double>(300 * k - 6000), static_cast<double>(k % 7 == 0)};
    double mixedOut[2];
    double rawOut[2];
    mixed->step(in, mixedOut);
    raw->step(in, rawOut);
    // The outputs are equal bit for bit, because the real parameters round to the same raw values
    // (22938, 328, 16384, -16384) that the raw block is given.
    EXPECT_EQ(mixedOut[0], rawOut[0]) << k;
    EXPECT_EQ(mixedOut[1], rawOut[1]) << k;
  }
}

TEST(BlockMetadata, ParametersApplyAtReinitExactlyWhenTheStepNeverReadsThem) {
  for (const sfb::BlockDescriptor* d : catalogue::kAllBlocks) {
    const BlockInfo* info = findBlockInfo(d->sfunctionName);
    ASSERT_NE(info, nullptr) << d->sfunctionName;
    for (std::size_t i = 0; i < info->parameters.size(); ++i) {
      bool readByStep = false;
      // A parameter counts as read by the step if any argument of the step adapter is a parameter
      // with that index.
      for (const sfb::AdapterArg& a : d->step.args) readByStep = readByStep || (a.kind == sfb::ArgKind::Param && a.index == i);
      // The metadata must say "applies at re-initialisation" exactly when the step reads no
      // argument of that parameter, for every parameter of every catalogued block.
      EXPECT_EQ(info->parameters[i].appliesAtReinit, !readByStep) << d->sfunctionName << " " << info->parameters[i].name;
    }
  }
}

TEST(BlockMetadata, AMisspeltModuleGetsTheNearestNames) {
  // Close names are returned in a fixed order, and a name that is near none gives an empty list.
  EXPECT_EQ(nearestModules("sfb_pi_aw_f61"), (std::vector<std::string>{"sfb_pi_aw_f16", "sfb_pi_aw_flt", "sfb_pid_aw_f16"}));
  EXPECT_TRUE(nearestModules("completely_different_name").empty());
  // Opening a misspelt module fails with the nearest name offered as a suggestion.
  EXPECT_NE(failureOf([] { openBlock("sfb_pi_aw_f61", {}); }).find("did you mean sfb_pi_aw_f16"), std::string::npos);
}

}  // namespace
}  // namespace sfb::runtime
