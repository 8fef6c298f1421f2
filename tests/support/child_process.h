#pragma once
// A program started with pipes on its standard input and output, for end-to-end tests.
// Every wait is bounded, so a program that hangs fails the test instead of blocking it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlanta::testing {

// The environment variable VORLANTA_TEST_WRAPPER, when set and not empty, holds a command
// (words separated by spaces, e.g. "valgrind --error-exitcode=99 --log-file=...") that runs
// every program started here: its words come before argv. scripts/memcheck uses it.
std::vector<std::string> with_test_wrapper(std::vector<std::string> argv);

// Whether the child's ends of its standard input and output pipes are non-blocking, as
// event-loop runtimes hand them to their children.
enum class ChildStdio { blocking, non_blocking };

class ChildProcess {
 public:
  // Starts argv[0] with the given arguments (through the test wrapper, if one is set), in
  // this process's environment with `environment` ("NAME=value" each) added over it.
  // stdin/stdout are pipes; stderr is a pipe too, so that tests can check that nothing was
  // written there.
  explicit ChildProcess(std::vector<std::string> argv, ChildStdio stdio = ChildStdio::blocking,
                        std::vector<std::string> environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of bytes to the child's standard input; false when the pipe is closed.
  bool send(std::string_view bytes);
  void close_stdin();
  void close_stdout();

  // The next line of standard output without its line feed; nullopt on end of output or
  // when none arrives within timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The first `count` bytes of standard output not read yet (fewer on end of output or
  // timeout), whatever lines they hold.
  std::string read_bytes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Everything written to standard output until it is closed (bounded by timeout).
  std::string read_all_output(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  std::string read_all_stderr(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  struct Exit {
    bool exited = false;  // false: killed by a signal
    int code = -1;        // exit status, or the signal number
  };
  // Waits for the child to end; nullopt when it is still running after timeout.
  std::optional<Exit> wait(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  pid_t pid() const noexcept { return pid_; }

 private:
  bool fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int stderr_fd_ = -1;
  std::string stdout_buffer_;
  std::optional<Exit> exit_;
};

// Runs a program to its end with the given standard input; returns its exit and output.
struct RunResult {
  ChildProcess::Exit exit;
  std::string out;
  std::string err;
};
RunResult run_program(std::vector<std::string> argv, std::string_view input,
                      std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace vorlanta::testing
