#include "host/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "host/stream_io.h"

namespace vorlanta::host {

namespace {

constexpr std::size_t kMinRead = 64 * 1024;
constexpr std::size_t kDropChunk = 16 * 1024;

const char* find_line_feed(const char* begin, std::size_t size) noexcept {
  return static_cast<const char*>(std::memchr(begin, '\n', size));
}

// Room for a line that has outgrown its buffer. Short lines grow by doubling; a line that
// needs a large block gets room for the longest line at once, since a large block costs
// only for what is written into it, and a long line is then never copied to a larger block
// while it arrives.
std::size_t next_capacity(std::size_t size, std::size_t gather_limit) noexcept {
  const std::size_t doubled = std::max(size * 2, size + kMinRead);
  if (doubled >= wiped_storage::kLargeBlockBytes) return gather_limit;
  return std::min(doubled, gather_limit);
}

}  // namespace

bool LineReader::cut_after_line_feed(WipedChars& line, std::size_t from) {
  const char* const found = find_line_feed(line.data() + from, line.size() - from);
  if (found == nullptr) return false;
  const std::size_t line_end = static_cast<std::size_t>(found - line.data()) + 1;
  wipe_and_clear(carry_);
  carry_begin_ = 0;
  carry_.assign(line.begin() + static_cast<std::ptrdiff_t>(line_end), line.end());
  wiped_storage::wipe_range(line.data() + line_end, line.size() - line_end);
  line.resize(line_end);
  return true;
}

LineReader::Status LineReader::drop_rest_of_line(std::size_t taken) {
  // A fixed buffer: no memory is needed to pass over the line.
  char chunk[kDropChunk];
  const std::size_t gather_limit = max_line_bytes_ + 1;
  Status status = Status::unheld;
  for (;;) {
    const ssize_t got = read_when_ready(fd_, chunk, sizeof chunk);
    if (got <= 0) {
      if (got < 0 && errno != EBADF) status = Status::read_error;
      break;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    const char* const found = find_line_feed(chunk, size);
    const std::size_t line_part = found == nullptr ? size : static_cast<std::size_t>(found - chunk) + 1;
    taken += line_part;
    if (taken > gather_limit) {
      status = Status::too_long;
      break;
    }
    if (found != nullptr) {
      // What follows the line feed is less than one chunk.
      wipe_and_clear(carry_);
      carry_begin_ = 0;
      carry_.assign(chunk + line_part, chunk + size);
      break;
    }
  }
  wiped_storage::wipe_range(chunk, sizeof chunk);
  return status;
}

LineReader::Status LineReader::next(WipedChars& line) {
  if (carry_begin_ < carry_.size()) {
    const char* const rest = carry_.data() + carry_begin_;
    const std::size_t rest_size = carry_.size() - carry_begin_;
    const char* const found = find_line_feed(rest, rest_size);
    const std::size_t taken = found == nullptr ? rest_size : static_cast<std::size_t>(found - rest) + 1;
    line.assign(rest, rest + taken);
    // The carried copy is wiped as soon as it is handed out: the line buffer is the one
    // place that holds the line from here on.
    wiped_storage::wipe_range(carry_.data() + carry_begin_, taken);
    carry_begin_ += taken;
    if (found != nullptr) return judge(line);
  }
  // At most max + 1 bytes are gathered: enough to tell that a line is too long.
  const std::size_t gather_limit = max_line_bytes_ + 1;
  while (line.size() < gather_limit) {
    const std::size_t old_size = line.size();
    if (line.capacity() - old_size < kMinRead) {
      try {
        line.reserve(next_capacity(old_size, gather_limit));
      } catch (const std::bad_alloc&) {
        wipe_and_clear(line);
        return drop_rest_of_line(old_size);
      }
    }
    const std::size_t wanted = std::min(line.capacity(), gather_limit) - old_size;
    const ssize_t got = read_when_ready(fd_, line.append_room(), wanted);
    if (got <= 0) {
      const bool failed = got < 0 && errno != EBADF;  // a closed descriptor counts as ended input
      if (failed) return Status::read_error;
      return line.empty() ? Status::end : judge(line);
    }
    line.commit(static_cast<std::size_t>(got));
    if (cut_after_line_feed(line, old_size)) return judge(line);
  }
  return Status::too_long;
}

}  // namespace vorlanta::host
