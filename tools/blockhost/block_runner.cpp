#include "block_runner.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "block_session.h"
#include "diagnostics.h"
#include "live_block.h"
#include "output_sink.h"
#include "state_hooks.h"
#include "values.h"

namespace sfb::blockhost {
using namespace sfb::runtime;
namespace {

// One input port: where its column's text goes, and how it is read.
struct InputColumn {
  const SampleType* type;
  const ValueFormat* format;  // real values in this format, or null for the type's own text
  std::size_t column;         // field index in the row
  std::string label;          // "in1 (error)"
};

// One output column: a sample the block (or the host) holds, and how it is written.
struct OutputColumn {
  const void* sample;
  const SampleType* type;
  const ValueFormat* format;  // written as a real number in this format, or null
};

char* formatColumn(const OutputColumn& column, bool hex, char* out) {
  if (column.format != nullptr) return formatDouble(rawToReal(*column.format, loadInteger(*column.type, column.sample)), hex, out);
  return formatSample(*column.type, column.sample, hex, out);
}

// Reads one input field into `out`, reporting values that change on their way in.
void readField(const InputColumn& in, const std::string& text, const CsvRecordReader& reader, ChangeReport& changes,
               void* out) {
  if (in.format != nullptr) {
    const auto real = parseValue(text);
    if (!real) {
      throw Failure(kExitBadInput, oneLine(reader.where(in.column + 1) + ": expected a real " + std::string(in.format->id) +
                                           " value: " + kValueSyntax + ", got " + inQuotes(text)));
    }
    const std::string where = reader.where(in.column + 1) + ", " + in.label;
    changes.add(textChange(in.label, where, text, *real));
    const IntegerConversion raw = realToRaw(*in.format, *real);
    changes.add(integerChange(in.label, where, text, raw, {in.type, in.format, true}, changes.words()));
    storeInteger(*in.type, raw.value, out);
    return;
  }
  if (!parseSample(*in.type, text, out)) {
    throw Failure(kExitBadInput,
                  oneLine(reader.where(in.column + 1) + ": expected " + expectation(*in.type) + ", got " + inQuotes(text)));
  }
  if (in.type->id == SS_SINGLE) {
    // Infinity from a finite text, zero from a nonzero one: read again as a double to tell
    // which (only then: the common field costs nothing more).
    float stored;
    std::memcpy(&stored, out, sizeof stored);
    if (std::isinf(stored) || stored == 0.0F) {
      if (const auto v = parseValue(text)) {
        const std::string where = reader.where(in.column + 1) + ", " + in.label;
        if (const auto beyond = textChange(in.label, where, text, *v)) {
          changes.add(*beyond);
        } else {
          changes.add(singleChange(in.label, where, text, *v));
        }
      }
    }
  }
}

// An input file, closed at the end unless it is standard input.
struct InputFile {
  std::FILE* file = nullptr;
  ~InputFile() {
    if (file != nullptr && file != stdin) std::fclose(file);
  }
};

std::string portName(const BlockInfo* info, bool input, std::size_t k) {
  const std::vector<SignalInfo>* entries = info == nullptr ? nullptr : input ? &info->inputs : &info->outputs;
  return entries != nullptr && k < entries->size() ? (*entries)[k].name : std::string();
}

}  // namespace

void runBlock(const platform::LoadedModule& module, const RunOptions& options, ChangeReport& changes) {
  std::vector<double> dialogValues;
  for (const ParameterValue& p : options.parameters) dialogValues.push_back(p.value);
  runtime::LiveBlock live(module, dialogValues);
  BlockSession& session = live.session();
  const std::string& name = module.name();
  const BlockInfo* info = session.metadata();
  platform::HostBlock& block = session.block();
  if (options.realUnits && info == nullptr) {
    std::fprintf(stderr, "blockhost: warning: %s has no value formats in the block metadata: --real leaves its values raw\n",
                 name.c_str());
  }

  // Everything in the arguments and the input header is checked before the block's first
  // method call.
  const auto inputs = static_cast<std::size_t>(session.inputCount());
  const auto outputs = static_cast<std::size_t>(session.outputCount());
  InputFile inputFile;
  std::unique_ptr<CsvRecordReader> reader;
  std::vector<InputColumn> inColumns;
  InputLayout layout;
  std::uint64_t steps = 0;
  if (inputs == 0) {
    if (options.input) throw badInput("--in", "expected no input for " + name + ", a block without input ports; give --steps N");
    if (!options.steps) throw badInput("--steps", "expected --steps N for " + name + ", a block without input ports");
    if (!options.columns.empty()) throw badInput("--columns", "expected a block with input ports; " + name + " has none");
    steps = *options.steps;
  } else {
    if (options.steps) {
      throw badInput("--steps", "expected no --steps for " + name + ": its steps are the rows of its input (" +
                                    expectedHeader(inputs) + ")");
    }
    const std::string path = options.input.value_or("-");
    inputFile.file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (inputFile.file == nullptr) throw badInput(path, std::string("cannot open the input: ") + std::strerror(errno));
    reader = std::make_unique<CsvRecordReader>(displayName(path, false), inputFile.file);
    InputPorts ports;
    for (std::size_t k = 0; k < inputs; ++k) {
      ports.types.push_back(sampleType(block.inputPort(static_cast<int>(k)).dataType));
      ports.names.push_back(portName(info, true, k));
    }
    std::vector<std::string> header;
    if (!reader->next(header)) {
      throw Failure(kExitBadInput, reader->where(1) + ": expected the header " + inQuotes(expectedHeader(inputs)) +
                                       ", got an empty input");
    }
    layout = matchHeader(*reader, header, ports, options.columns);
    for (std::size_t k = 0; k < inputs; ++k) {
      const SignalInfo* in = info != nullptr ? &info->inputs[k] : nullptr;
      std::string label = "in" + std::to_string(k + 1) + (ports.names[k].empty() ? "" : " (" + ports.names[k] + ")");
      inColumns.push_back({ports.types[k], realFormat(options.realUnits, in, ports.types[k]), layout.columnOfPort[k], label});
    }
  }
  std::vector<std::uint64_t> reinitAt = options.reinitAt;
  std::sort(reinitAt.begin(), reinitAt.end());
  reinitAt.erase(std::unique(reinitAt.begin(), reinitAt.end()), reinitAt.end());
  // `last` is the run's last step, unknown before an input is read to its end.
  const auto reinitRange = [&](std::optional<std::uint64_t> last) {
    const std::uint64_t bad = reinitAt.front() < 1 ? reinitAt.front() : reinitAt.back();
    if (!last) return badInput("--reinit-at", "expected a step from 1 on (steps count from 1), got " + std::to_string(bad));
    if (*last == 0) {
      return badInput("--reinit-at", "expected a step of the run, got " + std::to_string(bad) + ": the run has no steps (" +
                                         (inputs == 0 ? "--steps 0" : "its input has no rows") + ")");
    }
    return badInput("--reinit-at", "expected a step in [1, " + std::to_string(*last) + "] (steps count from 1), got " +
                                       std::to_string(bad));
  };
  if (!reinitAt.empty()) {
    if (!session.provides(kInitializeConditions)) {
      throw badInput("--reinit-at", "expected a block with initial conditions; " + name + " has no mdlInitializeConditions");
    }
    if (inputs == 0 && (reinitAt.front() < 1 || reinitAt.back() > steps)) throw reinitRange(steps);
    if (reinitAt.front() < 1) throw reinitRange(std::nullopt);
  }
  // --log-state: one more column per leaf sample of the state bus, read from DWork 0 in the
  // host's layout after each step.
  std::vector<StateLeaf> leaves;
  if (options.logState) {
    leaves = stateLeaves(block);
    if (leaves.empty()) throw badInput("--log-state", "expected a block with bus-typed state; " + name + " has none");
  }

  OutputSink sink(options.output);
  // A program at the other end of a pipe that writes the next row only once it has the
  // answer to the last one gets that answer before this run waits for the next row. Input
  // that is already there is stepped on without a write per row.
  if (reader && sink.interactive()) reader->beforeWaiting([&sink] { sink.deliver(); });
  std::string header;
  const auto column = [&](const std::string& text) { header += (header.empty() ? "" : ",") + text; };
  if (options.stepColumn) column("step");
  if (options.echoInputs) {
    for (std::size_t k = 0; k < inputs; ++k) {
      const std::string n = portName(info, true, k);
      column(options.portNames && !n.empty() ? n : "in" + std::to_string(k + 1));
    }
  }
  for (std::size_t k = 0; k < outputs; ++k) {
    const std::string n = portName(info, false, k);
    column(options.portNames && !n.empty() ? n : "out" + std::to_string(k + 1));
  }
  for (const StateLeaf& leaf : leaves) column(options.portNames ? "state." + leaf.path : leaf.path);
  header += '\n';
  bool headerWritten = false;

  // A failure stops the run; the block terminates (after a successful mdlStart) either way.
  std::optional<Failure> stop;
  std::uint64_t stepsRun = 0;
  try {
    live.start([&] { reportParameterChanges(options.parameters, runTimeParameterTypes(session), info, options.realUnits, changes); });
    std::vector<OutputColumn> outColumns;
    if (options.echoInputs) {
      for (std::size_t k = 0; k < inputs; ++k) {
        outColumns.push_back({block.inputSignal(static_cast<int>(k)), inColumns[k].type, inColumns[k].format});
      }
    }
    for (std::size_t k = 0; k < outputs; ++k) {
      const SampleType* type = sampleType(block.outputPort(static_cast<int>(k)).dataType);
      outColumns.push_back({block.outputSignal(static_cast<int>(k)), type,
                            realFormat(options.realUnits, info != nullptr ? &info->outputs[k] : nullptr, type)});
    }
    for (const StateLeaf& leaf : leaves) {
      const SampleType* type = sampleType(leaf.dataTypeId);
      outColumns.push_back({static_cast<const char*>(block.dwork(0).data) + leaf.offset, type,
                            realFormat(options.realUnits, info != nullptr ? info->stateLeaf(leaf.path) : nullptr, type)});
    }
    std::vector<char> row((outColumns.size() + 1) * (kMaxSampleText + 1) + 1);
    std::vector<std::string> fields;
    std::vector<std::uint64_t> staged(inputs, 0);
    auto nextReinit = reinitAt.begin();
    for (std::uint64_t step = 1;; ++step) {
      if (inputs > 0) {
        if (!reader->next(fields)) break;
        checkRowWidth(*reader, fields, layout);
        for (std::size_t k = 0; k < inputs; ++k) readField(inColumns[k], fields[inColumns[k].column], *reader, changes, &staged[k]);
      } else if (step > steps) {
        break;
      }
      if (nextReinit != reinitAt.end() && *nextReinit == step) {
        ++nextReinit;
        live.reinit();
      }
      for (std::size_t k = 0; k < inputs; ++k) {
        std::memcpy(block.inputSignal(static_cast<int>(k)), &staged[k], static_cast<std::size_t>(inColumns[k].type->size));
      }
      live.step();
      stepsRun = step;
      if (!headerWritten) {
        sink.write(header.data(), header.size());
        headerWritten = true;
      }
      char* p = row.data();
      if (options.stepColumn) {
        p = std::to_chars(p, p + kMaxSampleText, step).ptr;
        *p++ = ',';
      }
      for (const OutputColumn& c : outColumns) {
        p = formatColumn(c, options.hex, p);
        *p++ = ',';
      }
      if (p != row.data()) --p;
      *p++ = '\n';
      sink.write(row.data(), static_cast<std::size_t>(p - row.data()));
    }
  } catch (const Failure& f) {
    // A block error, bad input in a row, or an output that cannot be written.
    stop = f;
  }
  try {
    live.close();
  } catch (const Failure& f) {
    if (!stop) stop = f;
  }
  if (stop && stop->status() == kExitBlockError && !session.model().layoutFaults().empty()) {
    // A block refusing a layout the host could not give from the bus definitions (an element
    // they lack) is refusing the user's definitions: bad input, naming the file.
    throw badInput(busDefinitionFile(), oneLine("the bus definitions do not hold the state " + name + " expects: " + stop->what()));
  }
  if (stop) throw *stop;
  if (!reinitAt.empty() && reinitAt.back() > stepsRun) throw reinitRange(stepsRun);
  if (!headerWritten) sink.write(header.data(), header.size());
  sink.commit();
}

}  // namespace sfb::blockhost
