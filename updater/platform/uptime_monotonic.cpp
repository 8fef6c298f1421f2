#include <ctime>

#include "platform/uptime.h"

namespace vorlanta::updater::platform {

// CLOCK_MONOTONIC does not count time spent suspended, as the system's uptime does not, and
// the wall clock cannot move it.
double SystemUptime::seconds() const {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace vorlanta::updater::platform
