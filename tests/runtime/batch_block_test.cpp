// A batch of live blocks against the same blocks opened one by one: every output and every
// state leaf agrees bit for bit through runs, single steps, parameter changes and
// re-initialisation; value changes are told once for the batch; strict refusal and a block's
// refusal leave every instance as it was; a failing instance stops the batch and keeps the
// rows a run completed.
#include "runtime/batch_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "failure_text.h"

namespace sfb::runtime {
namespace {

using failure_text::failureOf;
using Texts = std::vector<std::string>;
using Buffer = std::vector<unsigned char>;

// Opens a batch of N instances with the options {real, strict, module directory}. The defaults
// give raw values and no strict refusal, which is what most tests below use.
std::unique_ptr<BatchBlock> openBatch(const std::string& module, std::size_t n, const std::vector<BatchParameter>& given,
                                      bool real = false, bool strict = false) {
  return BatchBlock::open(module, n, given, {real, strict, SFB_MODULE_DIR});
}

// A raw number as a sample of its type.
void store(const SampleType& type, double value, void* out) {
  // Single-precision and double samples are copied byte for byte. Every other type goes through
  // storeInteger after the cast to int64_t truncates toward zero, so 3.7 is stored as 3. memcpy is
  // used because out may point anywhere inside a byte buffer, with no alignment for the type.
  if (type.id == SS_SINGLE) {
    const auto v = static_cast<float>(value);
    std::memcpy(out, &v, sizeof v);
  } else if (type.id == SS_DOUBLE) {
    std::memcpy(out, &value, sizeof value);
  } else {
    storeInteger(type, static_cast<std::int64_t>(value), out);
  }
}

// One input value of a case: port k, instance j, step i (from 0 over the whole case).
using InputOf = std::function<double(std::size_t k, std::size_t j, std::size_t i)>;

// A change of parameters mid-run: the batch's by name, and every reference instance's whole
// dialog values.
struct Change {
  // The texts handed to the batch's setParameters. When this is empty the case makes no change,
  // and the test skips the change phase.
  std::vector<BatchParameter> batch;
  // One full dialog-value vector per reference block, index j matching batch instance j. After the
  // change, each batch instance's dialogValues must equal these, so they must be what the batch
  // texts produce.
  std::vector<std::vector<double>> instances;
};

// The batch texts in given and the reference vectors in instances must describe the same blocks. A
// given entry holds either one text shared by every instance or one text per instance.
// instances.size() sets the batch's N.
struct Case {
  const char* name;
  const char* module;
  std::vector<BatchParameter> given;
  std::vector<std::vector<double>> instances;  // each reference block's dialog values
  InputOf input;
  Change change;  // empty batch: no change
};

std::vector<Case> equalityCases() {
  // Each instance j starts from these five values with p[0] and p[1] overridden. For j = 2 that
  // gives {-8000, 38000, 2048, 24576, -16384}, which is exactly the third text of each
  // per-instance list in the case's given.
  const std::vector<double> piBase = {8192, 49152, 2048, 24576, -16384};
  std::vector<std::vector<double>> pi;
  for (int j = 0; j < 6; ++j) {
    std::vector<double> p = piBase;
    p[1] = 20000 + 9000 * j;
    p[0] = -4000 * j;
    pi.push_back(p);
  }
  // Only the third value changes, for every instance alike. This matches the single shared text
  // "9000" the case gives for integGain.
  std::vector<std::vector<double>> piChanged = pi;
  for (auto& p : piChanged) p[2] = 9000;

  // Instance j is opened with rampInits[j] and rampTargets[j]. Its changed target is -target/2:
  // 32767 becomes -16383.5, -32768 becomes 16384, 8000 becomes -4000, and 0 becomes -0, which
  // compares equal to 0. These are the four change texts of the ramp case.
  const double rampTargets[] = {32767, -32768, 0, 8000};
  const double rampInits[] = {0, 1000, -5000, 16384};
  std::vector<std::vector<double>> ramp;
  std::vector<std::vector<double>> rampChanged;
  for (int j = 0; j < 4; ++j) {
    ramp.push_back({rampInits[j], 328, rampTargets[j], 2147484, 214748365, 0});
    rampChanged.push_back({rampInits[j], 328, -rampTargets[j] / 2, 2147484, 214748365, 0});
  }

  // initAngle 4096·j yields 0, 4096 and 8192, as in the case's texts. After the change, errorGain
  // 0.5 + 0.25·j yields 0.5, 0.75 and 1.
  std::vector<std::vector<double>> track;
  std::vector<std::vector<double>> trackChanged;
  for (int j = 0; j < 3; ++j) {
    track.push_back({4096.0 * j, 0.25, 0.125, 0.001, 0});
    trackChanged.push_back({4096.0 * j, 0.5 + 0.25 * j, 0.125, 0.001, 0});
  }

  return {
      {"a signal-only block, one angle per instance", "sfb_sin_flta", {}, std::vector<std::vector<double>>(5),
       [](std::size_t, std::size_t j, std::size_t i) { return static_cast<double>((i * 1237 + j * 7919) % 65536) - 32768; },
       {}},
      {"a generator without inputs, per-instance initial values and targets",
       "sfb_flexramp_f16",
       {{"initValue", {"0", "1000", "-5000", "16384"}},
        {"duration", {"328"}},
        {"target", {"32767", "-32768", "0", "8000"}},
        {"samplePeriod", {"2147484"}},
        {"incrMax", {"214748365"}},
        {"unused", {"0"}}},
       ramp,
       [](std::size_t, std::size_t, std::size_t) { return 0.0; },
       {{{"target", {"-16383.5", "16384", "0", "-4000"}}}, rampChanged}},
      {"boolean ports and per-instance gains",
       "sfb_pi_aw_f16",
       {{"", {"0", "-4000", "-8000", "-12000", "-16000", "-20000"}},
        {"", {"20000", "29000", "38000", "47000", "56000", "65000"}},
        {"", {"2048"}},
        {"", {"24576"}},
        {"", {"-16384"}}},
       pi,
       [](std::size_t k, std::size_t j, std::size_t i) {
         // Port 1 is the boolean port. It is true when (i/7 + j) % 3 == 0, so each instance holds
         // its value for runs of seven steps, shifted by its index.
         if (k == 1) return static_cast<double>((i / 7 + j) % 3 == 0);
         // The modulo result is cast to long before 32768 is subtracted, because subtracting from
         // the unsigned size_t would wrap. Values span -32768..32767; i = 0, j = 0 gives -32768.
         return static_cast<double>(static_cast<long>((i * 3001 + j * 17011) % 65536) - 32768);
       },
       {{{"integGain", {"9000"}}}, piChanged}},
      {"an observer with single gains per instance",
       "sfb_angletrack_a32ff",
       {{"initAngle", {"0", "4096", "8192"}},
        {"errorGain", {"0.25"}},
        {"leadGain", {"0.125"}},
        {"thetaGain", {"0.001"}},
        {"unused", {"0"}}},
       track,
       [](std::size_t k, std::size_t j, std::size_t i) {
         // The angle advances 0.01·(j+1) rad per step, so each instance turns at its own speed.
         // Port 0 takes the sine and port 1 the cosine.
         const double angle = 0.01 * static_cast<double>(i) * static_cast<double>(j + 1);
         return k == 0 ? std::sin(angle) : std::cos(angle);
       },
       {{{"errorGain", {"0.5", "0.75", "1"}}}, trackChanged}},
  };
}

// Drives a batch and its reference blocks side by side and compares every sample.
class Comparison {
 public:
  // The batch gets N = c.instances.size() and the shared or per-instance texts. Each reference
  // LiveBlock is opened with its own numeric dialog values, so any disagreement shows up as a
  // differing sample.
  Comparison(const Case& c) : c_(c), batch_(openBatch(c.module, c.instances.size(), c.given)) {
    for (const auto& values : c.instances) singles_.push_back(LiveBlock::open(c.module, values, SFB_MODULE_DIR));
  }

  BatchBlock& batch() { return *batch_; }
  // Returned by reference so the test can change parameters of, and re-initialise, the reference
  // blocks alongside the batch.
  std::vector<std::unique_ptr<LiveBlock>>& singles() { return singles_; }

  // STEPS steps as one run of the batch and one run of each reference block.
  void run(std::size_t steps) {
    // Batch buffers are laid out step-major: instance j's sample at step i sits at (i·n + j)·size.
    // With n = 3, step 2, instance 1 is element 7. Inputs are drawn at step_ + i so the case's
    // signal continues across calls.
    const std::size_t n = singles_.size();
    const auto& ins = batch_->inputs();
    const auto& outs = batch_->outputs();
    const auto& leaves = batch_->stateLeaves();
    std::vector<Buffer> inputs(ins.size()), outputs(outs.size()), leafRows(leaves.size());
    std::vector<const void*> in;
    std::vector<void*> out, leaf;
    for (std::size_t k = 0; k < ins.size(); ++k) {
      const auto size = static_cast<std::size_t>(ins[k].type->size);
      inputs[k].resize(steps * n * size);
      for (std::size_t i = 0; i < steps; ++i) {
        for (std::size_t j = 0; j < n; ++j) store(*ins[k].type, c_.input(k, j, step_ + i), &inputs[k][(i * n + j) * size]);
      }
      in.push_back(inputs[k].data());
    }
    for (std::size_t k = 0; k < outs.size(); ++k) {
      outputs[k].resize(steps * n * static_cast<std::size_t>(outs[k].type->size));
      out.push_back(outputs[k].data());
    }
    for (std::size_t k = 0; k < leaves.size(); ++k) {
      // State leaves carry a type id rather than a type, so their sample size comes from
      // sampleType.
      leafRows[k].resize(steps * n * static_cast<std::size_t>(sampleType(leaves[k].dataTypeId)->size));
      leaf.push_back(leafRows[k].data());
    }
    // A null shared array means no input is shared: every port holds one sample per instance per
    // step. The leaf rows record every state leaf at every step.
    batch_->run(steps, in.data(), nullptr, out.data(), leaf.data());
    // A run that raises no failure must report all of its rows as completed.
    EXPECT_EQ(batch_->completedSteps(), steps);
    for (std::size_t j = 0; j < n; ++j) {
      // The reference's own packed columns.
      std::vector<Buffer> sin(ins.size()), sout(outs.size()), sleaf(leaves.size());
      std::vector<const void*> sinp;
      std::vector<void*> soutp, sleafp;
      for (std::size_t k = 0; k < ins.size(); ++k) {
        const auto size = static_cast<std::size_t>(ins[k].type->size);
        sin[k].resize(steps * size);
        // Copies instance j's column out of the interleaved batch buffer into the contiguous
        // one-sample-per-step layout that a single block's run reads.
        for (std::size_t i = 0; i < steps; ++i) std::memcpy(&sin[k][i * size], &inputs[k][(i * n + j) * size], size);
        sinp.push_back(sin[k].data());
      }
      for (std::size_t k = 0; k < outs.size(); ++k) {
        sout[k].resize(steps * static_cast<std::size_t>(outs[k].type->size));
        soutp.push_back(sout[k].data());
      }
      for (std::size_t k = 0; k < leaves.size(); ++k) {
        sleaf[k].resize(steps * static_cast<std::size_t>(sampleType(leaves[k].dataTypeId)->size));
        sleafp.push_back(sleaf[k].data());
      }
      // The reference runs the same steps on the same inputs. Its outputs and state leaves land in
      // its own buffers for comparison.
      singles_[j]->run(steps, sinp.data(), soutp.data(), sleafp.data());
      for (std::size_t k = 0; k < outs.size(); ++k) {
        const auto size = static_cast<std::size_t>(outs[k].type->size);
        for (std::size_t i = 0; i < steps; ++i) {
          // ASSERT ends the comparison at the first differing sample. The message's step is
          // 1-based and counts from the start of the case.
          ASSERT_EQ(std::memcmp(&outputs[k][(i * n + j) * size], &sout[k][i * size], size), 0)
              << c_.name << ": out" << k + 1 << ", instance " << j + 1 << ", step " << step_ + i + 1;
        }
      }
      for (std::size_t k = 0; k < leaves.size(); ++k) {
        const auto size = static_cast<std::size_t>(sampleType(leaves[k].dataTypeId)->size);
        for (std::size_t i = 0; i < steps; ++i) {
          // State leaves are compared in the same order on both sides, by the index k of the
          // batch's stateLeaves.
          ASSERT_EQ(std::memcmp(&leafRows[k][(i * n + j) * size], &sleaf[k][i * size], size), 0)
              << c_.name << ": " << leaves[k].path << ", instance " << j + 1 << ", step " << step_ + i + 1;
        }
      }
    }
    // Shared with step(), so later runs and steps continue the same input sequence.
    step_ += steps;
  }

  // One step through step(), the batch's inputs written per instance, then the state read
  // through leafSamples().
  void step() {
    // Unlike run(), each sample is written both into the batch's input row and straight into the
    // reference block's own input sample, which its step() reads.
    const std::size_t n = singles_.size();
    const auto& ins = batch_->inputs();
    const auto& outs = batch_->outputs();
    std::vector<Buffer> inputs(ins.size()), outputs(outs.size());
    std::vector<const void*> in;
    std::vector<void*> out;
    for (std::size_t k = 0; k < ins.size(); ++k) {
      const auto size = static_cast<std::size_t>(ins[k].type->size);
      inputs[k].resize(n * size);
      for (std::size_t j = 0; j < n; ++j) {
        store(*ins[k].type, c_.input(k, j, step_), &inputs[k][j * size]);
        std::memcpy(singles_[j]->inputSample(k), &inputs[k][j * size], size);
      }
      in.push_back(inputs[k].data());
    }
    for (std::size_t k = 0; k < outs.size(); ++k) {
      outputs[k].resize(n * static_cast<std::size_t>(outs[k].type->size));
      out.push_back(outputs[k].data());
    }
    batch_->step(in.data(), nullptr, out.data());
    for (std::size_t j = 0; j < n; ++j) {
      // Each reference is stepped after the batch has stepped every instance. Its outputs are then
      // read from its own output samples.
      singles_[j]->step();
      for (std::size_t k = 0; k < outs.size(); ++k) {
        const auto size = static_cast<std::size_t>(outs[k].type->size);
        EXPECT_EQ(std::memcmp(&outputs[k][j * size], singles_[j]->outputSample(k), size), 0)
            << c_.name << ": out" << k + 1 << ", instance " << j + 1 << ", step " << step_ + 1;
      }
    }
    // leafSamples fills n samples for leaf k, instance j at j·size. The reference's leaf is looked
    // up through its own stateLeaves at the same index k.
    const auto& leaves = batch_->stateLeaves();
    for (std::size_t k = 0; k < leaves.size(); ++k) {
      const auto size = static_cast<std::size_t>(sampleType(leaves[k].dataTypeId)->size);
      Buffer now(n * size);
      batch_->leafSamples(k, now.data());
      for (std::size_t j = 0; j < n; ++j) {
        EXPECT_EQ(std::memcmp(&now[j * size], singles_[j]->leafSample(singles_[j]->stateLeaves()[k]), size), 0)
            << c_.name << ": " << leaves[k].path << ", instance " << j + 1;
      }
    }
    ++step_;
  }

 private:
  // A reference to the case, so the Case must outlive the Comparison.
  const Case& c_;
  std::unique_ptr<BatchBlock> batch_;
  std::vector<std::unique_ptr<LiveBlock>> singles_;
  // Steps taken so far by run() and step() together. It indexes the case's input function and
  // labels failure messages.
  std::size_t step_ = 0;
};

TEST(BatchBlock, EqualsItsInstancesOpenedOneByOneBitForBit) {
  for (const Case& c : equalityCases()) {
    SCOPED_TRACE(c.name);
    Comparison cmp(c);
    // The batch must hold exactly one instance per reference.
    ASSERT_EQ(cmp.batch().size(), c.instances.size());
    for (std::size_t j = 0; j < c.instances.size(); ++j) {
      EXPECT_EQ(cmp.batch().instance(j).dialogValues(), c.instances[j]) << "instance " << j + 1;
    }
    // Runs and single steps are interleaved on the same state, so both paths must continue from
    // where the other stopped.
    cmp.run(40);
    cmp.step();
    cmp.step();
    if (!c.change.batch.empty()) {
      // Only cases with a change apply it. The references receive the whole expected vectors,
      // while the batch receives only the changed names.
      cmp.batch().setParameters(c.change.batch, false);
      for (std::size_t j = 0; j < c.instances.size(); ++j) cmp.singles()[j]->setParameters(c.change.instances[j]);
      for (std::size_t j = 0; j < c.instances.size(); ++j) {
        // After the change, a shared text must have reached every instance and per-instance texts
        // must have reached their own instance, in order.
        EXPECT_EQ(cmp.batch().instance(j).dialogValues(), c.change.instances[j]) << "instance " << j + 1;
      }
      cmp.run(25);
    }
    // Only blocks with initial conditions can be re-initialised. For the others reinit must throw
    // Failure, and the batch must still run afterwards.
    if (cmp.batch().instance(0).hasInitialConditions()) {
      cmp.batch().reinit();
      for (auto& single : cmp.singles()) single->reinit();
      cmp.step();
      cmp.run(30);
    } else {
      EXPECT_THROW(cmp.batch().reinit(), Failure);
      cmp.run(10);
    }
    // Every reference took the same steps, so the first one's count stands for all of them.
    EXPECT_EQ(cmp.batch().stepCount(), cmp.singles().front()->stepCount());
    cmp.batch().close();
    // close must stop the batch and each of its instances.
    EXPECT_FALSE(cmp.batch().running());
    for (std::size_t j = 0; j < c.instances.size(); ++j) EXPECT_FALSE(cmp.batch().instance(j).running());
  }
}

// A shared input holds one sample per step, given to every instance.
TEST(BatchBlock, SharedInputReachesEveryInstance) {
  // Instance j gets propGain 20000 + 10000·j, while the other four texts are shared by all three
  // instances.
  auto batch = openBatch("sfb_pi_aw_f16", 3, {{"", {"0"}}, {"", {"20000", "30000", "40000"}}, {"", {"2048"}}, {"", {"24576"}}, {"", {"-16384"}}});
  const std::int16_t errors[] = {1000, -2000, 3000, 500};
  const std::uint8_t stop[] = {0, 0, 1, 0};
  // Both ports are marked shared, so errors and stop hold one sample per step (4 each) rather than
  // 4·3. Outputs remain per instance, 4·3 samples.
  const unsigned char shared[] = {1, 1};
  std::vector<std::int16_t> out(4 * 3);
  std::vector<std::uint8_t> limited(4 * 3);
  const void* in[] = {errors, stop};
  void* outs[] = {out.data(), limited.data()};
  batch->run(4, in, shared, outs, nullptr);
  for (std::size_t j = 0; j < 3; ++j) {
    // Each reference is opened with the dialog values read back from the batch instance. It is fed
    // the same four-sample input columns as the batch.
    auto single = LiveBlock::open("sfb_pi_aw_f16", batch->instance(j).dialogValues(), SFB_MODULE_DIR);
    std::vector<std::int16_t> sout(4);
    std::vector<std::uint8_t> slimited(4);
    void* souts[] = {sout.data(), slimited.data()};
    single->run(4, in, souts, nullptr);
    // Only the first output is compared. Instance j's step i sits at i·3 + j.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out[i * 3 + j], sout[i]) << "instance " << j + 1 << ", step " << i + 1;
  }
}

TEST(BatchBlock, ValueChangesAreToldOncePerBatch) {
  struct Row {
    const char* name;
    // Either one text for every instance or 100 texts, one per instance.
    Texts gains;  // propGain: one text or 100
    bool real;
    std::vector<std::string> warnings;
  };
  // Builds 100 texts of "22938" and replaces the 1-based indices listed in odd. "22938" is the raw
  // integer that the warning below names for 0.7, so untouched instances report nothing.
  const auto perInstance = [](std::vector<std::pair<std::size_t, std::string>> odd) {
    Texts texts(100, "22938");
    for (auto& [j, text] : odd) texts[j - 1] = text;
    return texts;
  };
  // In raw mode, "0.7" is read as a raw int32 value and rounded to 1. The message is expected
  // whole, including its hint for --real.
  const std::string rounded =
      "0.7 became 1 (3.0517578125e-05 in Q17.15): rounded to the nearest integer, as int32 values are raw integers; --real "
      "reads real Q17.15 values, making it 0.70001220703125 (raw 22938 in Q17.15)";
  // Rows cover a single shared change; the same change in a few instances, all of them named; the
  // same change in seven instances, where five are named and 2 more are counted; differing
  // changes, where only the first is told with a count of the instances that change; no change;
  // and exact real values.
  const Row rows[] = {
      {"one value for every instance, told once without instances", {"0.7"}, false, {"propGain (p2): " + rounded}},
      {"the same change in three instances", perInstance({{3, "0.7"}, {7, "0.7"}, {12, "0.7"}}), false,
       {"propGain (p2), instances 3, 7 and 12 of 100: " + rounded}},
      {"the same change in many instances, the first five named",
       perInstance({{1, "0.7"}, {2, "0.7"}, {3, "0.7"}, {4, "0.7"}, {5, "0.7"}, {6, "0.7"}, {99, "0.7"}}), false,
       {"propGain (p2), instances 1, 2, 3, 4, 5 and 2 more of 100: " + rounded}},
      {"different changes: the first told, with the instances", perInstance({{40, "0.7"}, {60, "1.25"}}), false,
       {"propGain (p2), instance 40 of 100: " + rounded + " (the values of 2 instances change, instances 40 and 60 of 100)"}},
      {"no change", perInstance({}), false, {}},
      {"real units: exact values tell nothing", Texts(100, "0.5"), true, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The real texts are the raw ones divided by 32768: 0.0625·32768 = 2048, 0.75·32768 = 24576
    // and -0.5·32768 = -16384.
    const std::vector<BatchParameter> given = {
        {"initValue", {"0"}}, {"propGain", r.gains}, {"integGain", {r.real ? "0.0625" : "2048"}},
        {"upperLimit", {r.real ? "0.75" : "24576"}}, {"lowerLimit", {r.real ? "-0.5" : "-16384"}}};
    auto batch = openBatch("sfb_pi_aw_f16", 100, given, r.real);
    // The warnings come from opening. takeWarnings hands them out and empties the list, so the
    // next check sees only what setParameters adds.
    EXPECT_EQ(batch->takeWarnings(), r.warnings);
    // The same values changed again are told again, once.
    batch->setParameters({{"propGain", r.gains}}, false);
    EXPECT_EQ(batch->takeWarnings(), r.warnings);
  }
}

TEST(BatchBlock, ReinitialisationParametersAreToldOnce) {
  // Ten instances are opened, all with target 1000.
  auto batch = openBatch("sfb_flexramp_f16", 10, {{"", {"0"}}, {"", {"328"}}, {"", {"1000"}}, {"", {"2147484"}}, {"", {"214748365"}}, {"", {"0"}}});
  Texts targets(10, "1000");
  // Indices 1 and 4 are instances 2 and 5 in the 1-based message. The other eight keep 1000 and so
  // are not named.
  targets[1] = "2000";
  targets[4] = "3000";
  batch->setParameters({{"target", targets}}, false);
  EXPECT_EQ(batch->takeWarnings(), (std::vector<std::string>{
                                       "target (p3), instances 2 and 5 of 10: the block reads this parameter only when it is "
                                       "re-initialised: the new values take effect at the next re-initialisation"}));
  // Setting the targets back to 1000, with true as the second argument, leaves no warning to take.
  batch->setParameters({{"target", {"1000"}}}, true);
  EXPECT_TRUE(batch->takeWarnings().empty());
}

// Under strict refusal nothing reaches any instance: the values in force and the next steps
// are those of a batch never asked.
TEST(BatchBlock, StrictRefusalLeavesEveryInstanceAsItWas) {
  struct Row {
    const char* name;
    std::vector<BatchParameter> change;
    std::string failure;
  };
  // Instance 6 (index 5) holds 0.5, which would round to 1. NaN sits in instance 8 (index 7).
  // Every other instance holds an acceptable value, so the refusal names a single instance.
  Texts gains(8, "30000");
  gains[5] = "0.5";
  Texts nan(8, "2048");
  nan[7] = "nan";
  const Row rows[] = {
      {"a rounded gain in one instance", {{"propGain", gains}},
       "propGain (p2), instance 6 of 8: 0.5 would become 1 (3.0517578125e-05 in Q17.15)"},
      {"NaN in the last instance", {{"integGain", nan}}, "integGain (p3), instance 8 of 8: nan would become 0"},
      {"a value beyond double, shared", {{"initValue", {"1e400"}}}, "initValue (p1): 1e400 would become inf"},
      {"an unknown name", {{"gain", {"1"}}}, "gain: unknown parameter name for sfb_pi_aw_f16"},
      {"a count neither one nor n", {{"propGain", {"1", "2"}}},
       "propGain (p2): expected one value for every instance or 8 values, one per instance, got 2"},
  };
  const std::vector<BatchParameter> given = {{"", {"0"}}, {"", {"20000", "21000", "22000", "23000", "24000", "25000", "26000", "27000"}},
                                             {"", {"2048"}}, {"", {"24576"}}, {"", {"-16384"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Two identical strict batches are opened. Only asked receives the change, so any difference
    // after the refusal means part of it reached an instance.
    auto asked = openBatch("sfb_pi_aw_f16", 8, given, false, true);
    auto untouched = openBatch("sfb_pi_aw_f16", 8, given, false, true);
    const std::string failure = failureOf([&] { asked->setParameters(r.change, true); });
    // Only the expected prefix is compared, so the failure text may continue after it.
    EXPECT_EQ(failure.substr(0, r.failure.size()), r.failure) << failure;
    for (std::size_t j = 0; j < 8; ++j) {
      EXPECT_EQ(asked->instance(j).dialogValues(), untouched->instance(j).dialogValues());
      // parameterValues is compared as well as dialog values.
      EXPECT_EQ(asked->parameterValues(j), untouched->parameterValues(j));
    }
    // Both batches take the same step with error 1500 and stop 0 on every instance, and their
    // outputs must agree.
    std::vector<std::int16_t> errors(8, 1500);
    std::vector<std::uint8_t> stop(8, 0);
    const void* in[] = {errors.data(), stop.data()};
    std::vector<std::int16_t> a(8), b(8);
    std::vector<std::uint8_t> la(8), lb(8);
    void* outA[] = {a.data(), la.data()};
    void* outB[] = {b.data(), lb.data()};
    asked->step(in, nullptr, outA);
    untouched->step(in, nullptr, outB);
    EXPECT_EQ(a, b);
    // A refused change must leave no warning behind either.
    EXPECT_TRUE(asked->takeWarnings().empty());
  }
  // At opening, the refusal comes before any instance but the first is set up.
  const std::string opening = "propGain (p2), instance 6 of 8: 0.5 would become 1";
  const std::string refused = failureOf([&] {
    // The per-instance gains include the 0.5 in instance 6, so a strict opening must fail with the
    // same message as a strict change.
    openBatch("sfb_pi_aw_f16", 8, {{"", {"0"}}, {"", gains}, {"", {"2048"}}, {"", {"24576"}}, {"", {"-16384"}}}, false, true);
  });
  EXPECT_EQ(refused.substr(0, opening.size()), opening) << refused;
}

TEST(BatchBlock, RefusedOpeningsNameWhatIsWrong) {
  struct Row {
    const char* name;
    std::size_t n;
    std::vector<BatchParameter> given;
    std::string failure;
  };
  const Row rows[] = {
      {"no instances", 0, {}, "sfb_sin_flta: expected a batch of at least one instance, got 0"},
      {"too few per-instance values", 3, {{"", {"1", "2"}}}, "p1: expected one value for every instance or 3 values"},
      {"not a number", 2, {{"", {"x"}}}, "p1: expected a number"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string failure = failureOf([&] { openBatch("sfb_sin_flta", r.n, r.given); });
    // Only the start of the returned failure text is compared with the row's message.
    EXPECT_EQ(failure.substr(0, r.failure.size()), r.failure) << failure;
  }
}

// Real units: parameters and inputs in real numbers reach every instance as the raw values of
// their formats, so a real batch runs bit for bit as its raw twin; an input's changes are
// told once per port, naming the step and instance of the first, and counted at closing.
TEST(BatchBlock, RealUnitsRunAsTheRawValuesOfTheirFormats) {
  // propGain 0.5, 0.75 and 1 scale by 32768 to the raw twin's 16384, 24576 and 32768. upperLimit
  // 0.5 scales to 16384, and integGain and lowerLimit scale likewise.
  auto real = openBatch("sfb_pi_aw_f16", 3,
                        {{"initValue", {"0"}}, {"propGain", {"0.5", "0.75", "1"}}, {"integGain", {"0.0625"}},
                         {"upperLimit", {"0.5"}}, {"lowerLimit", {"-0.5"}}},
                        true);
  auto raw = openBatch("sfb_pi_aw_f16", 3,
                       {{"", {"0"}}, {"", {"16384", "24576", "32768"}}, {"", {"2048"}}, {"", {"16384"}}, {"", {"-16384"}}});
  EXPECT_TRUE(real->takeWarnings().empty());
  for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(real->instance(j).dialogValues(), raw->instance(j).dialogValues());
  // Instance 3's values are read back in real units, so its propGain reads 1.
  EXPECT_EQ(real->parameterValues(2), (std::vector<double>{0, 1, 0.0625, 0.5, -0.5}));
  constexpr std::size_t kSteps = 4;
  // Twelve errors laid out step-major for three instances. 0.1 at index 1 is step 1, instance 2.
  // Of these values, 0.1 (twice), 0.2 and 0.3 are rounded and 2.0 is saturated, which is 5 changes
  // in all.
  const double errors[kSteps * 3] = {0.25, 0.1, -0.25, 0.1, 0.5, 0.2, -0.125, 0.3, 0.0, 2.0, -0.5, 0.125};
  const double stops[kSteps] = {0, 0, 1, 0};
  std::int16_t realIn[kSteps * 3];
  std::uint8_t stopIn[kSteps];
  // The fourth argument is 3 for the per-instance error port and 1 for the stop port, which the
  // shared array below marks as shared.
  real->inputSamples(0, errors, kSteps * 3, 3, realIn);
  real->inputSamples(1, stops, kSteps, 1, stopIn);
  // Only the first change on the port is told now, naming its step and instance. The total is
  // reported at closing.
  EXPECT_EQ(real->takeWarnings(), (std::vector<std::string>{"in1 (error), step 1, instance 2 of 3: 0.1 became 0.100006103515625 (raw "
                                                            "3277 in Q1.15): rounded to the nearest Q1.15 value, a multiple of "
                                                            "3.0517578125e-05"}));
  // The error port is per instance and the stop port is shared, so stopIn holds one sample per
  // step.
  const unsigned char shared[] = {0, 1};
  const void* in[] = {realIn, stopIn};
  std::int16_t realOut[kSteps * 3], rawOut[kSteps * 3];
  std::uint8_t realLimited[kSteps * 3], rawLimited[kSteps * 3];
  void* realOuts[] = {realOut, realLimited};
  void* rawOuts[] = {rawOut, rawLimited};
  real->run(kSteps, in, shared, realOuts, nullptr);
  raw->run(kSteps, in, shared, rawOuts, nullptr);
  double realValues[kSteps * 3], rawValues[kSteps * 3];
  real->outputValues(0, realOut, kSteps * 3, realValues);
  raw->outputValues(0, rawOut, kSteps * 3, rawValues);
  for (std::size_t i = 0; i < kSteps * 3; ++i) {
    EXPECT_EQ(realOut[i], rawOut[i]) << i;
    // The real batch reads its raw outputs as real values. Scaled by 32768 they must equal the raw
    // batch's values, so raw 16384 reads as 0.5.
    EXPECT_EQ(realValues[i] * 32768, rawValues[i]) << i;
  }
  real->close();
  // The closing warning counts every change on in1 over the life of the batch: the 4 rounded and
  // the 1 saturated traced above.
  EXPECT_EQ(real->takeWarnings(), (std::vector<std::string>{"in1 (error): 5 values changed on their way into the block (4 rounded, "
                                                            "1 saturated)"}));
}

// The test block fails its third output call in the process: with two instances that is the
// first instance's second step.
TEST(BatchBlock, FailingInstanceStopsTheBatchAndKeepsTheCompletedRows) {
  // Two instances run the probe module. The third output call is instance 1's second step, after
  // both instances have finished step 1.
  auto batch = BatchBlock::open(SFB_PROBE_MODULE, 2, {{"", {"0"}}, {"", {"3"}}, {"", {"1.5"}}}, {false, false, ""});
  constexpr std::size_t kSteps = 5;
  // The rows are filled with -1, 9 and 0 so that rows left unwritten by the failure keep a visible
  // value.
  std::vector<std::int32_t> steps(kSteps * 2, -1), conditions(kSteps * 2, -1);
  std::vector<std::uint8_t> odd(kSteps * 2, 9);
  std::vector<float> shown(kSteps * 2, 0.0F);
  void* outs[] = {steps.data(), conditions.data(), odd.data(), shown.data()};
  const std::string failure = failureOf([&] { batch->run(kSteps, nullptr, nullptr, outs, nullptr); });
  EXPECT_NE(failure.find("instance 1 of 2"), std::string::npos) << failure;
  EXPECT_NE(failure.find("at step 2"), std::string::npos) << failure;
  EXPECT_NE(failure.find("probe: outputs refused at the third call"), std::string::npos) << failure;
  // Only the first row of steps completed.
  EXPECT_EQ(batch->completedSteps(), 1U);
  // Both instances wrote 1 in step 1. shown holds 1.5, the probe's third parameter.
  EXPECT_EQ(steps[0], 1);
  EXPECT_EQ(steps[1], 1);
  EXPECT_EQ(shown[0], 1.5F);
  EXPECT_FALSE(batch->running());
  for (std::size_t j = 0; j < 2; ++j) EXPECT_FALSE(batch->instance(j).running());
  // After the failure the batch is stopped, so both a further step and re-initialisation must
  // throw.
  EXPECT_THROW(batch->step(nullptr, nullptr, outs), Failure);
  EXPECT_THROW(batch->reinit(), Failure);
}

// Where the failing call falls decides which outputs a batch keeps: every instance before the
// failing one in its row has stepped (its outputs written, its step counted), the failing one
// and those after it have not. The test block fails its third output call in the process.
TEST(BatchBlock, AFailingCallKeepsTheOutputsOfTheInstancesBeforeIt) {
  // The third output call falls at different places depending on the instance count and on whether
  // run or step is used. Each row traces one such place and the outputs left behind.
  struct Row {
    const char* name;
    std::size_t instances;
    bool run;                 // one run of kSteps, else steps until the failure
    const char* instance;     // the instance the failure names
    const char* step;         // and its step
    std::size_t completed;    // rows a run completed
    unsigned long long stepCount;
    std::vector<std::int32_t> out1;  // out1 (steps since conditions) after the failure
  };
  constexpr std::size_t kSteps = 2;
  // With 3 instances, the third call is instance 3's first step. With 1 instance driven by steps,
  // the third call is step 3, and the reused row holds step 2's value, 2. With 2 instances driven
  // by steps, step 2 fails on instance 1 and leaves step 1's {1, 1}.
  const std::vector<Row> rows = {
      {"run, the first instance of the second row", 2, true, "instance 1 of 2", "at step 2", 1, 1, {1, 1, -1, -1}},
      {"run, the last instance of the first row", 3, true, "instance 3 of 3", "at step 1", 0, 1, {1, 1, -1, -1, -1, -1}},
      {"steps, one instance", 1, false, "instance 1 of 1", "at step 3", 0, 2, {2}},
      {"steps, the first instance of the second step", 2, false, "instance 1 of 2", "at step 2", 0, 1, {1, 1}},
      {"steps, the last instance of the first step", 3, false, "instance 3 of 3", "at step 1", 0, 1, {1, 1, -1}},
  };
  for (const Row& r : rows) {
    auto batch = BatchBlock::open(SFB_PROBE_MODULE, r.instances, {{"", {"0"}}, {"", {"3"}}, {"", {"1.5"}}}, {false, false, ""});
    // run needs kSteps·n cells, while step reuses the same n cells on every call.
    const std::size_t samples = r.run ? kSteps * r.instances : r.instances;
    std::vector<std::int32_t> steps(samples, -1), conditions(samples, -1);
    std::vector<std::uint8_t> odd(samples, 9);
    std::vector<float> shown(samples, 0.0F);
    void* outs[] = {steps.data(), conditions.data(), odd.data(), shown.data()};
    const std::string failure = failureOf([&] {
      if (r.run) {
        batch->run(kSteps, nullptr, nullptr, outs, nullptr);
      } else {
        // The loop ends only when the failure is raised.
        for (;;) batch->step(nullptr, nullptr, outs);
      }
    });
    // The failure must name the instance and the step, in the form "instance k of n: mdlOutputs at
    // step s".
    EXPECT_NE(failure.find(std::string(r.instance) + ": mdlOutputs " + r.step), std::string::npos) << r.name << ": " << failure;
    if (r.run) {
      // completedSteps is only meaningful for a run, so it is checked only for those rows.
      EXPECT_EQ(batch->completedSteps(), r.completed) << r.name;
    }
    EXPECT_EQ(batch->stepCount(), r.stepCount) << r.name;
    EXPECT_EQ(steps, r.out1) << r.name;
    EXPECT_FALSE(batch->running()) << r.name;
  }
}

}  // namespace
}  // namespace sfb::runtime
