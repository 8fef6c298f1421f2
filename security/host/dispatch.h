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
Result<json::Value> dispatch(ServiceState& state, std::string_view operation, const json::Value& payload);

}  // namespace vorlanta::host
