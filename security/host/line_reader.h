#pragma once
// Splits a byte stream into request lines.

#include <cstddef>

#include "support/wiped_buffer.h"

namespace vorlanta::host {

inline constexpr std::size_t kMaxLineBytes = 25'165'824;  // line feed included

class LineReader {
 public:
  enum class Status {
    line,       // a line was taken (with its line feed, unless it ended the input)
    end,        // the input ended before any byte of a new line
    too_long,   // the line passed the limit; nothing beyond limit + 1 bytes was gathered
    read_error,  // a read failed (an interruption, or input not ready yet, is no failure)
    unheld       // the line could not be held in memory: it was read up to its line feed
                 // (within the limit) and dropped, so the next call starts at the next line
  };

  explicit LineReader(int fd, std::size_t max_line_bytes = kMaxLineBytes) noexcept
      : fd_(fd), max_line_bytes_(max_line_bytes) {}

  // Replaces the content of line (which must be empty) with the next line. Large reads go
  // straight into line's storage; bytes read beyond the line feed are kept for the next
  // call. Afterwards no byte of line's storage beyond line.size() holds input, so wiping
  // [0, size()) and the allocator's wipe on regrowth cover everything that was written.
  Status next(WipedChars& line);

 private:
  Status judge(const WipedChars& line) const noexcept {
    return line.size() > max_line_bytes_ ? Status::too_long : Status::line;
  }
  // If a line feed follows `from`, moves the bytes after it into carry_, wipes them in
  // line's storage and shortens line to end at the line feed.
  bool cut_after_line_feed(WipedChars& line, std::size_t from);
  // Reads and drops the rest of a line of which `taken` bytes are gone already, keeping
  // what follows its line feed in carry_.
  Status drop_rest_of_line(std::size_t taken);

  int fd_;
  std::size_t max_line_bytes_;
  WipedChars carry_;             // bytes read after a line's line feed
  std::size_t carry_begin_ = 0;  // first byte of carry_ not yet handed out
};

}  // namespace vorlanta::host
