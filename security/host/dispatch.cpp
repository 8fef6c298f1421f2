#include "host/dispatch.h"

#include "content/operations.h"
#include "envelopes/verify_operation.h"

namespace vorlanta::host {

Result<json::Value> dispatch(ServiceState& state, std::string_view operation, const json::Value& payload) {
  if (operation == "verify") return envelopes::verify_operation(state.trusted_keys, payload);
  if (operation == "initialize") return content::initialize_operation(state.content_root, payload);
  if (operation == "read-content") {
    return content::read_content_operation(state.trusted_keys, state.content_root, state.last_file_cache, payload);
  }
  return ErrorCode::unknown_operation;
}

}  // namespace vorlanta::host
