#include "host/request.h"

#include <new>
#include <optional>

#include "host/dispatch.h"
#include "json/reader.h"
#include "params/parameters.h"

namespace vorlanta::host {

namespace {

Answer failure(std::uint64_t id, ErrorCode code) noexcept { return Answer{id, code, code}; }

// Ids that are not unsigned 64-bit integers (or are absent) are echoed as 0.
std::uint64_t request_id(const json::Value& request) {
  const json::Value* id = params::find(request, "id");
  if (id == nullptr) return 0;
  return params::as_unsigned(*id).value_or(0);
}

// A line that cannot be held in memory once parsed (a parsed value takes up to eight times
// the bytes of its text) is refused like any other line that cannot be read as a request.
// The request's strings stay in the line: a long envelope text is never copied.
std::optional<json::Value> parse_request(std::span<char> line) {
  try {
    return json::parse_in_place(line);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace

Answer answer_request(ServiceState& state, std::span<char> line) {
  const std::optional<json::Value> request = parse_request(line);
  if (!request || request->as_object() == nullptr) return failure(0, ErrorCode::invalid_input);

  const std::uint64_t id = request_id(*request);
  const json::Value* operation = params::find(*request, "operation");
  const json::String* name = operation == nullptr ? nullptr : operation->as_string();
  if (name == nullptr) return failure(id, ErrorCode::invalid_input);

  return Answer{id, dispatch(state, *name, params::member_or_null(*request, "payload")), exhaustion_code(*name)};
}

Answer unheld_line_answer() noexcept { return failure(0, ErrorCode::invalid_input); }

}  // namespace vorlanta::host
