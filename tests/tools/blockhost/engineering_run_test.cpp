// Runs as a control engineer makes them: values in real units, parameters by name, files
// that plot directly, one run's output as the next run's input, and every value that
// changes on its way into a block reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

// Splits a CSV row at every comma with no quoting rules: "a,,b" gives three fields, the middle one
// empty, and a row with no comma gives one field.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

TEST(EngineeringRun, RealUnitsGiveTheRawRunsValuesScaled) {
  // The same PI run twice: raw integers, and real numbers that are exactly those integers
  // scaled. Outputs and state leaves must agree value for value.
  std::string raw = "in1,in2\n";
  std::string real = "error,stopIntegFlag\n";
  for (int k = 0; k < 300; ++k) {
    // e covers [-32768, 32767], the whole int16 range; e.g. k = 1 gives 7919 - 32768 = -24849.
    const int e = (k * 7919) % 65536 - 32768;
    // Every 17th row, k = 0 included, sets the stop flag.
    const int stop = k % 17 == 0 ? 1 : 0;
    raw += std::to_string(e) + "," + std::to_string(stop) + "\n";
    char text[64];
    // ldexp(e, -15) is e / 32768 and is exact in a double. %.17g prints it so that strtod reads
    // back the same value.
    std::snprintf(text, sizeof text, "%.17g,%d\n", std::ldexp(e, -15), stop);
    real += text;
  }
  // Each raw parameter is the real one times 32768: -8192 is -0.25, 49152 is 1.5, 2048 is 0.0625,
  // 24576 is 0.75 and -16384 is -0.5.
  const Outcome r = runBlockhost({"run", "sfb_pi_aw_f16", "-p", "-8192", "-p", "49152", "-p", "2048", "-p", "24576", "-p",
                                  "-16384", "--log-state"},
                                 raw);
  const Outcome q = runBlockhost({"run", "sfb_pi_aw_f16", "--real", "-p", "initValue=-0.25", "-p", "propGain=1.5", "-p",
                                  "integGain=0.0625", "-p", "upperLimit=0.75", "-p", "lowerLimit=-0.5", "--log-state"},
                                 real);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.err, "") << "every value is exact in its format";
  const std::vector<std::string> rawRows = lines(r.out);
  const std::vector<std::string> realRows = lines(q.out);
  // The header plus one row per input row.
  ASSERT_EQ(rawRows.size(), 301u);
  ASSERT_EQ(realRows.size(), 301u);
  // Without `--names` both runs print the same header.
  EXPECT_EQ(realRows[0], rawRows[0]);
  // out1 Q1.15, out2 boolean, then propGain Q17.15, integGain Q17.15, integState Q1.31,
  // prevError Q1.15, upperLimit Q1.15, lowerLimit Q1.15, limitFlag.
  const int bits[] = {15, 0, 15, 15, 31, 15, 15, 15, 0};
  // Each column's real value must be its raw value times 2^-bits; boolean columns use 0 bits, so
  // they must match exactly.
  for (std::size_t row = 1; row < rawRows.size(); ++row) {
    const std::vector<std::string> a = fieldsOf(rawRows[row]);
    const std::vector<std::string> b = fieldsOf(realRows[row]);
    ASSERT_EQ(a.size(), 9u);
    ASSERT_EQ(b.size(), 9u);
    for (std::size_t c = 0; c < a.size(); ++c) {
      // Exact double equality holds because ldexp only changes the exponent.
      EXPECT_EQ(std::strtod(b[c].c_str(), nullptr), std::ldexp(std::strtod(a[c].c_str(), nullptr), -bits[c]))
          << "row " << row << " column " << c + 1;
    }
  }
}

TEST(EngineeringRun, AnglesInRadians) {
  // The example: an angle of pi/2 fed as a real number reaches the sine as 16384.
  const Outcome o = runBlockhost({"run", "sfb_sin_flta", "--real"}, "angle\n1.5707963267948966\n-0.7853981633974483\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "out1\n1.0000005\n-0.70710796\n");
  EXPECT_EQ(o.err, "");
}

TEST(EngineeringRun, FilesThatPlotDirectlyAndFeedTheNextRun) {
  ScratchDir dir;
  const std::string first = dir.file("first.csv");
  const Outcome a = runBlockhost({"run", "sfb_convert_f32s", "--real", "--step-column", "--echo-inputs", "--names", "--out", first},
                                 "x\n0.5\n-0.25\n0.999969482421875\n");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(readFile(first), "step,x,y\n1,0.5,0.5\n2,-0.25,-0.25\n3,0.999969482421875,0.999969482421875\n");

  // The widened Q1.31 values into the Q1.31 conversion, by column name.
  const Outcome b = runBlockhost({"run", "sfb_conv_fltl", "--in", first, "--columns", "x=y", "--real", "--echo-inputs"});
  ASSERT_EQ(b.status, 0) << b.err;
  // Printed as a single, 0.999969482421875 appears as 0.9999695.
  EXPECT_EQ(b.out, "in1,out1\n0.5,0.5\n-0.25,-0.25\n0.999969482421875,0.9999695\n");

  // Raw outputs chain the same way: out1 of one run is in1 of the next.
  const std::string raw = dir.file("raw.csv");
  // 16384 and -1 in int16 are 0.5 and -2^-15 in Q1.15. The next run shows both keep their value
  // through the widening, -2^-15 printing as -3.0517578e-05.
  ASSERT_EQ(runBlockhost({"run", "sfb_convert_f32s", "--out", raw}, "in1\n16384\n-1\n").status, 0);
  const Outcome c = runBlockhost({"run", "sfb_conv_fltl", "--in", raw, "--columns", "in1=out1"});
  EXPECT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(c.out, "out1\n0.5\n-3.0517578e-05\n");
}

TEST(EngineeringRun, StateLeavesByNameAndInRealUnits) {
  const Outcome o = runBlockhost({"run", "sfb_pi_aw_f16", "--real", "--names", "--log-state", "-p", "initValue=0.5", "-p",
                                  "propGain=2", "-p", "integGain=0.5", "-p", "upperLimit=0.75", "-p", "lowerLimit=-0.75"},
                                 "error,stopIntegFlag\n0.25,0\n");
  ASSERT_EQ(o.status, 0) << o.err;
  // The output 0.75 equals upperLimit and limitFlag is 1: this step's output was clamped.
  EXPECT_EQ(o.out,
            "output,limitFlag,state.propGain,state.integGain,state.integState,state.prevError,state.upperLimit,"
            "state.lowerLimit,state.limitFlag\n0.75,1,2,0.5,0.5625,0.25,0.75,-0.75,1\n");
}

TEST(EngineeringRun, ValuesThatChangeOnTheirWayInAreReportedAndTheRunGoesOn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    std::vector<std::string> warnings;
  };
  // In the first case, 0.5 given as a raw int32 parameter rounds to 1, which is 1/32768 =
  // 3.0517578125e-05 in Q17.15.
  const Case cases[] = {
      {"a real gain as a raw parameter", {"run", "sfb_pi_aw_f16", "-p", "0", "-p", "0.5", "-p", "0", "-p", "16384", "-p", "-16384"},
       "in1,in2\n100,0\n",
       {"blockhost: warning: -p #2 (propGain): 0.5 became 1 (3.0517578125e-05 in Q17.15): rounded to the nearest integer, as "
        "int32 values are raw integers; --real reads real Q17.15 values, making it 0.5 (raw 16384 in Q17.15)"}},
      {"a limit beyond its type, NaN for a value", {"run", "sfb_pi_aw_f16", "-p", "nan", "-p", "0", "-p", "0", "-p", "40000", "-p", "-16384"},
       "in1,in2\n100,0\n",
       {"blockhost: warning: -p #1 (initValue): nan became 0 (0 in Q1.15): NaN has no int16 value",
        "blockhost: warning: -p #4 (upperLimit): 40000 became 32767 (0.999969482421875 in Q1.15): saturated: the largest int16 "
        "value is 32767"}},
      {"numbers beyond the range of double, and one below the smallest single",
       {"run", "sfb_pi_aw_flt", "-p", "0", "-p", "1e-50", "-p", "1e400", "-p", "1", "-p", "-1e99999"},
       "in1,in2\n0.5,0\n",
       {"blockhost: warning: -p #2 (propGain): 1e-50 became 0: below the smallest single, so it underflows to zero",
        "blockhost: warning: -p #3 (integGain): 1e400 became inf: beyond the range of double",
        "blockhost: warning: -p #5 (lowerLimit): -1e99999 became -inf: beyond the range of double"}},
      {"a real input beyond the range of double", {"run", "sfb_conv_flts", "--real"}, "x\n1e-400\n",
       {"blockhost: warning: <stdin>:2:1, in1 (x): 1e-400 became 0: below the smallest double, so it underflows to zero"}},
      {"real inputs between the format's values, counted", {"run", "sfb_conv_flts", "--real"}, "x\n0.1\n0.2\n0.5\n2\nnan\n",
       {"blockhost: warning: <stdin>:2:1, in1 (x): 0.1 became 0.100006103515625 (raw 3277 in Q1.15): rounded to the nearest "
        "Q1.15 value, a multiple of 3.0517578125e-05",
        "blockhost: warning: in1 (x): 4 values changed on their way into the block (2 rounded, 1 saturated, 1 NaN made 0)"}},
  };
  // In the last case, 0.1 * 32768 = 3276.8 rounds to raw 3277. Only that first change gets its own
  // line; the summary counts 0.1 and 0.2 as rounded, 2 as saturated and nan as made 0, while 0.5
  // is exact.
  for (const Case& c : cases) {
    const Outcome o = runBlockhost(c.args, c.input);
    EXPECT_EQ(o.status, 0) << c.name << ": " << o.err;
    // The whole list of stderr lines is compared, so any extra warning fails the case, yet the run
    // still exits 0 and writes output.
    EXPECT_EQ(lines(o.err), c.warnings) << c.name;
    EXPECT_FALSE(o.out.empty()) << c.name;
  }
}

}  // namespace
}  // namespace sfb::blockhost::testing
