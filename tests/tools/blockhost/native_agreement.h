#pragma once
// `blockhost run --log-state --hex` on a real module against the module's adapters run
// directly on a native record (NativeBlock): every output and every state leaf element of
// every step must be the same bits. A run plan gives the dialog values, one row of input
// values per step (or a step count for a block without inputs) and the steps before which
// the host re-initialises the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "blockhost_process.h"
#include "native_block.h"

namespace sfb::blockhost::testing {

struct RunPlan {
  std::vector<double> params;               // dialog values P1, P2, ...
  std::vector<std::vector<double>> inputs;  // one row per step; empty for a block without inputs
  std::size_t steps = 0;                    // step count when there are no inputs
  std::vector<int> reinitAt;                // 1-based steps preceded by a re-initialisation
};

// A value as blockhost reads it exactly: C99 hex float, nan, inf.
inline std::string exactText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

// Random input rows in each port's own range: integers over their whole range, booleans 1 in
// 8 steps, singles from -4 to 4 with a few exact zeros.
template <const BlockDescriptor& D>
std::vector<std::vector<double>> randomInputs(unsigned seed, std::size_t steps) {
  std::mt19937 rng(seed);
  std::vector<std::vector<double>> rows(steps);
  for (auto& row : rows) {
    for (const DataTypeId type : D.inputs) {
      switch (type) {
        case SS_INT16: row.push_back(std::uniform_int_distribution<int>(-32768, 32767)(rng)); break;
        case SS_INT32: row.push_back(static_cast<double>(static_cast<std::int32_t>(rng()))); break;
        case SS_BOOLEAN: row.push_back(rng() % 8 == 0 ? 1 : 0); break;
        default: row.push_back(rng() % 16 == 0 ? 0.0 : static_cast<double>(std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng)));
      }
    }
  }
  return rows;
}

inline std::vector<std::string> splitCells(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream in(line);
  for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
  return cells;
}

template <const BlockDescriptor& D, auto Init, auto Step>
void expectRunMatchesNative(const RunPlan& plan) {
  using Reference = sfb::testing::NativeBlock<D, Init, Step>;
  const std::string module(D.sfunctionName);
  ScratchDir dir;
  std::vector<std::string> args = {"run", module, "--log-state", "--hex"};
  for (double v : plan.params) args.insert(args.end(), {"-p", exactText(v)});
  for (int k : plan.reinitAt) args.insert(args.end(), {"--reinit-at", std::to_string(k)});
  const std::size_t steps = D.inputs.empty() ? plan.steps : plan.inputs.size();
  if (D.inputs.empty()) {
    args.insert(args.end(), {"--steps", std::to_string(steps)});
  } else {
    std::string csv;
    for (std::size_t k = 0; k < D.inputs.size(); ++k) {
      csv += k ? ",in" : "in";
      csv += std::to_string(k + 1);
    }
    csv += "\n";
    for (const auto& row : plan.inputs) {
      for (std::size_t k = 0; k < D.inputs.size(); ++k) {
        const double v = k < row.size() ? row[k] : 0.0;
        if (k) csv += ",";
        csv += D.inputs[k] == SS_SINGLE ? exactText(static_cast<float>(v)) : std::to_string(static_cast<long long>(v));
      }
      csv += "\n";
    }
    args.insert(args.end(), {"--in", dir.write("in.csv", csv)});
  }

  const Outcome o = runBlockhost(args);
  ASSERT_EQ(o.status, 0) << module << ": " << o.err;
  const std::vector<std::string> rows = lines(o.out);
  ASSERT_EQ(rows.size(), steps + 1) << module;
  const std::vector<int> types = Reference::columnTypes();
  ASSERT_EQ(splitCells(rows[0]).size(), types.size()) << module << " header: " << rows[0];

  Reference reference(plan.params);
  reference.initialize();
  for (std::size_t k = 0; k < steps; ++k) {
    if (std::find(plan.reinitAt.begin(), plan.reinitAt.end(), static_cast<int>(k + 1)) != plan.reinitAt.end()) {
      reference.initialize();
    }
    if (!D.inputs.empty()) reference.setInputs(plan.inputs[k]);
    reference.step();
    const std::vector<std::string> printed = splitCells(rows[k + 1]);
    ASSERT_EQ(printed.size(), types.size()) << module << " step " << k + 1;
    std::vector<std::string> got;
    for (std::size_t c = 0; c < types.size(); ++c) got.push_back(sfb::testing::cellOfText(printed[c], types[c]));
    ASSERT_EQ(got, reference.cells()) << module << " step " << k + 1 << "\nheader: " << rows[0] << "\nrow:    " << rows[k + 1];
  }
}

}  // namespace sfb::blockhost::testing
