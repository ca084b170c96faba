// `blockhost query`, `list` and `describe`: what modules answer and declare, learned from
// the modules themselves.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

struct SignalModule {
  const char* name;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  const char* generatorVersion;
  unsigned release;
};

const SignalModule kConversionModules[] = {
    {"sfb_conv_flts", {"int16"}, {"single"}, "10.1", 0x2020A},
    {"sfb_conv_fltl", {"int32"}, {"single"}, "10.1", 0x2020A},
    {"sfb_conv_flta", {"int32"}, {"single"}, "10.1", 0x2020A},
    {"sfb_convsc_fltlf", {"int32", "single"}, {"single"}, "9.3", 0x2019A},
    {"sfb_convertsc_fltsf", {"int16", "single"}, {"single"}, "9.3", 0x2019A},
    {"sfb_convert_f32s", {"int16"}, {"int32"}, "9.3", 0x2019A},
    {"sfb_mul_f16as", {"int32", "int16"}, {"int16"}, "9.3", 0x2019A},
};

TEST(Query, SignalModuleAnswersFortyEntriesAllZeroButTagAndOptions) {
  for (const SignalModule& m : kConversionModules) {
    const Outcome o = runBlockhost({"query", m.name});
    EXPECT_EQ(o.status, 0) << m.name << ": " << o.err;
    EXPECT_EQ(o.err, "") << m.name;
    const std::vector<std::string> entries = lines(o.out);
    ASSERT_EQ(entries.size(), 40u) << m.name;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Entries 19 and 23 are the ones `query --names` labels versionTag and options; every other
      // entry a signal module answers is zero.
      const char* expected = i == 19 ? "8480229" : i == 23 ? "8192" : "0";
      EXPECT_EQ(entries[i], expected) << m.name << " entry " << i;
    }
  }
}

TEST(Query, ParametersDoNotChangeASignalModulesAnswer) {
  const Outcome plain = runBlockhost({"query", "sfb_conv_flts"});
  // `--any-count` makes query pass values to a module that declares none. The five values cover
  // the number forms the reader accepts: a negative integer, a hex float, -inf, nan and a decimal.
  const Outcome withValues =
      runBlockhost({"query", "--any-count", "sfb_conv_flts", "-20000", "-0x1.8p-1", "-inf", "nan", "2.5"});
  EXPECT_EQ(withValues.status, 0) << withValues.err;
  // The values reach the module, yet the whole output must match the plain answer, all 40 entries
  // of it.
  EXPECT_EQ(withValues.out, plain.out);
}

TEST(Query, WrongParameterCountIsBadInputAsInRun) {
  struct Case {
    std::vector<std::string> values;
    std::string line;
  };
  // sfb_pi_aw_f16 declares 5 parameters, so too few and too many give the same message shape. Exit
  // status 2 marks bad input, as it does for run.
  const Case cases[] = {
      {{"0", "16384"}, "sfb_pi_aw_f16: expected 5 parameters (one VALUE each), got 2 (query --any-count sends them anyway)"},
      {{"0", "1", "2", "3", "4", "5"},
       "sfb_pi_aw_f16: expected 5 parameters (one VALUE each), got 6 (query --any-count sends them anyway)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"query", "sfb_pi_aw_f16"};
    // Values follow the module name on the command line, one argument each.
    args.insert(args.end(), c.values.begin(), c.values.end());
    const Outcome o = runBlockhost(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.line + "\n");
    EXPECT_EQ(o.out, "");
  }
  // Exactly five values are accepted, and the answer still has 40 entries.
  const Outcome right = runBlockhost({"query", "sfb_pi_aw_f16", "0", "16384", "3277", "16384", "-16384"});
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(lines(right.out).size(), 40u);
}

TEST(Query, StateLikeBlockAnswersItsParameterCount) {
  const Outcome o = runBlockhost({"query", kProbeModule});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> entries = lines(o.out);
  ASSERT_EQ(entries.size(), 40u);
  // Entry 7 is the one `query --names` labels dialogParameters; the probe declares 3 parameters.
  EXPECT_EQ(entries[7], "3");
}

TEST(Query, RefusalGivesIdentifierAndMessageWithExitOne) {
  // The probe refuses this set of values. Exit 1 separates a module's own refusal from bad input,
  // which exits 2.
  const Outcome o = runBlockhost({"query", kProbeModule, "99", "0", "0"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  // rfind at position 0 is a prefix test: the line starts with the module name, then the module's
  // identifier, and the message after it is left open.
  EXPECT_EQ(o.err.rfind("bh_probe: bh_probe:Refused: ", 0), 0u) << o.err;
  // The refusal takes exactly one line of stderr.
  EXPECT_EQ(lines(o.err).size(), 1u);
}

TEST(Query, BadValueOrModuleIsBadInput) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // VALUE numbers count from 1, so "0x1.8q" is #2. The accepted forms are quoted in the message
  // itself.
  const Case cases[] = {
      {{"query", "sfb_conv_flts", "1", "0x1.8q"},
       "VALUE #2: expected a number (decimal, hex float such as 0x1.8p-1, nan, inf or -inf), got \"0x1.8q\""},
      {{"query", "sfb_nothing"}, "sfb_nothing: no module of that name in " + kModuleDir},
  };
  for (const Case& c : cases) {
    const Outcome o = runBlockhost(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, c.line + "\n");
    EXPECT_EQ(o.out, "");
  }
}

TEST(List, NamesEveryConversionModuleWithKindParametersAndPorts) {
  const Outcome o = runBlockhost({"list"});
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> rows = lines(o.out);
  ASSERT_FALSE(rows.empty());
  // The header row comes first and starts with MODULE.
  EXPECT_EQ(rows.front().rfind("MODULE", 0), 0u) << rows.front();
  for (const SignalModule& m : kConversionModules) {
    std::string inputs;
    // Builds the expected input column, e.g. {"int32", "single"} becomes "int32,single" with no
    // spaces, so the column stays one whitespace-separated field.
    for (const std::string& t : m.inputs) inputs += (inputs.empty() ? "" : ",") + t;
    bool found = false;
    for (const std::string& row : rows) {
      std::istringstream fields(row);
      std::string name, kind, params, in, out;
      // Each row is read as whitespace-separated fields: name, kind, parameter count, inputs,
      // outputs. Anything after the fifth field is not checked here.
      fields >> name >> kind >> params >> in >> out;
      if (name != m.name) continue;
      found = true;
      EXPECT_EQ(kind, "signal") << row;
      EXPECT_EQ(params, "0") << row;
      EXPECT_EQ(in, inputs) << row;
      EXPECT_EQ(out, m.outputs.front()) << row;
    }
    // Every expected module must appear in the listing of the default folder.
    EXPECT_TRUE(found) << m.name << " missing from\n" << o.out;
  }
}

TEST(List, SkipsFilesThatAreNotModules) {
  ScratchDir dir;
  // A file with the library suffix but text content: list reports it on stderr and still exits 0.
  dir.write("broken.so", "not a library");
  std::filesystem::copy_file(kModuleDir + "/sfb_conv_flts.so", dir.file("sfb_conv_flts.so"));
  const Outcome o = runBlockhost({"list", "--modules", dir.path()});
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> rows = lines(o.out);
  // The header plus the one real module.
  ASSERT_EQ(rows.size(), 2u) << o.out;
  // The trailing space keeps a longer name that starts with sfb_conv_flts from matching.
  EXPECT_EQ(rows[1].rfind("sfb_conv_flts ", 0), 0u);
  EXPECT_EQ(o.err.rfind("blockhost: skipped " + dir.file("broken.so") + ": not a block module", 0), 0u) << o.err;
}

TEST(List, FolderThatCannotBeReadIsBadInput) {
  // Only the start of the message is pinned; the reason after the colon is left open.
  const Outcome o = runBlockhost({"list", "--modules", "/nonexistent-blockhost-folder"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err.rfind("/nonexistent-blockhost-folder: cannot read the module folder: ", 0), 0u) << o.err;
}

TEST(Describe, ConversionModulesAsJson) {
  for (const SignalModule& m : kConversionModules) {
    const Outcome o = runBlockhost({"describe", m.name, "--json"});
    ASSERT_EQ(o.status, 0) << m.name << ": " << o.err;
    const nlohmann::json d = nlohmann::json::parse(o.out);
    EXPECT_EQ(d["module"], m.name);
    // file is the full path: kModuleDir, a slash, the module name and ".so".
    EXPECT_EQ(d["file"], kModuleDir + "/" + m.name + ".so");
    EXPECT_EQ(d["kind"], "signal");
    EXPECT_EQ(d["parameterCount"], 0);
    EXPECT_TRUE(d["runTimeParameters"].empty());
    EXPECT_EQ(d["generatorVersion"], m.generatorVersion);
    EXPECT_EQ(d["apiVersion"]["release"], m.release);
    EXPECT_EQ(d["apiVersion"]["arrayInterface"], 0x07000000u);
    ASSERT_EQ(d["inputs"].size(), m.inputs.size()) << m.name;
    for (std::size_t k = 0; k < m.inputs.size(); ++k) {
      EXPECT_EQ(d["inputs"][k]["name"], "in" + std::to_string(k + 1));
      EXPECT_EQ(d["inputs"][k]["type"], m.inputs[k]);
      EXPECT_EQ(d["inputs"][k]["width"], 1);
    }
    ASSERT_EQ(d["outputs"].size(), 1u);
    EXPECT_EQ(d["outputs"][0]["type"], m.outputs[0]);
    // Period -1 and offset 1 are what the text form prints as "-1 (inherited), offset 1 (fixed in
    // minor step)".
    EXPECT_EQ(d["sampleTime"]["period"], -1.0);
    EXPECT_EQ(d["sampleTime"]["offset"], 1.0);
    // The block's options word with the bit the initialization call adds.
    EXPECT_EQ(d["options"], 0x22081022u | 0x2000u);
    EXPECT_TRUE(d["dwork"].empty());
    EXPECT_EQ(d["pwork"], 0);
    EXPECT_TRUE(d["state"].is_null());
    // Each signal module lists exactly these four methods in this order. The state-like probe
    // below also lists mdlSetWorkWidths, mdlStart and mdlInitializeConditions.
    EXPECT_EQ(d["methods"], nlohmann::json({"mdlInitializeSizes", "mdlInitializeSampleTimes", "mdlOutputs", "mdlTerminate"}));
    EXPECT_TRUE(d["notes"].empty());
  }
}

TEST(Describe, JsonCarriesWhatTheValuesMeanAndWhenParametersApply) {
  const Outcome o = runBlockhost({"describe", "sfb_flexramp_f16", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The descriptive fields sit under metadata; sfb_flexramp_f16 declares six parameters there.
  const auto m = nlohmann::json::parse(o.out)["metadata"];
  ASSERT_EQ(m["parameters"].size(), 6u);
  // units is JSON null where a parameter has none. applies is "reinit" for this parameter and
  // "step" for parameter 5.
  EXPECT_EQ(m["parameters"][2], nlohmann::json({{"name", "target"}, {"format", "Q1.15"}, {"units", nullptr},
                                                {"meaning", "value the ramp moves to"}, {"applies", "reinit"}}));
  EXPECT_EQ(m["parameters"][5]["applies"], "step");
  EXPECT_EQ(m["outputs"][0]["name"], "output");
  EXPECT_FALSE(m["state"].empty());
}

TEST(Describe, TextNamesPortsSampleTimeAndOptions) {
  const Outcome o = runBlockhost({"describe", "sfb_convsc_fltlf"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Each label is padded to 20 characters so every value starts in the same column, e.g. "kind"
  // plus 16 spaces, or "generator version" plus 3.
  for (const char* expected : {"kind                signal\n", "parameters          0\n",
                               "inputs              in1 int32, in2 single\n", "outputs             out1 single\n",
                               "sample time         -1 (inherited), offset 1 (fixed in minor step)\n",
                               "options             0x22083022\n", "generator version   9.3\n", "state               -\n"}) {
    // Each line may sit anywhere in the output, so the order of the lines is not checked.
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "in\n" << o.out;
  }
}

TEST(Describe, StateLikeBlockShowsRunTimeTypesAndWorkVectors) {
  const Outcome o = runBlockhost({"describe", kProbeModule, "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json d = nlohmann::json::parse(o.out);
  EXPECT_EQ(d["kind"], "state");
  // This count matches entry 7 of the probe's query answer.
  EXPECT_EQ(d["parameterCount"], 3);
  ASSERT_EQ(d["runTimeParameters"].size(), 3u);
  // Run-time parameters are named p1, p2, p3 by position, each with its declared type.
  EXPECT_EQ(d["runTimeParameters"][0]["name"], "p1");
  EXPECT_EQ(d["runTimeParameters"][0]["type"], "int32");
  EXPECT_EQ(d["runTimeParameters"][1]["name"], "p2");
  EXPECT_EQ(d["runTimeParameters"][1]["type"], "int16");
  EXPECT_EQ(d["runTimeParameters"][2]["name"], "p3");
  EXPECT_EQ(d["runTimeParameters"][2]["type"], "single");
  ASSERT_EQ(d["dwork"].size(), 1u);
  EXPECT_EQ(d["dwork"][0]["name"], "work1");
  EXPECT_EQ(d["dwork"][0]["width"], 2);
  EXPECT_TRUE(d["inputs"].empty());
  EXPECT_EQ(d["outputs"].size(), 4u);
  EXPECT_EQ(d["outputs"][2]["type"], "boolean");
  EXPECT_EQ(d["generatorVersion"], "1.0");
  EXPECT_TRUE(d["state"]["bus"].is_null()) << "work1 is no bus: the state bus is not known";
  EXPECT_EQ(d["methods"], nlohmann::json({"mdlInitializeSizes", "mdlSetWorkWidths", "mdlInitializeSampleTimes", "mdlStart",
                                          "mdlInitializeConditions", "mdlOutputs", "mdlTerminate"}));
}

TEST(Describe, StateBusTheHostDoesNotDefineFallsBackToASizesOnlySetUp) {
  // The second argument is stdin, here empty; the third adds environment entries. BH_PROBE_SHAPE=3
  // makes the probe's normal set-up fail on a bus type the host does not define.
  const Outcome o = runBlockhost({"describe", kProbeModule, "--json"}, "", {"BH_PROBE_SHAPE=3"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json d = nlohmann::json::parse(o.out);
  EXPECT_EQ(d["kind"], "state");
  EXPECT_EQ(d["outputs"].size(), 4u) << "ports come from the sizes-call-only set-up";
  EXPECT_TRUE(d["state"]["bus"].is_null());
  // The failed normal set-up is kept as exactly one note that quotes its message.
  ASSERT_EQ(d["notes"].size(), 1u);
  EXPECT_EQ(d["notes"][0],
            "set-up in a normal run: Bus type 'BH_PROBE_STATE_T' used by block 'blockhost/bh_probe' is not defined "
            "(described from a sizes-call-only set-up)");

  // The text form reports the same case on its state and note lines.
  const Outcome text = runBlockhost({"describe", kProbeModule}, "", {"BH_PROBE_SHAPE=3"});
  EXPECT_NE(text.out.find("state               bus type not known to the host\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("note                set-up in a normal run: "), std::string::npos) << text.out;
}

TEST(Describe, UnknownModuleIsBadInput) {
  const Outcome o = runBlockhost({"describe", "sfb_nothing"});
  EXPECT_EQ(o.status, 2);
  // The whole of stderr is compared, trailing newline included.
  EXPECT_EQ(o.err, "sfb_nothing: no module of that name in " + kModuleDir + "\n");
}

}  // namespace
}  // namespace sfb::blockhost::testing

namespace sfb::blockhost::testing {
namespace {

TEST(Describe, NamesFormatsUnitsAndMeaningsOfEveryParameterPortAndLeaf) {
  const Outcome o = runBlockhost({"describe", "sfb_pi_aw_f16"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Text describe prints parameter, port and state-leaf tables with fixed columns: slot, name,
  // type, format, units, meaning, with "-" for no units. The format table gives Q17.15 the range
  // [-65536, 65536), since 2^31 / 2^15 = 65536.
  for (const char* expected :
       {"description         Parallel PI controller with anti-windup, fixed point",
        "  p2    propGain               int32    Q17.15        -      proportional gain\n",
        "  in1   error                  int16    Q1.15         -      control error\n",
        "  out2  limitFlag              boolean  boolean       -      1 when the output was clamped to a limit\n",
        "  integState                   int32    Q1.31         -      integrator state after the last step\n",
        "  Q17.15        int32    raw / 2^15, range [-65536, 65536)\n"}) {
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "in\n" << o.out;
  }
  // A single-precision input shows single as its format, with real units such as V.
  const Outcome observer = runBlockhost({"describe", "sfb_dcripple_f16ff"});
  EXPECT_NE(observer.out.find("  in1   dcBusVoltage           single   single        V      measured DC-bus voltage\n"),
            std::string::npos)
      << observer.out;
  // An angle input shows the format "angle Q17.15" with units rad.
  const Outcome angle = runBlockhost({"describe", "sfb_sin_flta"});
  EXPECT_NE(angle.out.find("  in1   angle                  int32    angle Q17.15  rad    angle; only its low 16 bits count"),
            std::string::npos)
      << angle.out;
}

// Units wider than the usual column ("speedEst/(pi rad·step)", 22 characters, "·" two bytes)
// widen the block's unit column: every meaning still starts in one column.
TEST(Describe, WideUnitsKeepTheMeaningsInOneColumn) {
  const Outcome o = runBlockhost({"describe", "sfb_track_a32af"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Lines are matched up to the start of the meaning, so the text after "speed estimate: " and
  // "integral gain: " is left open.
  for (const char* expected :
       {"  out1  position               int32    angle Q17.15  rad                    estimated position",
        "  out2  speedEst               single   single        pi·thetaGain rad/step  speed estimate: ",
        "  integGain                    single   single        speedEst/(pi rad·step) integral gain: "}) {
    EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\nin\n" << o.out;
  }
}

TEST(Describe, JsonCarriesNamesFormatsAndMeanings) {
  const Outcome o = runBlockhost({"describe", "sfb_pi_aw_f16", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json d = nlohmann::json::parse(o.out);
  // Only the start of the description is checked.
  EXPECT_EQ(d["description"].get<std::string>().rfind("Parallel PI controller", 0), 0u);
  EXPECT_EQ(d["runTimeParameters"][1]["name"], "p2");
  // JSON keeps the positional name p2 and adds the declared parameterName and format; state leaves
  // also carry a non-empty meaning.
  EXPECT_EQ(d["runTimeParameters"][1]["parameterName"], "propGain");
  EXPECT_EQ(d["runTimeParameters"][1]["format"], "Q17.15");
  EXPECT_EQ(d["inputs"][0]["portName"], "error");
  EXPECT_EQ(d["inputs"][0]["format"], "Q1.15");
  EXPECT_EQ(d["outputs"][1]["portName"], "limitFlag");
  EXPECT_EQ(d["state"]["leaves"][2]["name"], "integState");
  EXPECT_EQ(d["state"]["leaves"][2]["format"], "Q1.31");
  EXPECT_FALSE(d["state"]["leaves"][2]["meaning"].get<std::string>().empty());
  // A module outside the set is described from what it declares alone.
  const nlohmann::json probe = nlohmann::json::parse(runBlockhost({"describe", kProbeModule, "--json"}).out);
  EXPECT_TRUE(probe["description"].is_null());
  EXPECT_FALSE(probe["runTimeParameters"][0].contains("format"));
}

TEST(List, ShowsWhatEachBlockDoesAndAsJson) {
  const Outcome text = runBlockhost({"list"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("DESCRIPTION"), std::string::npos);
  // The description is the last column, so the row ends with it.
  EXPECT_NE(text.out.find("Parallel PI controller with anti-windup, single precision\n"), std::string::npos) << text.out;

  const Outcome o = runBlockhost({"list", "--json"});
  ASSERT_EQ(o.status, 0) << o.err;
  const nlohmann::json modules = nlohmann::json::parse(o.out);
  ASSERT_TRUE(modules.is_array());
  // One JSON object per module, which is the text listing's rows less its header.
  EXPECT_EQ(modules.size(), lines(text.out).size() - 1);
  bool found = false;
  for (const nlohmann::json& m : modules) {
    if (m["module"] != "sfb_pi_aw_f16") continue;
    found = true;
    // sfb_pi_aw_f16 is a state-kind module with five parameters, matching its query entry 7.
    EXPECT_EQ(m["kind"], "state");
    EXPECT_EQ(m["parameterCount"], 5);
    EXPECT_EQ(m["parameters"][1]["name"], "propGain");
    EXPECT_EQ(m["inputs"][0]["portName"], "error");
    EXPECT_EQ(m["outputs"][0]["format"], "Q1.15");
  }
  EXPECT_TRUE(found) << o.out;
}

TEST(Query, NamesTheEntriesOnRequestAndKeepsPlainLinesByDefault) {
  const Outcome plain = runBlockhost({"query", "sfb_pi_aw_f16"});
  // `--names` is opt-in: the plain answer stays one bare value per line.
  const Outcome named = runBlockhost({"query", "--names", "sfb_pi_aw_f16"});
  ASSERT_EQ(named.status, 0) << named.err;
  const std::vector<std::string> entries = lines(plain.out);
  const std::vector<std::string> rows = lines(named.out);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(entries[7], "5");
  // A named row is the index right-aligned in two characters, two spaces, the name padded to 21
  // characters, then the value, e.g. "dialogParameters" plus 5 spaces.
  EXPECT_EQ(rows[7], " 7  dialogParameters     5");
  EXPECT_EQ(rows[19], "19  versionTag           8480229");
  EXPECT_EQ(rows[23], "23  options              8192");

  const nlohmann::json j = nlohmann::json::parse(runBlockhost({"query", "--json", "sfb_pi_aw_f16"}).out);
  EXPECT_EQ(j["module"], "sfb_pi_aw_f16");
  ASSERT_EQ(j["sizes"].size(), 40u);
  EXPECT_EQ(j["sizes"][7]["name"], "dialogParameters");
  // JSON values are numbers, so entry 7 compares as 5.0.
  EXPECT_EQ(j["sizes"][7]["value"], 5.0);
}

TEST(Usage, HelpSpeaksOfBlocksStepsAndParametersAndIsTrue) {
  const Outcome top = runBlockhost({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("blockhost runs the simulation blocks"), std::string::npos) << top.out;
  // The top-level help names no method codes; those appear in `run --help` only.
  EXPECT_EQ(top.out.find("mdl"), std::string::npos) << "method codes belong to the run command's own help";
  const Outcome run = runBlockhost({"run", "--help"});
  EXPECT_EQ(run.out.find("not available yet"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("-p NAME=VALUE"), std::string::npos) << run.out;
  // "K ..." would show one `--reinit-at` taking several steps; each option takes a single step.
  EXPECT_EQ(run.out.find("K ..."), std::string::npos) << "--reinit-at takes one step per option\n" << run.out;
  // Blocks and steps are explained before the method table.
  EXPECT_LT(run.out.find("one step per input row"), run.out.find("111 mdlSetWorkWidths")) << "blocks and steps come first";
}

TEST(Usage, VersionSaysWhereTheModulesAre) {
  const Outcome o = runBlockhost({"--version"});
  EXPECT_EQ(o.status, 0);
  const std::vector<std::string> rows = lines(o.out);
  // Exactly three lines; the second names the module folder and where it came from.
  ASSERT_EQ(rows.size(), 3u) << o.out;
  EXPECT_EQ(rows[0].rfind("blockhost ", 0), 0u);
  EXPECT_EQ(rows[1], "module folder: " + kModuleDir + " (beside the program)");
  // BLOCKHOST_MODULES in the environment overrides the folder beside the program, and the line
  // says so.
  const Outcome chosen = runBlockhost({"--version"}, "", {"BLOCKHOST_MODULES=/somewhere"});
  EXPECT_EQ(lines(chosen.out)[1], "module folder: /somewhere (BLOCKHOST_MODULES)");
}

}  // namespace
}  // namespace sfb::blockhost::testing
