#include "input.h"

#include <algorithm>
#include <array>
#include <utility>

#include "command_line.h"

namespace vorlanta::updater {

InputHandler::InputHandler(Hooks hooks) : hooks_(std::move(hooks)) {}

bool InputHandler::on_readable() {
  std::array<char, chunk_size> chunk{};
  const platform::ReadOutcome outcome = hooks_.read(chunk);
  switch (outcome.kind) {
    case platform::ReadOutcome::Kind::nothing_yet:
      return true;
    case platform::ReadOutcome::Kind::end:
      // While an installation runs the parent's going away changes nothing: the framework
      // finishes the cycle.
      if (!hooks_.installing()) hooks_.command("cancel");
      return false;
    case platform::ReadOutcome::Kind::data:
      break;
  }
  // The bytes held so far hold no newline, so only the new ones need a look: searching the
  // whole of a long unfinished line on every read would cost time quadratic in its length.
  const std::size_t searched = buffer_.size();
  buffer_.append(chunk.data(), std::min(outcome.size, chunk.size()));
  handle_complete_lines(searched);
  if (buffer_.size() > longest_unfinished_line) hooks_.command("cancel");
  return true;
}

void InputHandler::handle_complete_lines(std::size_t search_from) {
  for (auto newline = buffer_.find('\n', search_from); newline != std::string::npos;
       newline = buffer_.find('\n')) {
    // The line leaves the buffer before its command runs, so the buffer is consistent
    // whatever the command does.
    std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    hooks_.command(command_name_of(line));
  }
}

}  // namespace vorlanta::updater
