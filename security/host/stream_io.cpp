#include "host/stream_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vorlanta::host {

namespace {

bool would_block(int error) noexcept { return error == EAGAIN || error == EWOULDBLOCK; }

// Sleeps until fd is ready for `events`, has hung up or has failed: the next read or write
// then makes progress or reports why it cannot. False when poll itself fails.
bool wait_until_ready(int fd, short events) noexcept {
  pollfd watched{.fd = fd, .events = events, .revents = 0};
  for (;;) {
    if (::poll(&watched, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

ssize_t read_when_ready(int fd, char* data, std::size_t size) noexcept {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    if (!would_block(errno) || !wait_until_ready(fd, POLLIN)) return -1;
  }
}

bool write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (would_block(errno) && wait_until_ready(fd, POLLOUT)) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace vorlanta::host
