#pragma once
// Values that change on their way into a block: a parameter rounded or saturated to its
// integer type, a real input rounded to its fixed-point format, a NaN that becomes 0. None
// changes silently: the first change of each parameter or input column is reported on
// standard error with what the value became and why, the totals follow at the end of the
// run, and under --strict the first change stops the run as bad input.
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "value_format.h"
#include "values.h"

namespace sfb::blockhost {
using namespace sfb::runtime;

// Where a value goes: the sample type the block receives, its value format when known, and
// whether the value was given in the format's real units (--real) or as a raw number.
struct ValueTarget {
  const SampleType* type = nullptr;
  const ValueFormat* format = nullptr;
  bool realUnits = false;
};

class ChangeReport {
 public:
  explicit ChangeReport(bool strict, std::FILE* stream = stderr) : strict_(strict), stream_(stream) {}

  // A value given as `text` at `where` that enters the block as `conversion`. `key` groups
  // the values of one parameter or input column for the totals. Under --strict a change
  // throws a bad-input Failure.
  void integer(const std::string& key, const std::string& where, std::string_view text, const IntegerConversion& conversion,
               const ValueTarget& target);
  // A finite value that became infinite on its way to a single.
  void singleOverflow(const std::string& key, const std::string& where, std::string_view text);
  // Prints the totals of every parameter or column changed more than once.
  void finish();
  std::size_t total() const;

 private:
  struct Tally {
    std::size_t rounded = 0;
    std::size_t saturated = 0;
    std::size_t notANumber = 0;
    std::size_t count() const { return rounded + saturated + notANumber; }
  };
  void record(const std::string& key, const std::string& where, std::string_view text, const std::string& became,
              const std::string& why, ValueChange change);

  bool strict_;
  std::FILE* stream_;
  std::map<std::string, Tally> tallies_;
  std::vector<std::string> order_;
};

}  // namespace sfb::blockhost
