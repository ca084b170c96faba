#pragma once
// Values that change on their way into a block, detected and worded once for every front end:
// a number rounded or saturated to its integer type or fixed-point format, a NaN that becomes
// 0, a finite value that overflows to infinity in single precision, a nonzero value that
// underflows to zero, and a written number beyond the range of double (1e400, 1e-99999).
//
// Nothing here prints: a front end receives each change as a notice and says it its own way
// (a line on standard error, a Python warning, an Octave warning), and under strict refusal
// the first change is an error before the block sees the value.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value_format.h"
#include "values.h"

namespace sfb::runtime {

// How a front end names its own options in a message: "--real" and "--strict" for the
// command line, "real=True" and "strict=True" for Python.
struct FrontEndWords {
  std::string realOption = "--real";
  std::string strictOption = "--strict";
  std::string parameterHint = " (-p VALUE each)";  // after "expected 5 parameters"
};

// The words of the front end this process runs (the command line's unless a front end sets
// its own once, when it loads).
const FrontEndWords& frontEndWords();
void setFrontEndWords(FrontEndWords words);

// Where a value goes: the sample type the block receives, its value format when known, and
// whether the value was given in the format's real units or as a raw number.
struct ValueTarget {
  const SampleType* type = nullptr;
  const ValueFormat* format = nullptr;
  bool realUnits = false;
};

// One value that changed: "WHERE: GIVEN became BECAME: WHY".
struct ValueChangeNotice {
  std::string key;     // groups the values of one parameter or port for the totals
  std::string where;   // "-p #2 (propGain)", "propGain (p2)", "<stdin>:3:1, in1 (error)"
  std::string given;   // the value as the user gave it
  std::string became;  // what the block receives, in the words of its format
  std::string why;
  ValueChange change = ValueChange::None;

  std::string text() const;
  // The refusal under strict mode: "... would become ...; strict=True refuses ...".
  std::string refusal(const FrontEndWords& words) const;
};

// The change, if any, of `given` (its text) converted to `conversion` for `target`. In raw
// units a non-integer on a fixed-point integer also says what the real-unit option makes of it.
std::optional<ValueChangeNotice> integerChange(const std::string& key, const std::string& where, std::string_view given,
                                               const IntegerConversion& conversion, const ValueTarget& target,
                                               const FrontEndWords& words);
// The kind of change of a double on its way to a single: None, Overflow (a finite value beyond
// the range of single) or Underflow (a nonzero value below its smallest subnormal).
ValueChange singleChangeOf(double value);
// The change of a double on its way to a single, if any: a finite value beyond the range of
// single (infinity), or a nonzero value below its smallest subnormal (zero).
std::optional<ValueChangeNotice> singleChange(const std::string& key, const std::string& where, std::string_view given,
                                              double value);
// The change of a written number read as a double, if any: a finite text beyond the range of
// double became an infinity, or a nonzero text became zero.
std::optional<ValueChangeNotice> textChange(const std::string& key, const std::string& where, std::string_view given,
                                            double value);

// A written number with its change, for front ends that read texts: nothing when the text is
// no number.
struct ReadValue {
  double value = 0.0;
  std::optional<ValueChangeNotice> change;
};
std::optional<ReadValue> readValue(const std::string& key, const std::string& where, std::string_view text);

// The changes of one run or one live block: the first change of each parameter or port is
// told at once, the rest counted; finish() tells the totals of every one changed more than
// once. Under strict refusal the first change throws a bad-input Failure instead.
class ChangeReport {
 public:
  using Sink = std::function<void(const std::string& line)>;
  ChangeReport(bool strict, Sink sink, FrontEndWords words = frontEndWords())
      : strict_(strict), sink_(std::move(sink)), words_(std::move(words)) {}

  // Throws under strict refusal; otherwise tells or counts it.
  void add(const ValueChangeNotice& notice);
  void add(const std::optional<ValueChangeNotice>& notice) {
    if (notice) add(*notice);
  }
  // Counts `times` more changes of one kind of a parameter or port whose first change was
  // told already, without wording them. False, counting nothing, when nothing of `key` was
  // told yet or under strict refusal: the caller then words the change and add()s it.
  bool countAgain(const std::string& key, ValueChange change, std::size_t times = 1);
  // The same checks as add() without telling anything: under strict refusal throws for the
  // change, else does nothing. For values checked whole before any of them is used.
  void refuseIfStrict(const std::optional<ValueChangeNotice>& notice) const;

  // Tells the totals of every parameter or port changed more than once, and forgets them.
  void finish();
  std::size_t total() const;
  bool strict() const { return strict_; }
  const FrontEndWords& words() const { return words_; }

 private:
  struct Tally {
    std::size_t rounded = 0;
    std::size_t saturated = 0;
    std::size_t notANumber = 0;
    std::size_t overflow = 0;
    std::size_t underflow = 0;
    std::size_t count() const { return rounded + saturated + notANumber + overflow + underflow; }
    void add(ValueChange change, std::size_t times);
  };

  bool strict_;
  Sink sink_;
  FrontEndWords words_;
  std::map<std::string, Tally> tallies_;
  std::vector<std::string> order_;
};

}  // namespace sfb::runtime
