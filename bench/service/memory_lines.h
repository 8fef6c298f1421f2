#pragma once
// The request lines whose memory the benchmark measures: lines of exactly the service's line
// limit, each built of one shape of JSON value repeated, and the signed 16 MiB "verify"
// lines. The JSON shapes are the payload of an operation that the service does not know, so
// that it reads, checks and parses the whole line and answers "unknown_operation": what is
// measured is what the line costs to hold and parse, not what an operation does with it.

#include <cstddef>
#include <string>
#include <string_view>

namespace vorlanta::bench {

enum class MemoryShape {
  zeros,             // [0,0,…]
  nesting,           // [[[…]]],[[[…]]],… to the reader's depth limit
  distinct_members,  // {"m0":0,"m1":0,…}
  repeated_member,   // {"a":0,"a":0,…}
  empty_arrays,      // [[],[],…]
  small_objects,     // [{"a":0},{"a":0},…]
  long_string,       // "aaa…"
  escaped_string,    // "\n\u00e9\n\u00e9…"
};

inline constexpr MemoryShape kMemoryShapes[] = {
    MemoryShape::zeros,        MemoryShape::nesting,       MemoryShape::distinct_members,
    MemoryShape::repeated_member, MemoryShape::empty_arrays, MemoryShape::small_objects,
    MemoryShape::long_string,  MemoryShape::escaped_string,
};

// A stable name for results files ("zeros", "distinct_members", …) and a title to print.
std::string_view memory_shape_key(MemoryShape shape);
std::string_view memory_shape_title(MemoryShape shape);

// The request line of that shape: exactly kMaxLineBytes bytes, line feed included (JSON
// white space pads it to the byte). `count`, when given, receives the number of repeated
// items (values, members or escapes).
std::string memory_shape_line(MemoryShape shape, std::size_t* count = nullptr);

// The answer that says the service read and parsed the whole line of a shape.
inline constexpr std::string_view kShapeAnswer = "{\"error\":{\"code\":\"unknown_operation\"},\"id\":1,\"ok\":false}\n";

}  // namespace vorlanta::bench
