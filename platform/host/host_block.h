#pragma once
// The host's SimStruct for a block, with the services a real host gives: data types and
// registered bus types, work-vector and port storage, dialog parameters with the attribute
// check, run-time parameters converted to their registered types, identifier reservation,
// and the model's run mode and error status.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mx_host.h"
#include "simstruct.h"
#include "type_registry.h"

namespace sfb::platform {

struct RunMode {
  int simMode = SS_SIMMODE_NORMAL;
  int rtwGenKind = SS_RTWGEN_NONE;
  bool rapidAccelerator = false;
};

// One model: the root SimStruct, the shared model information (run mode, error status,
// message buffer), the bus types it knows and the host's extension record.
class HostModel {
 public:
  explicit HostModel(std::string name, RunMode mode = {});
  HostModel(const HostModel&) = delete;
  HostModel& operator=(const HostModel&) = delete;

  SimStruct* root() { return &root_; }
  SsModelInfo& info() { return info_; }
  TypeRegistry& types() { return types_; }
  const std::string& name() const { return name_; }
  const char* errorStatus() const { return info_.errorStatus; }
  void clearErrorStatus() { info_.errorStatus = nullptr; }
  // Host-worded failures (an error status the host itself sets) live here.
  const char* hostMessage(std::string text);
  // Calls of the generic service function, by service number and argument.
  const std::vector<std::pair<int, int>>& serviceCalls() const { return serviceCalls_; }
  // Layout questions about a bus type the host could not answer from its definitions (an
  // element the type does not have), each as one line naming the type and the element.
  const std::vector<std::string>& layoutFaults() const { return layoutFaults_; }
  void noteLayoutFault(std::string fault) { layoutFaults_.push_back(std::move(fault)); }

 private:
  static int hostService(SimStruct* S, int service, int arg, void* data);
  std::string name_;
  SsModelInfo info_{};
  SimStruct root_{};
  TypeRegistry types_;
  std::string hostText_;
  std::vector<std::pair<int, int>> serviceCalls_;
  std::vector<std::string> layoutFaults_;
};

// A block instance of a model: its own SimStruct, storage and parameters.
class HostBlock {
 public:
  HostBlock(HostModel& model, std::string sfunctionName, std::vector<ArrayPtr> dialogParams);
  HostBlock(HostModel& model, std::string sfunctionName, const std::vector<double>& dialogValues = {});
  // A host block's SimStruct is one the host holds (sfbHostHoldsSimStruct) while it lives.
  ~HostBlock();
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  SimStruct* simStruct() { return &ss_; }
  HostModel& model() { return model_; }

  // Allocates what the run needs once sizes and work widths are settled: DWork storage in
  // the host's layout, port samples and the PWork vector.
  void prepareRun();

  void* inputSignal(int k) { return inputs_.at(static_cast<std::size_t>(k)).signal; }
  void* outputSignal(int k) { return outputs_.at(static_cast<std::size_t>(k)).signal; }
  const SsPortRecord& inputPort(int k) const { return inputs_.at(static_cast<std::size_t>(k)); }
  const SsPortRecord& outputPort(int k) const { return outputs_.at(static_cast<std::size_t>(k)); }
  const SsDWorkRecord& dwork(int i) const { return dworks_.at(static_cast<std::size_t>(i)); }
  std::size_t dworkBytes(int i) const { return dworkStorage_.at(static_cast<std::size_t>(i)).size() * 8; }
  bool tunable(int i) const { return tunable_.at(static_cast<std::size_t>(i)) != 0; }
  const std::vector<std::string>& reservedIdentifiers() const { return reserved_; }
  const ssParamRec& runTimeParam(int i) const { return runTimeParams_.at(static_cast<std::size_t>(i)); }
  int numRunTimeParams() const { return static_cast<int>(runTimeParams_.size()); }
  // Dialog parameters checked by the attribute check, in order, since construction.
  const std::vector<std::string>& checkedParams() const { return checked_; }

  // A new dialog value; the block sees it after mdlProcessParameters.
  void setDialogValue(int i, double value);

  // Host operations a test may make fail, by name: "setNumDWork", "setNumInputPorts",
  // "setNumOutputPorts", "setNumRunTimeParams", "regMdlInfo".
  std::set<std::string> refused;

 private:
  static HostBlock& of(SimStruct* S) { return *static_cast<HostBlock*>(S->hostData); }
  static bool setNumDWork(SimStruct* S, int count);
  static bool checkParamValueAttribs(SimStruct* S, int index, const char* name, int dataType, int numDims,
                                     const int* dims, int complexity);
  static bool setNumRunTimeParams(SimStruct* S, int count);
  static bool regDlgParamAsRunTimeParam(SimStruct* S, int dialogIndex, int runTimeIndex, const char* name,
                                        int dataTypeId);
  static bool updateAllTunableParamsAsRunTimeParams(SimStruct* S);
  static int getDataTypeId(SimStruct* S, const char* name);
  static int getDataTypeSize(SimStruct* S, int id);
  static int registerTypeFromNamedObject(SimStruct* S, const char* name);
  static int getBusElementOffset(SimStruct* S, int busTypeId, int elementIndex);
  static bool regMdlInfo(SimStruct* S, const char* identifier, int kind, int a, int b, const char* path);
  static int setNumPorts(SimStruct* S, int count, const char* operation, int sizesEntry,
                         std::vector<SsPortRecord>& records, SsPortRecord*& ports);
  static int setNumInputPorts(SimStruct* S, int count);
  static int setNumOutputPorts(SimStruct* S, int count);
  static const SsHostServices kServices;

  void convertRunTimeParam(std::size_t i);
  bool isRefused(const char* operation) const { return refused.count(operation) != 0; }

  HostModel& model_;
  SimStruct ss_{};
  std::string name_;
  std::string path_;
  std::vector<ArrayPtr> dialog_;
  std::vector<const mxArray*> dialogPointers_;
  std::vector<std::uint8_t> tunable_;
  std::vector<SsPortRecord> inputs_;
  std::vector<SsPortRecord> outputs_;
  std::vector<std::uint64_t> portStorage_;
  std::vector<SsDWorkRecord> dworks_;
  std::vector<std::vector<std::uint64_t>> dworkStorage_;
  std::vector<void*> pwork_;
  std::vector<ssParamRec> runTimeParams_;
  std::vector<std::string> runTimeNames_;
  std::vector<std::uint64_t> runTimeStorage_;
  std::vector<std::string> reserved_;
  std::vector<std::string> checked_;
  SsHostRecord extension_{};
};

// Converts a dialog value to a run-time parameter type: integers round to nearest with ties
// away from zero and saturate, NaN gives 0; single rounds to nearest; boolean is value != 0.
// Writes the converted sample to `out` (at least 8 bytes).
void convertDialogValue(double value, int dataTypeId, void* out);

}  // namespace sfb::platform
