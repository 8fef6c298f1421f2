#include "host/service_loop.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "host/line_reader.h"
#include "host/request.h"
#include "host/utf8.h"

namespace vorlanta::host {

namespace {

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Zeroes what the buffer holds and empties it. Its storage is kept for the next line or
// response; the allocator wipes the whole block when it grows or is released.
void wipe_contents(WipedChars& buffer) noexcept {
  OPENSSL_cleanse(buffer.data(), buffer.size());
  buffer.clear();
}

}  // namespace

void run_service_loop(ServiceState& state, int input_fd, int output_fd) {
  LineReader reader(input_fd);
  WipedChars line;
  WipedChars response;
  for (;;) {
    if (reader.next(line) != LineReader::Status::line) break;
    const std::string_view text(line.data(), line.size());
    if (!is_valid_utf8(text)) break;
    answer_request(state, text, response);
    wipe_contents(line);
    const bool written = write_all(output_fd, response.data(), response.size());
    wipe_contents(response);
    if (!written) break;
  }
  wipe_contents(line);
}

}  // namespace vorlanta::host
