/*
 * Moves bytes over pipes, retrying calls that a signal interrupts. LineInput keeps one fixed
 * buffer: next_line hands out views from begin_ and calls fill, which appends one read at end_,
 * while no line feed is buffered; drain reuses the buffer to discard the rest. Because the views
 * point into that buffer, a later fill may overwrite them.
 */
#include "line_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace vorlanta::bench {

namespace {

constexpr int kQuietLimitMs = 120'000;

void wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&p, 1, kQuietLimitMs);
    // Also reached on hangup or error, which the following read then reports.
    if (ready > 0) return;
    if (ready == 0) throw std::runtime_error("no output for 120 seconds");
    if (errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
  }
}

}  // namespace

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

LineInput::LineInput(int fd, std::size_t capacity) : fd_(fd), buffer_(capacity, '\0') {}

std::size_t LineInput::fill() {
  // Space is reclaimed only when the buffer is full: with 100 bytes, begin_ 60 and end_ 100, the
  // 40 unfinished bytes move to the front.
  if (end_ == buffer_.size()) {
    if (begin_ == 0) throw std::runtime_error("a response line is longer than the client's buffer");
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    scanned_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  if (pause_.count() > 0) std::this_thread::sleep_for(pause_);
  wait_readable(fd_);
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
    if (n >= 0) {
      end_ += static_cast<std::size_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) throw std::runtime_error(std::string("read: ") + std::strerror(errno));
  }
}

std::string_view LineInput::next_line() {
  for (;;) {
    const void* found = std::memchr(buffer_.data() + scanned_, '\n', end_ - scanned_);
    if (found != nullptr) {
      const std::size_t line_end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data()) + 1;
      const std::string_view line(buffer_.data() + begin_, line_end - begin_);
      begin_ = scanned_ = line_end;
      if (begin_ == end_) begin_ = scanned_ = end_ = 0;  // consumed all: start over at the front
      return line;
    }
    // Bytes already searched are skipped next time, so a long line arriving in many reads is
    // scanned once.
    scanned_ = end_;
    if (fill() == 0) throw std::runtime_error("the service ended its output before a whole line");
  }
}

std::uint64_t LineInput::drain() {
  std::uint64_t total = 0;
  for (;;) {
    // Starting over at the front gives each read the whole buffer.
    begin_ = scanned_ = end_ = 0;
    const std::size_t n = fill();
    if (n == 0) return total;
    total += n;
  }
}

}  // namespace vorlanta::bench
