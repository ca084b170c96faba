#pragma once
// The input CSV of a run: a header naming the block's input ports in order (in1,in2,...),
// then one row per step with one sample per port. The whole input is read and checked
// before the block runs, so that bad input never leaves a half-run behind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "values.h"

namespace sfb::blockhost {

// The checked samples, row by row: row r, port k is slot r * ports + k; each slot holds
// the sample's bytes at its start.
struct InputTable {
  std::size_t ports = 0;
  std::size_t rows = 0;
  std::vector<std::uint64_t> slots;
  const std::uint64_t* row(std::size_t r) const { return slots.data() + r * ports; }
};

// Reads `content` (named `source` in diagnostics) for ports of the given sample types.
// Throws a bad-input Failure whose line reads "SOURCE:LINE:COLUMN: expected ..., got ...";
// COLUMN counts fields from 1.
InputTable readInputTable(const std::string& source, std::string_view content,
                          const std::vector<const SampleType*>& portTypes);

// The header a block with these ports expects: "in1,in2,...".
std::string expectedHeader(std::size_t ports);

// All of a file, or of standard input for "-". Throws a bad-input Failure when it cannot
// be read.
std::string readAll(const std::string& path);

// The name diagnostics use for a path: "<stdin>" / "<stdout>" for "-".
std::string displayName(const std::string& path, bool output);

}  // namespace sfb::blockhost
