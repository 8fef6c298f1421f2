#pragma once
// Compact JSON writer: no whitespace between tokens, object members in ascending byte
// order of their names (as Object keeps them), strings in UTF-8 with only the escapes that
// JSON requires ("\"", "\\", "\b", "\f", "\n", "\r", "\t", other bytes below 0x20 as
// "\u00xx" with lowercase hex digits), integers in decimal, doubles in the shortest form that reads back to the same value and always
// with a fraction or an exponent (1000.0, 1e+300; infinities and NaN, which JSON cannot
// hold and the reader never makes, as null). Base64UrlBytes are written as a base64url
// string without padding. Whatever the reader accepted is written so that it reads back to
// an equal value.

#include <string>

#include "json/value.h"
#include "support/wiped_buffer.h"

namespace vorlanta::json {

// Appends the text of value to out.
void write(const Value& value, WipedChars& out);
void write(const Value& value, std::string& out);

// The compact text of value.
std::string to_string(const Value& value);

}  // namespace vorlanta::json
