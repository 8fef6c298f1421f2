#include "helpers/queue_notes.h"

#include <unistd.h>

#include "platform/fd_io.h"

namespace vorlanta::updater::testing {

void Notes::note(std::string text) {
  const std::lock_guard lock(mutex_);
  notes_.push_back(std::move(text));
}

void Notes::finish() {
  std::string report;
  {
    const std::lock_guard lock(mutex_);
    for (const std::string& text : notes_) report += text + "\n";
  }
  const bool sent = platform::write_all(report_fd_, report);
  ::_exit(sent ? 0 : 1);
}

}  // namespace vorlanta::updater::testing
