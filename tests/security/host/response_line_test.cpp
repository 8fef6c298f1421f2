#include "host/response_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "response_text.h"

namespace vorlanta::host {
namespace {

using json::Array;
using json::Base64UrlBytes;
using json::Object;
using json::Value;

// A response through a chunk is the same text as the response written whole, whatever the
// chunk's size: that is how the service answered before its responses were streamed (the
// whole-text writer's bytes are pinned by the writer's own tests).
std::string whole_success(std::uint64_t id, const Value& result) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"result\":" + json::to_string(result) + "}\n";
}

std::string whole_failure(std::uint64_t id, ErrorCode code) {
  return R"({"error":{"code":")" + std::string(wire_text(code)) + R"("},"id":)" + std::to_string(id) +
         ",\"ok\":false}\n";
}

// Arrays and objects in turn around value.
Value nested(int levels, Value value) {
  for (int i = 0; i < levels; ++i) {
    if (i % 2 == 0) {
      Array array;
      array.push_back(std::move(value));
      value = Value(std::move(array));
    } else {
      Object object;
      object.set("k", std::move(value));
      value = Value(std::move(object));
    }
  }
  return value;
}

std::string long_text_with_escapes(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) {
    text += std::string(i % 97, 'a');
    text += static_cast<char>(i % 32);  // every control character, in turn
    text += i % 3 == 0 ? "\"" : i % 3 == 1 ? "\\" : "\xc3\xa9";
  }
  return text;
}

struct Shape {
  std::string name;
  Value result;
};

std::vector<Shape> result_shapes(const std::vector<unsigned char>& bytes) {
  std::vector<Shape> shapes;
  shapes.push_back({"null", Value()});
  shapes.push_back({"true", Value(true)});
  shapes.push_back({"false", Value(false)});
  shapes.push_back({"largest unsigned", Value(std::numeric_limits<std::uint64_t>::max())});
  shapes.push_back({"smallest signed", Value(std::numeric_limits<std::int64_t>::min())});
  Array doubles;
  for (double d : {1000.0, 1e300, 5e-324, -0.0, 0.1, -2.5e-7, 123456789012345680.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    doubles.push_back(Value(d));
  }
  shapes.push_back({"doubles", Value(std::move(doubles))});
  shapes.push_back({"empty string", Value("")});
  shapes.push_back({"escapes", Value(std::string("\"\\\b\f\n\r\t\x01\x1f/\x7f\xe2\x82\xac", 14))});
  shapes.push_back({"long string with escapes", Value(long_text_with_escapes(300'000))});
  shapes.push_back({"long plain string", Value(std::string(1'000'003, 'x'))});
  shapes.push_back({"empty containers", Value(Array{Value(Array{}), Value(Object{})})});
  shapes.push_back({"nested 130 levels", nested(130, Value("deep"))});
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4},
                           std::size_t{5}, std::size_t{6}, std::size_t{7}, std::size_t{8}, std::size_t{65'537},
                           bytes.size()}) {
    Object range;
    range.set("contentType", Value(Object{}));
    range.set("data", Value(Base64UrlBytes{std::span(bytes).first(size)}));
    range.set("size", Value(static_cast<std::uint64_t>(bytes.size())));
    shapes.push_back({"range of " + std::to_string(size) + " bytes", Value(std::move(range))});
  }
  const std::optional<Value> parsed = json::parse(
      R"({"z":[1,-2,3.5,"\u00e9\n",{"b":null,"a":[]}],"a":"x","name":"\ud83d\ude00","a":{"long":")" +
      std::string(70'000, 'q') + R"(\t"}})");
  if (parsed) {
    shapes.push_back({"parsed payload", *parsed});
  } else {
    ADD_FAILURE() << "the payload text does not parse";
  }
  Array objects;
  for (int i = 0; i < 5000; ++i) {
    Object object;
    object.set("n", Value(static_cast<std::uint64_t>(i)));
    object.set("s", Value(std::string(static_cast<std::size_t>(i % 11), 'v')));
    objects.push_back(Value(std::move(object)));
  }
  shapes.push_back({"many small objects", Value(std::move(objects))});
  return shapes;
}

std::vector<unsigned char> pattern_bytes(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + i / 256);
  return bytes;
}

constexpr std::size_t kChunkSizes[] = {1, 2, 3, 4, 5, 7, 64, 4099, std::size_t{64} << 10};

TEST(ResponseLine, StreamedLikeTheWholeTextAtEveryChunkSize) {
  const std::vector<unsigned char> bytes = pattern_bytes((std::size_t{1} << 20) + 2);
  const std::vector<Shape> shapes = result_shapes(bytes);
  for (const Shape& shape : shapes) {
    const Answer answer{18446744073709551615u, shape.result, ErrorCode::invalid_payload};
    const std::string expected = whole_success(18446744073709551615u, shape.result);
    for (const std::size_t chunk_size : kChunkSizes) {
      SCOPED_TRACE(shape.name + ", chunk of " + std::to_string(chunk_size));
      std::vector<char> chunk(chunk_size);
      GatheringSink sink;
      json::ChunkedWriter writer(chunk, sink);
      write_response_line(answer, writer);
      ASSERT_TRUE(writer.finish());
      ASSERT_EQ(sink.text, expected);
      EXPECT_EQ(writer.written(), expected.size());
      // Every chunk but the last is handed on full, and none is empty.
      for (std::size_t i = 0; i < sink.chunk_sizes.size(); ++i) {
        if (i + 1 < sink.chunk_sizes.size()) {
          ASSERT_EQ(sink.chunk_sizes[i], chunk_size);
        }
        ASSERT_NE(sink.chunk_sizes[i], 0u);
      }
    }
  }
}

TEST(ResponseLine, FailuresAtEveryChunkSize) {
#define VORLANTA_TEST_CODE(name) ErrorCode::name,
  constexpr ErrorCode kCodes[] = {VORLANTA_ERROR_CODES(VORLANTA_TEST_CODE)};
#undef VORLANTA_TEST_CODE
  for (const ErrorCode code : kCodes) {
    for (const std::uint64_t id : {std::uint64_t{0}, std::uint64_t{3}, std::numeric_limits<std::uint64_t>::max()}) {
      for (const std::size_t chunk_size : kChunkSizes) {
        SCOPED_TRACE(std::string(wire_text(code)) + ", chunk of " + std::to_string(chunk_size));
        EXPECT_EQ(response_text(Answer{id, code, ErrorCode::invalid_input}, chunk_size), whole_failure(id, code));
      }
    }
  }
  EXPECT_EQ(response_text(unheld_line_answer()), R"({"error":{"code":"invalid_input"},"id":0,"ok":false})" "\n");
}

TEST(ResponseLine, AReaderThatGoesAwayGetsNothingMore) {
  const std::vector<unsigned char> bytes = pattern_bytes(std::size_t{1} << 20);
  Object range;
  range.set("data", Value(Base64UrlBytes{bytes}));
  const Value result(std::move(range));
  const std::string expected = whole_success(9, result);
  std::vector<char> chunk(4096);
  GatheringSink sink(/*refuse_at=*/3);
  json::ChunkedWriter writer(chunk, sink);
  write_response_line(Answer{9, result, ErrorCode::missing_file}, writer);
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(sink.offered, 4u);  // the refused chunk was the last one offered
  EXPECT_EQ(sink.text, expected.substr(0, 3 * 4096));
}

}  // namespace
}  // namespace vorlanta::host
