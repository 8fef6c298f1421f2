// The input handler: turns the bytes of standard input into commands.
//
// Each run reads at most 1024 bytes. Complete lines (the bytes before a newline byte, CR and
// NUL included) become commands in order, each finished before the next is taken. An
// unfinished line longer than 1024 bytes makes "cancel" after every read that leaves it so;
// its bytes stay. The end of input (or a failed read) stops the source for good and is
// "cancel" unless an installation runs.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/fd_io.h"

namespace vorlanta::updater {

class InputHandler {
 public:
  static constexpr std::size_t chunk_size = 1024;
  static constexpr std::size_t longest_unfinished_line = 1024;

  struct Hooks {
    // One read into the buffer given (at most chunk_size bytes).
    std::function<platform::ReadOutcome(std::span<char>)> read;
    // The driver's command handler.
    std::function<void(std::string_view)> command;
    // Whether an accepted "install" runs.
    std::function<bool()> installing;
  };

  explicit InputHandler(Hooks hooks);

  // Runs once each time the read source reports readiness. Returns false when the source is
  // to stop for good.
  bool on_readable();

  // The bytes held that do not yet end in a newline.
  std::string_view buffered() const noexcept { return buffer_; }

 private:
  // Takes the complete lines off the front of the buffer; its first `search_from` bytes are
  // known to hold no newline.
  void handle_complete_lines(std::size_t search_from);

  Hooks hooks_;
  std::string buffer_;
};

}  // namespace vorlanta::updater
