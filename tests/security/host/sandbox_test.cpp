// The Landlock confinement as the kernel enforces it. Each test confines a forked child (the
// confinement cannot be undone), which then opens paths directly, as a service whose own path
// checks had been bypassed would, and reports what the kernel answered.

#include "host/sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vorlanta::host {
namespace {

namespace fs = std::filesystem;

bool kernel_has_landlock() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
}

// 0 when the call succeeded, else the errno it left.
int outcome(bool succeeded) { return succeeded ? 0 : errno; }

int read_file(const fs::path& path, std::string* content = nullptr) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[256];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  const int result = outcome(n >= 0);
  if (n > 0 && content != nullptr) content->assign(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return result;
}

int list_directory(const fs::path& path) {
  DIR* directory = ::opendir(path.c_str());
  if (directory == nullptr) return errno;
  errno = 0;
  while (::readdir(directory) != nullptr) {
  }
  const int result = errno;
  ::closedir(directory);
  return result;
}

int open_with(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

// Runs /bin/true in a grandchild and answers what execve left (0 when it ran).
int execute_true() {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t pid = ::fork();
  if (pid == 0) {
    char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ::execv("/bin/true", argv);
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  int error = 0;
  const ssize_t n = ::read(report[0], &error, sizeof error);  // nothing: the exec succeeded
  ::close(report[0]);
  ::waitpid(pid, nullptr, 0);
  return n == sizeof error ? error : 0;
}

// A content root with a file, a subdirectory and two links, beside a file outside it.
class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::path(::testing::TempDir()) / ("vorlanta-sandbox-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(root() / "quiz" / "data");
    std::ofstream(root() / "quiz" / "data" / "inside.txt") << "inside";
    std::ofstream(outside()) << "outside";
    fs::create_symlink(outside(), root() / "quiz" / "data" / "link-out");
    fs::create_symlink(root() / "quiz" / "data" / "inside.txt", root() / "link-in");
  }
  void TearDown() override { fs::remove_all(scratch_); }

  fs::path root() const { return scratch_ / "root"; }
  fs::path outside() const { return scratch_ / "outside.txt"; }

  using Probes = std::vector<std::pair<std::string, std::function<int()>>>;

  // Forks a child that runs `before`, calls confine_to_content_root(confine_to), runs
  // `after`, and reports each probe's outcome (0 or an errno) by name, "confined" among them.
  std::map<std::string, int> run_confined(const std::string& confine_to, const Probes& before, const Probes& after) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      std::ostringstream out;
      for (const auto& [name, probe] : before) out << "before " << name << ' ' << probe() << '\n';
      out << "confined " << (confine_to_content_root(confine_to) ? 1 : 0) << '\n';
      for (const auto& [name, probe] : after) out << name << ' ' << probe() << '\n';
      const std::string text = out.str();
      // The report travels through a descriptor opened before the confinement.
      const bool written = ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not report";

    std::map<std::string, int> outcomes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::size_t space = line.rfind(' ');
      outcomes[line.substr(0, space)] = std::stoi(line.substr(space + 1));
    }
    return outcomes;
  }

  void expect_outcomes(const std::map<std::string, int>& outcomes, const std::map<std::string, int>& expected) {
    for (const auto& [name, code] : expected) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(outcomes.contains(name)) << "no report";
      EXPECT_EQ(outcomes.at(name), code) << "got " << std::strerror(outcomes.at(name)) << ", expected "
                                         << (code == 0 ? "success" : std::strerror(code));
    }
  }

  fs::path scratch_;
};

TEST_F(Sandbox, ReadsBelowTheRootOnlyAndWritesNowhere) {
  if (!kernel_has_landlock()) GTEST_SKIP() << "this kernel has no Landlock (or it is disabled)";
  const fs::path inside = root() / "quiz" / "data" / "inside.txt";
  std::string content_read;
  const Probes before = {
      {"read outside", [&] { return read_file(outside()); }},
      {"list root's parent", [&] { return list_directory(scratch_); }},
  };
  const Probes after = {
      {"read inside", [&] { return read_file(inside, &content_read); }},
      {"read content matches", [&] { return content_read == "inside" ? 0 : EIO; }},
      {"list root", [&] { return list_directory(root()); }},
      {"list subdirectory", [&] { return list_directory(root() / "quiz" / "data"); }},
      {"read through a link that stays inside", [&] { return read_file(root() / "link-in"); }},
      {"read outside", [&] { return read_file(outside()); }},
      {"read through a link inside the root to outside", [&] { return read_file(root() / "quiz" / "data" / "link-out"); }},
      {"read through .. out of the root", [&] { return read_file(root() / ".." / "outside.txt"); }},
      {"read a system file", [] { return read_file("/etc/hostname"); }},
      {"list root's parent", [&] { return list_directory(scratch_); }},
      {"open inside for writing", [&] { return open_with(inside, O_WRONLY); }},
      {"open inside for appending", [&] { return open_with(inside, O_RDWR | O_APPEND); }},
      {"truncate inside", [&] { return outcome(::truncate(inside.c_str(), 0) == 0); }},
      {"create a file inside", [&] { return open_with(root() / "new.txt", O_WRONLY | O_CREAT | O_EXCL); }},
      {"create a file outside", [&] { return open_with(scratch_ / "new.txt", O_WRONLY | O_CREAT | O_EXCL); }},
      {"make a directory inside", [&] { return outcome(::mkdir((root() / "new").c_str(), 0755) == 0); }},
      {"make a link inside", [&] { return outcome(::symlink("x", (root() / "new-link").c_str()) == 0); }},
      {"make a pipe inside", [&] { return outcome(::mkfifo((root() / "new-fifo").c_str(), 0600) == 0); }},
      {"remove a file inside", [&] { return outcome(::unlink(inside.c_str()) == 0); }},
      {"remove a directory inside", [&] { return outcome(::rmdir((root() / "quiz" / "data").c_str()) == 0); }},
      {"rename inside", [&] { return outcome(::rename(inside.c_str(), (root() / "moved.txt").c_str()) == 0); }},
      {"execute a program", [] { return execute_true(); }},
  };
  const std::map<std::string, int> outcomes = run_confined(root().string(), before, after);
  expect_outcomes(outcomes, {
                                {"before read outside", 0},
                                {"before list root's parent", 0},
                                {"confined", 1},
                                {"read inside", 0},
                                {"read content matches", 0},
                                {"list root", 0},
                                {"list subdirectory", 0},
                                {"read through a link that stays inside", 0},
                                {"read outside", EACCES},
                                {"read through a link inside the root to outside", EACCES},
                                {"read through .. out of the root", EACCES},
                                {"read a system file", EACCES},
                                {"list root's parent", EACCES},
                                {"open inside for writing", EACCES},
                                {"open inside for appending", EACCES},
                                {"truncate inside", EACCES},
                                {"create a file inside", EACCES},
                                {"create a file outside", EACCES},
                                {"make a directory inside", EACCES},
                                {"make a link inside", EACCES},
                                {"make a pipe inside", EACCES},
                                {"remove a file inside", EACCES},
                                {"remove a directory inside", EACCES},
                                {"rename inside", EACCES},
                                {"execute a program", EACCES},
                            });
  // Nothing was changed on disk, and this (unconfined) process still reads everything.
  EXPECT_TRUE(fs::exists(root() / "quiz" / "data" / "inside.txt"));
  EXPECT_FALSE(fs::exists(root() / "new.txt"));
  EXPECT_FALSE(fs::exists(scratch_ / "new.txt"));
  EXPECT_EQ(read_file(outside()), 0);
}

TEST_F(Sandbox, TheFileSystemRootAsContentRootStillForbidsEveryWrite) {
  if (!kernel_has_landlock()) GTEST_SKIP() << "this kernel has no Landlock (or it is disabled)";
  const Probes after = {
      {"read outside", [&] { return read_file(outside()); }},
      {"read a system file", [] { return read_file("/etc/hostname"); }},
      {"create a file", [&] { return open_with(scratch_ / "new.txt", O_WRONLY | O_CREAT | O_EXCL); }},
      {"open for writing", [&] { return open_with(outside(), O_WRONLY); }},
  };
  expect_outcomes(run_confined("/", {}, after), {
                                                    {"confined", 1},
                                                    {"read outside", 0},
                                                    {"read a system file", 0},
                                                    {"create a file", EACCES},
                                                    {"open for writing", EACCES},
                                                });
}

TEST_F(Sandbox, AFailedConfinementLeavesTheProcessAsItWas) {
  // A root that cannot be opened: the rule cannot be made, so nothing is restricted.
  const Probes after = {
      {"read outside", [&] { return read_file(outside()); }},
      {"create a file", [&] { return open_with(scratch_ / "new.txt", O_WRONLY | O_CREAT | O_EXCL); }},
  };
  expect_outcomes(run_confined((scratch_ / "missing").string(), {}, after), {
                                                                               {"confined", 0},
                                                                               {"read outside", 0},
                                                                               {"create a file", 0},
                                                                           });
}

}  // namespace
}  // namespace vorlanta::host
