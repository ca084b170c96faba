// The host side of the platform: dialog values converted to run-time parameter types, the
// host's own bus layout, and the memory of one call into a module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "host_block.h"
#include "mx_host.h"
#include "type_registry.h"

namespace sfb::platform {
namespace {

template <typename T>
T converted(double value, int id) {
  std::uint64_t storage = 0xAAAAAAAAAAAAAAAAu;
  convertDialogValue(value, id, &storage);
  T out;
  std::memcpy(&out, &storage, sizeof out);
  return out;
}

TEST(DialogValueConversion, IntegersRoundHalfAwayFromZeroSaturateAndTakeNaNAsZero) {
  const struct {
    double value;
    std::int16_t int16;
    std::int32_t int32;
    std::uint16_t uint16;
  } cases[] = {
      {2.5, 3, 3, 3},
      {-2.5, -3, -3, 0},
      {2.4999999, 2, 2, 2},
      {-0.5, -1, -1, 0},
      {32767.5, 32767, 32768, 32768},
      {-32768.5, -32768, -32769, 0},
      {1e12, 32767, 2147483647, 65535},
      {-1e12, -32768, -2147483647 - 1, 0},
      {std::numeric_limits<double>::infinity(), 32767, 2147483647, 65535},
      {-std::numeric_limits<double>::infinity(), -32768, -2147483647 - 1, 0},
      {std::nan(""), 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(converted<std::int16_t>(c.value, SS_INT16), c.int16) << c.value;
    EXPECT_EQ(converted<std::int32_t>(c.value, SS_INT32), c.int32) << c.value;
    EXPECT_EQ(converted<std::uint16_t>(c.value, SS_UINT16), c.uint16) << c.value;
  }
}

TEST(DialogValueConversion, SingleRoundsToNearestAndBooleanIsNonzero) {
  EXPECT_EQ(converted<float>(0.1, SS_SINGLE), 0.1f);
  EXPECT_EQ(converted<float>(16777217.0, SS_SINGLE), 16777216.0f);  // tie to even
  EXPECT_TRUE(std::isnan(converted<float>(std::nan(""), SS_SINGLE)));
  EXPECT_EQ(converted<double>(0.1, SS_DOUBLE), 0.1);
  EXPECT_EQ(converted<std::uint8_t>(-3.0, SS_BOOLEAN), 1);
  EXPECT_EQ(converted<std::uint8_t>(0.0, SS_BOOLEAN), 0);
  EXPECT_EQ(converted<std::uint8_t>(std::nan(""), SS_BOOLEAN), 0);
}

TEST(TypeRegistry, LaysBusesOutInReverseOrderOnEightByteBoundaries) {
  TypeRegistry types;
  types.define({"PAIR_T", {{"a", "int16"}, {"b", "single"}}});
  types.define({"OUTER_T", {{"x", "int32"}, {"pair", "PAIR_T"}, {"arr", "int16", 3}}});
  const int outer = types.registerNamed("OUTER_T");
  ASSERT_NE(outer, INVALID_DTYPE_ID);
  const int pair = types.idOf("PAIR_T");  // registered with the record that nests it
  ASSERT_NE(pair, INVALID_DTYPE_ID);
  EXPECT_EQ(types.elementOffset(pair, 0), 8);
  EXPECT_EQ(types.elementOffset(pair, 1), 0);
  EXPECT_EQ(types.sizeOf(pair), 16);
  EXPECT_EQ(types.elementOffset(outer, 2), 0);   // 6 bytes, padded to 8
  EXPECT_EQ(types.elementOffset(outer, 1), 8);   // 16 bytes
  EXPECT_EQ(types.elementOffset(outer, 0), 24);  // 4 bytes, padded to 8
  EXPECT_EQ(types.sizeOf(outer), 32);
  EXPECT_EQ(types.elementOffset(outer, 3), -1);
  EXPECT_EQ(types.elementOffset(SS_INT32, 0), -1);
  EXPECT_EQ(types.registerNamed("OUTER_T"), outer);  // registering again gives the same id
  EXPECT_EQ(types.nameOf(outer), "OUTER_T");
}

TEST(TypeRegistry, RefusesUnknownSelfContainingAndOversizedTypes) {
  TypeRegistry types;
  types.define({"LOOP_A", {{"b", "LOOP_B"}}});
  types.define({"LOOP_B", {{"a", "LOOP_A"}}});
  types.define({"MISSING_INSIDE", {{"m", "NOT_DEFINED"}}});
  types.define({"EMPTY_ARRAY", {{"x", "int16", 0}}});
  // 65535 arrays of 65535 doubles: more bytes than a 32-bit size holds.
  types.define({"LARGE_ARRAY", {{"x", "double", 65535}}});
  types.define({"TOO_LARGE", {{"y", "LARGE_ARRAY", 65535}}});
  for (const char* name : {"LOOP_A", "MISSING_INSIDE", "EMPTY_ARRAY", "NOT_DEFINED", "TOO_LARGE"}) {
    EXPECT_EQ(types.registerNamed(name), INVALID_DTYPE_ID) << name;
  }
  EXPECT_EQ(types.sizeOf(INVALID_DTYPE_ID), 0);
}

// Shared definitions lay out as definitions of a model's own do; each model registers them
// for itself, and a definition of its own wins over a shared one of the same name.
TEST(TypeRegistry, SharedDefinitionsServeEveryModelAndYieldToItsOwn) {
  auto shared = std::make_shared<TypeRegistry::Definitions>();
  (*shared)["PAIR_T"] = {"PAIR_T", {{"a", "int16"}, {"b", "single"}}};
  (*shared)["OUTER_T"] = {"OUTER_T", {{"x", "int32"}, {"pair", "PAIR_T"}}};
  struct Row {
    const char* name;
    std::vector<BusDefinition> own;
    int outerSize;
    int pairSize;
  };
  const std::vector<Row> rows = {
      {"shared only", {}, 24, 16},
      {"an own PAIR_T of three elements", {{"PAIR_T", {{"a", "int16"}, {"b", "single"}, {"c", "double"}}}}, 32, 24},
      {"an own OUTER_T of one element", {{"OUTER_T", {{"x", "int32"}}}}, 8, 0},
  };
  for (const Row& r : rows) {
    TypeRegistry types;
    types.defineShared(shared);
    for (const BusDefinition& d : r.own) types.define(d);
    const int outer = types.registerNamed("OUTER_T");
    ASSERT_NE(outer, INVALID_DTYPE_ID) << r.name;
    EXPECT_EQ(types.sizeOf(outer), r.outerSize) << r.name;
    EXPECT_EQ(types.sizeOf(types.idOf("PAIR_T")), r.pairSize) << r.name;  // 0: not registered
    EXPECT_EQ(types.definition("OUTER_T")->elements.size(), r.own.empty() || r.own[0].name != "OUTER_T" ? 2U : 1U) << r.name;
    EXPECT_EQ(types.definition("NOT_DEFINED"), nullptr) << r.name;
  }
  EXPECT_EQ(shared->at("PAIR_T").elements.size(), 2U);  // no model changed the shared set
}

TEST(CallScope, ReleasesCallMemoryAndKeepsOnlyWhatIsHandedBack) {
  ArrayPtr kept;
  {
    CallScope scope;
    void* block = mxCalloc(4, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block)[31], 0);  // zero-filled
    mxArray* dropped = mxCreateDoubleScalar(1.0);
    mxArray* reply = mxCreateDoubleMatrix_700(2, 1, mxREAL);
    EXPECT_NE(dropped, nullptr);
    EXPECT_EQ(scope.liveAllocations(), 1u);
    EXPECT_EQ(scope.liveArrays(), 2u);
    kept = scope.keep(reply);
    EXPECT_EQ(scope.liveArrays(), 1u);
  }
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(valuesOf(kept.get()), (std::vector<double>{0.0, 0.0}));
}

TEST(CallScope, DestroyingAnArrayTheCallDidNotCreateLeavesItAlone) {
  ArrayPtr argument = makeDouble(7.0);
  {
    CallScope scope;
    mxDestroyArray(argument.get());  // the caller's argument is not the module's to free
  }
  EXPECT_EQ(mxGetScalar(argument.get()), 7.0);
}

// A call inside a call (a module calling a host function that calls into a module) releases
// only its own memory; what the outer call created lives until the outer call ends, and a call
// that creates nothing after them starts from nothing.
TEST(CallScope, NestedCallsReleaseOnlyTheirOwnMemory) {
  CallScope outer;
  ASSERT_NE(mxCalloc(1, 8), nullptr);
  mxArray* outerArray = mxCreateDoubleScalar(3.0);
  {
    CallScope inner;
    EXPECT_EQ(inner.liveAllocations(), 0u);
    ASSERT_NE(mxCalloc(2, 8), nullptr);
    ASSERT_NE(mxCreateDoubleScalar(4.0), nullptr);
    {
      CallScope innermost;  // creates nothing
      EXPECT_EQ(innermost.liveArrays(), 0u);
    }
    EXPECT_EQ(inner.liveAllocations(), 1u);
    EXPECT_EQ(inner.liveArrays(), 1u);
    mxDestroyArray(outerArray);  // an outer call's array, destroyed from the inner one
    outerArray = nullptr;
  }
  EXPECT_EQ(outer.liveAllocations(), 1u);
  EXPECT_EQ(outer.liveArrays(), 0u);
  {
    CallScope later;
    EXPECT_EQ(later.liveAllocations(), 0u);
    EXPECT_EQ(later.liveArrays(), 0u);
  }
}

// Each thread has its own calls: memory created in a call on one thread is released when that
// call ends, whatever the calls on another thread do meanwhile.
TEST(CallScope, CallsOnTwoThreadsKeepTheirOwnMemory) {
  CallScope here;
  ASSERT_NE(mxCalloc(1, 8), nullptr);
  std::size_t seenThere = 99;
  std::thread([&] {
    CallScope there;
    ASSERT_NE(mxCalloc(1, 8), nullptr);
    ASSERT_NE(mxCreateDoubleScalar(1.0), nullptr);
    seenThere = there.liveAllocations() + there.liveArrays();
  }).join();
  EXPECT_EQ(seenThere, 2u);
  EXPECT_EQ(here.liveAllocations(), 1u);
  EXPECT_EQ(here.liveArrays(), 0u);
}

}  // namespace
}  // namespace sfb::platform
