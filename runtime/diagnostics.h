#pragma once
// How the host program ends when it cannot go on: one line on standard error and an exit
// status that says whose fault it was.
#include <stdexcept>
#include <string>

namespace sfb::runtime {

enum ExitStatus : int {
  kExitSuccess = 0,
  kExitBlockError = 1,  // a block reported an error (its error status, or a refused call)
  kExitBadInput = 2,    // usage or bad input: the user can fix the command or the files
};

// Ends the program with a status; what() is the one line to print.
class Failure : public std::runtime_error {
 public:
  Failure(ExitStatus status, const std::string& line) : std::runtime_error(line), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

// Usage or bad input. The line names where (file:line:column, an argument or a module) and
// what was expected.
inline Failure badInput(const std::string& where, const std::string& what) {
  return Failure(kExitBadInput, where + ": " + what);
}

// A block reported an error.
inline Failure blockError(const std::string& where, const std::string& what) {
  return Failure(kExitBlockError, where + ": " + what);
}

// A text as one line: line breaks of a status text become blanks.
inline std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace sfb::runtime
