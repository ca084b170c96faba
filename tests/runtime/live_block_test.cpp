// A live block driven call by call through the real module: the same lifecycle as a
// `blockhost run`, with state read between steps, parameter changes and re-initialisation.
#include "runtime/live_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace sfb::runtime {
namespace {

// PI controller, F16: initial integrator, proportional gain, integral gain, limits.
const std::vector<double> kPiParameters = {8192, 49152, 2048, 24576, -16384};

std::int16_t stepPi(LiveBlock& block, std::int16_t error) {
  std::memcpy(block.inputSample(0), &error, sizeof error);
  const bool stop = false;
  std::memcpy(block.inputSample(1), &stop, sizeof stop);
  block.step();
  std::int16_t out;
  std::memcpy(&out, block.outputSample(0), sizeof out);
  return out;
}

std::int64_t leaf(LiveBlock& block, const std::string& path) {
  for (const StateLeaf& l : block.stateLeaves()) {
    if (l.path == path) return loadInteger(*sampleType(l.dataTypeId), block.leafSample(l));
  }
  ADD_FAILURE() << "no leaf " << path;
  return 0;
}

TEST(LiveBlock, TwoBlocksOfOneModuleKeepTheirStatesApart) {
  auto a = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  auto b = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  for (int k = 0; k < 20; ++k) stepPi(*a, 3000);
  stepPi(*b, -3000);
  EXPECT_NE(leaf(*a, "integState"), leaf(*b, "integState"));
  // The same history gives the same state in a fresh block.
  auto c = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  stepPi(*c, -3000);
  EXPECT_EQ(leaf(*b, "integState"), leaf(*c, "integState"));
}

// Each thread keeps its own call scopes: blocks stepped on two threads at once give exactly
// what they give one after the other.
TEST(LiveBlock, BlocksStepOnSeveralThreadsAtOnce) {
  constexpr int kSteps = 20000;
  const auto trace = [](LiveBlock& block, int sign) {
    std::vector<std::int16_t> outs;
    for (int k = 0; k < kSteps; ++k) outs.push_back(stepPi(block, static_cast<std::int16_t>(sign * ((k * 37) % 4000))));
    return outs;
  };
  auto a = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  auto b = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  const std::vector<std::int16_t> expectedA = trace(*a, 1);
  const std::vector<std::int16_t> expectedB = trace(*b, -1);
  a->reinit();
  b->reinit();
  std::vector<std::int16_t> gotA;
  std::vector<std::int16_t> gotB;
  std::thread first([&] { gotA = trace(*a, 1); });
  std::thread second([&] { gotB = trace(*b, -1); });
  first.join();
  second.join();
  EXPECT_EQ(gotA, expectedA);
  EXPECT_EQ(gotB, expectedB);
}

TEST(LiveBlock, ReinitialisationRestoresTheInitialIntegrator) {
  auto block = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  const std::int16_t first = stepPi(*block, 1000);
  for (int k = 0; k < 10; ++k) stepPi(*block, 1000);
  block->reinit();
  EXPECT_EQ(stepPi(*block, 1000), first);
}

TEST(LiveBlock, RefusedParameterCountChangesNothing) {
  auto block = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  stepPi(*block, 1000);
  EXPECT_THROW(block->setParameters({1, 2}), Failure);
  EXPECT_EQ(block->dialogValues(), kPiParameters);
  EXPECT_NO_THROW(stepPi(*block, 1000));
}

TEST(LiveBlock, ParameterChangeReachesTheNextStep) {
  auto changed = LiveBlock::open("sfb_pi_aw_f16", kPiParameters, SFB_MODULE_DIR);
  std::vector<double> zeroGains = kPiParameters;
  zeroGains[1] = 0;
  zeroGains[2] = 0;
  stepPi(*changed, 1000);
  changed->setParameters(zeroGains);
  // No gain: the output is the stored integrator alone, whatever the error.
  EXPECT_EQ(stepPi(*changed, 20000), stepPi(*changed, -20000));
  EXPECT_EQ(leaf(*changed, "propGain"), 0);
}

TEST(LiveBlock, ClosedBlockRefusesEveryCall) {
  auto block = LiveBlock::open("sfb_sin_flta", {}, SFB_MODULE_DIR);
  EXPECT_TRUE(block->stateLeaves().empty());
  block->close();
  EXPECT_FALSE(block->running());
  EXPECT_THROW(block->step(), Failure);
  EXPECT_NO_THROW(block->close());
}

TEST(LiveBlock, UnknownModuleIsBadInput) {
  try {
    LiveBlock::open("sfb_no_such_block", {}, SFB_MODULE_DIR);
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.status(), kExitBadInput);
    EXPECT_NE(std::string(f.what()).find("sfb_no_such_block"), std::string::npos);
  }
}

}  // namespace
}  // namespace sfb::runtime
