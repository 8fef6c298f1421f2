// A child process for tests: its standard input and output on pipes (or standard input from
// /dev/null, a directory, or closed; standard error on a pipe too where a test reads it),
// lines read with a deadline, and a wait with a deadline, so that a hanging child fails the
// test instead of blocking it. The destructor kills and reaps a child that is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlanta::updater::testing {

// A directory as standard input is what a parent gets by passing a folder's descriptor on:
// every read of it fails.
enum class StandardInput { pipe, dev_null, directory, closed };
// Standard error is left to the test's own unless a test reads it: a pipe that nobody reads
// could fill and stall the child, and would hide a sanitizer's report.
enum class StandardError { inherited, captured };

struct ExitStatus {
  bool exited = false;  // false: ended by a signal
  int code = 0;         // the exit status, or the signal number
  bool operator==(const ExitStatus&) const = default;
};

class ChildProcess {
 public:
  // Starts `argv[0]` (a path) with `argv`. Throws std::runtime_error when it cannot.
  explicit ChildProcess(const std::vector<std::string>& argv,
                        StandardInput input = StandardInput::pipe,
                        StandardError error = StandardError::inherited);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const noexcept { return pid_; }

  // Writes to the child's standard input; false when it is closed or the child is gone.
  bool write(std::string_view bytes);
  void close_input();

  // The next line of standard output without its newline; nothing at the end of output or
  // when `timeout` passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // All further lines until the end of output; stops early when `timeout` passes.
  std::vector<std::string> read_remaining_lines(std::chrono::milliseconds timeout);
  // Everything written to a captured standard error, up to its end; nothing when `timeout`
  // passes first or standard error was not captured.
  std::optional<std::string> read_error_output(std::chrono::milliseconds timeout);

  // The exit status; nothing when the child is still running after `timeout` (it is then
  // killed).
  std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int input_fd_ = -1;
  int output_fd_ = -1;
  int error_fd_ = -1;
  std::string pending_;
  bool output_ended_ = false;
  std::optional<ExitStatus> status_;
};

// The command line that runs `program` with `arguments` as the unprivileged user 65534 when
// the test runs as root, and directly otherwise. The environment variable
// VORLANTA_TEST_WRAPPER, when set, holds a command (words separated by spaces, e.g. a
// valgrind command line, as scripts/memcheck sets it) that runs the program as that user.
std::vector<std::string> as_ordinary_user(const std::string& program,
                                          const std::vector<std::string>& arguments);

}  // namespace vorlanta::updater::testing
