#pragma once
// What the fuzz targets share: the built modules loaded once per process, arrays from fuzz
// bytes, and an initialization call made with arguments from fuzz bytes.
#include <string>

#include "built_modules.h"
#include "byte_source.h"
#include "host_block.h"
#include "module_loader.h"

namespace sfb::fuzz {

// A built module, opened on first use and kept open for the rest of the process.
const platform::LoadedModule& loadedModule(const std::string& name);
// One of the built modules, chosen by the next byte.
const testing::BuiltModule& chooseModule(ByteSource& in);

// An array from fuzz bytes. A full real double column of three elements whose third element
// is the SimStruct version tag would be taken for a SimStruct hand-over, whose address the
// module trusts as any MEX host's modules do: such an array is made to hand over `block`'s
// real SimStruct instead of an address from the fuzz bytes.
platform::ArrayPtr argumentArray(ByteSource& in, platform::HostBlock& block);

// The initialization call with a number of results and arguments of any class and shape
// from fuzz bytes (a real hand-over of `block`'s SimStruct among them at times). Checks what
// the call promises: a call that is not refused has at least four arguments, at most one
// result and a real numeric scalar flag 0, and answers the forty-entry sizes column with
// the version tag and the call-terminate option.
void initializationCallFrom(ByteSource& in, const platform::LoadedModule& module, platform::HostBlock& block);

// True when SFB_FUZZ_TRACE is set: the targets then say what each input does, on stderr.
bool tracing();

}  // namespace sfb::fuzz
