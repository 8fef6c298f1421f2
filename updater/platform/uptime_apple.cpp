#include <time.h>

#include "platform/uptime.h"

namespace vorlanta::updater::platform {

// CLOCK_UPTIME_RAW is the system's uptime (mach_absolute_time): it stops while the machine
// sleeps, and the wall clock cannot move it.
double SystemUptime::seconds() const {
  return static_cast<double>(clock_gettime_nsec_np(CLOCK_UPTIME_RAW)) / 1e9;
}

}  // namespace vorlanta::updater::platform
