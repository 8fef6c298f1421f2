#pragma once
// One request line in, its answer out: the id to echo and the result or the failure code.

#include <cstdint>
#include <span>

#include "host/service_state.h"
#include "json/value.h"
#include "support/error_code.h"
#include "support/result.h"

namespace vorlanta::host {

// Everything the response line says, decided before a character of it is written.
struct Answer {
  std::uint64_t id;
  // A result may borrow the bytes of the state's last-file cache (see dispatch), never the
  // request line, which is wiped before the response is written.
  Result<json::Value> outcome;
  // Answered in place of the result when there is no memory to write it out.
  ErrorCode if_unwritable;
};

// Parses line (valid UTF-8, with or without its line feed), takes the id and the operation,
// and dispatches. Memory that runs out answers a code (see dispatch and exhaustion_code).
// The request's strings are read in place: line is changed where they hold escapes.
Answer answer_request(ServiceState& state, std::span<char> line);

// The answer to a line that could not be held in memory to be read ("invalid_input", id 0,
// as for any line that cannot be read as a request).
Answer unheld_line_answer() noexcept;

}  // namespace vorlanta::host
