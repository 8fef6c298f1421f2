#pragma once
// One request line in, one response line out.

#include <string_view>

#include "host/service_state.h"
#include "support/wiped_buffer.h"

namespace vorlanta::host {

// Parses line (valid UTF-8, with or without its line feed), takes the id and the operation,
// dispatches, and appends the response line, line feed included, to response.
void answer_request(ServiceState& state, std::string_view line, WipedChars& response);

}  // namespace vorlanta::host
