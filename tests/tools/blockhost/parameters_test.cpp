// Dialog parameters as a user gives them: in order, by name, from a JSON file, and the one
// line for each mistake.
#include "tools/blockhost/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blockhost_process.h"
#include "runtime/diagnostics.h"

namespace sfb::blockhost {
namespace {

const BlockInfo* pi() { return findBlockInfo("sfb_pi_aw_f16"); }

std::vector<double> valuesOf(const std::vector<ParameterValue>& values) {
  std::vector<double> v;
  for (const ParameterValue& p : values) v.push_back(p.value);
  return v;
}

std::vector<ParameterValue> resolve(const std::vector<std::string>& options, std::optional<std::string> file = std::nullopt) {
  return resolveParameters({options, std::move(file)}, "sfb_pi_aw_f16", pi(), [] { return 5; });
}

TEST(Parameters, PositionalValuesAloneKeepTheirNumberForTheBlockToCheck) {
  int asked = 0;
  const auto values = resolveParameters({{"1", "-2"}, std::nullopt}, "sfb_pi_aw_f16", pi(), [&] { return ++asked; });
  EXPECT_EQ(valuesOf(values), (std::vector<double>{1, -2}));
  EXPECT_EQ(asked, 0) << "no count is needed for positional values";
  EXPECT_EQ(values[1].where, "-p #2 (propGain)");
  EXPECT_EQ(values[1].text, "-2");
}

TEST(Parameters, NamesNumbersAndPositionsFillTheirSlots) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"all by name, any order", {"lowerLimit=-5", "upperLimit=4", "integGain=3", "propGain=2", "initValue=1"}, {1, 2, 3, 4, -5}},
      {"positions first, then names", {"1", "2", "lowerLimit=5", "upperLimit=4", "integGain=3"}, {1, 2, 3, 4, 5}},
      {"p<K> and P<K> name parameters too", {"p1=1", "P2=2", "p3=3", "p4=4", "p5=0x1p-1"}, {1, 2, 3, 4, 0.5}},
      {"a name may hold a negative or special value", {"1", "2", "3", "4", "lowerLimit=-inf"}, {1, 2, 3, 4, -INFINITY}},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(valuesOf(resolve(c.options)), c.values) << c.name;
    } catch (const Failure& f) {
      ADD_FAILURE() << c.name << ": " << f.what();
    }
  }
}

TEST(Parameters, MistakesAreBadInputWithOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string line;
  };
  const Case cases[] = {
      {"unknown name", {"Kp=1"},
       "-p Kp: unknown parameter name for sfb_pi_aw_f16; expected one of initValue (p1), propGain (p2), integGain (p3), "
       "upperLimit (p4), lowerLimit (p5)"},
      {"number beyond the count", {"p6=1"}, "-p p6: unknown parameter name for sfb_pi_aw_f16; expected one of initValue (p1), "
                                            "propGain (p2), integGain (p3), upperLimit (p4), lowerLimit (p5)"},
      {"a parameter twice", {"propGain=1", "p2=2"}, "-p p2: parameter propGain (p2) is given twice (first by -p propGain)"},
      {"a position and a name on one slot", {"1", "initValue=2"}, "-p initValue: parameter initValue (p1) is given twice (first by -p #1 (initValue))"},
      {"missing parameters", {"propGain=1", "2"},
       "sfb_pi_aw_f16: expected 5 parameters, got 2; missing integGain (p3), upperLimit (p4), lowerLimit (p5)"},
      {"a value that is no number", {"propGain=half"},
       "-p propGain: expected a number (decimal, hex float such as 0x1.8p-1, nan, inf or -inf), got \"half\""},
      {"more positions than parameters", {"1", "2", "3", "4", "5", "6", "initValue=0"},
       "sfb_pi_aw_f16: expected 5 parameters, got a value for parameter 6 (-p #6)"},
  };
  for (const Case& c : cases) {
    try {
      resolve(c.options);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(f.status(), kExitBadInput) << c.name;
      EXPECT_EQ(std::string(f.what()), c.line) << c.name;
    }
  }
}

TEST(Parameters, FileGivesDefaultsThatOptionsOverride) {
  testing::ScratchDir dir;
  const std::string file = dir.write("gains.json", R"({"initValue": 0, "propGain": 16384, "integGain": "0x1.998p+11",
                                                       "upperLimit": 16384, "lowerLimit": -16384})");
  EXPECT_EQ(valuesOf(resolve({}, file)), (std::vector<double>{0, 16384, 3276, 16384, -16384}));
  const auto overridden = resolve({"propGain=8192", "4"}, file);
  EXPECT_EQ(valuesOf(overridden), (std::vector<double>{4, 8192, 3276, 16384, -16384}));
  EXPECT_EQ(overridden[2].where, file + ": integGain");

  struct Case {
    const char* name;
    const char* content;
    std::string start;
  };
  const Case cases[] = {
      {"not JSON", "{propGain: 1}", file + ": expected a JSON object of parameter names and values: "},
      {"not an object", "[1, 2]", file + ": expected a JSON object of parameter names and values, such as {\"propGain\": 0.5}"},
      {"unknown name", R"({"gain": 1})", file + ": gain: unknown parameter name for sfb_pi_aw_f16; expected one of initValue (p1)"},
      {"a value of another kind", R"({"propGain": true})", file + ": propGain: expected a number, or a text holding a number"},
      {"a text that is no number", R"({"propGain": "fast"})", file + ": propGain: expected a number (decimal"},
      {"a name given twice", R"({"p1": 0, "p2": 16384, "p2": 1})",
       file + ": p2: parameter propGain (p2) is given twice in the file (first as \"p2\")"},
      {"two names of one parameter", R"({"p2": 16384, "propGain": 1})",
       file + ": propGain: parameter propGain (p2) is given twice in the file (first as \"p2\")"},
      {"a name and its number, the other way round", R"({"integGain": 3, "P3": 3})",
       file + ": P3: parameter integGain (p3) is given twice in the file (first as \"integGain\")"},
      {"names inside a value are no parameters", R"({"propGain": {"propGain": 1, "propGain": 2}})",
       file + ": propGain: expected a number, or a text holding a number"},
  };
  for (const Case& c : cases) {
    dir.write("gains.json", c.content);
    try {
      resolve({"1", "2", "3", "4", "5"}, file);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(c.start, 0), 0u) << c.name << ": " << f.what();
    }
  }
}

TEST(Parameters, ModuleOutsideTheSetTakesNumberedNamesOnly) {
  const auto values = resolveParameters({{"p2=7", "p1=6"}, std::nullopt}, "bh_probe", nullptr, [] { return 2; });
  EXPECT_EQ(valuesOf(values), (std::vector<double>{6, 7}));
  try {
    resolveParameters({{"gain=1"}, std::nullopt}, "bh_probe", nullptr, [] { return 2; });
    ADD_FAILURE() << "accepted";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()), "-p gain: unknown parameter name for bh_probe; expected one of p1, p2");
  }
}

TEST(Parameters, RealUnitsScaleFixedPointParametersOnly) {
  std::vector<ParameterValue> values = resolve({"-0.25", "0.5", "0.1", "0.5", "-0.5"});
  scaleToRawUnits(values, pi());
  EXPECT_EQ(valuesOf(values), (std::vector<double>{-8192, 16384, 3276.8, 16384, -16384}));
  std::vector<ParameterValue> singles = resolveParameters({{"0.1", "0.5", "0.25", "1", "-1"}, std::nullopt}, "sfb_pi_aw_flt",
                                                          findBlockInfo("sfb_pi_aw_flt"), [] { return 5; });
  scaleToRawUnits(singles, findBlockInfo("sfb_pi_aw_flt"));
  EXPECT_EQ(valuesOf(singles), (std::vector<double>{0.1, 0.5, 0.25, 1, -1}));
}

}  // namespace
}  // namespace sfb::blockhost
