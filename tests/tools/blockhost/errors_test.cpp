// Bad input and usage: exit status 2, exactly one line on standard error saying where and
// what was expected, and no output file left behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

struct BadInputCase {
  const char* name;
  std::vector<std::string> args;  // after "run"; "IN" and "OUT" stand for the files of the case
  const char* input;              // content of IN
  std::string line;               // the expected diagnostic; "IN" stands for the input path
};

// Replaces every occurrence of `from` with `to`, resuming the search just past each inserted text
// so that a `to` containing `from` is not rewritten again; for example, "IN:3:1" with IN set to
// "/d/x.csv" becomes "/d/x.csv:3:1".
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Both the parameter diagnostic and the single-port diagnostic quote this number syntax, so their
// expected lines are built by concatenating it.
const char* const kValueSyntax = "a number (decimal, hex float such as 0x1.8p-1, nan, inf or -inf)";

// Each case must give exit status 2, exactly one diagnostic line and nothing on standard output,
// and it must leave the scratch folder holding nothing but the input it wrote.
TEST(RunBadInput, ExitTwoWithOneLineAndNoOutputFile) {
  const std::vector<BadInputCase> cases = {
      {"unknown module", {"sfb_no_such_block", "--in", "IN", "--out", "OUT"}, "in1\n1\n",
       "sfb_no_such_block: no module of that name in " + kModuleDir},
      {"module path that does not exist", {"/nonexistent/sfb_conv_flts.so", "--in", "IN", "--out", "OUT"}, "in1\n1\n",
       "/nonexistent/sfb_conv_flts.so: no such module file"},
      {"wrong number of parameters", {"sfb_conv_flts", "-p", "1", "--in", "IN", "--out", "OUT"}, "in1\n1\n",
       "sfb_conv_flts: expected 0 parameters (-p VALUE each), got 1"},
      {"parameter that is not a number", {"sfb_conv_flts", "-p", "1", "-p", "twelve", "--in", "IN", "--out", "OUT"},
       "in1\n1\n", std::string("-p #2: expected ") + kValueSyntax + ", got \"twelve\""},
      {"integer out of its port's range", {"sfb_conv_flts", "--in", "IN", "--out", "OUT"}, "in1\n1\n40000\n",
       "IN:3:1: expected an int16 integer in [-32768, 32767], got \"40000\""},
      {"int32 port given a real", {"sfb_mul_f16as", "--in", "IN", "--out", "OUT"}, "in1,in2\n0.5,1\n",
       "IN:2:1: expected an int32 integer in [-2147483648, 2147483647], got \"0.5\""},
      {"single port given a non-number", {"sfb_convsc_fltlf", "--in", "IN", "--out", "OUT"}, "in1,in2\n1,2\n3,x\n",
       std::string("IN:3:2: expected a single value: ") + kValueSyntax + ", got \"x\""},
      {"missing column", {"sfb_convsc_fltlf", "--in", "IN", "--out", "OUT"}, "in1,in2\n1\n",
       "IN:2:2: expected 2 values (in1,in2), got 1"},
      {"extra column", {"sfb_conv_fltl", "--in", "IN", "--out", "OUT"}, "in1\n1,2\n",
       "IN:2:2: expected 1 value (in1), got an extra value \"2\""},
      {"wrong header", {"sfb_mul_f16as", "--in", "IN", "--out", "OUT"}, "a,b\n1,2\n",
       "IN:1:1: expected the column name \"in1\", got \"a\""},
      {"header missing a port", {"sfb_mul_f16as", "--in", "IN", "--out", "OUT"}, "in1\n1\n",
       "IN:1:2: expected the header \"in1,in2\", got 1 column"},
      {"empty input", {"sfb_conv_flts", "--in", "IN", "--out", "OUT"}, "",
       "IN:1:1: expected the header \"in1\", got an empty input"},
      {"steps given to a block with inputs", {"sfb_conv_flts", "--steps", "3", "--in", "IN", "--out", "OUT"}, "in1\n1\n",
       "--steps: expected no --steps for sfb_conv_flts: its steps are the rows of its input (in1)"},
      {"reinit for a block without initial conditions", {"sfb_conv_flts", "--reinit-at", "1", "--in", "IN", "--out", "OUT"},
       "in1\n1\n", "--reinit-at: expected a block with initial conditions; sfb_conv_flts has no mdlInitializeConditions"},
      {"reinit on an input without rows", {"sfb_pi_aw_f16", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "--reinit-at", "1",
                                           "--in", "IN", "--out", "OUT"},
       "in1,in2\n", "--reinit-at: expected a step of the run, got 1: the run has no steps (its input has no rows)"},
      {"reinit at step 0 on an input", {"sfb_pi_aw_f16", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "--reinit-at", "0",
                                         "--in", "IN", "--out", "OUT"},
       "in1,in2\n1,0\n", "--reinit-at: expected a step from 1 on (steps count from 1), got 0"},
      {"reinit past the last row", {"sfb_pi_aw_f16", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "--reinit-at", "3",
                                    "--in", "IN", "--out", "OUT"},
       "in1,in2\n1,0\n2,0\n", "--reinit-at: expected a step in [1, 2] (steps count from 1), got 3"},
      {"steps that are no number", {"sfb_conv_flts", "--steps", "-3", "--in", "IN", "--out", "OUT"}, "in1\n1\n",
       "--steps: expected a whole number (steps count from 1), got \"-3\""},
      {"unknown option", {"sfb_conv_flts", "--frobnicate", "--in", "IN", "--out", "OUT"}, "in1\n1\n",
       "blockhost: The following argument was not expected: --frobnicate (see blockhost --help)"},
      {"input file that does not exist", {"sfb_conv_flts", "--in", "IN.missing", "--out", "OUT"}, "",
       "IN.missing: cannot open the input: No such file or directory"},
  };
  for (const BadInputCase& c : cases) {
    // Each case gets a fresh folder, so the entry count at the end sees only that case's files.
    ScratchDir dir;
    // The input is written even for the case whose arguments name "IN.missing", so in every case
    // the folder starts with exactly one entry.
    const std::string in = dir.write("x.csv", c.input);
    // The output path is only named here; the checks below require that nothing exists at it after
    // the run.
    const std::string out = dir.file("y.csv");
    std::vector<std::string> args = {"run"};
    // Each argument has IN replaced before OUT, so "IN.missing" becomes the real input path plus
    // ".missing", a file that was never written.
    for (const std::string& a : c.args) args.push_back(replaced(replaced(a, "IN", in), "OUT", out));
    const Outcome o = runBlockhost(args);
    EXPECT_EQ(o.status, 2) << c.name;
    // The expected line gets the same IN substitution, because the diagnostics name the input by
    // the path given on the command line.
    EXPECT_EQ(o.err, replaced(c.line, "IN", in) + "\n") << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_FALSE(exists(out)) << c.name << ": an output file was left behind";
    // An entry count of one means that neither the output nor any other file was created next to
    // the input.
    EXPECT_EQ(dir.entries().size(), 1u) << c.name << ": only the input remains";
  }
}

// The module argument here is a file path rather than a module name; the text-file case checks
// only the start of the line, since the loader's reason after the prefix is not fixed by this
// test.
TEST(RunBadInput, FilesThatAreNotModules) {
  ScratchDir dir;
  // The file has a ".so" extension but holds plain text.
  const std::string text = dir.write("notes.so", "this is no shared library\n");
  struct Case {
    const char* name;
    std::string module;
    std::string start;  // the line starts with this
  };
  const Case cases[] = {
      {"a text file", text, text + ": not a block module: "},
      {"a shared library without the two exports", kNotAModule,
       kNotAModule + ": not a block module: it does not export mexFunction and mexfilerequiredapiversion"},
      {"a folder", dir.path() + "/", dir.path() + "/: expected a block module file, got a folder"},
  };
  for (const Case& c : cases) {
    // No --in is given, so the input reaches the block through standard input.
    const Outcome o = runBlockhost({"run", c.module, "--out", dir.file("y.csv")}, "in1\n1\n");
    EXPECT_EQ(o.status, 2) << c.name;
    // rfind with start position 0 acts as a starts-with test: it returns 0 only when the
    // diagnostic begins with c.start.
    EXPECT_EQ(o.err.rfind(c.start, 0), 0u) << c.name << ": " << o.err;
    EXPECT_EQ(lines(o.err).size(), 1u) << c.name << ": " << o.err;
    EXPECT_FALSE(exists(dir.file("y.csv"))) << c.name;
  }
}

// Without --in, the input is read from standard input and is named "<stdin>" in the
// file:row:column position; "abc" in row 2, column 1 is not a valid int16.
TEST(RunBadInput, StandardInputIsNamedInDiagnostics) {
  const Outcome o = runBlockhost({"run", "sfb_conv_flts"}, "in1\nabc\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "<stdin>:2:1: expected an int16 integer in [-32768, 32767], got \"abc\"\n");
  EXPECT_EQ(o.out, "") << "nothing is written before the whole input is checked";
}

// The diagnostic ends with the system's error text for the failed create; here the parent folder
// does not exist.
TEST(RunBadInput, OutputFolderThatDoesNotExist) {
  ScratchDir dir;
  const std::string out = dir.file("missing/y.csv");
  const Outcome o = runBlockhost({"run", "sfb_conv_flts", "--out", out}, "in1\n1\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, out + ": cannot create the output: No such file or directory\n");
}

TEST(Usage, HelpExplainsStepNumberingAndExitsZero) {
  const Outcome o = runBlockhost({"run", "--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("Steps count from 1"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("--reinit-at"), std::string::npos);
}

// Running with no command at all is a usage error: status 2 with a single line of explanation.
TEST(Usage, CommandRequired) {
  const Outcome o = runBlockhost({});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(lines(o.err).size(), 1u) << o.err;
}

}  // namespace
}  // namespace sfb::blockhost::testing
