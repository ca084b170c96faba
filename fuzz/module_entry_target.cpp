// Fuzz target: every built module through its entry point, driven by the project's own host
// side as a host would drive it and as no host should: lifecycle calls in any order, method
// codes known and unknown, malformed method-call arguments, run modes, answers of the host
// functions the blocks call by name, edited bus definitions, and dialog values of any class.
//
// An input reads as: module, run mode, answers of "rtwenvironmentmode" and of the checksum
// function, an edit of the bus definitions, the S-function name in the block's SimStruct,
// the dialog parameters, then up to 64 operations of the host. The host keeps the storage
// contract a real host keeps: it lays out new storage only while the block holds no record,
// and ends a run whose record is still held with mdlTerminate.
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bus_library.h"
#include "module_calls.h"
#include "targets.h"

namespace sfb::fuzz {
namespace {

using platform::ArrayPtr;
using platform::BusDefinition;
using platform::BusLibrary;
using platform::HostBlock;
using platform::HostModel;
using platform::RunMode;

const BusLibrary& shippedBuses() {
  static const BusLibrary buses = BusLibrary::load(SFB_BUS_DEFINITIONS);
  return buses;
}

RunMode runMode(ByteSource& in) {
  static const RunMode kModes[] = {
      {},
      {},
      {},
      {},
      {.simMode = SS_SIMMODE_SIZES_CALL_ONLY},
      {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_CODE},
      {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_ACCELERATOR},
      {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_MODELREF_SIM_TARGET},
      {.simMode = SS_SIMMODE_RTWGEN, .rtwGenKind = SS_RTWGEN_MODELREF_CODE_TARGET},
      {.simMode = SS_SIMMODE_EXTERNAL},
      {.rapidAccelerator = true},
  };
  return kModes[in.below(sizeof kModes / sizeof kModes[0])];
}

// Replaces a host function the blocks call by name with one answer, or keeps the host's own
// (kind 0).
void answerWith(const char* function, std::size_t kind) {
  switch (kind) {
    case 0: return;
    case 1: platform::setFunction(function, [](int, mxArray* plhs[], int, mxArray*[]) { plhs[0] = mxCreateDoubleScalar(0); }); return;
    case 2: platform::setFunction(function, [](int, mxArray* plhs[], int, mxArray*[]) { plhs[0] = mxCreateDoubleScalar(1); }); return;
    case 3:
      platform::setFunction(function, [](int, mxArray* plhs[], int, mxArray*[]) { plhs[0] = mxCreateDoubleScalar(std::numeric_limits<double>::quiet_NaN()); });
      return;
    case 4: platform::setFunction(function, [](int, mxArray*[], int, mxArray*[]) {}); return;
    case 5:
      platform::setFunction(function, [](int, mxArray* plhs[], int, mxArray*[]) { plhs[0] = mxCreateDoubleMatrix_700(0, 0, mxREAL); });
      return;
    default:
      platform::setFunction(function, [](int, mxArray*[], int, mxArray*[]) { throw platform::HostError("Fuzz:raised", "raised"); });
      return;
  }
}

// The shipped definitions, or an edit of them as a user might make: an element dropped,
// retyped (to another builtin, another bus, the bus itself or a type nobody defines) or
// given another array size, or no definitions at all; with the fingerprints recorded again
// at times, so that the checksum answer says unchanged and the block meets the edit itself.
BusLibrary busDefinitions(ByteSource& in) {
  BusLibrary buses = shippedBuses();
  const std::uint8_t edit = in.byte();
  const std::size_t kind = edit % 8;
  if (kind < 4) return buses;
  if (kind == 7) return BusLibrary{};
  BusDefinition d = buses.definitions()[in.below(buses.definitions().size())];
  if (d.elements.empty()) return buses;
  const std::size_t e = in.below(d.elements.size());
  if (kind == 4) {
    d.elements.erase(d.elements.begin() + static_cast<std::ptrdiff_t>(e));
  } else if (kind == 5) {
    static const char* const kTypes[] = {"int8", "int16", "int32", "uint16", "single", "double", "boolean",
                                         "GMCLIB_2COOR_ALBE_T_F32", "NO_SUCH_T"};
    const std::size_t t = in.below(sizeof kTypes / sizeof kTypes[0] + 1);
    d.elements[e].type = t < sizeof kTypes / sizeof kTypes[0] ? kTypes[t] : d.name;  // the last: itself
  } else {
    d.elements[e].count = static_cast<int>(in.below(5));
  }
  buses.redefine(d);
  if ((edit & 0x80) != 0) {
    try {
      buses.recordFingerprints();
    } catch (const platform::HostError&) {
      // A type that nests an unknown type or itself has no fingerprint; the answer then raises.
    }
  }
  return buses;
}

std::vector<ArrayPtr> dialogValues(ByteSource& in, const BlockDescriptor& d) {
  std::size_t count = d.params.size();
  switch (in.below(4)) {
    case 2: count = count > 0 ? count - 1 : 0; break;
    case 3: ++count; break;
    default: break;
  }
  std::vector<ArrayPtr> values;
  for (std::size_t i = 0; i < count; ++i) {
    values.push_back(platform::makeArray(in.array()));
  }
  return values;
}

bool holdsRecord(SimStruct* S) { return ssGetPWork(S) != nullptr && ssGetNumPWork(S) >= 1 && ssGetPWork(S)[0] != nullptr; }

// The method codes a host sends, the lifecycle ones most often, then codes no host sends.
double methodCode(ByteSource& in) {
  static constexpr double kCodes[] = {101, 102, 104, 107, 111, 117, 101, 102, 104, 107, 111, 117, 103, 108, 112, 113,
                                      114, 115, 116, 118, 120, 121, 122, 123, 126, 127, 128, 131, 132, 133, 142, 144,
                                      145, 149, 150, 0,   100, 104.9, -104};
  constexpr std::size_t kCount = sizeof kCodes / sizeof kCodes[0];
  const std::size_t pick = in.below(kCount + 1);
  return pick < kCount ? kCodes[pick] : in.value();
}

// A method call with arguments no host sends: too few, a null argument list or code, or a
// code of another class or shape; at times without a SimStruct.
void malformedMethodCall(ByteSource& in, const platform::LoadedModule& module, SimStruct* S) {
  const int nrhs = static_cast<int>(in.below(6));
  const std::uint8_t form = in.byte();
  ArrayPtr code = (form & 1) != 0 ? nullptr : platform::makeArray(in.array());
  const mxArray* prhs[5] = {nullptr, nullptr, nullptr, code.get(), nullptr};
  mxArray* plhs[2] = {nullptr, (form & 2) != 0 ? nullptr : reinterpret_cast<mxArray*>(S)};
  platform::CallScope scope;
  module.entry()(-1, (form & 4) != 0 ? nullptr : plhs, nrhs, (form & 8) != 0 ? nullptr : prhs);
}

void trace(const char* what, double value = 0.0) {
  if (tracing()) std::fprintf(stderr, "  %s %g\n", what, value);
}

}  // namespace

int moduleEntry(const std::uint8_t* data, std::size_t size) {
  ByteSource in(data, size);
  const testing::BuiltModule& m = chooseModule(in);
  const platform::LoadedModule& module = loadedModule(m.name);
  platform::resetFunctions();
  const RunMode mode = runMode(in);
  const std::uint8_t answers = in.byte();
  answerWith("rtwenvironmentmode", (answers & 0x0F) % 7);
  const BusLibrary buses = busDefinitions(in);
  HostModel model("model", mode);
  buses.defineAll(model.types());
  if (((answers >> 4) % 8) < 2) {
    platform::installChecksumFunction(buses);
  } else {
    answerWith(platform::kChecksumFunctionName, (answers >> 4) % 8 - 1);
  }
  const bool ownName = in.byte() != 0xFF;
  const std::string name = ownName ? m.name : "sfb_other_block";
  HostBlock block(model, name, dialogValues(in, *m.descriptor));
  SimStruct* S = block.simStruct();
  if (tracing()) std::fprintf(stderr, "%s as '%s', mode %d/%d\n", m.name.c_str(), name.c_str(), mode.simMode, mode.rtwGenKind);

  for (int op = 0; op < 64 && !in.exhausted(); ++op) {
    switch (in.below(16)) {
      case 0:
      case 1:
        trace("hand-over initialization call");
        module.initialize(block);
        break;
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7: {
        const double code = methodCode(in);
        trace("method", code);
        module.method(S, code);
        break;
      }
      case 8:
        trace("malformed method call");
        malformedMethodCall(in, module, S);
        break;
      case 9:
        if (!holdsRecord(S)) {
          trace("host lays out storage");
          block.prepareRun();
        }
        break;
      case 10: {
        const int port = static_cast<int>(in.below(8));
        const auto sample = in.raw<std::uint64_t>();
        if (port < ssGetNumInputPorts(S) && ssInputPortRecord(S, port) != nullptr &&
            ssInputPortRecord(S, port)->signal != nullptr) {
          trace("input sample on port", port);
          std::memcpy(ssInputPortRecord(S, port)->signal, &sample, sizeof sample);
        }
        break;
      }
      case 11: {
        const int i = static_cast<int>(in.below(8));
        const double value = in.value();
        if (i < ssGetSFcnParamsCount(S)) {
          trace("dialog value", value);
          block.setDialogValue(i, value);
        }
        break;
      }
      case 12:
        S->sizes[ss_sizes::kHostCallArg] = static_cast<int>(in.below(3)) - 2;
        break;
      case 13:
        trace("initialization call with arguments from the input");
        initializationCallFrom(in, module, block);
        break;
      case 14:
        trace("lifecycle up to the first step");
        for (double code : {111.0, 101.0}) module.method(S, code);
        if (!holdsRecord(S)) block.prepareRun();
        for (double code : {117.0, 102.0}) module.method(S, code);
        break;
      default: {
        const std::size_t steps = in.below(8) + 1;
        trace("steps", static_cast<double>(steps));
        for (std::size_t k = 0; k < steps; ++k) module.method(S, 104);
        break;
      }
    }
    if (tracing() && model.errorStatus() != nullptr) std::fprintf(stderr, "    status: %s\n", model.errorStatus());
    model.clearErrorStatus();
  }
  if (holdsRecord(S)) module.method(S, 107);
  SFB_FUZZ_REQUIRE(!holdsRecord(S), m.name + ": mdlTerminate releases the record");
  platform::resetFunctions();
  return 0;
}

}  // namespace sfb::fuzz
