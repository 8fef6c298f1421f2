#pragma once
// A program started by the benchmark driver, with its standard input and output connected
// to pipes or to /dev/null. The driver times whole programs (the service and the reference
// commands), so starting and reaping them stays out of the way: posix_spawn, one wait4 that
// also reports the peak resident memory.

#include <sys/types.h>

#include <string>
#include <vector>

namespace vorlanta::bench {

enum class Stream { pipe, null, inherit };

class ChildProcess {
 public:
  // Starts argv[0] (a path, or a name looked up in PATH). Throws std::runtime_error when
  // the program cannot be started. Standard error goes to /dev/null unless err says
  // otherwise.
  ChildProcess(const std::vector<std::string>& argv, Stream in, Stream out, Stream err = Stream::null);
  ~ChildProcess();  // closes the pipes; a child still running is killed and reaped
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const noexcept { return pid_; }
  int input() const noexcept { return in_fd_; }    // write end of its standard input
  int output() const noexcept { return out_fd_; }  // read end of its standard output
  void close_input() noexcept;
  void close_output() noexcept;

  struct Ended {
    bool exited_zero = false;
    double user_seconds = 0;    // processor time in the program itself
    double system_seconds = 0;  // processor time in the kernel on its behalf
  };
  // Ends the child at once (SIGKILL); wait() or the destructor reaps it.
  void kill() noexcept;
  // Waits for the child to end.
  Ended wait();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  bool reaped_ = false;
};

}  // namespace vorlanta::bench
