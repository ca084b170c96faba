// Fuzz target: the initialization call's argument checks on every built module, as a caller
// from the MATLAB or Octave command line reaches them: any number of results and of
// arguments, each of any class, shape and complexity, full or sparse, or missing; at times a
// real hand-over of a host block's SimStruct, named after the module or after another block.
#include "module_calls.h"
#include "targets.h"

namespace sfb::fuzz {

int initializationCall(const std::uint8_t* data, std::size_t size) {
  ByteSource in(data, size);
  const testing::BuiltModule& m = chooseModule(in);
  platform::resetFunctions();
  platform::HostModel model("model");
  platform::HostBlock block(model, in.byte() != 0xFF ? m.name : "sfb_other_block");
  initializationCallFrom(in, loadedModule(m.name), block);
  platform::resetFunctions();
  return 0;
}

}  // namespace sfb::fuzz
