// The simulated framework's record of every answer that reached it: one JSON object per line,
// appended to the file that the scenario names, each line written with one write(2) so that
// a reader never sees half a line.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/unique_fd.h"

namespace vorlanta::updater::simulated {

class AnswerLog {
 public:
  AnswerLog() = default;
  // Opens (creating, mode 0644) `path` for appending; false when it cannot.
  bool open(const std::string& path);
  // Appends `entry` as one line; does nothing when no log is open.
  void append(const nlohmann::json& entry);

 private:
  platform::UniqueFd fd_;
};

}  // namespace vorlanta::updater::simulated
