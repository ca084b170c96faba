// blockhost: runs the simulation blocks of this set step by step on CSV data, loading each
// block's module through its MEX entry point and driving it as a simulation host would.
#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "block_description.h"
#include "block_metadata.h"
#include "block_runner.h"
#include "diagnostics.h"
#include "module_locator.h"
#include "parameters.h"
#include "state_hooks.h"
#include "values.h"

namespace {

using namespace sfb::blockhost;

// Top help text given to CLI::App; its three example lines cover list, describe and run, while
// query is explained only in its own help.
constexpr const char* kDescription = R"(blockhost runs the simulation blocks of this set (one module file per block) on
CSV data, step by step, the way a simulation host drives them: the block is set up
with its parameters, then each input row is one step and gives one output row.

  blockhost list                          the blocks in the module folder
  blockhost describe sfb_pi_aw_f16        a block's parameters, ports and state:
                                          names, value formats, units, meanings
  blockhost run sfb_pi_aw_f16 --real -p propGain=0.5 -p integGain=0.1 \
      -p upperLimit=0.5 -p lowerLimit=-0.5 -p initValue=0 --in error.csv --out y.csv)";

// Shared reference text: set as the footer of the top help and appended again to the run command's
// footer, so both pages spell out the value syntax, formats, module lookup, CSV layout and exit
// codes.
constexpr const char* kFooter = R"(
VALUE      a decimal integer or real, a C99 hex float (0x1.8p-1), nan, inf or -inf;
           negative values work as they are: -p -20000, -p -0x1.8p-1, query M -inf.
Formats    Fixed-point values are raw integers by default: a Q1.15 value of 0.5 is 16384,
           a Q17.15 gain of 0.5 is 16384, an angle of pi is 32768. With --real they are
           real numbers in their format (angles in radians), rounded to the nearest value
           of the format. `blockhost describe MODULE` gives every format.
Changes    A value that changes on its way into the block (rounded, saturated, NaN made 0)
           is reported on standard error; --strict refuses it (exit 2).
MODULE     a block's module name, looked up in the module folder (--modules DIR, else the
           environment variable BLOCKHOST_MODULES, else the folder beside this program:
           ../modules in a build tree, ../lib/sfb-blockset/modules once installed), or a
           path to a module file (any text with a '/' or ending in .so).
Input CSV  a header, then one row per step. Header columns name the input ports by number
           (in1, in2, ...) or by name (see describe), in any order; when every port is
           named, other columns are ignored. --columns in1=error,in2=3 chooses columns by
           header name or number. int8..uint32 ports take decimal integers in their range,
           boolean ports 0 or 1, single ports any VALUE (rounded once to single).
Output CSV header out1,out2,... (port names with --names), then one row per step: integers
           in decimal, booleans 0/1, single and double in the shortest decimal that reads
           back to the same value (--hex: C99 hex float); nan, inf, -inf.
Exit       0 success; 1 a block reported an error (its status text on standard error);
           2 usage or bad input: one line naming the file:line:column (columns count
           fields from 1) or the argument, and what was expected. A failed or interrupted
           run leaves no output file behind.)";

// One-line summary shown for run in the top help's list of commands.
constexpr const char* kRunSummary =
    "runs a block: sets it up with its parameters (-p), then one step per input CSV row, one output row per step";

// Long help for run only, placed before the shared footer; it states the host call order that the
// block methods follow.
constexpr const char* kRunDescription = R"(
Runs a block: sets it up with its parameters, then makes one step per input row
(or --steps N steps for a block without inputs) and writes one output row per step.
Rows are read, stepped and written one at a time: memory stays the same for any
input length, and before the run waits for the next input row, every output row so
far has gone out to its pipe or terminal, so that another program can drive the
block step by step. Output to a file appears only when the run succeeds. Steps count from 1: step K reads row K of the input and writes row K of the
output.

Parameters: -p VALUE gives them in order (P1, P2, ...); -p NAME=VALUE by name (the
names describe shows, or p1, p2, ...); --params FILE reads a JSON object of names and
values, which -p options override.

Host order of the block methods: the initialization call, 111 mdlSetWorkWidths,
101 mdlInitializeSampleTimes, 117 mdlStart, 102 mdlInitializeConditions (each of
111, 117 and 102 only when the block provides it), one 104 mdlOutputs per step and
107 mdlTerminate (once mdlStart has succeeded). A set error status stops the run;
mdlTerminate still runs after a successful mdlStart.)";

// Parses every text with parseValue in order and stops at the first failure. The error names the
// label and the 1-based position: a bad third text under label VALUE is reported as "VALUE #3". An
// empty list gives an empty vector and no error.
std::vector<double> parseValues(const std::vector<std::string>& texts, const std::string& label) {
  std::vector<double> values;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto v = parseValue(texts[i]);
    if (!v) throw badInput(label + " #" + std::to_string(i + 1), std::string("expected ") + kValueSyntax + ", got " + inQuotes(texts[i]));
    values.push_back(*v);
  }
  return values;
}

// Accepts only a complete base-10 unsigned number. "12" gives 12, and "0" passes here. "", "12x",
// "-1" and "+3" are refused because from_chars takes no sign for an unsigned type. A value too
// large for 64 bits fails with result_out_of_range.
std::uint64_t parseCount(const std::string& text, const std::string& option) {
  std::uint64_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n, 10);
  // The end check refuses trailing text that from_chars would otherwise leave unread, as in "5 "
  // or "5x".
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    throw badInput(option, "expected a whole number (steps count from 1), got " + inQuotes(text));
  }
  return n;
}

// The block's parameter count, as its command-line initialization call answers it.
int queriedParameterCount(const sfb::platform::LoadedModule& module) {
  // An empty parameter list makes the query answer the sizes entries without any block parameters.
  const sfb::platform::CallResult result = commandLineQuery(module, {});
  if (result.raised) throw blockError(module.name(), oneLine(result.identifier + ": " + result.message));
  const std::vector<double> sizes = result.replyValues();
  // The count sits at index kNumSFcnParams of the reply. A reply too short to reach it becomes -1,
  // so the range check below refuses it.
  const double n = sizes.size() > ss_sizes::kNumSFcnParams ? sizes[ss_sizes::kNumSFcnParams] : -1.0;
  // Only whole numbers from 0 to 64 pass: 2.0 gives 2, while 2.5, -1 and 65 are refused. The
  // negated comparison also refuses NaN, because every comparison with NaN is false.
  if (!(n >= 0 && n <= 64) || n != static_cast<double>(static_cast<int>(n))) {
    throw blockError(module.name(), "the command-line query answered no usable parameter count");
  }
  return static_cast<int>(n);
}

// Flags of the query command, filled by CLI11 during parsing and read by printQuery.
struct QueryOptions {
  bool names = false;
  bool json = false;
  bool anyCount = false;
};

// Parses all VALUEs before the module is opened, so a bad VALUE is reported without loading
// anything. It then checks their count, makes the initialization query with them and prints each
// reply entry, either as JSON or one per line.
void printQuery(const std::string& module, const std::string& folder, const std::vector<std::string>& valueTexts,
                const QueryOptions& options) {
  const std::vector<double> values = parseValues(valueTexts, "VALUE");
  const auto loaded = openModule(module, folder);
  // No values asks the block for its sizes; any other number must be the block's count.
  if (!options.anyCount && !values.empty()) {
    // Checking costs one extra query with no parameters to learn the count; the real query with
    // the values follows below.
    const int expected = queriedParameterCount(*loaded);
    if (static_cast<std::size_t>(expected) != values.size()) {
      throw badInput(loaded->name(), "expected " + std::to_string(expected) + " parameter" + (expected == 1 ? "" : "s") +
                                         " (one VALUE each), got " + std::to_string(values.size()) +
                                         " (query --any-count sends them anyway)");
    }
  }
  const sfb::platform::CallResult result = commandLineQuery(*loaded, values);
  if (result.raised) throw blockError(loaded->name(), oneLine(result.identifier + ": " + result.message));
  const std::vector<double> entries = result.replyValues();
  const std::vector<std::string>& names = sizesEntryNames();
  std::string text;
  if (options.json) {
    nlohmann::ordered_json sizes = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Entries past the end of the known name list are labelled "unused" rather than indexing
      // past it.
      sizes.push_back({{"entry", i}, {"name", i < names.size() ? names[i] : "unused"}, {"value", entries[i]}});
    }
    text = nlohmann::ordered_json({{"module", loaded->name()}, {"parameters", values}, {"sizes", sizes}}).dump(2) + "\n";
  } else {
    // snprintf cuts a line that would exceed the 96 bytes instead of overflowing it; the padded
    // number and a 20-column name fit well within that.
    char line[96];
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (options.names) {
        // %2zu pads the entry number to two columns and %-20s left-aligns the name, so the values
        // line up: entry 3 prints " 3  " followed by its padded name.
        std::snprintf(line, sizeof line, "%2zu  %-20s ", i, i < names.size() ? names[i].c_str() : "unused");
        text += line;
      }
      text += formatCount(entries[i]) + "\n";
    }
  }
  // All output is built first and written with one fputs, so a failure before this point prints
  // nothing to standard output.
  std::fputs(text.c_str(), stdout);
}

// Opens every module file of the folder in name order. A file that raises a Failure while opening
// or describing is reported on standard error and skipped, so one bad module does not stop the
// listing.
void printList(const std::string& folder, bool json) {
  // The header is added only in text mode; in JSON mode the text is replaced after the loop.
  std::string text = json ? "" : listHeader();
  nlohmann::ordered_json modules = nlohmann::ordered_json::array();
  for (const std::string& file : moduleFiles(folder)) {
    try {
      const auto loaded = openModule(file, folder);
      const BlockDescription d = describeBlock(*loaded);
      if (json) {
        modules.push_back(listJson(d));
      } else {
        text += listRow(d);
      }
    } catch (const Failure& f) {
      std::fprintf(stderr, "blockhost: skipped %s\n", f.what());
    }
  }
  // In JSON mode an empty folder, or one where every module was skipped, prints an empty array.
  if (json) text = modules.dump(2) + "\n";
  std::fputs(text.c_str(), stdout);
}

void printDescription(const std::string& module, const std::string& folder, bool json) {
  const auto loaded = openModule(module, folder);
  const BlockDescription d = describeBlock(*loaded);
  const std::string text = json ? describeJson(d).dump(2) + "\n" : describeText(d);
  std::fputs(text.c_str(), stdout);
}

// Prints the folder even when it was not found, adding a hint instead of failing, so --version
// works without any modules.
void printVersion(const std::string& folderOption) {
  const ModuleFolder folder = findModuleFolder(folderOption);
  std::printf("blockhost %s\nmodule folder: %s (%s%s)\nbus definitions: %s\n", BLOCKHOST_VERSION, folder.path.c_str(),
              folder.origin.c_str(), folder.found ? "" : "; not found: give --modules DIR or set BLOCKHOST_MODULES",
              busDefinitionFile().c_str());
}

// Declares the commands and options with CLI11, parses them and dispatches to the one command
// given. Parse problems return kExitBadInput directly; failures inside the commands leave as
// exceptions and are handled in main.
int run(int argc, char** argv) {
  CLI::App app{kDescription};
  app.footer(kFooter);
  // Zero or one command: none must parse so that --version works alone, and a missing command is
  // refused after parsing instead.
  app.require_subcommand(0, 1);
  std::string folderOption;
  // Every command gets its own --modules option bound to the same string, so the option is
  // accepted before or after the command name.
  const auto addFolderOption = [&](CLI::App* command) {
    command->add_option("--modules", folderOption,
                        "module folder (default: BLOCKHOST_MODULES, else the folder beside the program)")
        ->type_name("DIR");
  };
  addFolderOption(&app);
  bool version = false;
  app.add_flag("--version", version, "the program's version, and where it finds its modules and bus definitions");

  // Shared by list and describe; only one command is parsed per run, so they never clash.
  bool json = false;
  CLI::App* list = app.add_subcommand("list", "the blocks in the module folder: name, kind, parameter count, port types and "
                                              "what each block does");
  addFolderOption(list);
  list->add_flag("--json", json, "as JSON");

  // Shared MODULE target of describe, query and run.
  std::string module;
  CLI::App* describe = app.add_subcommand("describe", "what a block takes and gives: its parameters, input and output ports "
                                                      "and state leaves with names, value formats, units and meanings; and "
                                                      "what its module declares to the host (types, sample time, options, "
                                                      "work vectors, methods)");
  addFolderOption(describe);
  describe->add_option("MODULE", module, "module name or path")->required();
  describe->add_flag("--json", json, "as JSON");

  // Everything after MODULE is a VALUE, so that -inf or -nan never reads as an option.
  QueryOptions queryOptions;
  CLI::App* query = app.add_subcommand("query", "the module's initialization call as a command line makes it, "
                                                "MODULE(0,[],[],0,P1,...): the 40 sizes entries, one per line. Give no VALUE "
                                                "or one per parameter. Usage: query [OPTIONS] MODULE [VALUE...]");
  addFolderOption(query);
  query->add_flag("--names", queryOptions.names, "each entry with its number and name");
  query->add_flag("--json", queryOptions.json, "as JSON, each entry with its number and name");
  query->add_flag("--any-count", queryOptions.anyCount, "send the VALUEs whatever the block's parameter count");
  query->add_option("MODULE", module, "module name or path")->required();
  // The unparsed arguments left after MODULE are collected later with query->remaining() as the
  // VALUE list.
  query->prefix_command();

  CLI::App* runCommand = app.add_subcommand("run", kRunSummary);
  runCommand->footer(std::string(kRunDescription) + "\n" + kFooter);
  addFolderOption(runCommand);
  runCommand->add_option("MODULE", module, "module name or path")->required();
  ParameterArguments parameters;
  // expected(1) with TakeAll makes each -p take exactly one argument and keeps repeats in
  // command-line order, which is the order that gives bare VALUEs their P1, P2, ... positions.
  runCommand->add_option("-p,--param", parameters.options, "a parameter: VALUE (the next in order P1, P2, ...) or NAME=VALUE; "
                                                          "repeat -p for each")
      ->type_name("VALUE|NAME=VALUE")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  std::string parameterFile;
  runCommand->add_option("--params", parameterFile, "parameters from a JSON object of names and values, "
                                                    "{\"propGain\": 0.5, ...}; -p options override it")
      ->type_name("FILE");
  bool realUnits = false;
  runCommand->add_flag("--real", realUnits, "fixed-point parameters, inputs, outputs and state leaves as real numbers in "
                                            "their format (0.5 instead of raw 16384 on a Q1.15 port; angles in radians)");
  bool strict = false;
  runCommand->add_flag("--strict", strict, "refuse (exit 2) a value that would change on its way into the block");
  std::string input;
  // Output defaults to "-". Input, steps and params stay unset unless given, which is tested later
  // with count().
  std::string output = "-";
  runCommand->add_option("--in", input, "input CSV, - for standard input (the default)")->type_name("FILE|-");
  runCommand->add_option("--out", output, "output CSV, - for standard output (the default)")->type_name("FILE|-");
  std::vector<std::string> columnTexts;
  // Each --columns occurrence keeps its whole PORT=COLUMN,... text; the texts are split later by
  // parseColumnChoices.
  runCommand->add_option("--columns", columnTexts, "input columns for ports, PORT=COLUMN,...: the port by number (in1) or "
                                                   "name, the column by header name or number from 1")
      ->type_name("PORT=COLUMN,...")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Kept as text so that parseCount reports a bad count with its own wording and option name.
  std::string stepsText;
  runCommand->add_option("--steps", stepsText, "number of steps of a block without input ports")->type_name("N");
  bool echoInputs = false;
  runCommand->add_flag("--echo-inputs", echoInputs, "write the inputs the block received, before the outputs");
  bool stepColumn = false;
  runCommand->add_flag("--step-column", stepColumn, "a first output column \"step\": 1, 2, ...");
  bool portNames = false;
  runCommand->add_flag("--names", portNames, "output columns named by port names (state leaves as state.PATH)");
  bool hex = false;
  runCommand->add_flag("--hex", hex, "single and double outputs as C99 hex floats");
  bool logState = false;
  runCommand->add_flag("--log-state", logState, "one more output column per leaf of the block's state, named by its "
                                                "element path (integState, ctrl.propGain, ...)");
  std::vector<std::string> reinitTexts;
  // Each K stays text until parseCount checks it; repeats accumulate in order.
  runCommand->add_option("--reinit-at", reinitTexts, "initialise the block's conditions again (mdlInitializeConditions) "
                                                     "before step K; repeat for more steps")
      ->type_name("K")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Any other parse error is reduced to one line on standard error with exit status
    // kExitBadInput.
    std::fprintf(stderr, "blockhost: %s (see blockhost --help)\n", oneLine(e.what()).c_str());
    return kExitBadInput;
  }

  // --version takes precedence over any command and opens no module.
  if (version) {
    printVersion(folderOption);
    return kExitSuccess;
  }
  if (app.get_subcommands().empty()) {
    std::fprintf(stderr, "blockhost: expected a command: list, describe, query or run (see blockhost --help)\n");
    return kExitBadInput;
  }
  // Resolved once, after parsing, from whichever --modules was given.
  const std::string folder = moduleFolder(folderOption);
  if (list->parsed()) {
    printList(folder, json);
  } else if (describe->parsed()) {
    printDescription(module, folder, json);
  } else if (query->parsed()) {
    printQuery(module, folder, query->remaining(), queryOptions);
  } else if (runCommand->parsed()) {
    RunOptions options;
    // Set only when --params was given, so the empty default is never read as a file name.
    if (runCommand->count("--params") > 0) parameters.file = parameterFile;
    // The module is opened once it is needed: positional values are checked before it.
    std::unique_ptr<sfb::platform::LoadedModule> loaded;
    // Opens the module at most once, on first use. The loaded pointer owns the module for the rest
    // of the run.
    const auto open = [&]() -> const sfb::platform::LoadedModule& {
      if (!loaded) loaded = openModule(module, folder);
      return *loaded;
    };
    // The block name is the stem of the resolved path: a path ending in sfb_pi_aw_f16.so gives
    // sfb_pi_aw_f16, which is the key for the block's metadata.
    const std::string moduleName = std::filesystem::path(modulePath(module, folder)).stem().string();
    const BlockInfo* info = findBlockInfo(moduleName);
    // The count query is passed as a callback, so the module is opened here only if
    // resolveParameters calls it.
    options.parameters = resolveParameters(parameters, moduleName, info, [&] { return queriedParameterCount(open()); });
    if (realUnits) scaleToRawUnits(options.parameters, info);
    if (runCommand->count("--in") > 0) options.input = input;
    options.output = output;
    if (runCommand->count("--steps") > 0) options.steps = parseCount(stepsText, "--steps");
    options.hex = hex;
    for (const std::string& k : reinitTexts) options.reinitAt.push_back(parseCount(k, "--reinit-at"));
    options.logState = logState;
    options.realUnits = realUnits;
    options.echoInputs = echoInputs;
    options.stepColumn = stepColumn;
    options.portNames = portNames;
    // One --columns text may hold several PORT=COLUMN pairs; all of them are appended in
    // command-line order.
    for (const std::string& c : columnTexts) {
      const std::vector<ColumnChoice> choices = parseColumnChoices(c);
      options.columns.insert(options.columns.end(), choices.begin(), choices.end());
    }
    // Reported changes go to standard error as warnings; with strict set, ChangeReport is built to
    // refuse them instead.
    ChangeReport changes(strict, [](const std::string& line) { std::fprintf(stderr, "blockhost: warning: %s\n", line.c_str()); });
    // On a Failure, finish still runs before the rethrow, so changes noted up to the failure are
    // handled. Other exceptions skip it.
    try {
      runBlock(open(), options, changes);
    } catch (const Failure&) {
      changes.finish();
      throw;
    }
    changes.finish();
    // Makes the warnings appear before the program returns its status.
    std::fflush(stderr);
  }
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  // A standard stream the caller closed is opened on /dev/null: otherwise the next file the
  // program opens (the output's temporary) would take its number, and warnings meant for
  // standard error would land in the output.
  for (int fd = 0; fd <= 2; ++fd) {
    // The lowest free number is fd's own, as the ones below it are open by now.
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
  }
  // A Failure ends with its own status; any other std::exception ends with kExitBlockError.
  try {
    return run(argc, argv);
  } catch (const Failure& f) {
    // Standard output is flushed before the message, so rows already produced come out before the
    // error text.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", f.what());
    return f.status();
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "blockhost: internal error: %s\n", oneLine(e.what()).c_str());
    return kExitBlockError;
  }
}
