#pragma once
// Memory exhaustion answered as a code. A step of a request that allocates in proportion to
// its input answers an exhausted memory with the code it already answers for its own
// failures, so that a request too large for the memory at hand fails like any other and
// the service goes on with the next line. The table of steps and codes is in
// docs/security.md; each use names its row.

#include <new>
#include <optional>
#include <type_traits>

#include "support/error_code.h"

namespace vorlanta {

// Runs step, which returns a Result or a Status; std::bad_alloc from it becomes `code`.
// Whatever the step had allocated is released (and, for wiped buffers, wiped) by its owners
// on the way out.
template <class Step>
auto or_code_when_out_of_memory(ErrorCode code, Step&& step) -> std::invoke_result_t<Step> {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return code;
  }
}

// Runs step, which returns a std::optional; std::bad_alloc from it becomes nullopt, which the
// caller answers as the step's own failure.
template <class Step>
auto or_nullopt_when_out_of_memory(Step&& step) -> std::invoke_result_t<Step> {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace vorlanta
