// Host calls out of the host's order, on every built module through its entry point: steps
// before the host laid out storage or before mdlStart, after mdlTerminate or after a failed
// start, a start without storage and a start repeated. Each ends in an error status and
// touches nothing, or (a repeated start) carries on without leaking the first record.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "built_modules.h"
#include "bus_library.h"
#include "lifecycle.h"
#include "module_loader.h"

namespace sfb::platform {
namespace {

using sfb::testing::BuiltModule;
using sfb::testing::builtModules;

// A module bound to a block of its own in a model that knows the state buses.
struct Bench {
  explicit Bench(const BuiltModule& m) {
    std::string error;
    module = LoadedModule::open(std::string(SFB_MODULE_DIR) + "/" + m.name + ".so", error);
    EXPECT_NE(module, nullptr) << error;
    static const BusLibrary buses = BusLibrary::load(SFB_BUS_DEFINITIONS);
    buses.defineAll(model.types());
    block = std::make_unique<HostBlock>(model, m.name, std::vector<double>(m.descriptor->params.size(), 0.0));
  }
  // Runs the calls of a script: method codes, and "run" where the host lays out the run's
  // storage. Answers the error status the last call left ("" for none).
  std::string play(const std::string& script) {
    std::istringstream calls(script);
    std::string status;
    for (std::string call; calls >> call;) {
      model.clearErrorStatus();
      if (call == "run") {
        block->prepareRun();
      } else if (call == "wide") {
        block->simStruct()->dwork[0].width = -1;  // read as 2^32 - 1 records: the allocation fails
      } else {
        module->method(block->simStruct(), std::stod(call));
      }
      status = model.errorStatus() != nullptr ? model.errorStatus() : "";
    }
    return status;
  }
  std::vector<unsigned char> outputs() {
    std::vector<unsigned char> bytes;
    for (int k = 0; k < ssGetNumOutputPorts(block->simStruct()); ++k) {
      const auto* at = static_cast<const unsigned char*>(block->outputSignal(k));
      if (at != nullptr) bytes.insert(bytes.end(), at, at + 8);
    }
    return bytes;
  }

  HostModel model{"model"};
  std::unique_ptr<LoadedModule> module;
  std::unique_ptr<HostBlock> block;
};

TEST(CallOrder, EveryModuleRefusesStepsOutsideAStartedRun) {
  struct Case {
    const char* name;
    const char* script;
    const char* stateStatus;   // for a state block
    const char* signalStatus;  // for a signal-only block (its run needs no start)
  };
  const Case cases[] = {
      {"step before the host laid out storage", "101 104", kNotStartedError, kNoSignalStorageError},
      {"step before mdlStart", "101 run 104", kNotStartedError, ""},
      {"conditions before mdlStart", "101 run 102", kNotStartedError, nullptr},
      {"step after mdlTerminate", "101 run 117 102 104 107 104", kNotStartedError, ""},
      {"conditions after mdlTerminate", "101 run 117 102 107 102", kNotStartedError, nullptr},
      {"step after a failed mdlStart", "101 run wide 117 104", kNotStartedError, nullptr},
      {"start before the host laid out storage", "101 117", kNoStateStorageError, nullptr},
  };
  for (const BuiltModule& m : builtModules()) {
    ASSERT_NE(m.descriptor, nullptr) << m.name << " is not in the catalogue";
    for (const Case& c : cases) {
      const char* expected = m.descriptor->isStateBlock() ? c.stateStatus : c.signalStatus;
      if (expected == nullptr) continue;  // a state-block lifecycle, not a signal-only block's
      Bench bench(m);
      ASSERT_FALSE(bench.module->initialize(*bench.block).raised) << m.name;
      ASSERT_EQ(bench.play(m.descriptor->isStateBlock() ? "111" : ""), "") << m.name;
      const std::string script = c.script;
      const std::size_t last = script.rfind(' ');
      bench.play(script.substr(0, last));
      const std::vector<unsigned char> before = bench.outputs();
      EXPECT_EQ(bench.play(script.substr(last + 1)), expected) << m.name << ": " << c.name;
      if (*expected != '\0') {
        EXPECT_EQ(bench.outputs(), before) << m.name << ": " << c.name << ": outputs untouched";
      }
      bench.play("107");
    }
  }
}

// Under LeakSanitizer a record the second start dropped fails the test at exit.
TEST(CallOrder, RepeatedStartCarriesOnWithoutLeaking) {
  for (const BuiltModule& m : builtModules()) {
    if (!m.descriptor->isStateBlock()) continue;
    Bench bench(m);
    ASSERT_FALSE(bench.module->initialize(*bench.block).raised) << m.name;
    EXPECT_EQ(bench.play("111 101 run 117 102 104 117 104 117 102 104"), "") << m.name;
    EXPECT_NE(ssGetPWork(bench.block->simStruct())[0], nullptr) << m.name;
    EXPECT_EQ(bench.play("107"), "") << m.name;
    EXPECT_EQ(ssGetPWork(bench.block->simStruct())[0], nullptr) << m.name;
  }
}

}  // namespace
}  // namespace sfb::platform
