#pragma once
// A look at a module file before the system loader maps it and runs any of its code: loading
// a shared library runs its constructors and those of every library it needs, and a file that
// is truncated can fault the loader itself. A file passes when it is a complete shared object
// for this machine that exports both entry points of a block module and needs no library but
// the C and C++ runtimes (a MEX file built for GNU Octave or MATLAB needs that host's own
// libraries, whose code would run inside this program and call it with arrays of another
// kind).
#include <string>
#include <string_view>

namespace sfb::runtime {

// Empty when the file may be loaded as a block module, else why not, as a phrase that follows
// "not a block module: ".
std::string moduleFileProblem(const std::string& path);

// The same check on the bytes of a file (for tests and fuzzing).
std::string moduleImageProblem(std::string_view image);

}  // namespace sfb::runtime
