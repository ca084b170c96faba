#pragma once
// The engineering layer every front end shares: dialog parameters given by position or by
// name, as raw numbers or in real units; input values converted to port samples and output
// samples to numbers; every value that changes on its way into the block told (or, under
// strict refusal, refused before the block sees it); and a live block driven that way.
//
// Real units: a fixed-point value (Q1.15, Q17.15, angles, ...) is the real number its format
// gives it; the conversion is deterministic, so a run in real units is bit-exact on the raw
// values. Raw units: the number the block stores. Booleans and singles are the same in both.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "block_metadata.h"
#include "live_block.h"
#include "value_changes.h"

namespace sfb::runtime {

// One dialog value on its way to the block, with where it came from.
struct ParameterValue {
  double value = 0.0;  // the dialog value the block receives (raw units, not yet rounded)
  std::string text;    // the value as the user wrote it
  std::string where;   // "-p #2 (propGain)", "propGain (p2)", "gains.json: propGain"
};

// The name of parameter i (0-based) for messages: "propGain (p2)" or "p2".
std::string parameterLabel(const BlockInfo* info, std::size_t i);
// The index of a parameter name: the block's own name, or p<K> / P<K>; nothing when unknown.
std::optional<std::size_t> parameterIndex(const BlockInfo* info, std::size_t count, const std::string& name);
// "expected one of propGain (p1), ..." for a refused name.
std::string validParameterNames(const BlockInfo* info, std::size_t count);

// Under real units: the value of a fixed-point parameter is a real number in its format; the
// block receives it in raw units, rounded by the host's conversion.
void scaleToRawUnits(std::vector<ParameterValue>& values, const BlockInfo* info);

// How the host's conversion of the dialog values to the block's run-time parameter types
// changes them (a real number on an integer parameter, a value beyond its range, NaN, a value
// beyond single): each change goes to `changes`. `types` are the registered types, one per
// parameter (null where the host has no conversion to tell).
void reportParameterChanges(const std::vector<ParameterValue>& parameters, const std::vector<const SampleType*>& types,
                            const BlockInfo* info, bool realUnits, ChangeReport& changes);

// The registered run-time parameter types of a set-up block.
std::vector<const SampleType*> runTimeParameterTypes(BlockSession& session);

// The format a port or leaf is read and written in under real units: a scaled format that
// its storage type carries; null means the value is its number.
const ValueFormat* realFormat(bool realUnits, const SignalInfo* info, const SampleType* type);

// The number a sample stands for: its real value in `format` (when not null), else the
// number it holds.
double sampleValue(const SampleType& type, const ValueFormat* format, const void* sample);

// COUNT numbers for one input port into packed samples of its TYPE, under `format` (real
// units of a scaled port, else null) and `realUnits`: see EngineeringBlock::inputSamples.
// `label` groups the port's changes; `where(i)` names value i in a message.
void inputSamplesOf(const SampleType& type, const ValueFormat* format, bool realUnits, const std::string& label,
                    const std::function<std::string(std::size_t)>& where, const double* values, std::size_t count,
                    void* samples, ChangeReport& changes);
// "in1 (error)": input port k for messages.
std::string inputLabel(const Port& port, std::size_t k);

// Options of a live block driven in engineering terms.
struct EngineeringOptions {
  bool realUnits = false;
  bool strict = false;
  std::string folder;  // the module folder; empty for the default
  // Under real units, only the parameters are real numbers; ports and state leaves keep the
  // block's raw samples (a diagram whose typed ports carry the samples themselves). A live
  // block only: a batch takes real units whole.
  bool rawPorts = false;
};

// A parameter as a front end received it: by position (empty name) or by name (the block's
// parameter name or p<K>), and its value as text (so that a number beyond the range of double,
// such as Python's 10**400, reaches the layer whole).
struct GivenParameter {
  std::string name;
  std::string text;
};

// When a changed parameter value reaches the block.
enum class Applies { Step, Reinit };

// A live block with names, units and value-change reports: what Python, Octave and the
// diagram front ends drive. Every method that takes values tells the changes it makes
// through takeWarnings(), or under strict refusal throws a bad-input Failure before the block
// sees anything.
class EngineeringBlock {
 public:
  static std::unique_ptr<EngineeringBlock> open(const std::string& module, const std::vector<GivenParameter>& parameters,
                                                const EngineeringOptions& options);
  ~EngineeringBlock();

  LiveBlock& live() { return *live_; }
  const BlockInfo* info() const { return info_; }
  bool realUnits() const { return options_.realUnits; }
  bool strict() const { return options_.strict; }

  // The warnings told since the last call, in order, each one line.
  std::vector<std::string> takeWarnings();

  // The parameter names (the metadata's, else p1, p2, ...), and when a changed value of each
  // reaches the block.
  const std::vector<std::string>& parameterNames() const { return parameterNames_; }
  Applies applies(std::size_t i) const;
  // The values in force, as the block holds them (after the host's conversion), in the
  // block's units: real numbers under real units.
  std::vector<double> parameterValues();
  // Changes the named (or positional) parameters, keeping the others; a refused change changes
  // nothing. A changed value that reaches the block only at re-initialisation is told as a
  // warning unless `reinit`, which re-initialises the block at once.
  void setParameters(const std::vector<GivenParameter>& parameters, bool reinit);

  // Format of input port k, output port k and state leaf k under the block's units (null: the
  // value is its number).
  const ValueFormat* inputFormat(std::size_t k) const { return inputFormats_[k]; }
  const ValueFormat* outputFormat(std::size_t k) const { return outputFormats_[k]; }
  const ValueFormat* leafFormat(std::size_t k) const { return leafFormats_[k]; }

  // `steps` values of input port k, as numbers in the block's units, into packed samples of
  // the port's type. Raw units: integer and boolean ports take exact integers in range (else
  // a bad-input Failure), singles are rounded once and overflow told. Real units: every real
  // number is taken and its change told. `first` numbers the first value's step for messages.
  void inputSamples(std::size_t k, const double* values, std::size_t steps, void* samples, std::size_t first = 1);
  // One step on one number per input port; writes one number per output port.
  void step(const double* inputs, double* outputs);
  // The numbers of `steps` packed samples of output k, or of state leaf k.
  void outputValues(std::size_t k, const void* samples, std::size_t steps, double* values) const;
  void leafValues(std::size_t k, const void* samples, std::size_t steps, double* values) const;
  // The current value of state leaf k.
  double leafValue(std::size_t k);

  // Tells the totals of values changed more than once, then terminates the block.
  void close();

 private:
  EngineeringBlock(const EngineeringOptions& options, const BlockInfo* info);
  std::vector<ParameterValue> resolve(const std::vector<GivenParameter>& given, const std::vector<ParameterValue>* current,
                                      std::size_t count, const std::string& module, std::vector<bool>* givenNow) const;
  std::string inputLabel(std::size_t k) const;

  EngineeringOptions options_;
  const BlockInfo* info_;
  std::vector<std::string> warnings_;
  ChangeReport changes_;
  std::unique_ptr<LiveBlock> live_;
  std::vector<ParameterValue> parameters_;
  std::vector<std::string> parameterNames_;
  std::vector<const SampleType*> parameterTypes_;
  std::vector<const ValueFormat*> inputFormats_;
  std::vector<const ValueFormat*> outputFormats_;
  std::vector<const ValueFormat*> leafFormats_;
};

}  // namespace sfb::runtime
