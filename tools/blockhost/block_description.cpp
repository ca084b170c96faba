/*
 * Describes a loaded block module by calling into it, then renders that description for the
 * describe and list commands. describeBlock first sends a command-line query to learn how many
 * dialog parameters the block takes. It then builds a BlockSession with that many zeros and fills
 * one BlockDescription: ports and work vectors through collect, then mdlSetWorkWidths, run-time
 * parameters and mdlInitializeSampleTimes, in that order. describeText, describeJson, listRow and
 * listJson only read that description, and meaningTables adds the block metadata when the session
 * matched it.
 */
#include "block_description.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "block_session.h"
#include "diagnostics.h"
#include "state_hooks.h"
#include "values.h"

namespace sfb::blockhost {
using namespace sfb::runtime;
namespace {

// The block's parameter count is asked before anything else, so that the block can be set
// up with as many parameters as it wants. Blocks have between 0 and a handful.
constexpr double kMostParameters = 64;

// Always yields "0x" and eight uppercase, zero-padded hex digits, for example 255 gives
// "0x000000FF"; those 10 characters and the terminator fit the 16-byte buffer.
std::string hex32(std::uint32_t word) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", word);
  return text;
}

// Names follow the fixed order of the checks below, not the layout of the table, and only methods
// with a non-null pointer are listed; a block with none gives an empty vector, which describeText
// shows as "-".
std::vector<std::string> providedMethods(const SsMethodTable& m) {
  std::vector<std::string> names;
  const auto add = [&](bool filled, const char* name) {
    if (filled) names.emplace_back(name);
  };
  add(m.mdlInitializeSizes != nullptr, "mdlInitializeSizes");
  add(m.mdlCheckParameters != nullptr, "mdlCheckParameters");
  add(m.mdlProcessParameters != nullptr, "mdlProcessParameters");
  add(m.mdlSetWorkWidths != nullptr, "mdlSetWorkWidths");
  add(m.mdlInitializeSampleTimes != nullptr, "mdlInitializeSampleTimes");
  add(m.mdlStart != nullptr, "mdlStart");
  add(m.mdlInitializeConditions != nullptr, "mdlInitializeConditions");
  add(m.mdlOutputs != nullptr, "mdlOutputs");
  add(m.mdlTerminate != nullptr, "mdlTerminate");
  return names;
}

// Reads everything the set-up, 111 and 101 declared.
void collect(BlockSession& session, BlockDescription& d) {
  // Must run on a session whose initialization call has returned, since every count and record
  // here is read from what that call left in the SimStruct and host block.
  SimStruct* S = session.simStruct();
  platform::HostBlock& block = session.block();
  d.parameterCount = session.parameterCount();
  for (int k = 0; k < session.inputCount(); ++k) {
    const SsPortRecord& p = block.inputPort(k);
    // Port names are 1-based from their index, so port 0 is "in1"; the type name is looked up
    // through the session rather than stored by the port.
    d.inputs.push_back({"in" + std::to_string(k + 1), p.dataType, session.typeName(p.dataType), p.width});
  }
  for (int k = 0; k < session.outputCount(); ++k) {
    const SsPortRecord& p = block.outputPort(k);
    d.outputs.push_back({"out" + std::to_string(k + 1), p.dataType, session.typeName(p.dataType), p.width});
  }
  for (int i = 0; i < ssGetNumDWork(S); ++i) {
    const SsDWorkRecord& w = block.dwork(i);
    // A work vector without a name is kept with an empty name, so it still takes its place in the
    // list.
    d.dwork.push_back({w.name != nullptr ? w.name : "", w.dataType, session.typeName(w.dataType), w.width});
  }
  d.pwork = ssGetNumPWork(S);
  // The kind depends only on the DWork count: a block with pointer work vectors but no DWork is
  // still "signal".
  d.kind = ssGetNumDWork(S) > 0 ? "state" : "signal";
  d.methods = providedMethods(S->methods);
  d.options = ssGetOptions(S);
  // A null generator version is stored as empty, which describeText shows as "-".
  d.generatorVersion = S->declared.simulinkVersionGeneratedIn != nullptr ? S->declared.simulinkVersionGeneratedIn : "";
  // Leaves are gathered only when DWork 0 has a bus type in the model's type registry; each leaf
  // is one sample, so its width is recorded as 1.
  if (!d.dwork.empty() && session.model().types().isBus(d.dwork.front().dataTypeId)) {
    d.stateBus = d.dwork.front().type;
    for (const StateLeaf& leaf : stateLeaves(block)) {
      d.stateLeaves.push_back({leaf.path, leaf.dataTypeId, session.typeName(leaf.dataTypeId), 1});
    }
  }
}

// describeBlock calls this after mdlSetWorkWidths (when the block provides it), so the run-time
// parameters read here are the ones registered by then; each is recorded with width 1 and a null
// name becomes empty.
void collectRunTimeParameters(BlockSession& session, BlockDescription& d) {
  platform::HostBlock& block = session.block();
  for (int i = 0; i < block.numRunTimeParams(); ++i) {
    const ssParamRec& p = block.runTimeParam(i);
    d.runTimeParameters.push_back({p.name != nullptr ? p.name : "", p.dataTypeId, session.typeName(p.dataTypeId), 1});
  }
}

// Type names joined by commas with no spaces, for the narrow list columns; for example double and
// int8 give "double,int8", and an empty list gives "-".
std::string typeList(const std::vector<TypedName>& items) {
  if (items.empty()) return "-";
  std::string text;
  for (const TypedName& t : items) text += (text.empty() ? "" : ",") + t.type;
  return text;
}

// Width is shown only when it is not 1, so two ports of double and int8 width 3 give "in1 double,
// in2 int8[3]".
std::string namedList(const std::vector<TypedName>& items) {
  if (items.empty()) return "-";
  std::string text;
  for (const TypedName& t : items) {
    text += (text.empty() ? "" : ", ") + t.name + " " + t.type;
    if (t.width != 1) text += "[" + std::to_string(t.width) + "]";
  }
  return text;
}

// formatDouble writes without a terminator and returns the end of its text, so the terminator goes
// where it stops; the buffer holds kMaxSampleText characters plus that terminator.
std::string number(double value) {
  char text[kMaxSampleText + 1];
  *formatDouble(value, false, text) = '\0';
  return text;
}

// The entries of `items` with what the metadata says of them (`meanings`, in the same order,
// or null): the meaningful name under `nameKey`, the format, units and meaning.
nlohmann::ordered_json typedJson(const std::vector<TypedName>& items, const std::vector<SignalInfo>* meanings = nullptr,
                                 const char* nameKey = nullptr) {
  // An item past the end of `meanings`, or any item when `meanings` is null, keeps only its name,
  // type, typeId and width; `nameKey` null leaves out the meaningful name but keeps format, unit
  // and meaning.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const TypedName& t = items[i];
    nlohmann::ordered_json item = {{"name", t.name}, {"type", t.type}, {"typeId", t.dataTypeId}, {"width", t.width}};
    const SignalInfo* m = meanings != nullptr && i < meanings->size() ? &(*meanings)[i] : nullptr;
    if (m != nullptr) {
      if (nameKey != nullptr) item[nameKey] = m->name;
      item["format"] = m->format->id;
      const std::string unit = unitsOf(*m);
      // An empty unit is written as JSON null rather than an empty string.
      item["unit"] = unit.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(unit);
      item["meaning"] = m->meaning;
    }
    list.push_back(std::move(item));
  }
  return list;
}

// The state leaves' entries in the metadata, in leaf order (array elements share one).
std::vector<SignalInfo> leafMeanings(const BlockDescription& d) {
  std::vector<SignalInfo> meanings;
  for (const TypedName& leaf : d.stateLeaves) {
    // All or nothing: the first leaf without an entry, or no metadata at all, returns an empty
    // vector, which callers take as "no meanings" because its size no longer matches the leaves.
    const SignalInfo* m = d.info != nullptr ? d.info->stateLeaf(leaf.name) : nullptr;
    if (m == nullptr) return {};
    meanings.push_back(*m);
  }
  return meanings;
}

// The entry's own unit wins, then the unit its format implies, and "-" when neither gives one, so
// the column is never blank.
std::string unitOf(const SignalInfo& s) {
  if (!s.unit.empty()) return s.unit;
  const std::string_view implied = formatUnit(*s.format);
  return implied.empty() ? "-" : std::string(implied);
}

// Columns a UTF-8 text takes on a terminal: one per character ("ω", "²" and "·" included).
std::size_t columnsOf(const std::string& text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx): "m/s²" is 5 bytes but 4
  // columns.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The units of an entry padded to the block's unit column, which is as wide as its widest
// units (at least 6), so that every meaning starts in one column.
std::string unitColumn(const SignalInfo& s, std::size_t width) {
  // Text already as wide as the column, or wider, gets no padding, so only that row shifts its
  // meaning to the right.
  std::string text = unitOf(s);
  const std::size_t used = columnsOf(text);
  return text + std::string(width > used ? width - used : 0, ' ');
}

// The tables of names, formats, units and meanings under `describe`.
std::string meaningTables(const BlockDescription& d) {
  // Reads d.info without a check, so it needs non-null metadata; describeText calls it only in
  // that case.
  std::string text;
  char row[512];
  // The width is taken over all four metadata lists at once, so the parameter, input, output and
  // state tables all start their meanings in the same column.
  std::size_t unitWidth = 6;
  for (const auto* list : {&d.info->parameters, &d.info->inputs, &d.info->outputs, &d.info->state}) {
    for (const SignalInfo& s : *list) unitWidth = std::max(unitWidth, columnsOf(unitOf(s)));
  }
  const auto table = [&](const char* title, const std::vector<TypedName>& items, const std::vector<SignalInfo>& meanings) {
    // A table is left out when the metadata lists a different number of entries than the module
    // declared, so rows never pair an item with another item's meaning.
    if (items.empty() || meanings.size() != items.size()) return;
    text += std::string("\n") + title + "\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
      const SignalInfo& m = meanings[i];
      // snprintf cuts a row at 511 characters, and longer names only widen their own row.
      std::snprintf(row, sizeof row, "  %-5s %-22s %-8s %-13s ", items[i].name.c_str(), m.name.c_str(), items[i].type.c_str(),
                    std::string(m.format->id).c_str());
      text += row + unitColumn(m, unitWidth) + " " + m.meaning + "\n";
    }
  };
  table("parameters (-p NAME=VALUE, or -p VALUE in this order)", d.runTimeParameters, d.info->parameters);
  table("inputs (input CSV columns, named in1, ... or by name)", d.inputs, d.info->inputs);
  table("outputs", d.outputs, d.info->outputs);
  if (!d.stateLeaves.empty()) {
    const std::vector<SignalInfo> leaves = leafMeanings(d);
    // The state table appears only when every leaf has a metadata entry, following leafMeanings'
    // all-or-nothing rule.
    if (leaves.size() == d.stateLeaves.size()) {
      text += "\nstate (--log-state columns)\n";
      for (std::size_t i = 0; i < leaves.size(); ++i) {
        std::snprintf(row, sizeof row, "  %-28s %-8s %-13s ", d.stateLeaves[i].name.c_str(), d.stateLeaves[i].type.c_str(),
                      std::string(leaves[i].format->id).c_str());
        text += row + unitColumn(leaves[i], unitWidth) + " " + leaves[i].meaning + "\n";
      }
    }
  }
  // The formats used, once each, with how their raw values read.
  std::vector<const ValueFormat*> used;
  // Only scaled formats are listed, once each in the order first met, with duplicates found by
  // pointer identity rather than by id.
  for (const auto* list : {&d.info->parameters, &d.info->inputs, &d.info->outputs, &d.info->state}) {
    for (const SignalInfo& s : *list) {
      if (s.format->scaled() && std::find(used.begin(), used.end(), s.format) == used.end()) used.push_back(s.format);
    }
  }
  if (!used.empty()) {
    text += "\nformats (raw integers by default; --real reads and writes real values)\n";
    for (const ValueFormat* f : used) {
      std::snprintf(row, sizeof row, "  %-13s %-8s ", std::string(f->id).c_str(), std::string(sampleType(f->storageTypeId)->name).c_str());
      text += row + std::string(f->rule) + "\n";
    }
  }
  return text;
}

}  // namespace

// Arguments are three empty arrays, then a double 0, then one double per value. The ArrayPtr
// locals keep every array alive until call returns, because the vector holds only raw pointers to
// them.
platform::CallResult commandLineQuery(const platform::LoadedModule& module, const std::vector<double>& values) {
  const platform::ArrayPtr empty = platform::makeEmpty();
  const platform::ArrayPtr flag = platform::makeDouble(0.0);
  std::vector<platform::ArrayPtr> parameters;
  std::vector<const mxArray*> arguments = {empty.get(), empty.get(), empty.get(), flag.get()};
  for (double v : values) {
    parameters.push_back(platform::makeDouble(v));
    arguments.push_back(parameters.back().get());
  }
  return module.call(0, arguments);
}

// Any refusal of the query or of the initialization call throws. Error statuses left in the model
// do not throw: they become notes, and the description is still filled.
BlockDescription describeBlock(const platform::LoadedModule& module) {
  BlockDescription d;
  d.module = module.name();
  d.file = module.path();
  std::tie(d.apiRelease, d.apiArrayInterface) = module.apiVersion();

  // No parameter values are sent, because the count is not known yet.
  const platform::CallResult query = commandLineQuery(module, {});
  if (query.raised) {
    throw blockError(module.name(), oneLine("refused the command-line query: " + query.identifier + ": " + query.message));
  }
  const std::vector<double> sizes = query.replyValues();
  // A reply too short to hold the parameter entry gives -1, which the check below rejects.
  const double count = sizes.size() > ss_sizes::kNumSFcnParams ? sizes[ss_sizes::kNumSFcnParams] : -1.0;
  // Written as a negation so that NaN, which fails every comparison, is rejected too; only whole
  // numbers from 0 to kMostParameters pass, so 2.5 or 65 throws.
  if (!(count >= 0 && count <= kMostParameters) || count != std::trunc(count)) {
    throw blockError(module.name(), "the command-line query answered no usable parameter count (" +
                                        std::to_string(sizes.size()) + " sizes entries)");
  }
  const std::vector<double> zeros(static_cast<std::size_t>(count), 0.0);

  // Normal mode is tried first; at most one mode is ever collected, because the body either
  // continues to sizes-call-only after a normal-mode error status or breaks after collecting.
  for (const int mode : {SS_SIMMODE_NORMAL, SS_SIMMODE_SIZES_CALL_ONLY}) {
    BlockSession session(module, zeros, platform::RunMode{mode, SS_RTWGEN_NONE, false});
    const platform::CallResult setUp = session.initialize();
    if (setUp.raised) {
      throw blockError(module.path(), oneLine("refused the initialization call: " + setUp.identifier + ": " + setUp.message));
    }
    // In sizes-call-only mode an error status is noted but the block is still described, since no
    // mode is left to try.
    if (session.model().errorStatus() != nullptr) {
      const std::string status = oneLine(session.takeErrorStatus());
      if (mode == SS_SIMMODE_NORMAL) {
        d.notes.push_back("set-up in a normal run: " + status + " (described from a sizes-call-only set-up)");
        continue;
      }
      d.notes.push_back("set-up: " + status);
    }
    collect(session, d);
    d.info = session.metadata();
    // A null match while the module's name has a metadata entry means the entry disagrees with the
    // declarations, and the note explains why the tables are missing.
    if (d.info == nullptr && findBlockInfo(d.module) != nullptr) {
      d.notes.push_back("the block metadata of " + d.module + " does not match what the module declares: names, formats and "
                        "meanings are not shown");
    }
    if (session.provides(kSetWorkWidths)) {
      if (auto status = session.call(kSetWorkWidths)) d.notes.push_back("mdlSetWorkWidths: " + oneLine(*status));
    }
    collectRunTimeParameters(session, d);
    if (auto status = session.call(kInitializeSampleTimes)) d.notes.push_back("mdlInitializeSampleTimes: " + oneLine(*status));
    // Only the first sample time and offset are recorded, even for a block that declares more.
    d.sampleTime = session.simStruct()->declared.sampleTime[0];
    d.offsetTime = session.simStruct()->declared.offsetTime[0];
    break;
  }
  return d;
}

std::string describeText(const BlockDescription& d) {
  std::string text;
  // Labels are left-aligned to 20 columns so every value starts in one column; a label of 20
  // characters or more runs straight into its value.
  const auto line = [&](const char* label, const std::string& value) {
    char head[24];
    std::snprintf(head, sizeof head, "%-20s", label);
    text += head + value + "\n";
  };
  line("module", d.module);
  if (d.info != nullptr) line("description", d.info->description);
  line("file", d.file);
  line("api version", "release " + hex32(d.apiRelease) + ", array interface " + hex32(d.apiArrayInterface));
  line("generator version", d.generatorVersion.empty() ? "-" : d.generatorVersion);
  line("kind", d.kind);
  line("parameters", std::to_string(d.parameterCount));
  line("run-time parameters", namedList(d.runTimeParameters));
  line("inputs", namedList(d.inputs));
  line("outputs", namedList(d.outputs));
  std::string sample = number(d.sampleTime);
  // Exact comparisons are enough here because the block assigns these constants rather than
  // computing them.
  if (d.sampleTime == INHERITED_SAMPLE_TIME) sample += " (inherited)";
  sample += ", offset " + number(d.offsetTime);
  if (d.offsetTime == FIXED_IN_MINOR_STEP_OFFSET) sample += " (fixed in minor step)";
  line("sample time", sample);
  line("options", hex32(d.options));
  line("dwork", namedList(d.dwork));
  line("pwork", std::to_string(d.pwork));
  std::string methods;
  for (const std::string& m : d.methods) methods += (methods.empty() ? "" : " ") + m;
  line("methods", methods.empty() ? "-" : methods);
  // A state block whose DWork 0 type is not a registered bus has an empty stateBus and no leaves,
  // so only the explanatory text is printed.
  if (d.kind == "state") {
    std::string state = d.stateBus.empty() ? "bus type not known to the host" : d.stateBus;
    line("state", state);
    for (const TypedName& leaf : d.stateLeaves) line("  leaf", leaf.name + " (" + leaf.type + ")");
  } else {
    line("state", "-");
  }
  for (const std::string& note : d.notes) line("note", note);
  if (d.info != nullptr) text += meaningTables(d);
  return text;
}

// ordered_json keeps keys in the order assigned below, so the output's key order is fixed.
nlohmann::ordered_json describeJson(const BlockDescription& d) {
  nlohmann::ordered_json j;
  j["module"] = d.module;
  j["description"] = d.info != nullptr ? nlohmann::ordered_json(d.info->description) : nlohmann::ordered_json(nullptr);
  j["file"] = d.file;
  j["apiVersion"] = {{"release", d.apiRelease}, {"arrayInterface", d.apiArrayInterface}};
  j["generatorVersion"] = d.generatorVersion;
  j["kind"] = d.kind;
  j["parameterCount"] = d.parameterCount;
  const BlockInfo* info = d.info;
  // Parameters take their meaningful name under "parameterName" and ports under "portName"; work
  // vectors get no metadata at all.
  j["runTimeParameters"] = typedJson(d.runTimeParameters, info != nullptr ? &info->parameters : nullptr, "parameterName");
  j["inputs"] = typedJson(d.inputs, info != nullptr ? &info->inputs : nullptr, "portName");
  j["outputs"] = typedJson(d.outputs, info != nullptr ? &info->outputs : nullptr, "portName");
  j["sampleTime"] = {{"period", d.sampleTime}, {"offset", d.offsetTime}};
  j["options"] = d.options;
  j["dwork"] = typedJson(d.dwork);
  j["pwork"] = d.pwork;
  j["methods"] = d.methods;
  if (d.kind == "state") {
    // When any leaf lacks metadata this vector is empty, so typedJson gives no leaf its format or
    // meaning.
    const std::vector<SignalInfo> leaves = leafMeanings(d);
    j["state"] = {{"bus", d.stateBus.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(d.stateBus)},
                  {"leaves", typedJson(d.stateLeaves, &leaves)}};
  } else {
    j["state"] = nullptr;
  }
  j["notes"] = d.notes;
  // What the values mean, exactly as the Python and Octave front ends describe them.
  j["metadata"] = info != nullptr ? describeMetadata(*info) : nlohmann::ordered_json(nullptr);
  return j;
}

namespace {
// Always leaves at least one trailing space so columns stay apart: padded("KIND", 8) is 8
// characters, but a 10-character text becomes 11 and pushes the rest of its row right.
std::string padded(std::string text, std::size_t width) {
  text.resize(std::max(text.size() + 1, width), ' ');
  return text;
}
}  // namespace

// Column widths here must equal those in listRow, or the header no longer sits over its columns.
std::string listHeader() {
  return padded("MODULE", 24) + padded("KIND", 8) + padded("PARAMS", 8) + padded("INPUTS", 30) + padded("OUTPUTS", 30) +
         "DESCRIPTION\n";
}

std::string listRow(const BlockDescription& d) {
  return padded(d.module, 24) + padded(d.kind, 8) + padded(std::to_string(d.parameterCount), 8) +
         padded(typeList(d.inputs), 30) + padded(typeList(d.outputs), 30) + (d.info != nullptr ? d.info->description : "-") +
         "\n";
}

// Parameters come from the metadata alone, since a BlockDescription keeps only a count of dialog
// parameters; without metadata the array is empty even when parameterCount is not 0.
nlohmann::ordered_json listJson(const BlockDescription& d) {
  const auto names = [](const std::vector<TypedName>& items, const std::vector<SignalInfo>* meanings) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      nlohmann::ordered_json item = {{"name", items[i].name}, {"type", items[i].type}};
      if (meanings != nullptr && i < meanings->size()) {
        item["portName"] = (*meanings)[i].name;
        item["format"] = (*meanings)[i].format->id;
      }
      list.push_back(std::move(item));
    }
    return list;
  };
  nlohmann::ordered_json parameters = nlohmann::ordered_json::array();
  if (d.info != nullptr) {
    for (const SignalInfo& p : d.info->parameters) parameters.push_back({{"name", p.name}, {"format", p.format->id}});
  }
  return {{"module", d.module},
          {"file", d.file},
          {"description", d.info != nullptr ? nlohmann::ordered_json(d.info->description) : nlohmann::ordered_json(nullptr)},
          {"kind", d.kind},
          {"parameterCount", d.parameterCount},
          {"parameters", parameters},
          {"inputs", names(d.inputs, d.info != nullptr ? &d.info->inputs : nullptr)},
          {"outputs", names(d.outputs, d.info != nullptr ? &d.info->outputs : nullptr)}};
}

const std::vector<std::string>& sizesEntryNames() {
  // Built once on first call; C++ initializes a function-local static only once even when several
  // threads call at the same time.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n(ss_sizes::kReplyCount, "unused");
    n[ss_sizes::kNumOutputPorts] = "outputPorts";
    n[ss_sizes::kNumInputPorts] = "inputPorts";
    n[ss_sizes::kHostCallArg] = "hostCallArgument";
    n[ss_sizes::kNumSampleTimes] = "sampleTimes";
    n[ss_sizes::kNumSFcnParams] = "dialogParameters";
    n[ss_sizes::kNumPWork] = "pointerWorkVectors";
    // The four checksum entries sit at consecutive indices from kChecksum0 and are named checksum1
    // to checksum4.
    for (int i = 0; i < 4; ++i) n[static_cast<std::size_t>(ss_sizes::kChecksum0 + i)] = "checksum" + std::to_string(i + 1);
    n[ss_sizes::kVersion] = "versionTag";
    n[ss_sizes::kOptions] = "options";
    return n;
  }();
  return names;
}

}  // namespace sfb::blockhost
