/*
 * Passes single request lines to answer_request and compares the complete response text, so member
 * order, the echoed id and the final line feed are all checked. The cases cover parsing and the
 * id, then the choice of operation by name, then initialize with the state it leaves behind, and
 * last the required string parameters. Where a ServiceState is shared, the order of calls matters,
 * because a successful initialize changes later answers.
 */
#include "host/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "response_text.h"

namespace vorlanta::host {
namespace {

// As the service does, the line is wiped before the response is written: an answer must not
// borrow from it.
std::string answer(ServiceState& state, const std::string& line) {
  // The copy gives answer_request a writable buffer and leaves the case's own line intact.
  std::string text = line;  // read in place
  const Answer answered = answer_request(state, text);
  // The buffer stays alive but holds only NUL bytes, so an answer still pointing into it shows up
  // as a plain text mismatch instead of a read of freed memory.
  std::fill(text.begin(), text.end(), '\0');
  return response_text(answered);
}

// The id is passed as text so that 18446744073709551615 and "0" go into the expected line exactly
// as written.
std::string failure(const char* code, const char* id) {
  return std::string(R"({"error":{"code":")") + code + R"("},"id":)" + id + ",\"ok\":false}\n";
}

// Nested arrays inside the request object: the object is level 1.
std::string request_nested(int levels) {
  // The object counts as one level, so 127 levels need 126 brackets on each side. The cases below
  // accept 127 and refuse 128.
  return R"({"id":9,"operation":"x","payload":)" + std::string(static_cast<std::size_t>(levels - 1), '[') +
         std::string(static_cast<std::size_t>(levels - 1), ']') + "}\n";
}

TEST(AnswerRequest, MalformedLinesAndIdEcho) {
  struct Case {
    std::string line;
    std::string response;
  };
  // A line that does not parse as a whole answers id 0, even if a good id came first, as in the
  // 128-level request with id 9. Once an object is parsed, its id is echoed if it is an unsigned
  // integer up to 2^64 - 1. Another kind of id becomes 0 without stopping dispatch, hence
  // "unknown_operation" rather than "invalid_input". Of two ids the last counts.
  const std::vector<Case> cases = {
      {"\n", failure("invalid_input", "0")},
      {"   \t\r\n", failure("invalid_input", "0")},
      {"null\n", failure("invalid_input", "0")},
      {"[1,2]\n", failure("invalid_input", "0")},
      {"42\n", failure("invalid_input", "0")},
      {R"({"id":7,"operation":"x"} x)", failure("invalid_input", "0")},
      {R"({"id":7,"operation":"x"}{})", failure("invalid_input", "0")},
      {R"({"id":7})", failure("invalid_input", "7")},
      {R"({"id":7,"operation":5})", failure("invalid_input", "7")},
      {R"({"id":7,"operation":null})", failure("invalid_input", "7")},
      {R"({"id":18446744073709551615,"operation":"x"})", failure("unknown_operation", "18446744073709551615")},
      {R"({"id":18446744073709551616,"operation":"x"})", failure("unknown_operation", "0")},
      {R"({"id":-1,"operation":"x"})", failure("unknown_operation", "0")},
      {R"({"id":7.0,"operation":"x"})", failure("unknown_operation", "0")},
      {R"({"id":1e3,"operation":"x"})", failure("unknown_operation", "0")},
      {R"({"id":"7","operation":"x"})", failure("unknown_operation", "0")},
      {R"({"id":null,"operation":"x"})", failure("unknown_operation", "0")},
      {R"({"id":true,"operation":"x"})", failure("unknown_operation", "0")},
      {R"({"operation":"x"})", failure("unknown_operation", "0")},
      {R"({"id":3,"id":4,"operation":"x"})", failure("unknown_operation", "4")},
      {"{\"id\":5,\"operation\":\"x\"}\r\n", failure("unknown_operation", "5")},
      {request_nested(127), failure("unknown_operation", "9")},
      {request_nested(128), failure("invalid_input", "0")},
  };
  ServiceState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(answer(state, c.line), c.response);
  }
}

TEST(AnswerRequest, DispatchMatchesWholeNamesExactly) {
  struct Case {
    std::string line;
    std::string response;
  };
  const std::vector<Case> cases = {
      {R"({"id":1,"operation":"Verify","payload":{"envelope":1}})", failure("unknown_operation", "1")},
      {R"({"id":1,"operation":"verify ","payload":[]})", failure("unknown_operation", "1")},
      {R"({"id":1,"operation":"","payload":42})", failure("unknown_operation", "1")},
      {R"({"id":1,"operation":"read"})", failure("unknown_operation", "1")},
      {R"({"id":1,"operation":"init","payload":{"contentRoot":"/tmp"}})", failure("unknown_operation", "1")},
      {R"({"id":1,"operation":"read-content\u0000"})", failure("unknown_operation", "1")},
      // The last of two "operation" members is dispatched.
      {R"({"id":2,"operation":"verify","operation":"nothing"})", failure("unknown_operation", "2")},
      {R"({"id":2,"operation":"nothing","operation":"verify"})", failure("invalid_input", "2")},
      // The three operations with a payload that is not an object.
      {R"({"id":3,"operation":"verify","payload":[1]})", failure("invalid_input", "3")},
      {R"({"id":3,"operation":"read-content","payload":"x"})", failure("invalid_manifest", "3")},
      {R"({"id":3,"operation":"initialize"})", failure("invalid_input", "3")},
  };
  ServiceState state;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(answer(state, c.line), c.response);
  }
}

TEST(AnswerRequest, SuccessPutsIdOkResultInByteOrder) {
  ServiceState state;
  const std::string root = ::testing::TempDir() + "answer-request-root";
  // The request lists payload, operation and id in that order, while the response must come out as
  // id, ok, result.
  EXPECT_EQ(answer(state, R"({"payload":{"contentRoot":")" + root + R"("},"operation":"initialize","id":12})"),
            "{\"id\":12,\"ok\":true,\"result\":{}}\n");
  // This request has no contentRoot, yet the answer is "already_initialized" and not
  // "invalid_input": the state is checked before the parameters.
  EXPECT_EQ(answer(state, R"({"operation":"initialize","id":13})"), failure("already_initialized", "13"));
  // Names are matched exactly whether or not the service is initialized.
  for (const char* name : {"Verify", "verify ", "", "read", "Initialize"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(answer(state, std::string(R"({"id":14,"operation":")") + name + R"(","payload":{"contentRoot":"/"}})"),
              failure("unknown_operation", "14"));
  }
}

TEST(AnswerRequest, RequiredStringParametersOfOtherKindsAreInvalidInput) {
  // Each value is pasted in as bare JSON, so null arrives as a null and not as text. The last one
  // is the empty string, which is refused although its kind is right.
  for (const char* value : {"null", "5", "true", "{}", "[]", R"("")"}) {
    SCOPED_TRACE(value);
    // A new state for each value keeps the cases independent: had one initialize succeeded, the
    // following ones would answer "already_initialized" and hide their own result.
    ServiceState state;
    EXPECT_EQ(answer(state, std::string(R"({"id":15,"operation":"initialize","payload":{"contentRoot":)") + value + "}}"),
              failure("invalid_input", "15"));
    EXPECT_EQ(answer(state, std::string(R"({"id":16,"operation":"verify","payload":{"envelope":["Ed25519","k","",""],"type":)") +
                                value + "}}"),
              failure("invalid_input", "16"));
  }
}

}  // namespace
}  // namespace vorlanta::host
