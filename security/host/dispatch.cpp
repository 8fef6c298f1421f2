#include "host/dispatch.h"

#include "content/operations.h"
#include "envelopes/verify_operation.h"
#include "support/out_of_memory.h"

namespace vorlanta::host {

namespace {

Result<json::Value> call_handler(ServiceState& state, std::string_view operation, const json::Value& payload) {
  if (operation == "verify") return envelopes::verify_operation(state.trusted_keys, payload);
  if (operation == "initialize") return content::initialize_operation(state.content_root, payload);
  if (operation == "read-content") {
    return content::read_content_operation(state.trusted_keys, state.content_root, state.last_file_cache, payload);
  }
  return ErrorCode::unknown_operation;
}

}  // namespace

Result<json::Value> dispatch(ServiceState& state, std::string_view operation, const json::Value& payload) {
  return or_code_when_out_of_memory(exhaustion_code(operation),
                                    [&] { return call_handler(state, operation, payload); });
}

ErrorCode exhaustion_code(std::string_view operation) noexcept {
  if (operation == "verify") return ErrorCode::invalid_payload;
  if (operation == "initialize") return ErrorCode::storage_error;
  if (operation == "read-content") return ErrorCode::missing_file;
  return ErrorCode::unknown_operation;
}

}  // namespace vorlanta::host
