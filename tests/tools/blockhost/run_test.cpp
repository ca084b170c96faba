// `blockhost run` on the conversion modules: values through the real entry point, bit-exact,
// in both output formats, from and to files and standard streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include <string>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

struct ConversionCase {
  const char* module;
  const char* input;   // CSV, header included
  bool hex;
  const char* output;  // CSV, header included
};

// Values from the conversion rules: the exact result of each is known in closed form.
const ConversionCase kConversions[] = {
    {"sfb_conv_fltl", "in1\n2147483647\n-2147483648\n1\n0\n", false, "out1\n1\n-1\n4.656613e-10\n0\n"},
    {"sfb_conv_fltl", "in1\n2147483647\n-2147483648\n1\n1073741824\n", true, "out1\n0x1p+0\n-0x1p+0\n0x1p-31\n0x1p-1\n"},
    {"sfb_conv_flts", "in1\n-32768\n32767\n1\n16384\n", true, "out1\n-0x1p+0\n0x1.fffcp-1\n0x1p-15\n0x1p-1\n"},
    {"sfb_conv_flts", "in1\n-32768\n16384\n0\n", false, "out1\n-1\n0.5\n0\n"},
    {"sfb_conv_flta", "in1\n32768\n2147483647\n-2147483648\n1\n", true, "out1\n0x1p+0\n0x1p+16\n-0x1p+16\n0x1p-15\n"},
    {"sfb_conv_flta", "in1\n32768\n2147483647\n-2147483648\n", false, "out1\n1\n65536\n-65536\n"},
    {"sfb_convertsc_fltsf", "in1,in2\n16384,10\n-32768,0x1.8p1\n1,1\n16384,inf\n", false, "out1\n5\n-3\n3.0517578e-05\ninf\n"},
    {"sfb_convertsc_fltsf", "in1,in2\n16384,nan\n-16384,-inf\n", true, "out1\nnan\ninf\n"},
    {"sfb_convsc_fltlf", "in1,in2\n1073741824,3\n2147483647,2\n-2147483648,-1\n1,0x1p31\n", false, "out1\n1.5\n2\n1\n1\n"},
    {"sfb_convsc_fltlf", "in1,in2\n1,-0.5\n", true, "out1\n-0x1p-32\n"},
    {"sfb_convert_f32s", "in1\n-1\n32767\n-32768\n0\n", false, "out1\n-65536\n2147418112\n-2147483648\n0\n"},
    {"sfb_convert_f32s", "in1\n1\n", true, "out1\n65536\n"},
    {"sfb_mul_f16as", "in1,in2\n32768,16384\n-1,1\n65536,16384\n", false, "out1\n16384\n-1\n-32768\n"},
    // Trigonometry: pi/2, 0, -pi, pi/4 and pi/4 one turn later, -pi/2.
    {"sfb_sin_flta", "in1\n16384\n0\n-32768\n8192\n73728\n-16384\n", false,
     "out1\n1.0000005\n0\n8.742041e-08\n0.70710796\n0.70710796\n-1.0000005\n"},
    {"sfb_cos_flta", "in1\n16384\n0\n-32768\n8192\n73728\n-16384\n", false,
     "out1\n-4.3710205e-08\n1.0000005\n-1.0000005\n0.7071079\n0.7071079\n-4.3710205e-08\n"},
    {"sfb_tan_flta", "in1\n16384\n16383\n-16384\n-32768\n8192\n73728\n", false,
     "out1\n-269735018496\n269735018496\n269735018496\n0\n1.0000001\n1.0000001\n"},
    // Ripple elimination: sqrt(3)/2 scaled, the bus voltage sqrt(3) itself, a zero bus.
    {"sfb_dcripple_f16ff", "in1,in2,in3\n2,1,0\n1.7320508,1,-1\n0,1,-1\n0,0,0\n", false,
     "out1,out2\n28377,0\n32767,-32768\n32767,-32768\n0,0\n"},
};

TEST(RunConversion, FilesInFilesOutBitExact) {
  for (const ConversionCase& c : kConversions) {
    ScratchDir dir;
    const std::string in = dir.write("x.csv", c.input);
    const std::string out = dir.file("y.csv");
    std::vector<std::string> args = {"run", c.module, "--in", in, "--out", out};
    if (c.hex) args.push_back("--hex");
    const Outcome o = runBlockhost(args);
    EXPECT_EQ(o.status, 0) << c.module << ": " << o.err;
    EXPECT_EQ(o.err, "") << c.module;
    EXPECT_EQ(o.out, "") << c.module << ": the output goes to the file";
    EXPECT_EQ(readFile(out), c.output) << c.module << (c.hex ? " --hex" : "");
    EXPECT_EQ(dir.entries().size(), 2u) << c.module << ": no temporary left beside the output";
  }
}

TEST(RunConversion, StandardStreamsByDefaultAndByDash) {
  const ConversionCase& c = kConversions[0];
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run", c.module},
                                                std::vector<std::string>{"run", c.module, "--in", "-", "--out", "-"}}) {
    const Outcome o = runBlockhost(args, c.input);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, c.output);
    EXPECT_EQ(o.err, "");
  }
}

TEST(RunConversion, OutputReplacesAnExistingFileOnlyOnSuccess) {
  ScratchDir dir;
  const std::string out = dir.write("y.csv", "old\n");
  const std::string good = dir.write("good.csv", "in1\n16384\n");
  const std::string bad = dir.write("bad.csv", "in1\n16384\n40000\n");
  Outcome o = runBlockhost({"run", "sfb_conv_flts", "--in", bad, "--out", out});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(readFile(out), "old\n") << "a refused run leaves the target as it was";
  o = runBlockhost({"run", "sfb_conv_flts", "--in", good, "--out", out});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readFile(out), "out1\n0.5\n");
}

TEST(RunConversion, InputMayBeTheOutputFile) {
  ScratchDir dir;
  const std::string file = dir.write("x.csv", "in1\n1\n");
  const Outcome o = runBlockhost({"run", "sfb_conv_fltl", "--in", file, "--out", file});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(readFile(file), "out1\n4.656613e-10\n");
}

// Names of a folder's entries that are output temporaries.
std::vector<std::string> temporariesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().find(".blockhost-") != std::string::npos) names.push_back(e.path().string());
  }
  return names;
}

TEST(RunConversion, OutputThroughSymbolicLinksReplacesTheFileTheyNameAndKeepsItsMode) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> target; "DIR" is the case's folder
    const char* existing;  // a file there before the run, or null
    mode_t mode;           // its mode; 0: none, the output gets a new file's mode
    const char* out;       // --out
    const char* written;   // the file that holds the output afterwards
    bool refused;          // the input is refused: nothing changes
  };
  const Case cases[] = {
      {"an existing file keeps its mode", {}, "y.csv", 0640, "y.csv", "y.csv", false},
      {"an executable file stays executable", {}, "y.csv", 0750, "y.csv", "y.csv", false},
      {"a new file gets the mode of a new file", {}, nullptr, 0, "y.csv", "y.csv", false},
      {"a link to a file in another folder", {{"y.csv", "data/real.csv"}}, "data/real.csv", 0600, "y.csv", "data/real.csv", false},
      {"a link with an absolute target", {{"y.csv", "DIR/data/real.csv"}}, "data/real.csv", 0644, "y.csv", "data/real.csv", false},
      {"a chain of links, relative to each link's folder", {{"y.csv", "data/a.csv"}, {"data/a.csv", "../b.csv"}, {"b.csv", "data/real.csv"}},
       "data/real.csv", 0604, "y.csv", "data/real.csv", false},
      {"a link to a file not there yet", {{"y.csv", "data/new.csv"}}, nullptr, 0, "y.csv", "data/new.csv", false},
      {"a refused run leaves the link and its file", {{"y.csv", "data/real.csv"}}, "data/real.csv", 0640, "y.csv", "data/real.csv", true},
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directory(dir.file("data"));
    const auto expand = [&](const std::string& text) {
      return text.rfind("DIR", 0) == 0 ? dir.path() + text.substr(3) : text;
    };
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(expand(target), dir.file(link));
    if (c.existing != nullptr) {
      dir.write(c.existing, "earlier result\n");
      std::filesystem::permissions(dir.file(c.existing), static_cast<std::filesystem::perms>(c.mode));
    }
    const Outcome o = runBlockhost({"run", "sfb_conv_flts", "--out", dir.file(c.out)}, c.refused ? "in1\nx\n" : "in1\n16384\n");
    EXPECT_EQ(o.status, c.refused ? 2 : 0) << c.name << ": " << o.err;
    for (const auto& [link, target] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link))) << c.name << ": " << link << " stays a link";
      EXPECT_EQ(std::filesystem::read_symlink(dir.file(link)).string(), expand(target)) << c.name << ": " << link;
    }
    const std::string written = dir.file(c.written);
    if (c.refused) {
      EXPECT_EQ(readFile(written), "earlier result\n") << c.name;
    } else {
      EXPECT_EQ(readFile(written), "out1\n0.5\n") << c.name;
    }
    struct stat info {};
    ASSERT_EQ(::lstat(written.c_str(), &info), 0) << c.name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.name;
    EXPECT_EQ(info.st_mode & 07777, c.mode != 0 ? c.mode : (0666 & ~mask)) << c.name;
    EXPECT_EQ(temporariesIn(dir.path()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(temporariesIn(dir.file("data")), std::vector<std::string>{}) << c.name;
  }
}

TEST(RunConversion, OutputThroughALinkLoopIsRefused) {
  ScratchDir dir;
  std::filesystem::create_symlink("b.csv", dir.file("a.csv"));
  std::filesystem::create_symlink("a.csv", dir.file("b.csv"));
  const Outcome o = runBlockhost({"run", "sfb_conv_flts", "--out", dir.file("a.csv")}, "in1\n1\n");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, dir.file("a.csv") + ": cannot open the output: Too many levels of symbolic links\n");
  EXPECT_EQ(dir.entries().size(), 2u);
}

TEST(RunConversion, DeviceOutputIsWrittenInPlace) {
  const Outcome o = runBlockhost({"run", "sfb_conv_flts", "--out", "/dev/null"}, "in1\n1\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null")) << "the device is not replaced by a file";
}

TEST(RunConversion, HeaderOnlyInputRunsNoStep) {
  const Outcome o = runBlockhost({"run", "sfb_mul_f16as"}, "in1,in2\n");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "out1\n");
}

TEST(RunConversion, ManyStepsKeepEveryRowInOrder) {
  std::string input = "in1\n";
  std::string expected = "out1\n";
  for (int v = -32768; v <= 32767; v += 7) {
    input += std::to_string(v) + "\n";
    // x * 2^16, exactly.
    expected += std::to_string(static_cast<long long>(v) * 65536) + "\n";
  }
  const Outcome o = runBlockhost({"run", "sfb_convert_f32s"}, input);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, expected);
}

TEST(RunModuleLookup, FolderFromOptionEnvironmentOrBesideTheProgram) {
  ScratchDir empty;
  const std::string input = "in1\n1\n";
  // Beside the program: the build tree puts it in bin/ and the modules in modules/.
  Outcome o = runBlockhost({"run", "sfb_conv_fltl"}, input);
  EXPECT_EQ(o.status, 0) << o.err;
  o = runBlockhost({"run", "sfb_conv_fltl"}, input, {"BLOCKHOST_MODULES=" + kModuleDir});
  EXPECT_EQ(o.status, 0) << o.err;
  o = runBlockhost({"run", "sfb_conv_fltl"}, input, {"BLOCKHOST_MODULES=" + empty.path()});
  EXPECT_EQ(o.status, 2) << "the environment names a folder without the module";
  o = runBlockhost({"run", "--modules", kModuleDir, "sfb_conv_fltl"}, input, {"BLOCKHOST_MODULES=" + empty.path()});
  EXPECT_EQ(o.status, 0) << "--modules wins over the environment: " << o.err;
  o = runBlockhost({"--modules", empty.path(), "run", "sfb_conv_fltl"}, input);
  EXPECT_EQ(o.status, 2) << "--modules before the command counts too";
  o = runBlockhost({"run", kModuleDir + "/sfb_conv_fltl.so"}, input, {"BLOCKHOST_MODULES=" + empty.path()});
  EXPECT_EQ(o.status, 0) << "a path to a module file needs no folder: " << o.err;
  EXPECT_EQ(o.out, "out1\n4.656613e-10\n");
}

}  // namespace
}  // namespace sfb::blockhost::testing
