// What a new user gets wrong, through the real program: files that are not block modules,
// headers that name no port, values beyond their format in raw and in real units, parameter
// names the block does not have, and --strict. Each refusal exits 2 with one line that says
// what was expected, and leaves no output file (and no temporary) behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A copy of a file's first `length` bytes.
std::string truncatedCopy(const ScratchDir& dir, const std::string& from, const std::string& name, std::size_t length) {
  return dir.write(name, readFile(from).substr(0, length));
}

const std::string kModule = kModuleDir + "/sfb_conv_flts.so";

struct Refusal {
  const char* name;
  std::vector<std::string> args;  // "IN", "OUT" and "DIR" stand for the case's files and folder
  std::string input;              // content of IN
  int status;
  std::string start;  // the diagnostic starts with this; "IN" and "DIR" as above
};

void expectRefusals(const std::vector<Refusal>& cases, const std::function<void(const ScratchDir&)>& prepare = {}) {
  for (const Refusal& c : cases) {
    ScratchDir dir;
    if (prepare) prepare(dir);
    const std::string in = dir.write("x.csv", c.input);
    const std::string out = dir.file("y.csv");
    const auto expand = [&](const std::string& text) {
      return replaced(replaced(replaced(text, "IN", in), "OUT", out), "DIR", dir.path());
    };
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a));
    if (args.front() == "run") args.insert(args.end(), {"--out", out});
    const std::size_t entriesBefore = dir.entries().size();
    const Outcome o = runBlockhost(args, c.input);
    EXPECT_EQ(o.status, c.status) << c.name << ": " << o.err;
    const std::string start = expand(c.start);
    EXPECT_EQ(o.err.rfind(start, 0), 0u) << c.name << "\n  expected: " << start << "\n  got:      " << o.err;
    EXPECT_EQ(lines(o.err).size(), 1u) << c.name << ": " << o.err;
    EXPECT_FALSE(exists(out)) << c.name << ": an output file was left behind";
    EXPECT_EQ(dir.entries().size(), entriesBefore) << c.name << ": no temporary left behind";
  }
}

TEST(Refusals, FilesThatAreNotBlockModulesNeverCrashTheProgram) {
  const std::size_t size = readFile(kModule).size();
  std::vector<Refusal> cases = {
      {"an empty file", {"run", "DIR/empty.so"}, "in1\n1\n", 2, "DIR/empty.so: not a block module: it is not a shared library"},
      {"a module cut after its ELF header", {"run", "DIR/cut64.so"}, "in1\n1\n", 2,
       "DIR/cut64.so: not a block module: the file is truncated or damaged"},
      {"a module cut in half", {"run", "DIR/half.so"}, "in1\n1\n", 2,
       "DIR/half.so: not a block module: the file is truncated or damaged"},
      {"a module missing its last byte", {"run", "DIR/short.so"}, "in1\n1\n", 2,
       "DIR/short.so: not a block module: the file is truncated or damaged"},
      {"a library that needs another host's library", {"run", "DIR/foreign.so"}, "in1\n1\n", 2,
       "DIR/foreign.so: not a block module: it needs libd.so.6"},
      {"a module built for another machine", {"run", "DIR/arm.so"}, "in1\n1\n", 2,
       "DIR/arm.so: not a block module: it is built for another machine"},
      {"a shared library without the entry points", {"describe", kNotAModule}, "", 2,
       kNotAModule + ": not a block module: it does not export mexFunction and mexfilerequiredapiversion"},
      {"a FIFO where a module should be", {"describe", "DIR/fifo.so"}, "", 2, "DIR/fifo.so: not a block module: it is not a regular file"},
  };
  expectRefusals(cases, [&](const ScratchDir& dir) {
    dir.write("empty.so", "");
    truncatedCopy(dir, kModule, "cut64.so", 64);
    truncatedCopy(dir, kModule, "half.so", size / 2);
    truncatedCopy(dir, kModule, "short.so", size - 1);
    // The module with its libc.so.6 renamed in the string table: a library this host lacks.
    std::string image = readFile(kModule);
    image.replace(image.find("libc.so.6"), 9, "libd.so.6");
    dir.write("foreign.so", image);
    std::string arm = readFile(kModule);
    arm[18] = static_cast<char>(183);  // e_machine: AArch64
    arm[19] = 0;
    dir.write("arm.so", arm);
    ::mkfifo(dir.file("fifo.so").c_str(), 0600);
  });
}

TEST(Refusals, OctaveMexFileIsRefusedWithItsReason) {
#ifdef BLOCKHOST_OCTAVE_DIR
  const std::string mex = std::string(BLOCKHOST_OCTAVE_DIR) + "/sfb_sin_flta.mex";
  const Outcome o = runBlockhost({"describe", mex});
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.err.rfind(mex + ": not a block module: it needs liboctinterp", 0), 0u) << o.err;
  EXPECT_NE(o.err.find("a MEX file built for Octave"), std::string::npos) << o.err;

  // Renamed into a module folder, it is skipped by list with a warning; list goes on.
  ScratchDir dir;
  std::filesystem::copy_file(mex, dir.file("sfb_sin_flta.so"));
  std::filesystem::copy_file(kModule, dir.file("sfb_conv_flts.so"));
  const Outcome listed = runBlockhost({"list", "--modules", dir.path()});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(lines(listed.out).size(), 2u) << listed.out;
  EXPECT_EQ(listed.err.rfind("blockhost: skipped " + dir.file("sfb_sin_flta.so") + ": not a block module: it needs liboctinterp", 0), 0u)
      << listed.err;
#else
  GTEST_SKIP() << "the Octave modules are not built";
#endif
}

TEST(Refusals, HeadersThatDoNotSayWhichColumnFeedsWhichPort) {
  expectRefusals({
      {"a port named twice", {"run", "sfb_pi_aw_f16", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "--in", "IN"},
       "in1,error,in2\n1,2,0\n", 2, "IN:1:2: port in1 (error) has two columns, 1 and 2"},
      {"a port name misspelt", {"run", "sfb_pi_aw_f16", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "--in", "IN"},
       "eror,stopIntegFlag\n1,0\n", 2, "IN:1:1: expected the column name \"in1\", got \"eror\""},
      {"a port the block does not have", {"run", "sfb_conv_flts", "--in", "IN"}, "in1,in2\n1,2\n", 2,
       "IN:1:2: expected the header \"in1\", got an extra column \"in2\""},
      {"--columns naming no port", {"run", "sfb_conv_flts", "--in", "IN", "--columns", "in2=a"}, "a\n1\n", 2,
       "--columns: expected an input port (in1 (x)), got \"in2\""},
      {"--columns naming no column", {"run", "sfb_conv_flts", "--in", "IN", "--columns", "x=b"}, "a\n1\n", 2,
       "--columns: expected a column of IN (a header name, or a number from 1 to 1), got \"b\""},
      {"--columns without a port", {"run", "sfb_conv_flts", "--in", "IN", "--columns", "a"}, "a\n1\n", 2,
       "--columns: expected PORT=COLUMN entries separated by commas (in1=error,in2=3), got \"a\""},
      {"a row shorter than the header", {"run", "sfb_conv_flts", "--in", "IN"}, "t,in1\n1,2\n3\n", 2,
       "IN:3:2: expected 2 values (t,in1), got 1"},
      {"--columns naming a header name two columns share", {"run", "sfb_conv_flts", "--in", "IN", "--columns", "in1=a"},
       "a,a\n1,2\n", 2, "--columns: expected a header name of one column, got \"a\", the name of columns 1 and 2 of IN (choose one by its number)"},
      {"a record over several lines named by its first line", {"run", "sfb_conv_flts", "--in", "IN", "--columns", "in1=v"},
       "note,v\n\"first\nsecond\",1\n\"third\nfourth\",x\n", 2,
       "IN:4:2 (field 2 starts on line 5): expected an int16 integer in [-32768, 32767], got \"x\""},
  });
}

TEST(Refusals, ValuesBeyondTheirPortsInRawAndRealUnits) {
  expectRefusals({
      {"raw: an integer beyond int16", {"run", "sfb_conv_flts", "--in", "IN"}, "in1\n1\n32768\n", 2,
       "IN:3:1: expected an int16 integer in [-32768, 32767], got \"32768\""},
      {"raw: a real number on a Q1.15 port", {"run", "sfb_conv_flts", "--in", "IN"}, "in1\n0.5\n", 2,
       "IN:2:1: expected an int16 integer in [-32768, 32767], got \"0.5\""},
      {"real: no number", {"run", "sfb_conv_flts", "--real", "--in", "IN"}, "in1\n0.5\nhalf\n", 2,
       "IN:3:1: expected a real Q1.15 value: a number (decimal, hex float such as 0x1.8p-1, nan, inf or -inf), got \"half\""},
      {"real: a boolean port still takes 0 or 1", {"run", "sfb_pi_aw_f16", "--real", "-p", "0", "-p", "0", "-p", "0", "-p", "0",
                                                  "-p", "0", "--in", "IN"}, "in1,in2\n0.5,0.5\n", 2,
       "IN:2:2: expected a boolean 0 or 1, got \"0.5\""},
  });
}

TEST(Refusals, ParameterNamesTheBlockDoesNotHave) {
  expectRefusals({
      {"unknown name", {"run", "sfb_pi_aw_f16", "-p", "Kp=0.5", "--in", "IN"}, "in1,in2\n0,0\n", 2,
       "-p Kp: unknown parameter name for sfb_pi_aw_f16; expected one of initValue (p1), propGain (p2), integGain (p3), "
       "upperLimit (p4), lowerLimit (p5)"},
      {"a signal block has none", {"run", "sfb_conv_flts", "-p", "gain=2", "--in", "IN"}, "in1\n0\n", 2,
       "-p gain: unknown parameter name for sfb_conv_flts; it has no parameters"},
      {"missing parameters by name", {"run", "sfb_pi_aw_f16", "-p", "propGain=0.5", "--in", "IN"}, "in1,in2\n0,0\n", 2,
       "sfb_pi_aw_f16: expected 5 parameters, got 1; missing initValue (p1), integGain (p3), upperLimit (p4), lowerLimit (p5)"},
      {"a parameter file that does not exist", {"run", "sfb_pi_aw_f16", "--params", "DIR/none.json", "--in", "IN"}, "in1,in2\n0,0\n", 2,
       "DIR/none.json: cannot open the parameter file"},
  });
  // A parameter file says one thing about each parameter, --strict or not: the same name
  // twice, or a name and its number.
  expectRefusals(
      {
          {"a name twice in a parameter file", {"run", "sfb_pi_aw_f16", "--params", "DIR/twice.json", "--in", "IN"},
           "in1,in2\n0,0\n", 2, "DIR/twice.json: p2: parameter propGain (p2) is given twice in the file (first as \"p2\")"},
          {"a name and its number in a parameter file, under --strict",
           {"run", "sfb_pi_aw_f16", "--strict", "--params", "DIR/both.json", "--in", "IN"}, "in1,in2\n0,0\n", 2,
           "DIR/both.json: propGain: parameter propGain (p2) is given twice in the file (first as \"p2\")"},
      },
      [](const ScratchDir& dir) {
        dir.write("twice.json", R"({"p1": 0, "p2": 16384, "p3": 0, "p4": 0, "p5": 0, "p2": 1})");
        dir.write("both.json", R"({"p1": 0, "p2": 16384, "propGain": 1, "p3": 0, "p4": 0, "p5": 0})");
      });
}

TEST(Refusals, StrictModeRefusesEveryValueThatWouldChange) {
  const std::vector<std::string> pi = {"run", "sfb_pi_aw_f16", "--strict"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = pi;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  expectRefusals({
      {"a real gain on a raw int32 parameter", with({"-p", "0", "-p", "0.5", "-p", "0", "-p", "0", "-p", "0", "--in", "IN"}),
       "in1,in2\n0,0\n", 2,
       "-p #2 (propGain): 0.5 would become 1 (3.0517578125e-05 in Q17.15): rounded to the nearest integer, as int32 values are "
       "raw integers; --real reads real Q17.15 values, making it 0.5 (raw 16384 in Q17.15); --strict refuses values that change on "
       "their way into the block"},
      {"a number beyond the range of double", with({"-p", "0", "-p", "0", "-p", "1e400", "-p", "0", "-p", "0", "--in", "IN"}),
       "in1,in2\n0,0\n", 2, "-p #3 (integGain): 1e400 would become inf: beyond the range of double"},
      {"a limit beyond int16", with({"-p", "0", "-p", "0", "-p", "0", "-p", "40000", "-p", "0", "--in", "IN"}), "in1,in2\n0,0\n", 2,
       "-p #4 (upperLimit): 40000 would become 32767 (0.999969482421875 in Q1.15): saturated: the largest int16 value is 32767"},
      {"NaN on an integer parameter", with({"-p", "nan", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "--in", "IN"}), "in1,in2\n0,0\n", 2,
       "-p #1 (initValue): nan would become 0 (0 in Q1.15): NaN has no int16 value"},
      {"a real input between two Q1.15 values", with({"--real", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "-p", "0", "--in", "IN"}),
       "in1,in2\n0.5,0\n0.1,0\n", 2,
       "IN:3:1, in1 (error): 0.1 would become 0.100006103515625 (raw 3277 in Q1.15): rounded to the nearest Q1.15 value, a "
       "multiple of 3.0517578125e-05"},
      {"a real limit of exactly one", with({"--real", "-p", "0", "-p", "0", "-p", "0", "-p", "upperLimit=1", "-p", "lowerLimit=-1",
                                            "--in", "IN"}),
       "in1,in2\n0,0\n", 2, "-p upperLimit: 1 would become 0.999969482421875 (raw 32767 in Q1.15): saturated: the largest Q1.15 value is "},
      {"a single input beyond the single range", {"run", "sfb_convsc_fltlf", "--strict", "--in", "IN"}, "in1,in2\n1,1e39\n", 2,
       "IN:2:2, in2 (scale): 1e39 would become inf: beyond the range of single"},
      {"a single input below the smallest single", {"run", "sfb_convsc_fltlf", "--strict", "--in", "IN"}, "in1,in2\n1,1e-50\n", 2,
       "IN:2:2, in2 (scale): 1e-50 would become 0: below the smallest single, so it underflows to zero"},
  });
}

}  // namespace
}  // namespace sfb::blockhost::testing
