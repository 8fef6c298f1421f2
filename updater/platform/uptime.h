// System uptime: a monotonic clock in seconds that the wall clock cannot move. An interface,
// so that tests can drive time by hand.
#pragma once

namespace vorlanta::updater::platform {

class Uptime {
 public:
  virtual ~Uptime() = default;
  virtual double seconds() const = 0;
};

// CLOCK_MONOTONIC: seconds since an unspecified start, never going back.
class MonotonicUptime final : public Uptime {
 public:
  double seconds() const override;
};

}  // namespace vorlanta::updater::platform
