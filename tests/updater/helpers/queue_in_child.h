// Runs a main queue in a child process, since its loop never returns: a scenario sets up the
// queue, the child serves it, and the scenario's last task sends what it noted to the parent
// and ends the child. So the same scenarios run against every implementation of the queue,
// the system's main dispatch queue included (which serves only the process's main thread).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_queue.h"

namespace vorlanta::updater::testing {

// What a scenario notes, from any thread.
class Notes {
 public:
  explicit Notes(int report_fd) : report_fd_(report_fd) {}
  void note(std::string text);
  // Sends the notes to the parent and ends the child with status 0.
  [[noreturn]] void finish();

 private:
  std::mutex mutex_;
  std::vector<std::string> notes_;
  int report_fd_;
};

using QueueScenario = std::function<void(platform::MainQueue&, Notes&)>;

// What the scenario noted; nothing when the child did not finish (it hung until the hang
// guard, ended with another status, or was killed by a signal).
std::optional<std::vector<std::string>> run_queue_in_child(const QueueScenario& scenario);

}  // namespace vorlanta::updater::testing
