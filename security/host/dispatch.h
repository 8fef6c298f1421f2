#pragma once
// Maps an operation name to its handler.

#include <string_view>

#include "host/service_state.h"
#include "json/value.h"
#include "support/result.h"

namespace vorlanta::host {

// Calls the handler whose name equals operation byte for byte over its whole length. A
// name that no operation bears answers "unknown_operation" without looking at the payload.
// The result may borrow bytes of the state's last-file cache until the state next changes.
// Memory that runs out in a step without a failure code of its own answers the
// operation's exhaustion_code.
Result<json::Value> dispatch(ServiceState& state, std::string_view operation, const json::Value& payload);

// What an operation answers when memory runs out in a step that has no failure code of its
// own (copying its parameters, building or writing its result): "verify" a payload that
// cannot be handed back ("invalid_payload"), "read-content" a file that cannot be served
// ("missing_file", as when it cannot be read), "initialize" a root that cannot be set up
// ("storage_error").
ErrorCode exhaustion_code(std::string_view operation) noexcept;

}  // namespace vorlanta::host
