#include "helpers/queue_in_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace vorlanta::updater::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Guards against hangs only; nothing here is timed for speed.
constexpr std::chrono::seconds hang_guard{20};

// Everything the child writes, until it closes its end or the hang guard passes.
std::optional<std::string> read_until_end(int fd, Clock::time_point deadline) {
  std::string received;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const platform::ReadOutcome outcome = platform::read_some(fd, buffer);
    if (outcome.kind == platform::ReadOutcome::Kind::end) return received;
    received.append(buffer, outcome.size);
  }
}

bool exited_with_zero(pid_t child, Clock::time_point deadline) {
  int status = 0;
  while (Clock::now() < deadline) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ::usleep(10'000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

}  // namespace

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

std::optional<std::vector<std::string>> run_queue_in_child(const QueueScenario& scenario) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  platform::UniqueFd read_end(fds[0]);
  platform::UniqueFd write_end(fds[1]);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    // The child never returns into the test runner.
    try {
      read_end.reset();
      Notes notes(write_end.get());
      platform::MainQueue queue;
      scenario(queue, notes);
      queue.run();
    } catch (...) {
    }
    ::_exit(3);
  }
  write_end.reset();
  const auto deadline = Clock::now() + hang_guard;
  const auto report = read_until_end(read_end.get(), deadline);
  if (!exited_with_zero(child, deadline) || !report) return std::nullopt;
  std::vector<std::string> notes;
  std::istringstream lines(*report);
  for (std::string line; std::getline(lines, line);) notes.push_back(line);
  return notes;
}

}  // namespace vorlanta::updater::testing
