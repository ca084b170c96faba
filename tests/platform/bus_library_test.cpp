// The host's bus definitions: reading them from the shipped file, making them known to a
// model, the fingerprint of a definition, and the answer the host gives a block asking
// whether a bus type is unchanged since the block was generated.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bus_library.h"
#include "mx_host.h"
#include "simstruct.h"

namespace sfb::platform {
namespace {

// Reads the whole file with no newline translation, so the regeneration test compares the file
// exactly as shipped; a file that cannot be opened yields an empty string, which the JSON parse
// then refuses.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const BusLibrary& shipped() {
  static const BusLibrary library = BusLibrary::load(SFB_BUS_DEFINITIONS);
  return library;
}

// FNV-1a, 64-bit, written out here once more so the fingerprint is checked against an
// independent hash of the canonical text.
std::uint64_t fnv1a(const std::string& bytes) {
  // Starts from the FNV-1a 64-bit offset basis; each byte is XORed in before the multiply by the
  // FNV prime, which is the 1a order, and the product wraps modulo 2^64. Bytes are taken as
  // unsigned char so values above 0x7F are not sign-extended.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Edits a user could make to a bus type.
void edit(BusLibrary& library, const std::string& bus, const std::function<void(std::vector<BusElement>&)>& change) {
  // The bus must be defined, since the returned pointer is dereferenced as is; the copy is changed
  // and then handed back through redefine, which replaces the stored definition of that name.
  BusDefinition def = *library.definition(bus);
  change(def.elements);
  library.redefine(def);
}
// Each helper returns a lambda that captures by value, so the index and the new value outlive the
// call; at() throws std::out_of_range on an index past the elements rather than writing outside
// the vector.
auto retype(int element, std::string type) {
  return [=](std::vector<BusElement>& e) { e.at(static_cast<std::size_t>(element)).type = type; };
}
auto swapElements(int a, int b) {
  return [=](std::vector<BusElement>& e) {
    std::swap(e.at(static_cast<std::size_t>(a)), e.at(static_cast<std::size_t>(b)));
  };
}
auto rename(int element, std::string name) {
  return [=](std::vector<BusElement>& e) { e.at(static_cast<std::size_t>(element)).name = name; };
}
auto resize(int element, int count) {
  return [=](std::vector<BusElement>& e) { e.at(static_cast<std::size_t>(element)).count = count; };
}

// The query as a block makes it: through the trapping call, with the block path, the type
// name and the words as a real 1x4 double. Returns the answer, or the raised identifier.
struct Reply {
  bool raised = false;
  std::string identifier;
  // Stays -1 when the call neither raised nor returned an answer, so that case fails any
  // comparison with 0.0 or 1.0.
  double answer = -1;
};
Reply ask(const std::string& busType, const std::vector<double>& words, const std::string& path = "model/block") {
  // Arrays created below belong to this call scope and are released when ask returns, which is why
  // the scalar is copied into the Reply before then.
  CallScope scope;
  mxArray* args[3] = {mxCreateString(path.c_str()), mxCreateString(busType.c_str()),
                      mxCreateDoubleMatrix_700(1, static_cast<int>(words.size()), mxREAL)};
  for (std::size_t k = 0; k < words.size(); ++k) mxGetPr(args[2])[k] = words[k];
  mxArray* answer = nullptr;
  // One output is requested; a non-null exception means the function raised, and only then is the
  // identifier taken instead of the answer.
  mxArray* exception = mexCallMATLABWithTrapWithObject(1, &answer, 3, args, kChecksumFunctionName);
  Reply r;
  if (exception != nullptr) {
    r.raised = true;
    r.identifier = identifierOf(exception);
  } else if (answer != nullptr) {
    EXPECT_EQ(mxGetM(answer), 1u);
    EXPECT_EQ(mxGetN(answer), 1u);
    r.answer = mxGetScalar(answer);
  }
  return r;
}
std::vector<double> recordedWords(const std::string& busType) {
  // The type must have a record, since r is dereferenced; the words always come from the shipped
  // file, never from an edited copy, so edited definitions are checked against what was recorded
  // before the edit.
  const BusRecord* r = shipped().record(busType);
  return {static_cast<double>(r->checksum[0]), static_cast<double>(r->checksum[1]),
          static_cast<double>(r->checksum[2]), static_cast<double>(r->checksum[3])};
}

class BusLibraryTest : public ::testing::Test {
 protected:
  // Resetting on both sides keeps a checksum function installed by one test from answering in the
  // next, whatever the order the tests run in.
  void SetUp() override { resetFunctions(); }
  void TearDown() override { resetFunctions(); }
};

// --- the shipped file ----------------------------------------------------------------------

TEST_F(BusLibraryTest, ShippedDefinitionsRegisterInAModelWithEveryElement) {
  TypeRegistry types;
  shipped().defineAll(types);
  // Pins the number of buses in the shipped file, so adding or dropping one must be reflected
  // here.
  ASSERT_EQ(shipped().definitions().size(), 30u);
  for (const BusDefinition& def : shipped().definitions()) {
    SCOPED_TRACE(def.name);
    const int id = types.registerNamed(def.name);
    ASSERT_NE(id, INVALID_DTYPE_ID);
    // The host lays the elements out its own way; each has its own offset inside the bus.
    for (std::size_t k = 0; k < def.elements.size(); ++k) EXPECT_GE(types.elementOffset(id, static_cast<int>(k)), 0);
    // One past the last element, the host answers -1, which shows the loop above covered every
    // element and no more.
    EXPECT_EQ(types.elementOffset(id, static_cast<int>(def.elements.size())), -1);
    // Every validated type carries its record.
    EXPECT_NE(shipped().record(def.name), nullptr);
  }
}

// The recorded fingerprints are those of the shipped definitions, and the file is exactly
// what the generator writes: regenerating it changes nothing.
TEST_F(BusLibraryTest, ShippedFileIsConsistentWithItsRegeneration) {
  for (const BusDefinition& def : shipped().definitions()) {
    // Recomputed from the current definitions; comparing the formatted hex strings makes a failure
    // print readable values.
    const std::uint64_t now = busFingerprint(def.name, shipped().lookup());
    EXPECT_EQ(formatFingerprint(shipped().record(def.name)->fingerprint), formatFingerprint(now))
        << def.name << ": the recorded fingerprint is not that of the definition";
  }
  BusLibrary regenerated = shipped();
  regenerated.recordFingerprints();
  // Compared as parsed JSON, so whitespace and key order in the file do not matter, only its
  // content.
  EXPECT_EQ(nlohmann::json::parse(regenerated.toJsonText()), nlohmann::json::parse(fileText(SFB_BUS_DEFINITIONS)));
}

TEST_F(BusLibraryTest, WrittenDefinitionsReadBackUnchanged) {
  // A round trip through the text form: each name, type, count, checksum and fingerprint must come
  // back identical.
  const BusLibrary again = BusLibrary::fromJsonText(shipped().toJsonText());
  ASSERT_EQ(again.definitions().size(), shipped().definitions().size());
  for (const BusDefinition& def : shipped().definitions()) {
    SCOPED_TRACE(def.name);
    const BusDefinition* back = again.definition(def.name);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->elements.size(), def.elements.size());
    for (std::size_t k = 0; k < def.elements.size(); ++k) {
      EXPECT_EQ(back->elements[k].name, def.elements[k].name);
      EXPECT_EQ(back->elements[k].type, def.elements[k].type);
      EXPECT_EQ(back->elements[k].count, def.elements[k].count);
    }
    EXPECT_EQ(again.record(def.name)->checksum, shipped().record(def.name)->checksum);
    EXPECT_EQ(again.record(def.name)->fingerprint, shipped().record(def.name)->fingerprint);
  }
}

// --- the fingerprint -----------------------------------------------------------------------

TEST_F(BusLibraryTest, CanonicalTextSpellsOutNestedTypesArraySizesAndOrder) {
  BusLibrary library;
  // The element with no count appears as [1] in the canonical text; a nested bus is spelled out in
  // full in place, its elements in declaration order and each closed by ';'.
  library.redefine({"INNER_T", {{"x", "single", 3}, {"flag", "uint16"}}});
  library.redefine({"OUTER_T", {{"a", "int16"}, {"inner", "INNER_T"}}});
  EXPECT_EQ(canonicalDefinition("OUTER_T", library.lookup()),
            "OUTER_T{a:int16[1];inner:INNER_T{x:single[3];flag:uint16[1];}[1];}");
  // Ties the fingerprint to the canonical text: any edit that changes the text, including one
  // inside a nested bus, changes the fingerprint.
  EXPECT_EQ(busFingerprint("OUTER_T", library.lookup()), fnv1a(canonicalDefinition("OUTER_T", library.lookup())));
}

TEST_F(BusLibraryTest, FingerprintIsFnv1aOfTheCanonicalText) {
  // Checks the local hash against a known vector first, so it can serve as an independent
  // reference below.
  EXPECT_EQ(fnv1a("a"), 0xAF63DC4C8601EC8Cull);  // the published FNV-1a test vector
  for (const BusDefinition& def : shipped().definitions()) {
    EXPECT_EQ(busFingerprint(def.name, shipped().lookup()), fnv1a(canonicalDefinition(def.name, shipped().lookup())))
        << def.name;
  }
  // Formatting is "0x" followed by sixteen upper-case hex digits, zero-padded on the left, as the
  // value 1 shows.
  EXPECT_EQ(formatFingerprint(0xAF63DC4C8601EC8Cull), "0xAF63DC4C8601EC8C");
  EXPECT_EQ(formatFingerprint(1), "0x0000000000000001");
}

TEST_F(BusLibraryTest, FingerprintOfAnUndefinedOrSelfContainingTypeRaises) {
  BusLibrary library;
  // redefine accepts both the self-containing and the dangling definition without raising; the
  // errors appear only when a fingerprint is requested.
  library.redefine({"LOOP_T", {{"self", "LOOP_T"}}});
  library.redefine({"DANGLING_T", {{"x", "MISSING_T"}}});
  const struct {
    const char* type;
    const char* identifier;
  } cases[] = {{"NOWHERE_T", "BusLibrary:UnknownType"},
               {"DANGLING_T", "BusLibrary:UnknownType"},
               {"single", "BusLibrary:UnknownType"},  // a builtin type has no definition to fingerprint
               {"LOOP_T", "BusLibrary:RecursiveType"}};
  for (const auto& c : cases) {
    // ADD_FAILURE is reached only when nothing is thrown; an exception of any type other than
    // HostError escapes the loop and fails the test.
    try {
      (void)busFingerprint(c.type, library.lookup());
      ADD_FAILURE() << c.type << " did not raise";
    } catch (const HostError& e) {
      EXPECT_EQ(e.identifier(), c.identifier) << c.type;
    }
  }
}

// --- the checksum answer -------------------------------------------------------------------

TEST_F(BusLibraryTest, EveryShippedTypeAnswersUnchangedForItsRecordedWords) {
  installChecksumFunction(shipped());
  for (const BusDefinition& def : shipped().definitions()) {
    const Reply r = ask(def.name, recordedWords(def.name));
    EXPECT_FALSE(r.raised) << def.name;
    EXPECT_EQ(r.answer, 1.0) << def.name;
  }
}

struct AnswerCase {
  const char* name;
  std::function<void(BusLibrary&)> change;  // what the user did to the definitions
  const char* busType;                      // the type asked about
  std::function<std::vector<double>()> words;
  double answer;
};

TEST_F(BusLibraryTest, EditedDefinitionsAndOtherWordsAnswerChanged) {
  // Builds a function returning the shipped record's words for the given type, evaluated only when
  // the case runs.
  const auto recorded = [](const char* type) { return [type] { return recordedWords(type); }; };
  const auto none = [](BusLibrary&) {};
  const AnswerCase cases[] = {
      {"an element type changed", [](BusLibrary& l) { edit(l, "GFLIB_CTRL_PI_P_AW_T_A32", retype(6, "int16")); },
       "GFLIB_CTRL_PI_P_AW_T_A32", recorded("GFLIB_CTRL_PI_P_AW_T_A32"), 0.0},
      {"two elements swapped", [](BusLibrary& l) { edit(l, "GFLIB_DRAMP_T_F16", swapElements(0, 1)); },
       "GFLIB_DRAMP_T_F16", recorded("GFLIB_DRAMP_T_F16"), 0.0},
      {"two elements of the same type swapped with their names",
       [](BusLibrary& l) { edit(l, "GMCLIB_2COOR_SINCOS_T_F16", swapElements(0, 1)); }, "GMCLIB_2COOR_SINCOS_T_F16",
       recorded("GMCLIB_2COOR_SINCOS_T_F16"), 0.0},
      {"an element renamed", [](BusLibrary& l) { edit(l, "AMCLIB_TRACK_OBSRV_T_FLT", rename(1, "speed")); },
       "AMCLIB_TRACK_OBSRV_T_FLT", recorded("AMCLIB_TRACK_OBSRV_T_FLT"), 0.0},
      {"an array size changed", [](BusLibrary& l) { edit(l, "GDFLIB_FILTER_IIR3_T_F32", resize(2, 2)); },
       "GDFLIB_FILTER_IIR3_T_F32", recorded("GDFLIB_FILTER_IIR3_T_F32"), 0.0},
      {"a nested record edited changes the record holding it",
       [](BusLibrary& l) { edit(l, "GMCLIB_2COOR_ALBE_T_F32", retype(1, "single")); }, "AMCLIB_BEMF_OBSRV_AB_T_A32",
       recorded("AMCLIB_BEMF_OBSRV_AB_T_A32"), 0.0},
      {"a nested record edited leaves its siblings unchanged",
       [](BusLibrary& l) { edit(l, "GMCLIB_2COOR_ALBE_T_F32", retype(1, "single")); }, "GMCLIB_2COOR_SINCOS_T_F16",
       recorded("GMCLIB_2COOR_SINCOS_T_F16"), 1.0},
      {"an edit undone answers unchanged again",
       [](BusLibrary& l) {
         // Swapping the same pair twice restores the original order, so the answer depends on the
         // definition's content, not on whether it was ever edited.
         edit(l, "GFLIB_DRAMP_T_FLT", swapElements(2, 3));
         edit(l, "GFLIB_DRAMP_T_FLT", swapElements(2, 3));
       },
       "GFLIB_DRAMP_T_FLT", recorded("GFLIB_DRAMP_T_FLT"), 1.0},
      {"one word off by one", none, "GFLIB_FLEXRAMP_T_F32",
       [] {
         auto w = recordedWords("GFLIB_FLEXRAMP_T_F32");
         // Only the last word is off by one; any single differing word answers changed.
         w[3] += 1;
         return w;
       },
       0.0},
      {"the words of another type", none, "GFLIB_FLEXRAMP_T_F32", recorded("GFLIB_FLEXRAMP_T_FLT"), 0.0},
      {"words in another order", none, "GFLIB_FLEXSRAMP_T_FLT",
       [] {
         auto w = recordedWords("GFLIB_FLEXSRAMP_T_FLT");
         // The same four values in another order also answer changed, so the words are compared
         // position by position.
         std::swap(w[0], w[1]);
         return w;
       },
       0.0},
      {"a word that is no unsigned 32-bit value", none, "GFLIB_DRAMP_T_F16",
       [] {
         auto w = recordedWords("GFLIB_DRAMP_T_F16");
         // A fractional word cannot equal any recorded word; the query answers changed rather than
         // raising.
         w[0] += 0.5;
         return w;
       },
       0.0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a fresh copy and installs it, and the reset at the end of the loop removes
    // the installation before the next case.
    BusLibrary library = shipped();
    c.change(library);
    installChecksumFunction(library);
    const Reply r = ask(c.busType, c.words());
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(r.answer, c.answer);
    resetFunctions();
  }
}

// The query sees the library as it is when asked: an edit after installation counts.
TEST_F(BusLibraryTest, AnswerFollowsEditsMadeAfterInstallation) {
  BusLibrary library = shipped();
  installChecksumFunction(library);
  EXPECT_EQ(ask("GFLIB_CTRL_PID_P_AW_T_A32", recordedWords("GFLIB_CTRL_PID_P_AW_T_A32")).answer, 1.0);
  edit(library, "GFLIB_CTRL_PID_P_AW_T_A32", swapElements(4, 7));
  EXPECT_EQ(ask("GFLIB_CTRL_PID_P_AW_T_A32", recordedWords("GFLIB_CTRL_PID_P_AW_T_A32")).answer, 0.0);
}

TEST_F(BusLibraryTest, UnknownTypeOrMalformedQueryRaises) {
  installChecksumFunction(shipped());
  // A builtin type such as int16 has no bus definition, so it raises the same identifier as an
  // unknown name.
  EXPECT_EQ(ask("NOT_A_BUS_T", {1, 2, 3, 4}).identifier, "BusLibrary:UnknownType");
  EXPECT_EQ(ask("int16", {1, 2, 3, 4}).identifier, "BusLibrary:UnknownType");
  EXPECT_EQ(ask("GFLIB_DRAMP_T_F16", {1, 2, 3}).identifier, "BusLibrary:BadArguments");

  // Direct calls, bypassing ask, for argument lists it cannot build: only two arguments, and a
  // number where the type name belongs.
  CallScope scope;
  mxArray* answer = nullptr;
  mxArray* twoArgs[2] = {mxCreateString("model/block"), mxCreateString("GFLIB_DRAMP_T_F16")};
  mxArray* e = mexCallMATLABWithTrapWithObject(1, &answer, 2, twoArgs, kChecksumFunctionName);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(identifierOf(e), "BusLibrary:BadArguments");
  mxArray* numericName[3] = {mxCreateString("model/block"), mxCreateDoubleScalar(7),
                             mxCreateDoubleMatrix_700(1, 4, mxREAL)};
  e = mexCallMATLABWithTrapWithObject(1, &answer, 3, numericName, kChecksumFunctionName);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(identifierOf(e), "BusLibrary:BadArguments");
}

TEST_F(BusLibraryTest, TypeWithoutRecordIsNeverVouchedFor) {
  BusLibrary library = shipped();
  // USER_T is defined but has no recorded checksum, so the query answers 0 for any words instead
  // of raising.
  library.redefine({"USER_T", {{"x", "int16"}}});
  installChecksumFunction(library);
  const Reply r = ask("USER_T", {0, 0, 0, 0});
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(r.answer, 0.0);
}

// --- reading a definition file ---------------------------------------------------------------

struct BadFile {
  const char* name;
  const char* text;
  // Only a substring of the message is matched, so wording around the reason may change freely.
  const char* expected;  // part of the message
};

TEST_F(BusLibraryTest, MalformedDefinitionFilesAreRefusedWithAReason) {
  const BadFile cases[] = {
      {"not JSON", R"({"buses": [)", "not valid JSON"},
      {"number no double holds", R"({"buses": [709E1181]})", "not valid JSON"},
      {"no bus list", R"({"about": "x"})", "'buses' must be an array"},
      {"unknown top-level key", R"({"buses": [], "bus": []})", "unexpected key 'bus'"},
      {"misspelt element key",
       R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16", "dim": 3}]}]})",
       "bus 1 ('A_T'), element 1: unexpected key 'dim'"},
      {"array size zero", R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16", "dims": 0}]}]})",
       "'dims' must be an integer"},
      {"no elements", R"({"buses": [{"name": "A_T", "elements": []}]})", "'elements' must be a non-empty array"},
      {"bus defined twice",
       R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16"}]},
                     {"name": "A_T", "elements": [{"name": "y", "type": "int16"}]}]})",
       "bus 2 ('A_T'): defined twice"},
      {"element name used twice",
       R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16"}, {"name": "x", "type": "int32"}]}]})",
       "element 2: element name used twice"},
      {"undefined element type", R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "B_T"}]}]})",
       "Bus type 'B_T' is not defined"},
      {"type containing itself", R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "A_T"}]}]})",
       "contains itself"},
      {"checksum without fingerprint",
       R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16"}],
                      "checksum": ["0x00000001", "0x00000002", "0x00000003", "0x00000004"]}]})",
       "'checksum' and 'fingerprint' come together"},
      {"three checksum words",
       R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16"}],
                      "checksum": ["0x00000001", "0x00000002", "0x00000003"], "fingerprint": "0x0000000000000000"}]})",
       "array of four words"},
      {"checksum word not hexadecimal",
       R"({"buses": [{"name": "A_T", "elements": [{"name": "x", "type": "int16"}],
                      "checksum": ["0x0000000G", "0x00000002", "0x00000003", "0x00000004"],
                      "fingerprint": "0x0000000000000000"}]})",
       "checksum word 1: expected a string"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      (void)BusLibrary::fromJsonText(c.text, "edited.json");
      ADD_FAILURE() << "accepted";
    } catch (const BusLibraryError& e) {
      const std::string message = e.what();
      // rfind with position 0 succeeds only at the start, making this a starts-with check on the
      // file name prefix.
      EXPECT_EQ(message.rfind("edited.json: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
  }
}

TEST_F(BusLibraryTest, MissingFileIsRefusedNamingIt) {
  try {
    (void)BusLibrary::load("/nonexistent/state_buses.json");
    ADD_FAILURE() << "accepted";
  } catch (const BusLibraryError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/state_buses.json"), std::string::npos);
  }
}

}  // namespace
}  // namespace sfb::platform
