#include "command_line.h"

#include <nlohmann/json.hpp>

namespace vorlanta::updater {

std::string command_name_of(std::string_view line) {
  // No JSON text holds a raw NUL byte, but the parser takes one as the end of its input and
  // would accept whatever came before it.
  if (line.find('\0') != std::string_view::npos) return "cancel";
  try {
    const auto value = nlohmann::json::parse(line.begin(), line.end(), nullptr,
                                             /*allow_exceptions=*/false);
    if (value.is_object()) {
      const auto command = value.find("command");
      if (command != value.end() && command->is_string()) return command->get<std::string>();
    }
  } catch (const std::exception&) {
    // Only running out of memory gets here; malformed input is a value, not an exception.
  }
  return "cancel";
}

}  // namespace vorlanta::updater
