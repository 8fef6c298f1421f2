#include "host/service_loop.h"

#include <new>
#include <string_view>

#include "host/crypto_warm_up.h"
#include "host/line_reader.h"
#include "host/request.h"
#include "host/sandbox.h"
#include "host/stream_io.h"
#include "host/utf8.h"

namespace vorlanta::host {

namespace {

// Zeroes what the buffer holds and empties it. Its storage is kept for the next line or
// response; the allocator wipes the whole block when it grows or is released.
void wipe_contents(WipedChars& buffer) noexcept {
  wiped_storage::wipe_range(buffer.data(), buffer.size());
  buffer.clear();
}

// Gives a large block back to the system once its request is answered: memory is bounded
// by what the request being answered needs, not by the largest one answered so far. Small
// blocks are kept, wiped, for the next line, and the response keeps room for a failure.
void release_if_large(WipedChars& buffer, std::size_t keep) {
  if (buffer.capacity() < wiped_storage::kLargeBlockBytes) return;
  buffer.release_storage();
  buffer.reserve(keep);
}

// Writes the response line whole and wipes it; false when the reader has gone.
bool send_response(int output_fd, WipedChars& response) {
  const bool written = write_all(output_fd, response.data(), response.size());
  wipe_contents(response);
  return written;
}

// Reads, answers and flushes one line after another until the loop must end.
void serve(ServiceState& state, LineReader& reader, WipedChars& line, WipedChars& response, int output_fd) {
  for (;;) {
    const LineReader::Status status = reader.next(line);
    if (status == LineReader::Status::unheld) {
      answer_unheld_line(response);
      if (!send_response(output_fd, response)) break;
      continue;
    }
    if (status != LineReader::Status::line) break;
    const std::string_view text(line.data(), line.size());
    if (!is_valid_utf8(text)) break;
    const bool was_initialized = state.content_root.has_value();
    answer_request(state, std::span<char>(line.data(), line.size()), response);
    wiped_storage::wipe_stack_below_caller();
    // Once the content root is known the process needs to read below it and nothing else.
    if (!was_initialized && state.content_root) {
      // OpenSSL fetches its algorithms on first use: that happens here, before the
      // confinement, so that nothing it needs is out of reach afterwards.
      warm_up_crypto();
      (void)confine_to_content_root(*state.content_root);
    }
    wipe_contents(line);
    release_if_large(line, 0);
    if (!send_response(output_fd, response)) break;
    release_if_large(response, kResponseRoom);
  }
}

}  // namespace

void run_service_loop(ServiceState& state, int input_fd, int output_fd) {
  LineReader reader(input_fd);
  WipedChars line;
  WipedChars response;
  try {
    response.reserve(kResponseRoom);
    serve(state, reader, line, response, output_fd);
  } catch (const std::bad_alloc&) {
    // Every step of a request answers an exhausted memory with a code. What is left to get
    // here: the first small buffers at start-up, and the bytes that a read brought in
    // after a line's line feed when no memory can hold them. The loop then ends as on a
    // failed read, instead of dying with a message on standard error.
  }
  wipe_contents(line);
}

}  // namespace vorlanta::host
