#pragma once
// The message of the host's Failure that a call throws, so that a table of refusals can compare
// texts: "(no failure)" when the call returns.
#include <functional>
#include <string>

#include "runtime/diagnostics.h"

namespace failure_text {

inline std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const sfb::runtime::Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

}  // namespace failure_text
