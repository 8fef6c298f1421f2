#include "host/response_line.h"

#include <charconv>
#include <cstdint>
#include <new>
#include <string_view>

namespace vorlanta::host {

namespace {

void write_id(json::ChunkedWriter& writer, std::uint64_t id) noexcept {
  char digits[20];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, id);
  writer.write_text({digits, static_cast<std::size_t>(end - digits)});
}

void write_failure(json::ChunkedWriter& writer, std::uint64_t id, ErrorCode code) noexcept {
  writer.write_text(R"({"error":{"code":")");
  writer.write_text(wire_text(code));
  writer.write_text(R"("},"id":)");
  write_id(writer, id);
  writer.write_text(",\"ok\":false}\n");
}

void write_success(json::ChunkedWriter& writer, std::uint64_t id, const json::Value& result) noexcept {
  writer.write_text(R"({"id":)");
  write_id(writer, id);
  writer.write_text(R"(,"ok":true,"result":)");
  writer.write_value(result);
  writer.write_text("}\n");
}

bool prepared(json::ChunkedWriter& writer, const json::Value& result) noexcept {
  try {
    writer.prepare(result);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

void write_response_line(const Answer& answer, json::ChunkedWriter& writer) noexcept {
  if (!answer.outcome) return write_failure(writer, answer.id, answer.outcome.error());
  if (!prepared(writer, *answer.outcome)) return write_failure(writer, answer.id, answer.if_unwritable);
  write_success(writer, answer.id, *answer.outcome);
}

}  // namespace vorlanta::host
