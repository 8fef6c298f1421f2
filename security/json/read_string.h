#pragma once
// Decoding of one JSON string for the reader. Private to the JSON library.

#include <string_view>

namespace vorlanta::json::detail {

// Reads a string whose opening quotation mark has already been taken: p points just after
// it. Decodes its escapes in place (a decoded escape is never longer than its text), sets
// out to the decoded bytes, which start at p, and returns the position just after the
// closing quotation mark. Returns nullptr, with the text in an unspecified state, when the
// string is not closed before end, holds an unescaped byte below 0x20, an unknown escape,
// invalid UTF-8 (overlong forms, UTF-8-encoded surrogates, code points above U+10FFFF,
// truncated or stray continuation bytes), or a "\u" escape that leaves a lone surrogate:
// such a string could not be written back as UTF-8.
char* read_string_in_place(char* p, char* end, std::string_view& out) noexcept;

}  // namespace vorlanta::json::detail
