/*
 * Starts a program with posix_spawnp, keeps the parent's pipe ends, and collects the exit status
 * and processor times with wait4. The constructor turns each requested stream into spawn file
 * actions, which take effect in the child. From then on, reaped_ and descriptors set to -1 record
 * what is already released, so the close methods, wait and the destructor do not release it twice.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace vorlanta::bench {

namespace {

void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Connects child descriptor target as stream asks; returns the parent's end of a pipe, or -1.
int connect(posix_spawn_file_actions_t& actions, Stream stream, int target, std::vector<int>& child_ends) {
  if (stream == Stream::inherit) return -1;
  if (stream == Stream::null) {
    posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    return -1;
  }
  int ends[2];
  // Close-on-exec drops both original ends in the child, while the dup2 copy lacks the flag and
  // survives. Otherwise the child would hold the write end of its own input and never see it end.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const int child_end = target == 0 ? ends[0] : ends[1];
  posix_spawn_file_actions_adddup2(&actions, child_end, target);
  child_ends.push_back(child_end);
  return target == 0 ? ends[1] : ends[0];
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Stream in, Stream out, Stream err) {
  // A service or reader that goes away must show as a failed write, not kill the driver.
  ::signal(SIGPIPE, SIG_IGN);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::vector<int> child_ends;
  in_fd_ = connect(actions, in, 0, child_ends);
  out_fd_ = connect(actions, out, 1, child_ends);
  connect(actions, err, 2, child_ends);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // Failure comes back as the returned error number, not through errno.
  const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies must go too, or reading the child's output would never reach end of input.
  for (int fd : child_ends) ::close(fd);
  if (rc != 0) {
    close_fd(in_fd_);
    close_fd(out_fd_);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  // Once reaped, the pid may belong to another process, and kill with pid -1 would signal every
  // process it may reach.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
}

void ChildProcess::kill() noexcept {
  if (!reaped_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

void ChildProcess::close_input() noexcept { close_fd(in_fd_); }
void ChildProcess::close_output() noexcept { close_fd(out_fd_); }

ChildProcess::Ended ChildProcess::wait() {
  int status = 0;
  struct rusage usage {};
  pid_t done;
  do {
    done = ::wait4(pid_, &status, 0, &usage);
  } while (done < 0 && errno == EINTR);
  reaped_ = true;
  if (done != pid_) throw std::runtime_error(std::string("wait4: ") + std::strerror(errno));
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  // A child ended by a signal has no exit status, so exited_zero is false.
  return Ended{WIFEXITED(status) && WEXITSTATUS(status) == 0, seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace vorlanta::bench
