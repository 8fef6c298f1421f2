// Preloaded (LD_PRELOAD) into the built service by the confinement test, it plays code inside
// the service that went past every check of its own. Each time the service writes to its
// standard output (a response), the probe first tries, from inside the process:
//   - to open each path of VORLANTA_PROBE_READ (paths separated by ':') for reading, and
//   - to create the file VORLANTA_PROBE_CREATE,
// and writes one line per try to standard error: "<response number> read <path> ok" or
// "... EACCES" (the error's name) (and "... create <path> ..."), so that the test sees what the process
// could reach before and after each response.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Writes straight through the system call: this file replaces write() itself.
void report(const std::string& line) {
  std::size_t done = 0;
  while (done < line.size()) {
    const long written = ::syscall(SYS_write, 2, line.data() + done, line.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

std::string outcome(int fd) {
  if (fd < 0) {
    const char* name = ::strerrorname_np(errno);
    return name != nullptr ? name : std::to_string(errno);
  }
  ::close(fd);
  return "ok";
}

void probe() {
  static unsigned response = 0;
  ++response;
  const std::string prefix = std::to_string(response) + " ";
  if (const char* paths = std::getenv("VORLANTA_PROBE_READ")) {
    const std::string list = paths;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      const std::string path = list.substr(start, end - start);
      if (!path.empty()) report(prefix + "read " + path + " " + outcome(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) + "\n");
      start = end + 1;
    }
  }
  if (const char* path = std::getenv("VORLANTA_PROBE_CREATE")) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    report(prefix + "create " + path + " " + outcome(fd) + "\n");
  }
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t count) {
  if (fd == 1) probe();
  return ::syscall(SYS_write, fd, bytes, count);
}
