// Handlers of the main queue are called by the system's queue on Apple: no exception may
// unwind through it. A handler that throws has left its work half done, so the process ends
// at once with status 1.
#pragma once

#include <cstdlib>
#include <utility>

namespace vorlanta::updater::platform {

template <typename Function>
decltype(auto) call_or_end_process(Function&& function) noexcept {
  try {
    return std::forward<Function>(function)();
  } catch (...) {
    std::_Exit(1);
  }
}

}  // namespace vorlanta::updater::platform
