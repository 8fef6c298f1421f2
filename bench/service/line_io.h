#pragma once
// The client side of a line protocol over pipes, as the desktop application would run it:
// requests written whole, responses read whole. Every wait is bounded, so a service that
// stops answering ends the run with an error instead of hanging it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorlanta::bench {

// Writes all of bytes; throws std::runtime_error when the pipe fails.
void write_all(int fd, std::string_view bytes);

class LineInput {
 public:
  // The buffer is allocated and touched here, once, so that the client's own first-touch
  // page faults do not land inside a timed request.
  LineInput(int fd, std::size_t capacity);

  // The next line, line feed included; the view is valid until the next call. Throws on end
  // of input, on a line longer than the capacity and after 120 seconds without a byte.
  std::string_view next_line();

  // Reads and drops everything until end of input; returns the number of bytes.
  std::uint64_t drain();

  // From now on, waits `pause` before each read that the buffered lines do not cover, so
  // that a client of pipelined requests takes their responses in batches: it then wakes up
  // once per batch instead of once per response, and takes that much less of the processor
  // that the service it measures runs on.
  void read_in_batches(std::chrono::microseconds pause) noexcept { pause_ = pause; }

 private:
  std::size_t fill();  // reads once at end_; 0 at end of input

  int fd_;
  std::chrono::microseconds pause_{0};
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // first byte not yet handed out
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes in [begin_, scanned_) hold no line feed
};

}  // namespace vorlanta::bench
