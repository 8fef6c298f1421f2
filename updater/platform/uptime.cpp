#include "platform/uptime.h"

#include <ctime>

namespace vorlanta::updater::platform {

double MonotonicUptime::seconds() const {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace vorlanta::updater::platform
