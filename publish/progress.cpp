#include "publish/progress.h"

#include <unistd.h>

#include <cstdio>

namespace vorlanta::publish {
namespace {

void write_stderr(const char* text, std::size_t length) noexcept {
  // Progress is a courtesy: a failed write is not worth reporting.
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

Progress::Progress(std::size_t total) noexcept : total_(total), on_terminal_(::isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() {
  if (on_terminal_) write_stderr("\r\033[K", 4);
}

void Progress::show(std::size_t done) const noexcept {
  if (!on_terminal_) return;
  char line[64];
  const int length = std::snprintf(line, sizeof line, "\rchecking file %zu of %zu", done, total_);
  if (length > 0) write_stderr(line, static_cast<std::size_t>(length));
}

}  // namespace vorlanta::publish
