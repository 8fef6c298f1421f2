// The command name that one line of standard input carries.
#pragma once

#include <string>
#include <string_view>

namespace vorlanta::updater {

// The string value of member "command" when `line` is a JSON object that has one; "cancel"
// for anything else: invalid JSON (stray bytes such as NUL included), an empty line, another
// kind of value, no "command", or a "command" that is not a string. Never throws.
std::string command_name_of(std::string_view line);

}  // namespace vorlanta::updater
