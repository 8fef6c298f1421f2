#include "host/service_loop.h"

#include <algorithm>
#include <new>
#include <span>
#include <string_view>

#include "host/crypto_warm_up.h"
#include "host/line_reader.h"
#include "host/request.h"
#include "host/response_line.h"
#include "host/sandbox.h"
#include "host/stream_io.h"
#include "host/utf8.h"
#include "json/writer.h"

namespace vorlanta::host {

namespace {

// Responses leave in chunks of this size as they are written: a long answer (a content
// range, a verified payload) is never held whole, and each chunk is written to the pipe
// while it is still in the processor's cache. 64 KiB is what a pipe holds on Linux (and
// what a macOS pipe grows to): one write fills the pipe while the reader drains the one
// before. Larger chunks measured slower (128 KiB and up: the writer waits inside write()
// for the reader), 32 KiB no faster.
constexpr std::size_t kResponseChunkBytes = std::size_t{64} << 10;

// Zeroes what the buffer holds and empties it. Its storage is kept for the next line; the
// allocator wipes the whole block when it grows or is released.
void wipe_contents(WipedChars& buffer) noexcept {
  wiped_storage::wipe_range(buffer.data(), buffer.size());
  buffer.clear();
}

// Wipes the line once it is answered. A large block goes back to the system (releasing it
// wipes what was ever written to it, once): memory is bounded by what the request being
// answered needs, not by the largest one answered so far. A small block is kept, wiped, for
// the next line.
void wipe_line(WipedChars& line) noexcept {
  if (line.capacity() >= wiped_storage::kLargeBlockBytes) {
    line.release_storage();
  } else {
    wipe_contents(line);
  }
}

// Hands each chunk of a response to standard output, waiting while the pipe is full.
class OutputSink final : public json::ChunkSink {
 public:
  explicit OutputSink(int fd) noexcept : fd_(fd) {}
  bool take(std::string_view chunk) override { return write_all(fd_, chunk.data(), chunk.size()); }

 private:
  int fd_;
};

// Writes the response line chunk by chunk and wipes what the chunk held; false when the
// reader has gone.
bool send_response(int output_fd, const Answer& answer, std::span<char> chunk) noexcept {
  OutputSink sink(output_fd);
  json::ChunkedWriter writer(chunk, sink);
  write_response_line(answer, writer);
  const bool written = writer.finish();
  wiped_storage::wipe_range(chunk.data(), std::min(writer.written(), chunk.size()));
  return written;
}

// Reads, answers and flushes one line after another until the loop must end.
void serve(ServiceState& state, LineReader& reader, WipedChars& line, std::span<char> chunk, int output_fd) {
  for (;;) {
    const LineReader::Status status = reader.next(line);
    if (status == LineReader::Status::unheld) {
      if (!send_response(output_fd, unheld_line_answer(), chunk)) break;
      continue;
    }
    if (status != LineReader::Status::line) break;
    const std::string_view text(line.data(), line.size());
    if (!is_valid_utf8(text)) break;
    const bool was_initialized = state.content_root.has_value();
    const Answer answer = answer_request(state, std::span<char>(line.data(), line.size()));
    // Once the content root is known the process needs to read below it and nothing else.
    if (!was_initialized && state.content_root) {
      // OpenSSL fetches its algorithms on first use: that happens here, before the
      // confinement, so that nothing it needs is out of reach afterwards.
      warm_up_crypto();
      (void)confine_to_content_root(*state.content_root);
    }
    wipe_line(line);
    const bool sent = send_response(output_fd, answer, chunk);
    wiped_storage::wipe_stack_below_caller();
    if (!sent) break;
  }
}

}  // namespace

void run_service_loop(ServiceState& state, int input_fd, int output_fd) {
  LineReader reader(input_fd);
  WipedChars line;
  WipedChars chunk;
  try {
    chunk.resize(kResponseChunkBytes);
    serve(state, reader, line, std::span<char>(chunk.data(), chunk.size()), output_fd);
  } catch (const std::bad_alloc&) {
    // Every step of a request answers an exhausted memory with a code. What is left to get
    // here: the first buffers at start-up, and the bytes that a read brought in after a
    // line's line feed when no memory can hold them. The loop then ends as on a failed
    // read, instead of dying with a message on standard error.
  }
  wipe_contents(line);
}

}  // namespace vorlanta::host
