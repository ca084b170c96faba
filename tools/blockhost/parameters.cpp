/*
 * Turns the -p options and an optional --params JSON file into one ParameterValue per dialog
 * parameter, each with its number, its source text and a location for diagnostics. With no file
 * and no NAME=VALUE option, values pass through in order. Otherwise readParameterFile fills one
 * slot per parameter, the -p options are laid over those slots, and every slot must end up filled.
 */
#include "parameters.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "diagnostics.h"
#include "values.h"

namespace sfb::blockhost {
using namespace sfb::runtime;
namespace {

// Any text parseValue rejects stops the run, quoting the text at `where`.
double parsedValue(const std::string& text, const std::string& where) {
  const auto v = parseValue(text);
  if (!v) throw badInput(where, std::string("expected ") + kValueSyntax + ", got " + inQuotes(text));
  return *v;
}

// A file value may be replaced by one -p option; fromCommandLine marks that this has happened, so
// a second -p for the same parameter is refused.
struct Slot {
  std::optional<ParameterValue> value;
  bool fromCommandLine = false;
};

void readParameterFile(const std::string& path, const BlockInfo* info, const std::string& module, std::vector<Slot>& slots) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw badInput(path, "cannot open the parameter file");
  std::ostringstream content;
  content << in.rdbuf();
  // The object's names in the order the file gives them: a JSON object keeps only the last
  // value of a name given twice, and the file must not say two things about one parameter.
  std::vector<std::string> names;
  nlohmann::json root;
  try {
    // The callback sees every top-level key as it is read, including a repeated key that the
    // finished object collapses into one; returning true keeps every element.
    root = nlohmann::json::parse(content.str(), [&names](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      if (event == nlohmann::json::parse_event_t::key && depth == 1) names.push_back(parsed.get<std::string>());
      return true;
    });
  } catch (const nlohmann::json::exception& e) {
    throw badInput(path, oneLine(std::string("expected a JSON object of parameter names and values: ") + e.what()));
  }
  if (!root.is_object()) throw badInput(path, "expected a JSON object of parameter names and values, such as {\"propGain\": 0.5}");
  std::vector<std::string> givenAs(slots.size());  // the name that gave each parameter
  for (const std::string& name : names) {
    const std::string where = oneLine(path + ": " + name);
    const auto i = parameterIndex(info, slots.size(), name);
    if (!i) throw badInput(where, "unknown parameter name for " + module + "; " + validParameterNames(info, slots.size()));
    // A filled slot means an earlier key resolved to the same parameter, whether the same key
    // repeated or another name for it; because of this, root.at(name) below never chooses between
    // repeated values.
    if (slots[*i].value) {
      throw badInput(where, "parameter " + parameterLabel(info, *i) + " is given twice in the file (first as " +
                                inQuotes(givenAs[*i]) + ")");
    }
    const nlohmann::json& value = root.at(name);
    ParameterValue p;
    // A number keeps its JSON spelling as text, and a string goes through the same parser as a -p
    // value; booleans, null, arrays and objects are refused.
    if (value.is_number()) {
      p.value = value.get<double>();
      p.text = value.dump();
    } else if (value.is_string()) {
      p.text = value.get<std::string>();
      p.value = parsedValue(p.text, where);
    } else {
      throw badInput(where, std::string("expected a number, or a text holding ") + kValueSyntax);
    }
    p.where = where;
    slots[*i].value = std::move(p);
    givenAs[*i] = name;
  }
}

}  // namespace

std::vector<ParameterValue> resolveParameters(const ParameterArguments& arguments, const std::string& module,
                                              const BlockInfo* info, const std::function<int()>& parameterCount) {
  bool named = arguments.file.has_value();
  // A file or any option containing '=' switches every option to the checked, slot-based path.
  for (const std::string& option : arguments.options) named = named || option.find('=') != std::string::npos;

  if (!named) {
    // Positional values only: as many as given, in order; the block checks the count.
    std::vector<ParameterValue> values;
    for (std::size_t i = 0; i < arguments.options.size(); ++i) {
      const std::string where = "-p #" + std::to_string(i + 1);
      ParameterValue p{parsedValue(arguments.options[i], where), arguments.options[i], where};
      if (info != nullptr && i < info->parameters.size()) p.where += " (" + info->parameters[i].name + ")";
      values.push_back(std::move(p));
    }
    return values;
  }

  // The count is asked for only on this path; a negative count gives no slots, so any positional
  // option then fails as out of range.
  const int count = parameterCount();
  std::vector<Slot> slots(static_cast<std::size_t>(count < 0 ? 0 : count));
  // The file is read first, so the -p options applied next override its values.
  if (arguments.file) readParameterFile(*arguments.file, info, module, slots);
  // Positional options count separately from named ones: if gain is parameter 1, `-p gain=2 -p 5`
  // targets it twice, and the 5 at -p #2 is refused.
  std::size_t nextPositional = 0;
  for (std::size_t n = 0; n < arguments.options.size(); ++n) {
    const std::string& option = arguments.options[n];
    const std::size_t equals = option.find('=');
    std::size_t i = 0;
    ParameterValue p;
    if (equals == std::string::npos) {
      p.where = "-p #" + std::to_string(n + 1);
      i = nextPositional++;
      if (i >= slots.size()) {
        throw badInput(module, "expected " + std::to_string(slots.size()) + " parameters, got a value for parameter " +
                                   std::to_string(i + 1) + " (" + p.where + ")");
      }
      p.text = option;
    } else {
      const std::string name = option.substr(0, equals);
      p.where = "-p " + name;
      const auto index = parameterIndex(info, slots.size(), name);
      if (!index) throw badInput(p.where, "unknown parameter name for " + module + "; " + validParameterNames(info, slots.size()));
      i = *index;
      p.text = option.substr(equals + 1);
    }
    // Only an earlier -p is a clash; a file value is simply replaced. A set fromCommandLine
    // implies a value is present.
    if (slots[i].fromCommandLine) {
      throw badInput(p.where, "parameter " + parameterLabel(info, i) + " is given twice (first by " + slots[i].value->where + ")");
    }
    // The name suffix is added after parsing, so a parse error names only the option's position.
    p.value = parsedValue(p.text, p.where);
    if (equals == std::string::npos && info != nullptr && i < info->parameters.size()) p.where += " (" + info->parameters[i].name + ")";
    slots[i].value = std::move(p);
    slots[i].fromCommandLine = true;
  }

  std::vector<ParameterValue> values;
  std::string missing;
  // Gaps are collected so that one error lists every missing parameter.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].value) {
      missing += (missing.empty() ? "" : ", ") + parameterLabel(info, i);
      continue;
    }
    values.push_back(*slots[i].value);
  }
  if (!missing.empty()) {
    throw badInput(module, "expected " + std::to_string(slots.size()) + " parameters, got " + std::to_string(values.size()) +
                               "; missing " + missing);
  }
  return values;
}

}  // namespace sfb::blockhost
