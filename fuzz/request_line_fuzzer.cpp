// Request lines through the service's request handling: parsing, dispatch to "verify",
// "initialize" and "read-content", and the response line. The state holds the fuzz key table
// and is initialized on a content root with a small package, so that a signed manifest among
// the seeds reads real files. An input of several lines is served line by line against one
// state, as the request loop serves them, so that a later read can hit the last-file cache;
// like the loop, serving stops at a line that is not UTF-8. With VORLANTA_FUZZ_ECHO set in the
// environment, each response is also written to standard error, to see how far a seed gets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "host/request.h"
#include "host/service_state.h"
#include "host/utf8.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/error_code.h"
#include "support/fuzz_check.h"
#include "support/fuzz_key.h"
#include "support/sample_package.h"

namespace {

using namespace vorlanta;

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
void check_response(std::string_view response) {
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
    return;
  }
  const json::Value* error = object->find("error");
  VORLANTA_FUZZ_CHECK(object->size() == 3 && error != nullptr && error->as_object() != nullptr,
                      "a failure has id, ok, error");
  const json::Value* code = error->as_object()->find("code");
  VORLANTA_FUZZ_CHECK(error->as_object()->size() == 1 && code != nullptr && code->as_string() != nullptr &&
                          is_error_code(*code->as_string()),
                      "a failure answers one code of the vocabulary");
}

bool echo = false;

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
    if (!host::is_valid_utf8(line)) break;
    WipedChars response;
    host::answer_request(state, line, response);
    if (echo) std::fprintf(stderr, "%.*s", static_cast<int>(response.size()), response.data());
    check_response({response.data(), response.size()});
  }
  return 0;
}
