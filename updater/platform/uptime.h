// System uptime: a monotonic clock in seconds that the wall clock cannot move. An interface,
// so that tests can drive time by hand.
#pragma once

namespace vorlanta::updater::platform {

class Uptime {
 public:
  virtual ~Uptime() = default;
  virtual double seconds() const = 0;
};

// The system's uptime: seconds since an unspecified start, never going back, and not counting
// time the machine sleeps. One implementation per system.
class SystemUptime final : public Uptime {
 public:
  double seconds() const override;
};

}  // namespace vorlanta::updater::platform
