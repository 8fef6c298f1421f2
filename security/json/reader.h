#pragma once
// Strict RFC 8259 reader.

#include <optional>
#include <span>
#include <string_view>

#include "json/value.h"
#include "support/wiped_buffer.h"

namespace vorlanta::json {

inline constexpr int kMaxDepth = 127;

// Parses exactly one JSON value, with only JSON whitespace (space, tab, line feed, carriage
// return) around it. Fails (nullopt) on any syntax error, on empty or blank text, on
// trailing bytes, on arrays and objects nested deeper than max_depth (the outermost
// container is level 1), on invalid UTF-8 inside strings, on a "\u" escape that leaves a
// lone surrogate, on numbers whose magnitude is beyond the range of a double, and on texts
// of 4 GiB or more. Numbers that are read as doubles are rounded correctly to the nearest
// double; one too small for a double becomes zero (keeping its sign) or a subnormal. A
// max_depth below 1 allows no array or object. The nesting is tracked without recursion, so
// no input can exhaust the stack. Throws std::bad_alloc when memory runs out.
//
// The value takes 16 bytes per element and 32 per member, in one block, and its strings
// point into the text: these three forms differ only in who holds the text.

// The value holds a copy of text.
std::optional<Value> parse(std::string_view text, int max_depth = kMaxDepth);

// The value holds text, handed over.
std::optional<Value> parse_adopting(WipedBytes text, int max_depth = kMaxDepth);

// The caller holds text, which must outlive the value and stay unchanged while it is used.
// The strings that hold escapes are decoded in place, over their own text, so text is
// changed (also when the parse fails) and reads as JSON no more.
std::optional<Value> parse_in_place(std::span<char> text, int max_depth = kMaxDepth);

}  // namespace vorlanta::json
