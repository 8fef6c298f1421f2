#include "host/request.h"

#include <charconv>
#include <cstdint>
#include <new>
#include <optional>

#include "host/dispatch.h"
#include "json/reader.h"
#include "json/writer.h"
#include "params/parameters.h"

namespace vorlanta::host {

namespace {

void append(WipedChars& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void append_id(WipedChars& out, std::uint64_t id) {
  char digits[20];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
  out.insert(out.end(), digits, end);
}

// Members in byte order: "error" < "id" < "ok".
void write_failure(WipedChars& out, std::uint64_t id, ErrorCode code) {
  append(out, R"({"error":{"code":")");
  append(out, wire_text(code));
  append(out, R"("},"id":)");
  append_id(out, id);
  append(out, ",\"ok\":false}\n");
}

// Members in byte order: "id" < "ok" < "result".
void write_success(WipedChars& out, std::uint64_t id, const json::Value& result) {
  append(out, R"({"id":)");
  append_id(out, id);
  append(out, R"(,"ok":true,"result":)");
  json::write(result, out);
  append(out, "}\n");
}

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

void answer_request(ServiceState& state, std::span<char> line, WipedChars& response) {
  const std::optional<json::Value> request = parse_request(line);
  if (!request || request->as_object() == nullptr) return write_failure(response, 0, ErrorCode::invalid_input);

  const std::uint64_t id = request_id(*request);
  const json::Value* operation = params::find(*request, "operation");
  const json::String* name = operation == nullptr ? nullptr : operation->as_string();
  if (name == nullptr) return write_failure(response, id, ErrorCode::invalid_input);

  const Result<json::Value> result = dispatch(state, *name, params::member_or_null(*request, "payload"));
  if (!result) return write_failure(response, id, result.error());
  try {
    write_success(response, id, *result);
  } catch (const std::bad_alloc&) {
    // The result does not fit in the memory at hand. A failed growth leaves the buffer's
    // storage in place (at least kResponseRoom), enough for the failure line.
    wipe_and_clear(response);
    write_failure(response, id, exhaustion_code(*name));
  }
}

void answer_unheld_line(WipedChars& response) { write_failure(response, 0, ErrorCode::invalid_input); }

}  // namespace vorlanta::host
