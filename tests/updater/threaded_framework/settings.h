// The threaded test framework's settings, read from the host bundle's
// Contents/Resources/update-simulation.json (see threaded_framework.cpp for the members).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorlanta::updater::threaded {

struct Settings {
  std::string log;
  bool offers_update = true;
  bool prepared = false;
  std::vector<std::uint64_t> chunks{1000, 1000, 1000};
  bool ends_cycle_when_put_off = true;
  bool start_fails = false;
  bool calls_during_destroy = false;
};

// The defaults where the file is missing or is not a JSON object.
Settings read_settings(const std::string& bundle_path);

}  // namespace vorlanta::updater::threaded
