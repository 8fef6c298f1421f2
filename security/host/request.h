#pragma once
// One request line in, one response line out.

#include <cstddef>
#include <span>
#include <string_view>

#include "host/service_state.h"
#include "support/wiped_buffer.h"

namespace vorlanta::host {

// Room that response must have before each request: a failure line always fits in it, so
// that a request whose result cannot be held in memory still gets its answer.
inline constexpr std::size_t kResponseRoom = 4096;

// Parses line (valid UTF-8, with or without its line feed), takes the id and the operation,
// dispatches, and appends the response line, line feed included, to response (which must
// be empty). Memory that runs out answers a code (see dispatch and exhaustion_code).
// The request's strings are read in place: line is changed where they hold escapes.
void answer_request(ServiceState& state, std::span<char> line, WipedChars& response);

// Appends the answer to a line that could not be held in memory to be read ("invalid_input",
// id 0, as for any line that cannot be read as a request). Needs no more than kResponseRoom.
void answer_unheld_line(WipedChars& response);

}  // namespace vorlanta::host
