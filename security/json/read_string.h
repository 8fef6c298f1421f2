#pragma once
// Decoding of one JSON string for the reader. Private to the JSON library.

#include "json/value.h"

namespace vorlanta::json::detail {

// Reads a string whose opening quotation mark has already been taken: p points just after
// it. Appends the decoded bytes to out and returns the position just after the closing
// quotation mark. Returns nullptr, with out in an unspecified state, when the string is not
// closed before end, holds an unescaped byte below 0x20, an unknown escape, invalid UTF-8
// (overlong forms, UTF-8-encoded surrogates, code points above U+10FFFF, truncated or stray
// continuation bytes), or a "\u" escape that leaves a lone surrogate: such a string could
// not be written back as UTF-8.
const char* read_string(const char* p, const char* end, String& out);

}  // namespace vorlanta::json::detail
