#pragma once
// A small state block used to drive every state path of the framework: three dialog
// parameters of different run-time types, a boolean input widened into a 16-bit flag, and a
// state record with a scalar of each width, a nested record holding an array, and a flag.
#include <cstdint>

#include "block.h"
#include "host_block.h"

namespace sfb::testing {

struct TestInner {
  std::int16_t samples[3];
};
struct TestRecord {
  std::int32_t count;
  float sum;
  TestInner inner;
  std::uint16_t flag;
};
static_assert(sizeof(TestRecord) == 16);

// Init: count = p1 (the other fields keep what the host's storage held).
inline void TestInit_w(std::int16_t p1, TestRecord* s) noexcept { s->count = p1; }

// Step: count += 1; sum += in1 * p2; the last three inputs shift through the array;
// flag = the widened boolean input; outputs the sum and whether count exceeds p3.
inline void TestStep_w(std::int16_t in1, std::int16_t stop, TestRecord* s, float p2, std::int32_t p3, float* out1,
                       boolean_t* out2) noexcept {
  s->count += 1;
  s->sum += static_cast<float>(in1) * p2;
  s->inner.samples[2] = s->inner.samples[1];
  s->inner.samples[1] = s->inner.samples[0];
  s->inner.samples[0] = in1;
  s->flag = static_cast<std::uint16_t>(stop);
  *out1 = s->sum;
  *out2 = s->count > p3 ? 1 : 0;
}

inline constexpr BlockDescriptor kTestStateBlock{
    .sfunctionName = "sfb_test_state",
    .generatorVersion = "9.3",
    .params = {"int16", "single", "int32"},
    .inputs = {SS_INT16, SS_BOOLEAN},
    .outputs = {SS_SINGLE, SS_BOOLEAN},
    .init = {"TestInit_w", {p(1), state}},
    .step = {"TestStep_w", {in(1), in(2), state, p(2), p(3), out(1), out(2)}},
    .state = {.busType = "TEST_STATE_T",
              .types = {"TEST_STATE_T", "int32", "single", "TEST_INNER_T", "int16", "uint16"},
              .busChecks = {{"TEST_STATE_T", {1, 2, 3, 4}}, {"TEST_INNER_T", {5, 6, 7, 8}}},
              .leaves = {leaf({1}, 1, 0), leaf({2}, 2, 4), leaf({3, 1}, 4, 8, 3).in(3), leaf({4}, 5, 14)},
              .nativeSize = sizeof(TestRecord)}};

using TestStateBlock = StateBlock<kTestStateBlock, &TestInit_w, &TestStep_w>;

inline void defineTestBuses(platform::TypeRegistry& types) {
  types.define({"TEST_INNER_T", {{"samples", "int16", 3}}});
  types.define({"TEST_STATE_T", {{"count", "int32"}, {"sum", "single"}, {"inner", "TEST_INNER_T"}, {"flag", "uint16"}}});
}

}  // namespace sfb::testing
