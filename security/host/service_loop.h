#pragma once
// The request loop: one line read, answered and flushed before the next.

#include "host/service_state.h"

namespace vorlanta::host {

// Serves request lines from input_fd and writes response lines to output_fd until the
// input ends, a read fails, a line is not UTF-8 or too long, or a write fails. The request
// that first sets the content root also confines the process to it (host/sandbox.h), before
// its response is written.
void run_service_loop(ServiceState& state, int input_fd, int output_fd);

}  // namespace vorlanta::host
