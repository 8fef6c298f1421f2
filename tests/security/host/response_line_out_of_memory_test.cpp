// A result that there is no memory to prepare for writing is answered with its operation's
// code, whole, before any character of the result is written.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "host/response_line.h"
#include "json/reader.h"
#include "response_text.h"

namespace vorlanta::host {
namespace {

using vorlanta::testing::armed_allocation_failed;
using vorlanta::testing::fail_allocation;

json::Value nested_arrays(int levels) {
  json::Value value("leaf");
  for (int i = 0; i < levels; ++i) value = json::Value(json::Array{std::move(value)});
  return value;
}

TEST(ResponseLineOutOfMemory, AResultThatCannotBePreparedAnswersTheOperationsCode) {
  std::vector<json::Value> results;
  results.reserve(2);  // growing would copy the parsed root, and a copy is no document
  results.push_back(nested_arrays(20));
  results.push_back(*json::parse(R"({"a":[1,{"b":[]}],"c":"d"})"));
  for (const json::Value& result : results) {
    const Answer answer{7, result, ErrorCode::invalid_payload};
    std::vector<char> chunk(4096);
    GatheringSink sink;
    json::ChunkedWriter writer(chunk, sink);
    fail_allocation(1);
    write_response_line(answer, writer);
    const bool failed = armed_allocation_failed();
    fail_allocation(0);
    EXPECT_TRUE(writer.finish());
    EXPECT_TRUE(failed);
    EXPECT_EQ(sink.text, R"({"error":{"code":"invalid_payload"},"id":7,"ok":false})" "\n");
  }
}

}  // namespace
}  // namespace vorlanta::host
