/*
 * Reads the block metadata JSON into BlockInfo records and answers lookups and "did you mean"
 * suggestions from them. The built-in text is parsed once, on the first call to allBlockInfo, and
 * every later lookup scans that vector by exact name. An entry may be an array [name, format] or
 * [name, format, unit], or an object that may also carry a meaning. A missing meaning is filled
 * from the glossary, and every error throws std::runtime_error with a path such as "blocks[2]
 * (mod).inputs[0]". describeMetadata turns one block back into an ordered JSON record for front
 * ends.
 */
#include "block_metadata.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace sfb::runtime {

// The text of block_metadata.json, built into the program (block_metadata_text.cpp is
// generated from it).
extern const char kBlockMetadataText[];

namespace {

using Json = nlohmann::json;

// Anything but a JSON string throws, including the null that value(key, Json()) yields for a
// missing key, so every field read through here is required.
std::string text(const Json& value, const std::string& where) {
  if (!value.is_string()) throw std::runtime_error(where + ": expected a text");
  return value.get<std::string>();
}

// "ctrl.integStateAlpha" gives "integStateAlpha"; a name without a dot comes back whole.
std::string lastPart(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

SignalInfo readEntry(const Json& entry, const Json& glossary, const std::string& where) {
  SignalInfo info;
  std::string formatId;
  if (entry.is_array()) {
    if (entry.size() < 2 || entry.size() > 3) throw std::runtime_error(where + ": expected [name, format] or [name, format, unit]");
    info.name = text(entry[0], where);
    formatId = text(entry[1], where);
    if (entry.size() == 3) info.unit = text(entry[2], where);
  } else if (entry.is_object()) {
    info.name = text(entry.value("name", Json()), where + ".name");
    formatId = text(entry.value("format", Json()), where + ".format");
    if (entry.contains("unit")) info.unit = text(entry["unit"], where + ".unit");
    if (entry.contains("meaning")) info.meaning = text(entry["meaning"], where + ".meaning");
  } else {
    throw std::runtime_error(where + ": expected an entry");
  }
  info.format = findFormat(formatId);
  if (info.format == nullptr) throw std::runtime_error(where + " (" + info.name + "): unknown format \"" + formatId + "\"");
  // Only the object form can carry its own meaning. The glossary is tried by the full name first,
  // then by its last dotted part, and the first key found wins; for an undotted name both keys are
  // the same.
  if (info.meaning.empty()) {
    for (const std::string& key : {info.name, lastPart(info.name)}) {
      if (glossary.contains(key)) {
        info.meaning = text(glossary[key], "glossary." + key);
        break;
      }
    }
  }
  // Every entry leaves here with a meaning, so describeMetadata never emits an empty one.
  if (info.meaning.empty()) throw std::runtime_error(where + " (" + info.name + "): no meaning, and none in the glossary");
  return info;
}

std::vector<SignalInfo> readEntries(const Json& block, const char* key, const Json& glossary, const std::string& where) {
  std::vector<SignalInfo> entries;
  // An absent list is empty rather than an error, so a block without state or inputs needs no key.
  if (!block.contains(key)) return entries;
  const Json& list = block[key];
  if (!list.is_array()) throw std::runtime_error(where + "." + key + ": expected a list");
  for (std::size_t i = 0; i < list.size(); ++i) {
    entries.push_back(readEntry(list[i], glossary, where + "." + key + "[" + std::to_string(i) + "]"));
    // indexByName returns the first match, so if it is not the entry just appended, an earlier
    // entry already had that name.
    if (indexByName(entries, entries.back().name) != entries.size() - 1) {
      throw std::runtime_error(where + "." + key + ": the name \"" + entries.back().name + "\" appears twice");
    }
  }
  return entries;
}

// Levenshtein distance kept in one row. Before inner step j, row[j] still holds the previous row's
// value and diagonal holds the previous row's row[j-1]. "abc" against "abd" gives 1 and against ""
// gives 3.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// Everything from the first '(' is dropped, so "outHistory(2)" finds the "outHistory" entry and a
// bare leaf name is matched as it is.
const SignalInfo* BlockInfo::stateLeaf(std::string_view path) const {
  const std::size_t paren = path.find('(');
  if (paren != std::string_view::npos) path = path.substr(0, paren);
  const auto i = indexByName(state, path);
  return i ? &state[*i] : nullptr;
}

std::optional<std::size_t> indexByName(const std::vector<SignalInfo>& entries, std::string_view name) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return i;
  }
  return std::nullopt;
}

std::vector<BlockInfo> parseBlockMetadata(std::string_view content) {
  Json root;
  try {
    root = Json::parse(content.begin(), content.end());
  } catch (const Json::exception& e) {
    throw std::runtime_error(std::string("block metadata: ") + e.what());
  }
  // The glossary may be absent and defaults to empty. A missing "blocks" gives null, which fails
  // is_array.
  const Json glossary = root.value("glossary", Json::object());
  const Json blocks = root.value("blocks", Json());
  if (!glossary.is_object() || !blocks.is_array()) throw std::runtime_error("block metadata: expected a glossary and a list of blocks");
  std::vector<BlockInfo> result;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const Json& block = blocks[b];
    const std::string where = "blocks[" + std::to_string(b) + "]";
    if (!block.is_object()) throw std::runtime_error(where + ": expected a block");
    BlockInfo info;
    info.module = text(block.value("module", Json()), where + ".module");
    info.description = text(block.value("description", Json()), where + ".description");
    const std::string named = where + " (" + info.module + ")";
    info.parameters = readEntries(block, "parameters", glossary, named);
    info.inputs = readEntries(block, "inputs", glossary, named);
    info.outputs = readEntries(block, "outputs", glossary, named);
    info.state = readEntries(block, "state", glossary, named);
    // Each listed name must be a parameter already read above, so the parameters must be parsed
    // before this loop. A name listed twice only sets the flag again.
    for (const Json& name : block.value("appliesAtReinit", Json::array())) {
      const auto i = indexByName(info.parameters, text(name, named + ".appliesAtReinit"));
      if (!i) throw std::runtime_error(named + ".appliesAtReinit: no parameter named " + name.dump());
      info.parameters[*i].appliesAtReinit = true;
    }
    // Inputs and outputs share one column namespace in a run's files.
    for (const SignalInfo& in : info.inputs) {
      if (indexByName(info.outputs, in.name)) {
        throw std::runtime_error(named + ": \"" + in.name + "\" names an input and an output");
      }
    }
    // Each block is checked against those already accepted, so a second block with the same module
    // name fails, naming the later block.
    for (const BlockInfo& earlier : result) {
      if (earlier.module == info.module) throw std::runtime_error(named + ": the module appears twice");
    }
    result.push_back(std::move(info));
  }
  return result;
}

const std::vector<BlockInfo>& allBlockInfo() {
  // A function-local static is initialised once, even across threads. If parsing throws, the
  // exception reaches the caller and the next call tries again.
  static const std::vector<BlockInfo> blocks = parseBlockMetadata(kBlockMetadataText);
  return blocks;
}

const BlockInfo* findBlockInfo(std::string_view module) {
  for (const BlockInfo& b : allBlockInfo()) {
    if (b.module == module) return &b;
  }
  return nullptr;
}

std::vector<std::string> nearestModules(const std::string& name) {
  std::vector<std::pair<std::size_t, std::string>> scored;
  for (const BlockInfo& b : allBlockInfo()) scored.emplace_back(editDistance(name, b.module), b.module);
  // A stable sort keeps the metadata's order among modules at equal distance.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // At least two edits, or a third of the typed name's length: a 12-character name allows 4.
  // Because the list is sorted, the first module over the limit ends the scan.
  const std::size_t limit = std::max<std::size_t>(2, name.size() / 3);
  std::vector<std::string> nearest;
  for (const auto& [distance, module] : scored) {
    if (distance > limit || nearest.size() == 3) break;
    nearest.push_back(module);
  }
  return nearest;
}

std::string unitsOf(const SignalInfo& entry) { return entry.unit.empty() ? std::string(formatUnit(*entry.format)) : entry.unit; }

nlohmann::ordered_json describeMetadata(const BlockInfo& block) {
  const auto list = [](const std::vector<SignalInfo>& entries, bool parameters) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const SignalInfo& e : entries) {
      const std::string units = unitsOf(e);
      nlohmann::ordered_json item = {{"name", e.name},
                                     {"format", e.format->id},
                                     {"units", units.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(units)},
                                     {"meaning", e.meaning}};
      // Only parameters get "applies"; ports and state leaves have no such field.
      if (parameters) item["applies"] = e.appliesAtReinit ? "reinit" : "step";
      items.push_back(std::move(item));
    }
    return items;
  };
  return {{"module", block.module},
          {"description", block.description},
          {"parameters", list(block.parameters, true)},
          {"inputs", list(block.inputs, false)},
          {"outputs", list(block.outputs, false)},
          {"state", list(block.state, false)}};
}

std::string didYouMean(const std::string& name) {
  const std::vector<std::string> nearest = nearestModules(name);
  if (nearest.empty()) return "";
  std::string text = " (did you mean ";
  // No separator before the first name, " or " before the last, ", " elsewhere: three names read
  // "a, b or c", two read "a or b".
  for (std::size_t i = 0; i < nearest.size(); ++i) text += (i == 0 ? "" : i + 1 == nearest.size() ? " or " : ", ") + nearest[i];
  return text + "?)";
}

}  // namespace sfb::runtime
