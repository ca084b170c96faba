// The look at a module file before it is loaded: every block module passes, and no cut or
// damaged copy of one gets through or faults the reader.
#include "runtime/module_file_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "blockhost_process.h"

namespace sfb::blockhost {
using namespace sfb::runtime;
namespace {

using namespace std::string_literals;
using testing::kModuleDir;
using testing::readFile;

TEST(ModuleFileCheck, EveryBuiltModulePasses) {
  int modules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kModuleDir)) {
    if (entry.path().extension() != ".so") continue;
    ++modules;
    EXPECT_EQ(moduleFileProblem(entry.path().string()), "") << entry.path();
  }
  EXPECT_GE(modules, 13);
  EXPECT_EQ(moduleFileProblem(testing::kProbeModule), "");
}

TEST(ModuleFileCheck, EveryCutOfAModuleIsRefused) {
  const std::string image = readFile(kModuleDir + "/sfb_pi_aw_f16.so");
  ASSERT_GT(image.size(), 1000u);
  for (std::size_t length = 0; length < image.size(); ++length) {
    ASSERT_NE(moduleImageProblem(std::string_view(image).substr(0, length)), "") << "cut at " << length;
  }
}

TEST(ModuleFileCheck, DamagedBytesAreReadSafely) {
  // Every header and table is read with its bounds checked: damage may or may not make the
  // image unusable, but reading it never goes outside it (the sanitizer build checks that).
  const std::string image = readFile(kModuleDir + "/sfb_pi_aw_f16.so");
  std::mt19937 random(5);
  std::uniform_int_distribution<std::size_t> at(0, image.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  int refused = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string damaged = image;
    for (int n = 0; n < 4; ++n) damaged[at(random) % 4096] = static_cast<char>(byte(random));  // the headers live up front
    refused += moduleImageProblem(damaged).empty() ? 0 : 1;
  }
  EXPECT_GT(refused, 0);
}

TEST(ModuleFileCheck, ReasonsNameWhatIsWrong) {
  const std::string image = readFile(kModuleDir + "/sfb_conv_flts.so");
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::string octave = image;
  octave.replace(octave.find("libc.so.6"), 9, "liboctave");
  std::string matlab = image;
  matlab.replace(matlab.find("libc.so.6"), 9, "libmx.so\0"s);
  std::string object = image;
  object[16] = 1;  // e_type: a relocatable object, not a shared library
  std::string big = image;
  big[5] = 2;  // big-endian
  const Case cases[] = {
      {"text", "#!/bin/sh\n", "it is not a shared library (no ELF header)"},
      {"Octave's library", octave, "it needs liboctave, a library of GNU Octave: this is a MEX file built for Octave"},
      {"MATLAB's library", matlab, "it needs libmx.so, a library of MATLAB: this is a MEX file built for MATLAB"},
      {"an object file", object, "it is not a shared library (ELF type 1)"},
      {"another byte order", big, "it is a shared library for another kind of machine (not 64-bit little-endian)"},
  };
  for (const Case& c : cases) EXPECT_EQ(moduleImageProblem(c.bytes), c.reason) << c.name;
}

}  // namespace
}  // namespace sfb::blockhost
