#pragma once
// JSON for people: one member or element per line, indented by two spaces, members in the
// order the service writes them (byte order of their names).

#include <string>

#include "json/value.h"

namespace vorlanta::publish {

// The text of value, indented, with a final line feed. Scalars are written by the
// service's writer, so numbers and strings read exactly as in its compact form.
std::string pretty(const json::Value& value);

}  // namespace vorlanta::publish
