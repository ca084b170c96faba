// blockhost: loads block modules through their MEX entry point and drives them as a
// simulation host would.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "block_description.h"
#include "block_runner.h"
#include "diagnostics.h"
#include "module_locator.h"
#include "values.h"

namespace {

using namespace sfb::blockhost;

constexpr const char* kFooter = R"(
VALUE      a decimal integer or real, a C99 hex float (0x1.8p-1), nan, inf or -inf;
           negative values work as they are: -p -20000, -p -0x1.8p-1, query M -inf.
MODULE     a module name looked up in the module folder (--modules DIR, else the
           environment variable BLOCKHOST_MODULES, else ../modules beside this
           program), or a path to a module file (any text with a '/' or ending in .so).
Input CSV  header in1,in2,... naming the input ports in order, then one row per step.
           int8..uint32 ports take decimal integers in their range, boolean ports 0 or
           1, single ports any VALUE (rounded once to single), double ports any VALUE.
Output CSV header out1,out2,..., then one row per step: integers in decimal, booleans
           0/1, single and double in the shortest decimal that reads back to the same
           value (--hex: C99 hex float); nan, inf, -inf.
Exit       0 success; 1 a block reported an error (its status text on standard error);
           2 usage or bad input: one line naming the file:line:column (columns count
           fields from 1) or the argument, and what was expected. A failed run leaves no
           output file behind.)";

constexpr const char* kRunDescription = R"(Drives a block through its lifecycle:
the initialization call with the host's SimStruct, then 111 mdlSetWorkWidths,
101 mdlInitializeSampleTimes, 117 mdlStart, 102 mdlInitializeConditions (each of
111, 117 and 102 only when the block provides it), one 104 mdlOutputs per step and
107 mdlTerminate (once mdlStart has succeeded). Steps count from 1: step K reads
row K of the input and writes row K of the output. A set error status stops the run;
mdlTerminate still runs after a successful mdlStart.)";

std::vector<double> parseValues(const std::vector<std::string>& texts, const std::string& label) {
  std::vector<double> values;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto v = parseValue(texts[i]);
    if (!v) throw badInput(label + " #" + std::to_string(i + 1), std::string("expected ") + kValueSyntax + ", got " + inQuotes(texts[i]));
    values.push_back(*v);
  }
  return values;
}

std::uint64_t parseCount(const std::string& text, const std::string& option) {
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    throw badInput(option, "expected a whole number (steps count from 1), got " + inQuotes(text));
  }
  return n;
}

void printQuery(const std::string& module, const std::string& folder, const std::vector<std::string>& valueTexts) {
  const std::vector<double> values = parseValues(valueTexts, "VALUE");
  const auto loaded = openModule(module, folder);
  const sfb::platform::CallResult result = commandLineQuery(*loaded, values);
  if (result.raised) throw blockError(loaded->name(), oneLine(result.identifier + ": " + result.message));
  std::string text;
  for (double entry : result.replyValues()) text += formatCount(entry) + "\n";
  std::fputs(text.c_str(), stdout);
}

void printList(const std::string& folder) {
  std::string text = listHeader();
  for (const std::string& file : moduleFiles(folder)) {
    try {
      const auto loaded = openModule(file, folder);
      text += listRow(describeBlock(*loaded));
    } catch (const Failure& f) {
      std::fprintf(stderr, "blockhost: skipped %s\n", f.what());
    }
  }
  std::fputs(text.c_str(), stdout);
}

void printDescription(const std::string& module, const std::string& folder, bool json) {
  const auto loaded = openModule(module, folder);
  const BlockDescription d = describeBlock(*loaded);
  const std::string text = json ? describeJson(d).dump(2) + "\n" : describeText(d);
  std::fputs(text.c_str(), stdout);
}

int run(int argc, char** argv) {
  CLI::App app{"blockhost: loads block modules through their MEX entry point and drives them."};
  app.footer(kFooter);
  app.require_subcommand(1);
  std::string folderOption;
  const auto addFolderOption = [&](CLI::App* command) {
    command->add_option("--modules", folderOption, "module folder (default: BLOCKHOST_MODULES, else ../modules beside the program)")
        ->type_name("DIR");
  };
  addFolderOption(&app);

  CLI::App* list = app.add_subcommand("list", "modules found in the module folder: name, kind, parameter count, ports");
  addFolderOption(list);

  std::string module;
  CLI::App* describe = app.add_subcommand("describe", "what a module declares: parameters and run-time types, ports and types, "
                                                      "sample time, options, work vectors and state");
  addFolderOption(describe);
  describe->add_option("MODULE", module, "module name or path")->required();
  bool json = false;
  describe->add_flag("--json", json, "as JSON");

  // Everything after MODULE is a VALUE, so that -inf or -nan never reads as an option.
  CLI::App* query = app.add_subcommand("query", "the command-line initialization call MODULE(0,[],[],0,P1,...): "
                                                "the 40 reply entries, one per line. Usage: query [OPTIONS] MODULE [VALUE...]");
  addFolderOption(query);
  query->add_option("MODULE", module, "module name or path")->required();
  query->prefix_command();

  CLI::App* runCommand = app.add_subcommand("run", kRunDescription);
  addFolderOption(runCommand);
  runCommand->add_option("MODULE", module, "module name or path")->required();
  std::vector<std::string> parameterTexts;
  runCommand->add_option("-p,--param", parameterTexts, "dialog parameter VALUE, in order P1, P2, ... (repeat -p)")
      ->allow_extra_args(false)
      ->type_name("VALUE");
  std::string input;
  std::string output = "-";
  runCommand->add_option("--in", input, "input CSV, - for standard input (the default)")->type_name("FILE|-");
  runCommand->add_option("--out", output, "output CSV, - for standard output (the default)")->type_name("FILE|-");
  std::string stepsText;
  runCommand->add_option("--steps", stepsText, "number of steps of a block without input ports")->type_name("N");
  bool hex = false;
  runCommand->add_flag("--hex", hex, "single and double outputs as C99 hex floats");
  bool logState = false;
  runCommand->add_flag("--log-state", logState, "one more output column per state leaf (not available yet)");
  std::vector<std::string> reinitTexts;
  runCommand->add_option("--reinit-at", reinitTexts, "call mdlInitializeConditions again before step K (steps count from 1; a step given twice counts once)")
      ->allow_extra_args(false)
      ->type_name("K");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "blockhost: %s (see blockhost --help)\n", oneLine(e.what()).c_str());
    return kExitBadInput;
  }

  const std::string folder = moduleFolder(folderOption);
  if (list->parsed()) {
    printList(folder);
  } else if (describe->parsed()) {
    printDescription(module, folder, json);
  } else if (query->parsed()) {
    printQuery(module, folder, query->remaining());
  } else if (runCommand->parsed()) {
    RunOptions options;
    options.parameters = parseValues(parameterTexts, "-p");
    if (runCommand->count("--in") > 0) options.input = input;
    options.output = output;
    if (runCommand->count("--steps") > 0) options.steps = parseCount(stepsText, "--steps");
    options.hex = hex;
    for (const std::string& k : reinitTexts) options.reinitAt.push_back(parseCount(k, "--reinit-at"));
    options.logState = logState;
    const auto loaded = openModule(module, folder);
    runBlock(*loaded, options);
  }
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", f.what());
    return f.status();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "blockhost: internal error: %s\n", oneLine(e.what()).c_str());
    return kExitBlockError;
  }
}
