// What a main-queue scenario notes as it runs, from any thread, and how the process that runs
// it reports them: the queue's loop never returns, so the scenario's last task sends the notes
// and ends the process.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace vorlanta::updater::testing {

class Notes {
 public:
  explicit Notes(int report_fd) : report_fd_(report_fd) {}
  void note(std::string text);
  // Writes the notes, one per line, to the report descriptor and ends the process with
  // status 0 (1 when they could not be written).
  [[noreturn]] void finish();

 private:
  std::mutex mutex_;
  std::vector<std::string> notes_;
  int report_fd_;
};

}  // namespace vorlanta::updater::testing
