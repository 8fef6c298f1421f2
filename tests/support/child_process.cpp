/*
 * Starts a program on three pipes and lets a test feed it, read its output against a deadline and
 * collect its exit. Standard output passes through one shared buffer: the read methods top it up
 * through fill and take their part from its front, so they can be mixed without losing bytes. Once
 * wait has reaped the child, the stored exit answers later calls and keeps the destructor from
 * signalling the pid. run_program joins these steps for the case of fixed input and complete
 * output.
 */
#include "child_process.h"

#include "cloexec_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace vorlanta::testing {

namespace {

// Resetting to -1 makes a second close harmless; otherwise it could hit an unrelated descriptor
// that has since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Clamped at zero because poll takes a negative timeout as "wait forever". Part of a millisecond
// is dropped, so 0.9 ms left gives 0.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::vector<std::string> with_test_wrapper(std::vector<std::string> argv) {
  const char* wrapper = std::getenv("VORLANTA_TEST_WRAPPER");
  if (wrapper == nullptr) return argv;
  std::vector<std::string> command;
  // Splits on whitespace only: quotes in the variable do not hold words together, and a blank
  // value adds nothing.
  std::istringstream words(wrapper);
  for (std::string word; words >> word;) command.push_back(word);
  command.insert(command.end(), std::make_move_iterator(argv.begin()), std::make_move_iterator(argv.end()));
  return command;
}

// argv must hold at least the program. The pipe ends close on exec, but the copies that dup2 makes
// on 0, 1 and 2 do not, so the child keeps just those of the pipes made here.
ChildProcess::ChildProcess(std::vector<std::string> argv, ChildStdio stdio, std::vector<std::string> environment) {
  argv = with_test_wrapper(std::move(argv));
  int in[2], out[2], err[2];
  if (!open_cloexec_pipe(in) || !open_cloexec_pipe(out) || !open_cloexec_pipe(err)) {
    throw std::runtime_error("pipe failed");
  }
  // Only the child's ends of stdin and stdout change. The parent's ends stay blocking, which send
  // relies on, and F_GETFL keeps the flags already set.
  if (stdio == ChildStdio::non_blocking) {
    // The flag belongs to the open pipe end, which the child shares through dup2.
    for (const int child_end : {in[0], out[1]}) ::fcntl(child_end, F_SETFL, ::fcntl(child_end, F_GETFL) | O_NONBLOCK);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // These pointers reach into the strings of argv, which must stay unchanged until the spawn.
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  // The added variables first: of two with one name, the first is the one that is read.
  std::vector<char*> variables;
  for (std::string& variable : environment) variables.push_back(variable.data());
  for (char** inherited = environ; *inherited != nullptr; ++inherited) variables.push_back(*inherited);
  variables.push_back(nullptr);
  // There is no PATH search, so args[0] must be a path. Errors come back as the return value, not
  // in errno.
  const int rc = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), variables.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // The parent has closed its copies of the child's ends by now; an open write end here would keep
  // the reads from ever seeing end of output.
  stdin_fd_ = in[1];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  // A reaped pid may already belong to another process, so it is killed only while no exit is
  // stored. The waitpid then leaves no zombie.
  if (!exit_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

// Blocks while the pipe is full, so a caller whose child also writes a lot must read meanwhile, as
// run_program does.
bool ChildProcess::send(std::string_view bytes) {
  // The tests ignore SIGPIPE so that a closed pipe shows as a failed write.
  static const bool ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
  (void)ignored;
  while (!bytes.empty()) {
    const ssize_t written = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: 4 of 10 bytes leaves 6 for the next round.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void ChildProcess::close_stdin() { close_fd(stdin_fd_); }
void ChildProcess::close_stdout() { close_fd(stdout_fd_); }

// Does one poll and at most one read of 64 KiB. False covers a closed descriptor, a timeout, end
// of output and errors alike. After the deadline, bytes already waiting are still read.
bool ChildProcess::fill(int fd, std::string& buffer, std::chrono::steady_clock::time_point deadline) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  const int ready = ::poll(&p, 1, remaining_ms(deadline));
  if (ready <= 0) return false;
  char chunk[1 << 16];
  const ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(got));
  return true;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t searched = 0;
  for (;;) {
    const std::size_t newline = stdout_buffer_.find('\n', searched);
    if (newline != std::string::npos) {
      std::string line = stdout_buffer_.substr(0, newline);
      stdout_buffer_.erase(0, newline + 1);
      return line;
    }
    // Bytes already searched are not scanned again: with "ab" buffered and "c\nd" arriving, the
    // search resumes at 2, returns "abc" and keeps "d".
    searched = stdout_buffer_.size();
    // An unfinished line stays in the buffer, where read_bytes or read_all_output can still fetch
    // it.
    if (!fill(stdout_fd_, stdout_buffer_, deadline)) return std::nullopt;
  }
}

std::string ChildProcess::read_bytes(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (stdout_buffer_.size() < count && fill(stdout_fd_, stdout_buffer_, deadline)) {
  }
  // substr stops at the end of the buffer, so a short read returns what there is; surplus bytes
  // stay for the next call.
  std::string bytes = stdout_buffer_.substr(0, count);
  stdout_buffer_.erase(0, bytes.size());
  return bytes;
}

std::string ChildProcess::read_all_output(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fill(stdout_fd_, stdout_buffer_, deadline)) {
  }
  return std::exchange(stdout_buffer_, {});
}

std::string ChildProcess::read_all_stderr(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string err;
  while (fill(stderr_fd_, err, deadline)) {
  }
  return err;
}

std::optional<ChildProcess::Exit> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // The child can be reaped only once, so a repeated call must answer from the stored exit.
  if (exit_) return exit_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // waitpid has no timeout, hence the polling every 2 ms. The check comes before the deadline
    // test, so a zero timeout still notices a child that has ended.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // An exit with status 3 gives {true, 3}; death by SIGKILL gives {false, 9}.
      exit_ = WIFEXITED(status) ? Exit{true, WEXITSTATUS(status)} : Exit{false, WTERMSIG(status)};
      return exit_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

RunResult run_program(std::vector<std::string> argv, std::string_view input, std::chrono::milliseconds timeout) {
  ChildProcess child(std::move(argv));
  // Feed the input from a thread so that a child that writes a lot never blocks us both.
  std::thread feeder([&child, input] {
    // The result is ignored, since a program may end without reading its input. Closing stdin then
    // gives the child its end of input.
    child.send(input);
    child.close_stdin();
  });
  RunResult result;
  result.out = child.read_all_output(timeout);
  result.err = child.read_all_stderr(std::chrono::seconds(5));
  // The thread uses child and input, so it must finish before either goes away.
  feeder.join();
  const std::optional<ChildProcess::Exit> exit = child.wait(timeout);
  // A code of -1 marks a child still running at the timeout; the destructor then kills it.
  result.exit = exit.value_or(ChildProcess::Exit{false, -1});
  return result;
}

}  // namespace vorlanta::testing
