#pragma once
// Reading of one JSON number for the reader. Private to the JSON library.

#include "json/document.h"

namespace vorlanta::json::detail {

// Reads the number that starts at p (a '-' or a digit) and returns the position just after
// it, or nullptr when the text there is not an RFC 8259 number or its magnitude is beyond
// the range of a double (it could not be written back as JSON). The form follows the text:
// an integer without fraction or exponent that fits in 64 unsigned bits is Unsigned; one
// with a minus sign that fits in 64 signed bits is Signed, so "-0" is Signed 0 and never
// counts where an unsigned integer is asked for; every other number is a correctly rounded
// Double, and one too small for a double becomes zero (keeping its sign) or a subnormal.
const char* read_number(const char* p, const char* end, Node& out) noexcept;

}  // namespace vorlanta::json::detail
