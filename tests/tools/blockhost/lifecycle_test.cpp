// The lifecycle `blockhost run` drives, seen from a test block that logs every call it
// receives (bh_probe; its shapes and faults are described in fixtures/bh_probe.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

// This holds the outcome of one probe run together with what the probe logged and whether an
// output file was left behind.
struct ProbeRun {
  Outcome outcome;
  std::string calls;  // the calls the block received, in order
  bool outputLeft = false;
};

// Runs the probe with shape P1, fault P2 and value P3 (0 unless given) plus `extra`
// arguments, output to a file.
ProbeRun runProbe(int shape, int fault, const std::vector<std::string>& extra, const std::string& input = "",
                  const std::string& value = "0") {
  // The scratch folder goes away when this function returns, so the call log and the output file
  // are read into `run` before that happens.
  ScratchDir dir;
  const std::string log = dir.file("calls.log");
  // The three probe parameters always come first, then --out, then the caller's extra arguments;
  // there is no --in unless `extra` adds one.
  std::vector<std::string> args = {"run", kProbeModule, "-p", std::to_string(shape), "-p", std::to_string(fault),
                                   "-p", value, "--out", dir.file("y.csv")};
  args.insert(args.end(), extra.begin(), extra.end());
  ProbeRun run;
  // The probe learns where to write its call log from the BH_PROBE_LOG environment variable.
  run.outcome = runBlockhost(args, input, {"BH_PROBE_LOG=" + log});
  run.calls = readFile(log);
  run.outputLeft = exists(dir.file("y.csv"));
  // When an output file exists, its content replaces standard output in `outcome.out`, so tests
  // compare the written rows the same way in both cases.
  if (run.outputLeft) run.outcome.out = readFile(dir.file("y.csv"));
  return run;
}

// Each case compares the whole call log and the output rows. In the reinit case, extra calls
// appear in the log before step 3, and out1 restarts at 1 while out2 rises to 2.
TEST(Lifecycle, HostOrderWithReinitBeforeTheGivenSteps) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* calls;
    const char* output;
  };
  const Case cases[] = {
      {"three steps", {"--steps", "3"}, "init sizes 111 101 117 102 104 104 104 107 ",
       "out1,out2,out3,out4\n1,1,1,0\n2,1,0,0\n3,1,1,0\n"},
      {"no steps", {"--steps", "0"}, "init sizes 111 101 117 102 107 ", "out1,out2,out3,out4\n"},
      {"reinit before step 3", {"--steps", "4", "--reinit-at", "3"}, "init sizes 111 101 117 102 104 104 102 104 104 107 ",
       "out1,out2,out3,out4\n1,1,1,0\n2,1,0,0\n1,2,1,0\n2,2,0,0\n"},
      {"reinit before step 1 and the last step, given twice", {"--steps", "2", "--reinit-at", "2", "--reinit-at", "1", "--reinit-at", "2"},
       "init sizes 111 101 117 102 102 104 102 104 107 ", "out1,out2,out3,out4\n1,2,1,0\n1,3,1,0\n"},
  };
  for (const Case& c : cases) {
    const ProbeRun r = runProbe(0, 0, c.extra);
    EXPECT_EQ(r.outcome.status, 0) << c.name << ": " << r.outcome.err;
    EXPECT_EQ(r.calls, c.calls) << c.name;
    EXPECT_EQ(r.outcome.out, c.output) << c.name;
  }
}

// A failure inside a block method gives exit status 1, not 2. The call log shows which later
// methods still ran, and the output file is removed.
TEST(Lifecycle, BlockErrorsStopTheRunWithExitOne) {
  // Every case runs four steps with a reinit before step 2.
  struct Case {
    const char* name;
    int fault;
    const char* calls;
    const char* line;
  };
  const Case cases[] = {
      {"mdlOutputs fails: mdlTerminate still runs", 3, "init sizes 111 101 117 102 104 102 104 104 107 ",
       "bh_probe: mdlOutputs at step 3: probe: outputs refused at the third call"},
      {"mdlStart fails: no mdlTerminate", 2, "init sizes 111 101 117 ", "bh_probe: mdlStart: probe: start refused"},
      {"mdlInitializeSampleTimes fails: nothing after it", 5, "init sizes 111 101 ",
       "bh_probe: mdlInitializeSampleTimes: probe: sample times refused"},
      {"mdlTerminate fails after a complete run", 4, "init sizes 111 101 117 102 104 102 104 104 104 107 ",
       "bh_probe: mdlTerminate: probe: terminate refused"},
      {"the reinit fails: mdlTerminate still runs", 6, "init sizes 111 101 117 102 104 102 107 ",
       "bh_probe: mdlInitializeConditions before step 2: probe: conditions refused at the second call"},
      {"mdlOutputs and mdlTerminate fail: the first is reported first", 7, "init sizes 111 101 117 102 104 102 104 104 107 ",
       "bh_probe: mdlOutputs at step 3: probe: outputs refused at the third call; then bh_probe: mdlTerminate: probe: "
       "terminate refused"},
  };
  for (const Case& c : cases) {
    // Every case uses the same schedule, so only the fault code selects where the probe refuses.
    const ProbeRun r = runProbe(0, c.fault, {"--steps", "4", "--reinit-at", "2"});
    EXPECT_EQ(r.outcome.status, 1) << c.name;
    EXPECT_EQ(r.outcome.err, std::string(c.line) + "\n") << c.name;
    EXPECT_EQ(r.calls, c.calls) << c.name;
    EXPECT_FALSE(r.outputLeft) << c.name << ": a failed run leaves no output file";
  }
}

// When the output goes to standard output, the rows produced before the failing third step have
// already been printed; unlike a file, they cannot be withdrawn, so two rows remain even though
// the status is 1.
TEST(Lifecycle, RowsBeforeABlockErrorReachStandardOutput) {
  ScratchDir dir;
  const Outcome o = runBlockhost({"run", kProbeModule, "-p", "0", "-p", "3", "-p", "0", "--steps", "5"}, "",
                                 {"BH_PROBE_LOG=" + dir.file("calls.log")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "out1,out2,out3,out4\n1,1,1,0\n2,1,0,0\n");
}

// If a block refuses its set-up, for example through a parameter check, a wrong parameter count or
// an undefined state bus, the exit status is 2 and the log holds only the first calls.
TEST(Lifecycle, SetUpRefusalsAreBadInput) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
    const char* calls;
    std::string line;
  };
  const std::string path = kProbeModule;
  const Case cases[] = {
      {"attribute check refuses P2", {"0", "1", "0"}, "init sizes ",
       "-p #2 (P2): Parameter P2 of block 'blockhost/bh_probe' must be a real 1x2 numeric value"},
      {"too few parameters", {"0", "0"}, "init sizes ", "bh_probe: expected 3 parameters (-p VALUE each), got 2"},
      {"too many parameters", {"0", "0", "0", "0"}, "init sizes ", "bh_probe: expected 3 parameters (-p VALUE each), got 4"},
      {"state bus the host does not define", {"3", "0", "0"}, "init sizes ",
       "bh_probe: the block refused its set-up: Bus type 'BH_PROBE_STATE_T' used by block 'blockhost/bh_probe' is not "
       "defined"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::vector<std::string> args = {"run", kProbeModule, "--steps", "1", "--out", dir.file("y.csv")};
    // Each value gets its own -p, so the count of -p flags is the parameter count the host
    // reports.
    for (const std::string& p : c.params) args.insert(args.end(), {"-p", p});
    const Outcome o = runBlockhost(args, "", {"BH_PROBE_LOG=" + dir.file("calls.log")});
    EXPECT_EQ(o.status, 2) << c.name;
    EXPECT_EQ(o.err, c.line + "\n") << c.name;
    EXPECT_EQ(readFile(dir.file("calls.log")), c.calls) << c.name << ": no method call after a refused set-up";
    EXPECT_FALSE(exists(dir.file("y.csv"))) << c.name;
  }
}

// Shape 0 has no input ports, so its step count must come from --steps and any --reinit-at must
// fall within 1 to N. Every misuse is refused before the block's first method runs.
TEST(Lifecycle, BlockWithoutInputsNeedsStepsAndNoInput) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* line;
  };
  const Case cases[] = {
      {"no --steps", {}, "--steps: expected --steps N for bh_probe, a block without input ports"},
      {"an input given", {"--steps", "2", "--in", "-"}, "--in: expected no input for bh_probe, a block without input ports; give --steps N"},
      {"reinit past the last step", {"--steps", "2", "--reinit-at", "3"},
       "--reinit-at: expected a step in [1, 2] (steps count from 1), got 3"},
      {"reinit at step 0", {"--steps", "2", "--reinit-at", "0"}, "--reinit-at: expected a step in [1, 2] (steps count from 1), got 0"},
      {"reinit in a run of no steps", {"--steps", "0", "--reinit-at", "1"},
       "--reinit-at: expected a step of the run, got 1: the run has no steps (--steps 0)"},
      {"state logging", {"--steps", "2", "--log-state"},
       "--log-state: expected a block with bus-typed state; bh_probe has none"},
  };
  for (const Case& c : cases) {
    const ProbeRun r = runProbe(0, 0, c.extra);
    EXPECT_EQ(r.outcome.status, 2) << c.name;
    EXPECT_EQ(r.outcome.err, std::string(c.line) + "\n") << c.name;
    EXPECT_EQ(r.calls, "init sizes ") << c.name << ": refused before the first method call";
    EXPECT_FALSE(r.outputLeft) << c.name;
  }
}

// Shape 1 has nine input ports. With no --in, the rows come from standard input, and the log holds
// fewer calls than for shape 0.
TEST(Lifecycle, SignalBlockGetsOnlyTheMethodsItProvides) {
  const ProbeRun r = runProbe(1, 0, {}, "in1,in2,in3,in4,in5,in6,in7,in8,in9\n0,0,0,0,0,0,0,0,0\n");
  EXPECT_EQ(r.outcome.status, 0) << r.outcome.err;
  EXPECT_EQ(r.calls, "init sizes 101 104 107 ");
}

TEST(Lifecycle, EveryBuiltinPortTypeRoundTrips) {
  const std::string header = "in1,in2,in3,in4,in5,in6,in7,in8,in9\n";
  const std::string outHeader = "out1,out2,out3,out4,out5,out6,out7,out8,out9\n";
  struct Case {
    const char* name;
    const char* row;
    bool hex;
    const char* output;
  };
  // In the last case, the text lies just above the midpoint between 1 and 1 + 2^-23. Rounded
  // straight to single it becomes 1 + 2^-23, printed as 1.0000001. Going through a double first
  // would lose the 2^-60 and leave a tie that rounds to 1.
  const Case cases[] = {
      {"lowest values", "-inf,-inf,-128,0,-32768,0,-2147483648,0,0\n", false, "-inf,-inf,-128,0,-32768,0,-2147483648,0,0\n"},
      {"highest values", "1.7976931348623157e308,3.4028235e38,127,255,32767,65535,2147483647,4294967295,1\n", false,
       "1.7976931348623157e+308,3.4028235e+38,127,255,32767,65535,2147483647,4294967295,1\n"},
      {"reals rounded once to their port", "0.1,0.1,1,2,3,4,5,6,1\n", false, "0.1,0.1,1,2,3,4,5,6,1\n"},
      {"hex output", "0.1,0.1,-1,1,-1,1,-1,1,0\n", true, "0x1.999999999999ap-4,0x1.99999ap-4,-1,1,-1,1,-1,1,0\n"},
      {"nan and signed zero", "nan,-0,0,0,0,0,0,0,0\n", false, "nan,-0,0,0,0,0,0,0,0\n"},
      {"a single port rounds the text once", "0,0x1.000001000000001p+0,0,0,0,0,0,0,0\n", false,
       "0,1.0000001,0,0,0,0,0,0,0\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra = {"--in", "-"};
    // With --hex, real outputs are printed as C99 hex floats; 0.1 appears as 0x1.999999999999ap-4
    // on the double port and 0x1.99999ap-4 on the single port, while integer ports stay decimal.
    if (c.hex) extra.push_back("--hex");
    const ProbeRun r = runProbe(1, 0, extra, header + c.row);
    EXPECT_EQ(r.outcome.status, 0) << c.name << ": " << r.outcome.err;
    EXPECT_EQ(r.outcome.out, outHeader + c.output) << c.name;
  }
}

// Shape 2 declares an output that the host cannot drive; this is reported as the block's error
// with status 1, and no method is called after the first calls.
TEST(Lifecycle, PortTheHostCannotDriveIsTheBlocksError) {
  const ProbeRun r = runProbe(2, 0, {}, "in1,in2,in3,in4,in5,in6,in7,in8,in9\n0,0,0,0,0,0,0,0,0\n");
  EXPECT_EQ(r.outcome.status, 1);
  EXPECT_EQ(r.outcome.err, "bh_probe: port out1 is declared as double, width 2: the host drives real scalar ports of builtin types only\n");
  EXPECT_EQ(r.calls, "init sizes ");
}

// The query exit status shows whether P1 arrived as exactly 99. 0x1.8cp+6 is 1.546875 × 64 = 99
// and 9.9e1 is 99, so both give status 1. The negative spellings give status 0, even with -inf and
// -nan in the other slots.
TEST(Lifecycle, NegativeAndHexParametersReachTheBlock) {
  // The probe answers the command-line query with an error when P1 is 99: a hex and a
  // negative spelling of it must arrive as exactly 99 and -99.
  struct Case {
    std::vector<std::string> values;
    int status;
  };
  const Case cases[] = {
      {{"99", "0", "0"}, 1},           {{"0x1.8cp+6", "0", "0"}, 1}, {{"-0x1.8cp+6", "0", "0"}, 0},
      {{"-99", "-inf", "-nan"}, 0}, {{"9.9e1", "0", "0"}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"query", kProbeModule};
    args.insert(args.end(), c.values.begin(), c.values.end());
    const Outcome o = runBlockhost(args);
    EXPECT_EQ(o.status, c.status) << c.values.front() << ": " << o.err;
  }
}

TEST(Lifecycle, ParameterValuesReachTheBlockAsTheirRunTimeType) {
  // P3 is the probe's run-time parameter p3 of type single, shown on out4: a negative
  // value after -p is a value, not an option. A dialog value is a double, which the host
  // then converts to the parameter's type: 1 + 2^-24 + 2^-60 becomes the double 1 + 2^-24,
  // a tie that rounds to the single 1 (unlike a single input port, which rounds once).
  struct Case {
    const char* value;
    const char* out4;
  };
  const Case cases[] = {
      {"-20000", "-20000"}, {"-0x1.8p-1", "-0.75"}, {"-inf", "-inf"}, {"-nan", "nan"}, {"-.5", "-0.5"},
      {"0.1", "0.1"},       {"1e39", "inf"},        {"0x1.000001000000001p+0", "1"},
  };
  for (const Case& c : cases) {
    // The value is passed as P3 through runProbe's `value` argument; "-nan" comes out as "nan",
    // and 1e39 exceeds the single range, so it becomes inf.
    const ProbeRun r = runProbe(0, 0, {"--steps", "1"}, "", c.value);
    EXPECT_EQ(r.outcome.status, 0) << c.value << ": " << r.outcome.err;
    // On this single step, out1 through out3 are always 1, so only out4 varies between cases.
    EXPECT_EQ(r.outcome.out, std::string("out1,out2,out3,out4\n1,1,1,") + c.out4 + "\n") << c.value;
  }
}

}  // namespace
}  // namespace sfb::blockhost::testing
