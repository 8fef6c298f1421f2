#include "platform/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fd_io.h"

namespace vorlanta::updater::platform {

void occupy_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // open(2) returns the lowest free number, which is `fd` here since the lower ones are
    // open by now; anything else means another descriptor was free and is not ours to keep.
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void write_line_to_standard_output(std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes.push_back('\n');
  (void)write_all(STDOUT_FILENO, bytes);
}

}  // namespace vorlanta::updater::platform
