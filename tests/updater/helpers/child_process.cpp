#include "helpers/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cloexec_pipe.h"

namespace vorlanta::updater::testing {

namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

enum class ChunkRead { appended, ended, timed_out };

// Appends what one read of `fd` gives to `into`, waiting for it until `deadline`.
ChunkRead read_chunk(int fd, Clock::time_point deadline, std::string& into) {
  for (;;) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ChunkRead::timed_out;
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ChunkRead::ended;
    into.append(chunk, static_cast<std::size_t>(n));
    return ChunkRead::appended;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, StandardInput input,
                           StandardError error) {
  int to_child[2] = {-1, -1};
  int from_child[2] = {-1, -1};
  int errors_from_child[2] = {-1, -1};
  using vorlanta::testing::open_cloexec_pipe;
  if ((input == StandardInput::pipe && !open_cloexec_pipe(to_child)) ||
      !open_cloexec_pipe(from_child) ||
      (error == StandardError::captured && !open_cloexec_pipe(errors_from_child))) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (input == StandardInput::pipe) {
      ::dup2(to_child[0], STDIN_FILENO);
    } else if (input == StandardInput::dev_null) {
      const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      ::dup2(null_fd, STDIN_FILENO);
    } else if (input == StandardInput::directory) {
      const int directory_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::dup2(directory_fd, STDIN_FILENO);
    } else {
      ::close(STDIN_FILENO);
    }
    ::dup2(from_child[1], STDOUT_FILENO);
    if (error == StandardError::captured) ::dup2(errors_from_child[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (input == StandardInput::pipe) {
    ::close(to_child[0]);
    input_fd_ = to_child[1];
  }
  ::close(from_child[1]);
  output_fd_ = from_child[0];
  if (error == StandardError::captured) {
    ::close(errors_from_child[1]);
    error_fd_ = errors_from_child[0];
  }
}

ChildProcess::~ChildProcess() {
  close_if_open(input_fd_);
  close_if_open(output_fd_);
  close_if_open(error_fd_);
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::write(std::string_view bytes) {
  // A child that has gone must not take the test down with SIGPIPE.
  static const bool ignored = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
  while (!bytes.empty()) {
    if (input_fd_ < 0) return false;
    const ssize_t n = ::write(input_fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void ChildProcess::close_input() { close_if_open(input_fd_); }

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    if (output_ended_) return std::nullopt;
    const ChunkRead read = read_chunk(output_fd_, deadline, pending_);
    if (read == ChunkRead::timed_out) return std::nullopt;
    if (read == ChunkRead::ended) output_ended_ = true;
  }
}

std::vector<std::string> ChildProcess::read_remaining_lines(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<std::string> lines;
  while (auto line = read_line(std::chrono::milliseconds(milliseconds_until(deadline)))) {
    lines.push_back(std::move(*line));
  }
  return lines;
}

std::optional<std::string> ChildProcess::read_error_output(std::chrono::milliseconds timeout) {
  if (error_fd_ < 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  std::string received;
  for (;;) {
    const ChunkRead read = read_chunk(error_fd_, deadline, received);
    if (read == ChunkRead::timed_out) return std::nullopt;
    if (read == ChunkRead::ended) return received;
  }
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? ExitStatus{true, WEXITSTATUS(raw)}
                               : ExitStatus{false, WTERMSIG(raw)};
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      status_ = ExitStatus{false, SIGKILL};
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> as_ordinary_user(const std::string& program,
                                          const std::vector<std::string>& arguments) {
  std::vector<std::string> argv;
  if (::geteuid() == 0) {
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  if (const char* wrapper = std::getenv("VORLANTA_TEST_WRAPPER")) {
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) argv.push_back(word);
  }
  argv.push_back(program);
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace vorlanta::updater::testing
