// Writes the Xcos interface functions of the block set and the palette's table from the block
// metadata: for every module of palette.json, what `blockhost describe --json` says of it
// (parameters with names, formats, units and meanings; ports and their types; the module's
// description). No interface function is written by hand: the dialog, the ports and the
// help line of each follow from one description.
//
//   sfb_xcos_generate BLOCKHOST PALETTE_JSON OUT_DIR
//
// OUT_DIR/macros/SFB_<MODULE>.sci, one per module, and OUT_DIR/macros/sfb_xcos_families.sci.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// A Scilab string literal.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\'') out += c;  // doubled inside a Scilab string
    // A newline becomes a space, which keeps each literal on one line of the generated file, e.g.
    // "a\nb" → "a b", while a quote is doubled by the line above, e.g. it's → "it''s".
    if (c == '\n') {
      out += " ";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// Builds a Scilab column literal from items that are already Scilab text, e.g. {"\"a\"", "\"b\""}
// → ["a"; "b"]; no items give [].
std::string column(const std::vector<std::string>& items) {
  if (items.empty()) return "[]";
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "; " : "") + items[i];
  return out + "]";
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The Xcos port type of a block sample: integers as themselves, singles widened to double
// (exactly), booleans as int8 0 or 1 (Xcos has no boolean port).
int xcosType(int typeId) {
  switch (typeId) {
    case 0: case 1: return 1;   // double, single
    case 2: return 5;           // int8
    case 3: return 8;           // uint8
    case 4: return 4;           // int16
    case 5: return 7;           // uint16
    case 6: return 3;           // int32
    case 7: return 6;           // uint32
    case 8: return 5;           // boolean as int8
    // An unknown type id aborts the whole generation; main reports it and exits with 1.
    default: throw std::runtime_error("a port of builtin type id " + std::to_string(typeId) + " has no Xcos type");
  }
}

json describe(const std::string& blockhost, const std::string& module) {
  // The blockhost path is put in double quotes so that a path with spaces still runs; the module
  // name is passed as it stands.
  const std::string command = "\"" + blockhost + "\" describe " + module + " --json";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string text;
  char buffer[4096];
  // Reads in 4096-byte chunks until end of output, so the whole answer is collected before it is
  // parsed.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  // A nonzero exit status fails even when output was written; a parse error from json::parse also
  // propagates to main.
  if (pclose(pipe) != 0) throw std::runtime_error(command + " failed");
  return json::parse(text);
}

// "propGain [Q17.15]: proportional gain", with the units when the value has them.
std::string parameterLabel(const json& entry) {
  std::string label = entry.value("name", "");
  // Units appear only when they are a string, so absent or null units add nothing; e.g. name
  // propGain, units V, format Q17.15, meaning gain, applies reinit → "propGain (V) [Q17.15]: gain
  // (read at initialisation)".
  if (entry.contains("units") && entry["units"].is_string()) label += " (" + entry["units"].get<std::string>() + ")";
  label += " [" + entry.value("format", "") + "]";
  const std::string meaning = entry.value("meaning", "");
  if (!meaning.empty()) label += ": " + meaning;
  // A missing applies counts as "step", which adds no suffix.
  if (entry.value("applies", "step") == "reinit") label += " (read at initialisation)";
  return label;
}

std::string number(double v) {
  char text[64];
  // 17 significant digits let the text read back as the same double, e.g. 0.1 →
  // 0.10000000000000001.
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void writeInterface(const std::filesystem::path& folder, const json& described, const std::vector<double>& defaults) {
  const json& meta = described.at("metadata");
  const std::string module = meta.at("module");
  const std::string gui = upper(module);
  const json& parameters = meta.at("parameters");
  // Names, labels and defaults are paired by index, so all three counts must agree with what the
  // module takes.
  if (parameters.size() != described.at("parameterCount").get<std::size_t>()) {
    throw std::runtime_error(module + ": the metadata names " + std::to_string(parameters.size()) + " parameters, the module takes " +
                             std::to_string(described.at("parameterCount").get<int>()));
  }
  if (defaults.size() != parameters.size()) {
    throw std::runtime_error(module + ": palette.json gives " + std::to_string(defaults.size()) + " default values for " +
                             std::to_string(parameters.size()) + " parameters");
  }
  std::vector<std::string> names, labels, values, intyp, inNames, outtyp, outNames;
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    names.push_back(quoted(parameters[i].at("name")));
    labels.push_back(quoted(parameterLabel(parameters[i])));
    // Defaults go into info as quoted texts, like the labels, not as numbers.
    values.push_back(quoted(number(defaults[i])));
  }
  for (const json& port : described.at("inputs")) {
    intyp.push_back(std::to_string(xcosType(port.at("typeId"))));
    // The fallback name is evaluated even when portName is present, so every port must have a name
    // or at() throws.
    inNames.push_back(quoted(port.value("portName", port.at("name").get<std::string>())));
  }
  for (const json& port : described.at("outputs")) {
    outtyp.push_back(std::to_string(xcosType(port.at("typeId"))));
    outNames.push_back(quoted(port.value("portName", port.at("name").get<std::string>())));
  }
  std::ostringstream out;
  // The generated function answers only the "set" and "define" jobs; any other job returns the
  // empty x, y and typ.
  out << "function [x, y, typ] = " << gui << "(job, arg1, arg2)\n"
      << "    // " << gui << ": " << meta.value("description", "") << ".\n"
      << "    // The Xcos block of module " << module << ", generated from the block metadata by\n"
      << "    // sfb_xcos_generate: edit the metadata or palette.json, not this file.\n"
      << "    x = [];\n    y = [];\n    typ = [];\n"
      << "    info = struct();\n"
      << "    info.gui = " << quoted(gui) << ";\n"
      << "    info.module = " << quoted(module) << ";\n"
      << "    info.title = " << quoted(meta.value("description", "")) << ";\n"
      << "    info.names = " << column(names) << ";\n"
      << "    info.labels = " << column(labels) << ";\n"
      << "    info.defaults = " << column(values) << ";\n"
      << "    info.intyp = " << column(intyp) << ";\n"
      << "    info.in_names = " << column(inNames) << ";\n"
      << "    info.outtyp = " << column(outtyp) << ";\n"
      << "    info.out_names = " << column(outNames) << ";\n"
      << "    select job\n"
      << "    case \"set\" then\n"
      << "        x = sfb_xcos_set(arg1, info);\n"
      << "    case \"define\" then\n"
      << "        x = sfb_xcos_define(info);\n"
      << "    end\n"
      << "endfunction\n";
  // The file is named after the upper-cased module, the same name the generated function has.
  std::ofstream(folder / (gui + ".sci")) << out.str();
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count exits with 2, apart from 1, which is used for every failure caught
  // below.
  if (argc != 4) {
    std::cerr << "usage: sfb_xcos_generate BLOCKHOST PALETTE_JSON OUT_DIR\n";
    return 2;
  }
  try {
    std::ifstream paletteFile(argv[2]);
    if (!paletteFile) throw std::runtime_error(std::string("cannot read ") + argv[2]);
    const json palette = json::parse(paletteFile);
    const std::filesystem::path macros = std::filesystem::path(argv[3]) / "macros";
    // Creates OUT_DIR and macros as needed and does nothing when they already exist.
    std::filesystem::create_directories(macros);
    const json& defaults = palette.at("defaults");
    std::ostringstream families;
    families << "function [title, families, blocks] = sfb_xcos_families()\n"
             << "    // The palette: its title, the title of each sub-palette (one per family) and\n"
             << "    // the interface functions each holds. Generated by sfb_xcos_generate from\n"
             << "    // palette.json.\n"
             << "    title = " << quoted(palette.at("title")) << ";\n"
             << "    families = [];\n    blocks = list();\n";
    for (const json& family : palette.at("families")) {
      std::vector<std::string> guis;
      for (const json& m : family.at("modules")) {
        const std::string module = m;
        // A module absent from defaults gets no values, which writeInterface accepts only when the
        // module has no parameters.
        const std::vector<double> values = defaults.contains(module) ? defaults[module].get<std::vector<double>>() : std::vector<double>{};
        // Runs describe once per module; the first failure stops everything, and the interface
        // files already written stay in place.
        writeInterface(macros, describe(argv[1], module), values);
        // The quoted upper-cased name matches the function that writeInterface just wrote.
        guis.push_back(quoted(upper(module)));
      }
      // The $ + 1 index appends, so sub-palette titles and their block columns stay in the order
      // of palette.json.
      families << "    families($ + 1) = " << quoted(family.at("title")) << ";\n"
               << "    blocks($ + 1) = " << column(guis) << ";\n";
    }
    families << "endfunction\n";
    // The table is written only after every module's interface has been written.
    std::ofstream(macros / "sfb_xcos_families.sci") << families.str();
  } catch (const std::exception& e) {
    std::cerr << "sfb_xcos_generate: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
