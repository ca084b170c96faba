/*
 * Gives each block a SimStruct whose host services are answered by the process that loaded it.
 * HostModel owns the root SimStruct and the model information, and reaches itself from any
 * SimStruct through the root's hostData. HostBlock builds a per-block SimStruct that shares the
 * model's root and info and points at a static service table. Each service recovers the block from
 * S->hostData and resizes the block's own vectors. prepareRun then allocates work and port storage
 * once the module has set its sizes, and a process-wide set of live SimStructs answers
 * sfbHostHoldsSimStruct.
 */
#include "host_block.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>

namespace sfb::platform {
namespace {

// NaN is handled first because every comparison with NaN is false, so it would otherwise reach the
// cast. Example for int8: 200.4 rounds to 200, which is at or above 127, giving 127; -2.5 rounds
// to -3. For uint8, -3 is at or below 0, giving 0.
template <typename T>
T roundSaturate(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // ties away from zero
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// Copies bytes so `out` needs no particular alignment or type; only sizeof(T) bytes are written
// and the rest of the slot is left as it was.
template <typename T>
void store(void* out, T value) {
  std::memcpy(out, &value, sizeof value);
}

}  // namespace

// An id not listed leaves `out` untouched. Boolean tests NaN explicitly, because NaN != 0.0 alone
// would give 1.
void convertDialogValue(double value, int id, void* out) {
  switch (id) {
    case SS_DOUBLE: store(out, value); break;
    case SS_SINGLE: store(out, static_cast<float>(value)); break;
    case SS_INT8: store(out, roundSaturate<std::int8_t>(value)); break;
    case SS_UINT8: store(out, roundSaturate<std::uint8_t>(value)); break;
    case SS_INT16: store(out, roundSaturate<std::int16_t>(value)); break;
    case SS_UINT16: store(out, roundSaturate<std::uint16_t>(value)); break;
    case SS_INT32: store(out, roundSaturate<std::int32_t>(value)); break;
    case SS_UINT32: store(out, roundSaturate<std::uint32_t>(value)); break;
    case SS_BOOLEAN: store(out, static_cast<std::uint8_t>(!std::isnan(value) && value != 0.0)); break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------

HostModel::HostModel(std::string name, RunMode mode) : name_(std::move(name)) {
  info_.simMode = mode.simMode;
  info_.rtwGenKind = mode.rtwGenKind;
  info_.rapidAcceleratorActive = mode.rapidAccelerator ? 1 : 0;
  info_.hostService = &HostModel::hostService;
  root_.root = &root_;
  root_.modelInfo = &info_;
  root_.modelName = name_.c_str();
  root_.path = name_.c_str();
  root_.hostData = this;
}

// The returned pointer stays valid only until the next call, because every host message shares
// this one buffer.
const char* HostModel::hostMessage(std::string text) {
  hostText_ = std::move(text);
  return hostText_.c_str();
}

// Records every call and always answers 1; the model is found through the root, so it works for
// block SimStructs too.
int HostModel::hostService(SimStruct* S, int service, int arg, void*) {
  auto* model = static_cast<HostModel*>(ssGetRootSS(S)->hostData);
  model->serviceCalls_.emplace_back(service, arg);
  return 1;
}

// ---------------------------------------------------------------------------------------

const SsHostServices HostBlock::kServices = {
    &HostBlock::setNumDWork,
    &HostBlock::checkParamValueAttribs,
    &HostBlock::setNumRunTimeParams,
    &HostBlock::regDlgParamAsRunTimeParam,
    &HostBlock::updateAllTunableParamsAsRunTimeParams,
    &HostBlock::getDataTypeId,
    &HostBlock::getDataTypeSize,
    &HostBlock::registerTypeFromNamedObject,
    &HostBlock::getBusElementOffset,
    &HostBlock::regMdlInfo,
};

namespace {

// The SimStruct of every live host block of the process. Never destroyed: a module may still
// ask while the process ends.
struct HeldSimStructs {
  std::mutex lock;
  std::set<const SimStruct*> held;
};
// Heap-allocated and never deleted, so no static destructor can run before a late query at process
// exit.
HeldSimStructs& heldSimStructs() {
  static auto* const h = new HeldSimStructs;
  return *h;
}

}  // namespace

// ss_.dialogParams and paramTunable point into vector storage, so these vectors must not be
// resized later. Tunability starts as 0 for every parameter.
HostBlock::HostBlock(HostModel& model, std::string sfunctionName, std::vector<ArrayPtr> dialogParams)
    : model_(model), name_(std::move(sfunctionName)), dialog_(std::move(dialogParams)) {
  path_ = model.name() + "/" + name_;
  for (const ArrayPtr& p : dialog_) dialogPointers_.push_back(p.get());
  tunable_.assign(dialog_.size(), 0);
  ss_.root = model.root();
  ss_.modelInfo = &model.info();
  ss_.services = &kServices;
  ss_.hostExtension = &extension_;
  ss_.hostData = this;
  ss_.modelName = name_.c_str();
  ss_.path = path_.c_str();
  ss_.numDialogParams = static_cast<int>(dialog_.size());
  ss_.dialogParams = dialogPointers_.data();
  ss_.paramTunable = tunable_.data();
  ss_.setNumInputPorts = &HostBlock::setNumInputPorts;
  ss_.setNumOutputPorts = &HostBlock::setNumOutputPorts;
  HeldSimStructs& h = heldSimStructs();
  const std::lock_guard<std::mutex> guard(h.lock);
  h.held.insert(&ss_);
}

HostBlock::~HostBlock() {
  HeldSimStructs& h = heldSimStructs();
  const std::lock_guard<std::mutex> guard(h.lock);
  h.held.erase(&ss_);
}

namespace {
std::vector<ArrayPtr> scalars(const std::vector<double>& values) {
  std::vector<ArrayPtr> arrays;
  for (double v : values) arrays.push_back(makeDouble(v));
  return arrays;
}
}  // namespace

// Wraps each value as a double scalar array and delegates.
HostBlock::HostBlock(HostModel& model, std::string sfunctionName, const std::vector<double>& dialogValues)
    : HostBlock(model, std::move(sfunctionName), scalars(dialogValues)) {}

// Storage is held in 8-byte words with the byte count rounded up. Example: width 3 of a 2-byte
// type is 6 bytes, and (6 + 7) / 8 gives 1 word. A negative width counts as 0. Reallocating moves
// data, so the DWork data pointers are set again here.
void HostBlock::prepareRun() {
  dworkStorage_.assign(dworks_.size(), {});
  for (std::size_t i = 0; i < dworks_.size(); ++i) {
    const int bytes = std::max(dworks_[i].width, 0) * model_.types().sizeOf(dworks_[i].dataType);
    dworkStorage_[i].assign(static_cast<std::size_t>(bytes + 7) / 8, 0);
    dworks_[i].data = dworkStorage_[i].data();
  }
  pwork_.assign(static_cast<std::size_t>(std::max(ssGetNumPWork(&ss_), 0)), nullptr);
  ss_.pwork = pwork_.empty() ? nullptr : pwork_.data();
  // One 8-byte sample per port element: every port is a real scalar.
  std::size_t slots = 0;
  for (const auto* ports : {&inputs_, &outputs_}) {
    for (const SsPortRecord& p : *ports) slots += static_cast<std::size_t>(std::max(p.width, 1));
  }
  portStorage_.assign(slots, 0);
  std::size_t at = 0;
  // Hands out slots in the same order and widths as the count above, inputs first.
  for (auto* ports : {&inputs_, &outputs_}) {
    for (SsPortRecord& p : *ports) {
      p.signal = &portStorage_[at];
      at += static_cast<std::size_t>(std::max(p.width, 1));
    }
  }
}

// at() throws for a bad index before the unchecked pointer write. The pointer must be refreshed
// because the SimStruct reads dialog values through dialogPointers_.
void HostBlock::setDialogValue(int i, double value) {
  dialog_.at(static_cast<std::size_t>(i)) = makeDouble(value);
  dialogPointers_[static_cast<std::size_t>(i)] = dialog_[static_cast<std::size_t>(i)].get();
}

// A missing dialog value is converted as 0.
void HostBlock::convertRunTimeParam(std::size_t i) {
  ssParamRec& rec = runTimeParams_[i];
  const mxArray* value = ssGetSFcnParam(&ss_, rec.dialogIndex);
  convertDialogValue(value != nullptr ? mxGetScalar(value) : 0.0, rec.dataTypeId, &runTimeStorage_[i]);
}

// When refused or given a negative count, returns false and leaves the old records in place;
// otherwise the old records are discarded.
bool HostBlock::setNumDWork(SimStruct* S, int count) {
  HostBlock& b = of(S);
  if (count < 0 || b.isRefused("setNumDWork")) return false;
  b.dworks_.assign(static_cast<std::size_t>(count), SsDWorkRecord{});
  S->dwork = b.dworks_.empty() ? nullptr : b.dworks_.data();
  S->numDWork = count;
  return true;
}

// The name is recorded even when the check fails. Dimensions are compared only for two-dimensional
// expectations; any other numDims accepts any size.
bool HostBlock::checkParamValueAttribs(SimStruct* S, int index, const char* name, int, int numDims, const int* dims,
                                       int complexity) {
  HostBlock& b = of(S);
  b.checked_.emplace_back(name);
  const mxArray* value = ssGetSFcnParam(S, index);
  bool ok = value != nullptr && mxIsNumeric(value) && (complexity != COMPLEX_NO || !mxIsComplex(value));
  if (ok && numDims == 2) {
    ok = mxGetM(value) == static_cast<std::size_t>(dims[0]) && mxGetN(value) == static_cast<std::size_t>(dims[1]);
  }
  if (!ok) {
    const std::string dimText = numDims == 2 ? std::to_string(dims[0]) + "x" + std::to_string(dims[1]) : "any size";
    ssSetErrorStatus(S, b.model_.hostMessage("Parameter " + std::string(name) + " of block '" + b.path_ +
                                             "' must be a real " + dimText + " numeric value"));
  }
  return ok;
}

// The three vectors share one index and are sized together. A later call discards earlier
// registrations and the pointers into them.
bool HostBlock::setNumRunTimeParams(SimStruct* S, int count) {
  HostBlock& b = of(S);
  if (count < 0 || b.isRefused("setNumRunTimeParams")) return false;
  b.runTimeParams_.assign(static_cast<std::size_t>(count), ssParamRec{});
  b.runTimeNames_.assign(static_cast<std::size_t>(count), {});
  b.runTimeStorage_.assign(static_cast<std::size_t>(count), 0);
  S->runTimeParams = b.runTimeParams_.empty() ? nullptr : b.runTimeParams_.data();
  S->numRunTimeParams = count;
  return true;
}

// A type of size 0 is refused. The name is copied so its c_str() outlives the caller's string, and
// the value is converted at once.
bool HostBlock::regDlgParamAsRunTimeParam(SimStruct* S, int dialogIndex, int runTimeIndex, const char* name,
                                          int dataTypeId) {
  HostBlock& b = of(S);
  if (runTimeIndex < 0 || runTimeIndex >= static_cast<int>(b.runTimeParams_.size())) return false;
  if (dialogIndex < 0 || dialogIndex >= S->numDialogParams || ssBuiltinTypeSize(dataTypeId) == 0) return false;
  const auto i = static_cast<std::size_t>(runTimeIndex);
  b.runTimeNames_[i] = name;
  b.runTimeParams_[i] = ssParamRec{b.runTimeNames_[i].c_str(), dataTypeId, dialogIndex, &b.runTimeStorage_[i]};
  b.convertRunTimeParam(i);
  return true;
}

// Only slots whose data pointer is set, meaning registered ones, are converted again; this is how
// a setDialogValue change reaches the run-time copy.
bool HostBlock::updateAllTunableParamsAsRunTimeParams(SimStruct* S) {
  HostBlock& b = of(S);
  for (std::size_t i = 0; i < b.runTimeParams_.size(); ++i) {
    if (b.runTimeParams_[i].data != nullptr) b.convertRunTimeParam(i);
  }
  return true;
}

int HostBlock::getDataTypeId(SimStruct* S, const char* name) { return of(S).model_.types().idOf(name); }
int HostBlock::getDataTypeSize(SimStruct* S, int id) { return of(S).model_.types().sizeOf(id); }
// A negative offset is still returned to the module, but it is also noted with a 1-based element
// number: index 0 is reported as element 1.
int HostBlock::getBusElementOffset(SimStruct* S, int busTypeId, int elementIndex) {
  HostModel& model = of(S).model_;
  const int offset = model.types().elementOffset(busTypeId, elementIndex);
  if (offset < 0) {
    const std::string type = model.types().nameOf(busTypeId);
    model.noteLayoutFault((type.empty() ? "type " + std::to_string(busTypeId) : "bus type '" + type + "'") +
                          " has no element " + std::to_string(elementIndex + 1));
  }
  return offset;
}

// An unknown name sets the block's error status and returns INVALID_DTYPE_ID unchanged.
int HostBlock::registerTypeFromNamedObject(SimStruct* S, const char* name) {
  HostBlock& b = of(S);
  const int id = b.model_.types().registerNamed(name);
  if (id == INVALID_DTYPE_ID) {
    ssSetErrorStatus(S, b.model_.hostMessage("Bus type '" + std::string(name) + "' used by block '" + b.path_ +
                                             "' is not defined"));
  }
  return id;
}

// Identifiers are kept in call order, duplicates included.
bool HostBlock::regMdlInfo(SimStruct* S, const char* identifier, int, int, int, const char*) {
  HostBlock& b = of(S);
  if (b.isRefused("regMdlInfo")) return false;
  b.reserved_.emplace_back(identifier);
  return true;
}

// Sets the size entry, then replaces the records; `ports` is left pointing at the new storage, or
// null for zero ports.
int HostBlock::setNumPorts(SimStruct* S, int count, const char* operation, int sizesEntry,
                           std::vector<SsPortRecord>& records, SsPortRecord*& ports) {
  if (count < 0 || of(S).isRefused(operation)) return 0;
  S->sizes[sizesEntry] = count;
  records.assign(static_cast<std::size_t>(count), SsPortRecord{});
  ports = records.empty() ? nullptr : records.data();
  return 1;
}

int HostBlock::setNumInputPorts(SimStruct* S, int count) {
  return setNumPorts(S, count, "setNumInputPorts", ss_sizes::kNumInputPorts, of(S).inputs_, S->inputPorts);
}

int HostBlock::setNumOutputPorts(SimStruct* S, int count) {
  return setNumPorts(S, count, "setNumOutputPorts", ss_sizes::kNumOutputPorts, of(S).outputs_, S->outputPorts);
}

}  // namespace sfb::platform

// Exported with C linkage so a module can ask without C++ names; the lookup takes the same lock as
// registration.
extern "C" __attribute__((visibility("default"))) int sfbHostHoldsSimStruct(const SimStruct* S) {
  sfb::platform::HeldSimStructs& h = sfb::platform::heldSimStructs();
  const std::lock_guard<std::mutex> guard(h.lock);
  return h.held.count(S) != 0 ? 1 : 0;
}
