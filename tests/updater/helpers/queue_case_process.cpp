#include "helpers/queue_case_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace vorlanta::updater::testing {

namespace {

using Clock = std::chrono::steady_clock;
// Guards against hangs only; nothing here is timed for speed.
constexpr std::chrono::seconds hang_guard{20};

// Everything the runner writes, until it closes its end or the hang guard passes.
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

// Starts the runner with standard input on /dev/null and standard output on `report_fd`.
std::optional<pid_t> spawn_runner(const std::string& runner, const std::string& case_name,
                                  int report_fd) {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
  const bool prepared =
      ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) ==
          0 &&
      ::posix_spawn_file_actions_adddup2(&actions, report_fd, STDOUT_FILENO) == 0;
  std::string program = runner;
  std::string name = case_name;
  char* arguments[] = {program.data(), name.data(), nullptr};
  pid_t child = -1;
  const bool started =
      prepared &&
      ::posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ) == 0;
  ::posix_spawn_file_actions_destroy(&actions);
  if (!started) return std::nullopt;
  return child;
}

}  // namespace

std::optional<std::vector<std::string>> run_queue_case(const std::string& runner,
                                                       const std::string& case_name) {
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  platform::UniqueFd read_end(fds[0]);
  platform::UniqueFd write_end(fds[1]);
  // Neither end leaks into the runner but as its standard output.
  if (::fcntl(read_end.get(), F_SETFD, FD_CLOEXEC) != 0 ||
      ::fcntl(write_end.get(), F_SETFD, FD_CLOEXEC) != 0) {
    return std::nullopt;
  }
  const auto child = spawn_runner(runner, case_name, write_end.get());
  if (!child) return std::nullopt;
  write_end.reset();
  const auto deadline = Clock::now() + hang_guard;
  const auto report = read_until_end(read_end.get(), deadline);
  if (!exited_with_zero(*child, deadline) || !report) return std::nullopt;
  std::vector<std::string> notes;
  std::istringstream lines(*report);
  for (std::string line; std::getline(lines, line);) notes.push_back(line);
  return notes;
}

}  // namespace vorlanta::updater::testing
