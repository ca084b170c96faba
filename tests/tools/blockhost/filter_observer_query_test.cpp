// `blockhost query` on the filter and observer modules: the command-line initialization call
// answers the forty-entry sizes column with the block's dialog parameter count, and with the
// full set of dialog values also its one PWork (the native state record).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blockhost_process.h"

namespace sfb::blockhost::testing {
namespace {

struct Module {
  const char* name;
  int parameterCount;
};

const Module kModules[] = {
    {"sfb_iir3_f16", 7},    {"sfb_iir3_flt", 7},         {"sfb_bemf_ab_f16", 6},      {"sfb_bemf_ab_flt", 6},
    {"sfb_bemf_dq_a32fff", 6}, {"sfb_track_a32af", 5}, {"sfb_angletrack_a32ff", 5},
};

std::vector<long> expectedReply(int parameterCount, bool withValues) {
  std::vector<long> reply(40, 0);
  reply[7] = parameterCount;
  reply[10] = withValues ? 1 : 0;
  reply[19] = 8480229;
  reply[23] = 8192;
  return reply;
}

std::vector<long> entries(const std::string& out) {
  std::vector<long> values;
  for (const std::string& line : lines(out)) values.push_back(std::stol(line));
  return values;
}

TEST(FilterAndObserverQuery, AnswersTheParameterCountAndWithValuesTheStateRecord) {
  for (const Module& m : kModules) {
    const Outcome bare = runBlockhost({"query", m.name});
    ASSERT_EQ(bare.status, 0) << m.name << ": " << bare.err;
    EXPECT_EQ(entries(bare.out), expectedReply(m.parameterCount, false)) << m.name;

    std::vector<std::string> args = {"query", m.name};
    for (int k = 0; k < m.parameterCount; ++k) args.push_back(std::to_string(k + 1));
    const Outcome full = runBlockhost(args);
    ASSERT_EQ(full.status, 0) << m.name << ": " << full.err;
    EXPECT_EQ(entries(full.out), expectedReply(m.parameterCount, true)) << m.name;
  }
}

}  // namespace
}  // namespace sfb::blockhost::testing
