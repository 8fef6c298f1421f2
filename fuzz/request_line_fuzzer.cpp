// Request lines through the service's request handling: parsing, dispatch to "verify",
// "initialize" and "read-content", and the response line. The state holds the fuzz key table
// and is initialized on a content root with a small package, so that a signed manifest among
// the seeds reads real files. An input of several lines is served line by line against one
// state, as the request loop serves them, so that a later read can hit the last-file cache;
// like the loop, serving stops at a line that is not UTF-8. Every response must be one canonical
// line of the protocol, and every successful read must serve what the request's signed manifest
// declares. With VORLANTA_FUZZ_ECHO set in the
// environment, each response is also written to standard error, to see how far a seed gets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/manifest.h"
#include "content/sha256_hex.h"
#include "envelopes/base64url_decode.h"
#include "envelopes/envelope.h"
#include "envelopes/verify_envelope.h"
#include "host/request.h"
#include "host/response_line.h"
#include "host/service_state.h"
#include "host/utf8.h"
#include "json/byte_scan.h"
#include "json/reader.h"
#include "json/writer.h"
#include "params/parameters.h"
#include "support/error_code.h"
#include "support/fuzz_check.h"
#include "support/fuzz_key.h"
#include "support/sample_package.h"

namespace {

using namespace vorlanta;

// Gathers a streamed response line whole.
class GatheringSink final : public json::ChunkSink {
 public:
  bool take(std::string_view chunk) override {
    text.append(chunk);
    return true;
  }
  std::string text;
};

// The response line of answer as the service streams it through a chunk of chunk_size.
std::string response_line(const host::Answer& answer, std::size_t chunk_size) {
  std::vector<char> chunk(chunk_size);
  GatheringSink sink;
  json::ChunkedWriter writer(chunk, sink);
  host::write_response_line(answer, writer);
  VORLANTA_FUZZ_CHECK(writer.finish() && writer.written() == sink.text.size(), "every chunk is taken and counted");
  return std::move(sink.text);
}

bool is_error_code(std::string_view text) {
#define VORLANTA_FUZZ_CODE_TEXT(name) #name,
  static constexpr std::string_view kCodes[] = {VORLANTA_ERROR_CODES(VORLANTA_FUZZ_CODE_TEXT)};
#undef VORLANTA_FUZZ_CODE_TEXT
  for (const std::string_view code : kCodes) {
    if (code == text) return true;
  }
  return false;
}

// One response line: UTF-8, one line feed at its end and none before, a JSON object written
// in the writer's own canonical form, with an unsigned "id" and a boolean "ok", and either a
// "result" or an "error" whose "code" is of the vocabulary.
json::Value check_response(std::string_view response) {
  VORLANTA_FUZZ_CHECK(!response.empty() && response.back() == '\n', "a response ends with a line feed");
  const std::string_view text = response.substr(0, response.size() - 1);
  VORLANTA_FUZZ_CHECK(text.find('\n') == std::string_view::npos, "a response is one line");
  VORLANTA_FUZZ_CHECK(host::is_valid_utf8(text), "a response is UTF-8");
  const std::optional<json::Value> parsed = json::parse(text);
  VORLANTA_FUZZ_CHECK(parsed.has_value(), "a response is JSON that the service's own reader accepts");
  VORLANTA_FUZZ_CHECK(json::to_string(*parsed) == text, "a response is compact with members in byte order");
  const json::Object* object = parsed->as_object();
  VORLANTA_FUZZ_CHECK(object != nullptr, "a response is an object");
  const json::Value* id = object->find("id");
  VORLANTA_FUZZ_CHECK(id != nullptr && id->as_unsigned() != nullptr, "a response has an unsigned id");
  const json::Value* ok = object->find("ok");
  VORLANTA_FUZZ_CHECK(ok != nullptr && ok->as_bool() != nullptr, "a response has a boolean ok");
  if (*ok->as_bool()) {
    VORLANTA_FUZZ_CHECK(object->size() == 3 && object->find("result") != nullptr, "a success has id, ok, result");
    return std::move(*parsed);
  }
  const json::Value* error = object->find("error");
  VORLANTA_FUZZ_CHECK(object->size() == 3 && error != nullptr && error->as_object() != nullptr,
                      "a failure has id, ok, error");
  const json::Value* code = error->as_object()->find("code");
  VORLANTA_FUZZ_CHECK(error->as_object()->size() == 1 && code != nullptr && code->as_string() != nullptr &&
                          is_error_code(*code->as_string()),
                      "a failure answers one code of the vocabulary");
  return std::move(*parsed);
}

// What a successful read serves, against the signed manifest of its request: exactly the
// range asked for, the declared size, and, for the whole file, the declared SHA-256, however
// the bytes were come by (from disk or from the last-file cache).
void check_served(std::string_view line, const json::Value& response) {
  const json::Value* result = response.as_object()->find("result");
  const std::optional<json::Value> request = json::parse(line);
  if (result == nullptr || !request || request->as_object() == nullptr) return;
  const json::Value* operation = request->as_object()->find("operation");
  if (operation == nullptr || operation->as_string() == nullptr || *operation->as_string() != "read-content") return;
  const json::Value& payload = *request->as_object()->find("payload");

  const json::Value* data = result->as_object()->find("data");
  const json::Value* total = result->as_object()->find("size");
  VORLANTA_FUZZ_CHECK(data != nullptr && data->as_string() != nullptr && total != nullptr &&
                          total->as_unsigned() != nullptr,
                      "a read answers data and size");
  const Result<std::vector<unsigned char>> bytes =
      envelopes::decode_base64url(*data->as_string(), std::numeric_limits<std::size_t>::max());
  VORLANTA_FUZZ_CHECK(bytes.ok(), "data is base64url");
  const std::uint64_t start = params::optional_unsigned(payload, "start", 0, ErrorCode::invalid_range).value();
  const std::uint64_t length =
      params::optional_unsigned(payload, "length", *total->as_unsigned(), ErrorCode::invalid_range).value();
  VORLANTA_FUZZ_CHECK(bytes->size() == length && start + length <= *total->as_unsigned(),
                      "a read serves exactly the range asked for");

  const std::optional<envelopes::Envelope> envelope =
      envelopes::parse_envelope(params::member_or_null(payload, "manifest"));
  VORLANTA_FUZZ_CHECK(envelope.has_value(), "a read was given an envelope");
  const Result<json::Value> manifest = envelopes::verify_envelope(*envelope, fuzzing::fuzz_key_table(), "package");
  VORLANTA_FUZZ_CHECK(manifest.ok(), "a read was given a manifest that verifies");
  const Result<const json::Value*> entry =
      content::find_file_entry(*manifest, *params::required_string(payload, "logicalPath"));
  VORLANTA_FUZZ_CHECK(entry.ok(), "a read was given a logical path of the manifest");
  VORLANTA_FUZZ_CHECK(content::entry_size(**entry) == *total->as_unsigned(), "the size served is the declared one");
  if (start == 0 && length == *total->as_unsigned()) {
    const std::optional<std::string> digest = content::sha256_hex(*bytes);
    VORLANTA_FUZZ_CHECK(digest && *digest == *content::entry_sha256(**entry), "the bytes served are the declared ones");
  }
}

bool echo = false;

// The JSON reader's and writer's scans for the next byte that ends a plain run, from the
// start and from just after each stop: the 8-byte form that Apple silicon runs finds what
// the form of this machine finds.
template <json::detail::Stop stop>
void check_byte_scan(std::string_view line) {
  const char* const end = line.data() + line.size();
  for (const char* p = line.data();; ++p) {
    const char* found = json::detail::find_stop<stop>(p, end);
    VORLANTA_FUZZ_CHECK(json::detail::find_stop_swar<stop>(p, end) == found,
                        "the portable byte scan agrees with the vector one");
    if (found == end) break;
    p = found;
  }
}

void check_byte_scans(std::string_view line) {
  check_byte_scan<json::detail::Stop::Escape>(line);
  check_byte_scan<json::detail::Stop::EscapeOrNonAscii>(line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  echo = std::getenv("VORLANTA_FUZZ_ECHO") != nullptr;
  (void)fuzzing::fuzz_key_table();
  (void)fuzzing::sample_content_root();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  host::ServiceState state;
  state.trusted_keys = fuzzing::fuzz_key_table();
  state.content_root = fuzzing::sample_content_root();
  while (!input.empty()) {
    const std::size_t newline = input.find('\n');
    const std::size_t length = newline == std::string_view::npos ? input.size() : newline + 1;
    const std::string_view line = input.substr(0, length);
    input.remove_prefix(length);
    const bool utf8 = host::is_valid_utf8(line);
    VORLANTA_FUZZ_CHECK(host::detail::is_valid_utf8_portable(line) == utf8,
                        "the portable UTF-8 check (as on Apple silicon) agrees with the vector one");
    check_byte_scans(line);
    if (!utf8) break;
    std::string text(line);  // read in place
    const host::Answer answer = host::answer_request(state, text);
    std::fill(text.begin(), text.end(), '\0');  // wiped before the response, as the service does
    const std::string response = response_line(answer, 4096);
    VORLANTA_FUZZ_CHECK(response_line(answer, 5) == response, "the line does not depend on the chunk size");
    if (echo) std::fprintf(stderr, "%s", response.c_str());
    check_served(line, check_response(response));
  }
  return 0;
}
