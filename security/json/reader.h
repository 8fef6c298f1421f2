#pragma once
// Strict RFC 8259 reader.

#include <optional>
#include <string_view>

#include "json/value.h"

namespace vorlanta::json {

inline constexpr int kMaxDepth = 127;

// Parses exactly one JSON value, with only JSON whitespace (space, tab, line feed, carriage
// return) around it. Fails (nullopt) on any syntax error, on empty or blank text, on
// trailing bytes, on arrays and objects nested deeper than max_depth (the outermost
// container is level 1), on invalid UTF-8 inside strings, on a "\u" escape that leaves a
// lone surrogate, and on numbers whose magnitude is beyond the range of a double. Numbers
// that are read as doubles are rounded correctly to the nearest double; one too small for
// a double becomes zero (keeping its sign) or a subnormal. A max_depth below 1 allows no
// array or object. The nesting is tracked without recursion, so no input can exhaust the
// stack.
std::optional<Value> parse(std::string_view text, int max_depth = kMaxDepth);

}  // namespace vorlanta::json
