// Every seed and every regression input of each fuzz target, run as an ordinary test: what a
// fuzzer once found stays found, in the plain and in the sanitizer build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets.h"

namespace sfb::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void replay(const Target& target, const fs::path& folder) {
  for (const fs::path& file : inputsIn(folder / target.name)) {
    SCOPED_TRACE(file.string());
    const std::vector<std::uint8_t> bytes = bytesOf(file);
    EXPECT_EQ(target.run(bytes.data(), bytes.size()), 0);
  }
}

TEST(FuzzReplay, EverySeedOfEveryTargetRuns) {
  for (const Target& target : kTargets) {
    EXPECT_FALSE(inputsIn(fs::path(SFB_FUZZ_CORPUS_DIR) / target.name).empty()) << target.name << " has no seeds";
    replay(target, SFB_FUZZ_CORPUS_DIR);
  }
}

TEST(FuzzReplay, EveryRegressionInputOfEveryTargetRuns) {
  for (const Target& target : kTargets) replay(target, SFB_FUZZ_REGRESSION_DIR);
}

// The empty input, and inputs of every single byte, decode into something to run.
TEST(FuzzReplay, ShortestInputsRun) {
  for (const Target& target : kTargets) {
    EXPECT_EQ(target.run(nullptr, 0), 0) << target.name;
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      EXPECT_EQ(target.run(&byte, 1), 0) << target.name << " byte " << b;
    }
  }
}

}  // namespace
}  // namespace sfb::fuzz
