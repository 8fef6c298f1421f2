/*
 * Measures elapsed time on a monotonic clock, unaffected by system clock changes.
 */
#pragma once

#include <chrono>

namespace vorlanta::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace vorlanta::bench
