#pragma once
// JSON values as a person reads them in a message: short values as their JSON text, long
// ones by their kind and size, so that one line stays one readable line.

#include <string>
#include <string_view>

#include "json/value.h"

namespace vorlanta::publish {

// "a string", "an object", ... for the value's kind.
std::string_view kind_name(const json::Value& value) noexcept;

// The value's compact JSON text when it is at most 80 bytes long (control characters are
// escaped, so it cannot move the cursor of a terminal); otherwise its kind and size, e.g.
// "a string of 5000 bytes".
std::string shown(const json::Value& value);

// A text written as a JSON string, quotes and escapes included.
std::string quoted(std::string_view text);

// text with DEL and the C1 control characters (U+0080 to U+009F, which some terminals obey
// as ESC sequences) written as \u escapes. The JSON writer leaves them as they are; in JSON
// text they occur only inside strings, so the result is the same JSON value.
std::string terminal_safe(std::string_view text);

}  // namespace vorlanta::publish
