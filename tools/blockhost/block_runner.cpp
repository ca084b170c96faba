#include "block_runner.h"

#include <algorithm>
#include <cstring>

#include "block_session.h"
#include "csv_input.h"
#include "diagnostics.h"
#include "output_sink.h"
#include "state_hooks.h"
#include "values.h"

namespace sfb::blockhost {
namespace {

// A port the per-step path reads or writes: its sample storage and type.
struct PortSlot {
  void* signal;
  const SampleType* type;
};

std::vector<PortSlot> portSlots(BlockSession& session, bool inputs) {
  platform::HostBlock& block = session.block();
  const int count = inputs ? session.inputCount() : session.outputCount();
  std::vector<PortSlot> slots;
  for (int k = 0; k < count; ++k) {
    const SsPortRecord& port = inputs ? block.inputPort(k) : block.outputPort(k);
    slots.push_back({inputs ? block.inputSignal(k) : block.outputSignal(k), sampleType(port.dataType)});
  }
  return slots;
}

// The host drives real scalar ports of builtin types; anything else the block declared is
// reported as the block's error.
void checkPorts(BlockSession& session, bool inputs) {
  platform::HostBlock& block = session.block();
  const int count = inputs ? session.inputCount() : session.outputCount();
  for (int k = 0; k < count; ++k) {
    const SsPortRecord& port = inputs ? block.inputPort(k) : block.outputPort(k);
    const std::string name = (inputs ? "in" : "out") + std::to_string(k + 1);
    if (sampleType(port.dataType) == nullptr || port.width != 1 || port.complexSignal != COMPLEX_NO) {
      throw blockError(session.module().name(), "port " + name + " is declared as " + session.typeName(port.dataType) +
                                                    ", width " + std::to_string(port.width) +
                                                    (port.complexSignal != COMPLEX_NO ? ", complex" : "") +
                                                    ": the host drives real scalar ports of builtin types only");
    }
  }
}

// A failed call: where it happened and the block's status text.
struct BlockFailure {
  std::string where;
  std::string status;
};

}  // namespace

void runBlock(const platform::LoadedModule& module, const RunOptions& options) {
  BlockSession session(module, options.parameters);
  session.setUp();
  checkPorts(session, true);
  checkPorts(session, false);
  const std::string& name = module.name();

  // Everything the user gave is checked before the block's first method call.
  const auto inputs = static_cast<std::size_t>(session.inputCount());
  InputTable table;
  std::uint64_t steps = 0;
  if (inputs == 0) {
    if (options.input) throw badInput("--in", "expected no input for " + name + ", a block without input ports; give --steps N");
    if (!options.steps) throw badInput("--steps", "expected --steps N for " + name + ", a block without input ports");
    steps = *options.steps;
  } else {
    if (options.steps) {
      throw badInput("--steps", "expected no --steps for " + name + ": its steps are the rows of its input (" +
                                    expectedHeader(inputs) + ")");
    }
    const std::string path = options.input.value_or("-");
    std::vector<const SampleType*> types;
    for (int k = 0; k < static_cast<int>(inputs); ++k) types.push_back(sampleType(session.block().inputPort(k).dataType));
    table = readInputTable(displayName(path, false), readAll(path), types);
    steps = table.rows;
  }
  std::vector<std::uint64_t> reinitAt = options.reinitAt;
  std::sort(reinitAt.begin(), reinitAt.end());
  reinitAt.erase(std::unique(reinitAt.begin(), reinitAt.end()), reinitAt.end());
  if (!reinitAt.empty()) {
    if (!session.provides(kInitializeConditions)) {
      throw badInput("--reinit-at", "expected a block with initial conditions; " + name + " has no mdlInitializeConditions");
    }
    if (reinitAt.front() < 1 || reinitAt.back() > steps) {
      const std::uint64_t bad = reinitAt.front() < 1 ? reinitAt.front() : reinitAt.back();
      throw badInput("--reinit-at", "expected a step in [1, " + std::to_string(steps) + "] (steps count from 1), got " +
                                        std::to_string(bad));
    }
  }
  // --log-state: one more column per leaf sample of the state bus, read from DWork 0 in the
  // host's layout after each step.
  std::vector<StateLeaf> leaves;
  if (options.logState) {
    leaves = stateLeaves(session.block());
    if (leaves.empty()) throw badInput("--log-state", "expected a block with bus-typed state; " + name + " has none");
  }

  OutputSink sink(options.output);
  const auto outputs = static_cast<std::size_t>(session.outputCount());
  {
    std::string header;
    for (std::size_t k = 1; k <= outputs; ++k) header += (k > 1 ? ",out" : "out") + std::to_string(k);
    for (const StateLeaf& leaf : leaves) header += (header.empty() ? "" : ",") + leaf.path;
    header += '\n';
    sink.write(header.data(), header.size());
  }

  std::vector<BlockFailure> failures;
  const auto attempt = [&](int code, std::uint64_t step) {
    if (session.callOk(code)) return true;
    std::string where = name + ": " + methodName(code);
    if (step > 0) where += " before step " + std::to_string(step);
    failures.push_back({where, session.takeErrorStatus()});
    return false;
  };

  // The run has started once mdlStart succeeded (or the block has none); only then does
  // mdlTerminate come.
  bool started = false;
  if ((!session.provides(kSetWorkWidths) || attempt(kSetWorkWidths, 0)) && attempt(kInitializeSampleTimes, 0)) {
    session.block().prepareRun();
    started = !session.provides(kStart) || attempt(kStart, 0);
  }
  if (started && (!session.provides(kInitializeConditions) || attempt(kInitializeConditions, 0))) {
    const std::vector<PortSlot> in = portSlots(session, true);
    const std::vector<PortSlot> out = portSlots(session, false);
    std::vector<char> row((outputs + leaves.size()) * (kMaxSampleText + 1) + 1);
    std::vector<PortSlot> logged;  // state leaf samples, after the outputs
    for (const StateLeaf& leaf : leaves) {
      logged.push_back({static_cast<char*>(session.block().dwork(0).data) + leaf.offset, sampleType(leaf.dataTypeId)});
    }
    auto nextReinit = reinitAt.begin();
    for (std::uint64_t step = 1; step <= steps; ++step) {
      if (nextReinit != reinitAt.end() && *nextReinit == step) {
        ++nextReinit;
        if (!attempt(kInitializeConditions, step)) break;
      }
      if (inputs > 0) {
        const std::uint64_t* samples = table.row(static_cast<std::size_t>(step - 1));
        for (std::size_t k = 0; k < inputs; ++k) std::memcpy(in[k].signal, &samples[k], static_cast<std::size_t>(in[k].type->size));
      }
      if (!session.callOk(kOutputs)) {
        failures.push_back({name + ": mdlOutputs at step " + std::to_string(step), session.takeErrorStatus()});
        break;
      }
      char* p = row.data();
      for (const std::vector<PortSlot>* columns : {&out, static_cast<const std::vector<PortSlot>*>(&logged)}) {
        for (const PortSlot& column : *columns) {
          p = formatSample(*column.type, column.signal, options.hex, p);
          *p++ = ',';
        }
      }
      if (outputs + logged.size() > 0) --p;
      *p++ = '\n';
      sink.write(row.data(), static_cast<std::size_t>(p - row.data()));
    }
  }
  if (started) attempt(kTerminate, 0);
  if (!failures.empty()) {
    // The failure that stopped the run comes first; a failing mdlTerminate after it follows.
    std::string what = failures.front().status;
    for (std::size_t i = 1; i < failures.size(); ++i) what += "; then " + failures[i].where + ": " + failures[i].status;
    // A block refusing a layout the host could not give from the bus definitions (an element
    // they lack) is refusing the user's definitions: bad input, naming the file.
    if (!session.model().layoutFaults().empty()) {
      throw badInput(busDefinitionFile(), oneLine("the bus definitions do not hold the state " + name +
                                                  " expects: " + failures.front().where + ": " + what));
    }
    throw blockError(failures.front().where, oneLine(what));
  }
  sink.commit();
}

}  // namespace sfb::blockhost
