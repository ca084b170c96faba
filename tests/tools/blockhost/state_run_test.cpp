// `blockhost run` on the PI controller modules: every output and every logged state leaf of a
// run through the real entry point, the host's bus layout and the marshalling, against the
// controller stepped directly on a native record.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blockhost_process.h"
#include "bus_library.h"
#include "gflib/ctrl_pi_aw.h"

namespace sfb::blockhost::testing {
namespace {

// Splits on newlines, then on commas. A trailing newline adds no row, so the count is the header
// plus one row per step. A trailing empty cell is dropped by `getline`: "a," gives {"a"}.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    rows.push_back(fields);
  }
  return rows;
}

// `strtof` reads the hex floats that `--hex` prints, such as "0x1.8p-1", exactly, which the bit
// comparisons below depend on; text it cannot parse gives 0.
float hexFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

struct Step {
  int error;  // raw F16, or the float error scaled by 2^-12 for the FLT controller
  int stop;
};

// Fixed seeds make each run repeatable. The error covers the whole int16 range, and the stop flag
// is 1 on about one step in ten (a draw of 0 out of 0..9).
std::vector<Step> randomSteps(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> error(-32768, 32767);
  std::uniform_int_distribution<int> stop(0, 9);
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) steps.push_back({error(rng), stop(rng) == 0 ? 1 : 0});
  return steps;
}

// Float mode scales the integer error by 2^-12 and writes it with %a so it round-trips without
// rounding: 4096 becomes 1.0, written "0x1p+0", and the range is -8 to just under 8.
std::string inputCsv(const std::vector<Step>& steps, bool floats) {
  std::string csv = "in1,in2\n";
  char buf[64];
  for (const Step& s : steps) {
    if (floats) {
      std::snprintf(buf, sizeof buf, "%a,%d\n", static_cast<double>(std::ldexp(static_cast<float>(s.error), -12)), s.stop);
    } else {
      std::snprintf(buf, sizeof buf, "%d,%d\n", s.error, s.stop);
    }
    csv += buf;
  }
  return csv;
}

TEST(RunStateBlock, FixedPointPiControllerMatchesTheControllerStepForStepWithItsState) {
  const std::vector<Step> steps = randomSteps(7, 300);
  ScratchDir dir;
  const std::string in = dir.write("e.csv", inputCsv(steps, false));
  // init 0.25, Kp 1.5, Ki 0.0625, limits 0.75 / -0.5; re-initialised before steps 100 and 200.
  const Outcome o = runBlockhost({"run", "sfb_pi_aw_f16", "-p", "8192", "-p", "49152", "-p", "2048", "-p", "24576",
                                  "-p", "-16384", "--in", in, "--log-state", "--reinit-at", "100", "--reinit-at", "200"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = parseCsv(o.out);
  // One header row plus one row per step; a missing or extra row would shift every comparison
  // below.
  ASSERT_EQ(rows.size(), steps.size() + 1);
  // The two outputs come first, then the state leaves in bus order.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"out1", "out2", "propGain", "integGain", "integState", "prevError",
                                                "upperLimit", "lowerLimit", "limitFlag"}));

  // The native reference controller, zeroed and then initialised with the same init value as -p
  // 8192.
  GFLIB_CTRL_PI_P_AW_T_A32 ctrl{};
  GFLIB_CtrlPIpAWInit_F16(8192, &ctrl);
  int limited = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    // k + 1 is the one-based step number, so `--reinit-at 100` corresponds to k == 99, before that
    // step runs.
    if (k + 1 == 100 || k + 1 == 200) GFLIB_CtrlPIpAWInit_F16(8192, &ctrl);
    // Mirrors -p 49152, 2048, 24576 and -16384. These are rewritten before every step so that no
    // re-initialisation can leave them different from the host's values.
    ctrl.propGain = 49152;
    ctrl.integGain = 2048;
    ctrl.upperLimit = 24576;
    ctrl.lowerLimit = -16384;
    const frac16_t out = GFLIB_CtrlPIpAW_F16(static_cast<frac16_t>(steps[k].error), static_cast<std::int16_t>(steps[k].stop), &ctrl);
    // Counts the steps that hit a limit, so that the check at the end proves the run exercised
    // saturation.
    limited += ctrl.limitFlag;
    // out2 is the limit flag, so limitFlag appears both as the second column and as the last leaf.
    const std::vector<std::string> expected = {
        std::to_string(out),          std::to_string(ctrl.limitFlag),  std::to_string(ctrl.propGain),
        std::to_string(ctrl.integGain), std::to_string(ctrl.integState), std::to_string(ctrl.prevError),
        std::to_string(ctrl.upperLimit), std::to_string(ctrl.lowerLimit), std::to_string(ctrl.limitFlag)};
    // ASSERT stops at the first mismatch, since every later step's state would differ as well.
    ASSERT_EQ(rows[k + 1], expected) << "step " << k + 1;
  }
  EXPECT_GT(limited, 0) << "the run should reach the limits";
}

// Here "0x1.4p0" is 1.25 (1 + 4/16), matching `propGain` below and showing that -p accepts hex
// floats.
TEST(RunStateBlock, FloatPiControllerMatchesTheControllerBitForBit) {
  const std::vector<Step> steps = randomSteps(11, 200);
  ScratchDir dir;
  const std::string in = dir.write("e.csv", inputCsv(steps, true));
  const Outcome o = runBlockhost({"run", "sfb_pi_aw_flt", "-p", "-0.125", "-p", "0x1.4p0", "-p", "0.03125", "-p",
                                  "2.5", "-p", "-3", "--in", in, "--log-state", "--hex", "--reinit-at", "50"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = parseCsv(o.out);
  ASSERT_EQ(rows.size(), steps.size() + 1);
  // Only the header position of integState is checked, since the comparisons below index the
  // columns by number.
  EXPECT_EQ(rows[0][4], "integState");

  GFLIB_CTRL_PI_P_AW_T_FLT ctrl{};
  GFLIB_CtrlPIpAWInit_FLT(-0.125f, &ctrl);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    if (k + 1 == 50) GFLIB_CtrlPIpAWInit_FLT(-0.125f, &ctrl);
    ctrl.propGain = 1.25f;
    ctrl.integGain = 0.03125f;
    ctrl.upperLimit = 2.5f;
    ctrl.lowerLimit = -3.0f;
    // Rebuilds the error exactly as `inputCsv` scaled it, so both sides see the same float.
    const float error = std::ldexp(static_cast<float>(steps[k].error), -12);
    const float out = GFLIB_CtrlPIpAW_FLT(error, static_cast<std::int16_t>(steps[k].stop), &ctrl);
    const auto& row = rows[k + 1];
    ASSERT_EQ(row.size(), 9u);
    // Comparing the bit patterns is stricter than float equality: it also tells +0 from -0.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hexFloat(row[0])), std::bit_cast<std::uint32_t>(out)) << "step " << k + 1;
    // The limit flag is compared as decimal text, as the row gives it even with `--hex`. Columns
    // 2, 3, 6 and 7 (gains and limits) are not checked.
    EXPECT_EQ(row[1], std::to_string(ctrl.limitFlag)) << "step " << k + 1;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hexFloat(row[4])), std::bit_cast<std::uint32_t>(ctrl.integState))
        << "step " << k + 1;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hexFloat(row[5])), std::bit_cast<std::uint32_t>(ctrl.prevError))
        << "step " << k + 1;
    EXPECT_EQ(row[8], std::to_string(ctrl.limitFlag));
  }
}

TEST(RunStateBlock, IntegratorHeldAtTheLimitIsReleasedByAnErrorOfTheOtherSign) {
  ScratchDir dir;
  // Four errors of +0.5 (16384), then one of -1.0 (-32768), all with the stop flag clear; the init
  // value is 0.
  const std::string in = dir.write("e.csv", "in1,in2\n16384,0\n16384,0\n16384,0\n16384,0\n-32768,0\n");
  // Kp 0.5, Ki 0.5, limits +-0.5: the integral reaches the upper limit and stays there.
  const Outcome o = runBlockhost({"run", "sfb_pi_aw_f16", "-p", "0", "-p", "16384", "-p", "16384", "-p", "16384",
                                  "-p", "-16384", "--in", in, "--log-state"});
  ASSERT_EQ(o.status, 0) << o.err;
  const auto rows = parseCsv(o.out);
  ASSERT_EQ(rows.size(), 6u);
  // out1, out2 and integState per step.
  const std::vector<std::vector<std::string>> expected = {
      {"12288", "0", "268435456"},   // 0.25 + 0.125: the first step integrates half the error
      {"16384", "1", "805306368"},   // clamped, 0.375 integral
      {"16384", "1", "1073741824"},  // integral clamped to the limit 0.5
      {"16384", "1", "1073741824"},  // held there, no wind-up
      {"-4096", "0", "805306368"},   // the other sign lowers it at once
  };
  for (std::size_t k = 0; k < expected.size(); ++k) {
    // Only out1, out2 and integState (column 4) are compared.
    EXPECT_EQ((std::vector<std::string>{rows[k + 1][0], rows[k + 1][1], rows[k + 1][4]}), expected[k]) << "step " << k + 1;
  }
}

TEST(RunStateBlock, EditedBusDefinitionIsReportedAsChanged) {
  ScratchDir dir;
  std::string buses = readFile(std::string(BLOCKHOST_BUS_DEFINITIONS));
  // A user edits the controller's integral state from int32 to single.
  const std::string field = R"({"name": "integState", "type": "int32"})";
  // The search for the field starts at the PI bus's name, so the edit hits that bus rather than an
  // earlier one with an element of the same name. If the name is absent, both searches give npos
  // and the assertion fails.
  const auto at = buses.find(field, buses.find(R"("name": "GFLIB_CTRL_PI_P_AW_T_A32")"));
  ASSERT_NE(at, std::string::npos);
  buses.replace(at, field.size(), R"({"name": "integState", "type": "single"})");
  const std::string edited = dir.write("buses.json", buses);
  // The input rows come through standard input, and the environment points the program at the
  // edited file.
  const Outcome o = runBlockhost({"run", "sfb_pi_aw_f16", "-p", "0", "-p", "1", "-p", "1", "-p", "1", "-p", "-1"},
                                 "in1,in2\n1,0\n", {"BLOCKHOST_BUSES=" + edited});
  // A changed bus is refused with status 2, and nothing at all is written to standard output.
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("The Simulink Bus/StructType 'GFLIB_CTRL_PI_P_AW_T_A32' definition has changed since the "
                       "S-Function was generated"),
            std::string::npos)
      << o.err;
  EXPECT_EQ(o.out, "");
}

// A definition without an element the block expects, whose fingerprint the user recorded again,
// passes the checksum answer; the host's layout then lacks the element, and the block refuses
// to start instead of copying its state through an offset the host could not give.
TEST(RunStateBlock, BusDefinitionWithoutAnElementTheBlockExpectsIsBadInput) {
  ScratchDir dir;
  platform::BusLibrary library = platform::BusLibrary::load(BLOCKHOST_BUS_DEFINITIONS);
  platform::BusDefinition pi = *library.definition("GFLIB_CTRL_PI_P_AW_T_A32");
  // Checking that limitFlag is last ensures `pop_back` removes that element and no other.
  ASSERT_EQ(pi.elements.back().name, "limitFlag");
  pi.elements.pop_back();
  library.redefine(pi);
  // Re-recording the fingerprints lets the edited definition pass the checksum answer, so the run
  // only fails later, in `mdlStart`.
  library.recordFingerprints();
  const std::string edited = dir.write("buses.json", library.toJsonText());
  const Outcome o = runBlockhost({"run", "sfb_pi_aw_f16", "-p", "0", "-p", "16384", "-p", "3277", "-p", "16384", "-p",
                                  "-16384", "--out", dir.file("y.csv")},
                                 "in1,in2\n1000,0\n", {"BLOCKHOST_BUSES=" + edited});
  EXPECT_EQ(o.status, 2) << o.err;
  // Element 7 is limitFlag, the seventh leaf in the describe listing below. The whole message must
  // match exactly, including the trailing newline.
  EXPECT_EQ(o.err, edited + ": the bus definitions do not hold the state sfb_pi_aw_f16 expects: sfb_pi_aw_f16: "
                            "mdlStart: The Simulink Bus/StructType 'GFLIB_CTRL_PI_P_AW_T_A32' does not hold element 7 "
                            "the S-Function expects (the host answers offset -1 for its 2 bytes in a bus of 48 bytes)\n");
  // The refused run must not create the requested output file.
  EXPECT_FALSE(exists(dir.file("y.csv")));
}

TEST(RunStateBlock, StateBlockNeedsItsBusDefinitions) {
  ScratchDir dir;
  const Outcome o = runBlockhost({"run", "sfb_pi_aw_flt", "-p", "0", "-p", "1", "-p", "1", "-p", "1", "-p", "-1"},
                                 "in1,in2\n1,0\n", {"BLOCKHOST_BUSES=" + dir.file("missing.json")});
  // A missing bus file is refused with status 2, and the error must name the bus the float block
  // needs.
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("GFLIB_CTRL_PI_P_AW_T_FLT"), std::string::npos) << o.err;
}

TEST(RunStateBlock, BrokenBusDefinitionFileIsNamedOnce) {
  struct Case {
    const char* name;
    const char* content;
    std::string after;  // the line after "FILE: "
  };
  const Case cases[] = {
      {"not JSON", "{\"buses\": [", "not valid JSON ("},
      {"not an object", "[]", "top level: expected an object"},
      {"a bus without elements", R"({"buses": [{"name": "X"}]})", "bus 1 ('X'): 'elements' must be a non-empty array"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string file = dir.write("buses.json", c.content);
    const Outcome o = runBlockhost({"run", "sfb_pi_aw_f16", "-p", "0", "-p", "1", "-p", "1", "-p", "1", "-p", "-1", "--out",
                                    dir.file("y.csv")},
                                   "in1,in2\n1,0\n", {"BLOCKHOST_BUSES=" + file});
    EXPECT_EQ(o.status, 2) << c.name;
    // An `rfind` at position 0 that returns 0 means the error starts with the file name followed
    // by the case's message.
    EXPECT_EQ(o.err.rfind(file + ": " + c.after, 0), 0u) << c.name << ": " << o.err;
    // Searching from position 1 finds any second mention of the file after the leading one.
    EXPECT_EQ(o.err.find(file, 1), std::string::npos) << c.name << ": the file is named once: " << o.err;
    EXPECT_EQ(lines(o.err).size(), 1u) << c.name << ": " << o.err;
    EXPECT_FALSE(exists(dir.file("y.csv"))) << c.name;
  }
}

// The human-readable describe output, searched as a substring so lines before and after may vary.
// The leaf order, types and column padding must match exactly.
TEST(RunStateBlock, DescribeListsTheStateLeavesByElementPath) {
  const Outcome o = runBlockhost({"describe", "sfb_pi_aw_f16"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::string expected =
      "state               GFLIB_CTRL_PI_P_AW_T_A32\n"
      "  leaf              propGain (int32)\n"
      "  leaf              integGain (int32)\n"
      "  leaf              integState (int32)\n"
      "  leaf              prevError (int16)\n"
      "  leaf              upperLimit (int16)\n"
      "  leaf              lowerLimit (int16)\n"
      "  leaf              limitFlag (uint16)\n";
  EXPECT_NE(o.out.find(expected), std::string::npos) << o.out;
}

}  // namespace
}  // namespace sfb::blockhost::testing
