/*
 * Builds request lines of exactly kMaxLineBytes bytes whose payload is one JSON shape repeated,
 * and gives each shape a key and a title. memory_shape_line chooses the brackets, item and
 * separator for a shape and passes them to a common builder; the shape whose items differ from one
 * another has a builder of its own. Both builders add whole items while the closing text still
 * fits, then fill the rest with spaces. They keep no state between calls.
 */
#include "memory_lines.h"

#include <stdexcept>

#include "payloads.h"

namespace vorlanta::bench {

namespace {

constexpr std::string_view kHead = "{\"id\":1,\"operation\":\"measure\",\"payload\":";
constexpr std::string_view kTail = "}\n";

// The request object is level 1 and the outer array level 2, so chains of this many levels
// take the line to the reader's limit of 127 levels without passing it.
constexpr std::size_t kChainLevels = 125;

// kHead, open, items joined by separator as many as fit, close, white space up to the exact
// line length, kTail.
std::string repeated(std::string_view open, std::string_view item, std::string_view separator, std::string_view close,
                     std::size_t* count) {
  std::string line;
  line.reserve(kMaxLineBytes);
  line += kHead;
  line += open;
  // Room for the closing text and kTail is set aside first, so the padding length computed below
  // cannot drop under zero and wrap round.
  const std::size_t limit = kMaxLineBytes - close.size() - kTail.size();
  std::size_t n = 0;
  for (;; ++n) {
    // The first item has no separator. For zeros, kHead and the bracket take 41 bytes, 12,582,890
    // items with their commas take 25,165,779, and one space of padding remains.
    const std::size_t next = (n == 0 ? 0 : separator.size()) + item.size();
    if (line.size() + next > limit) break;
    if (n != 0) line += separator;
    line += item;
  }
  line += close;
  // The spaces follow the closed value and precede the brace that ends the request, so they stay
  // outside the value even when it is a string.
  line.append(kMaxLineBytes - kTail.size() - line.size(), ' ');
  line += kTail;
  if (count != nullptr) *count = n;
  return line;
}

// {"m0":0,"m1":0,…}: every member has a name of its own.
std::string distinct_members(std::size_t* count) {
  std::string line;
  line.reserve(kMaxLineBytes);
  line += kHead;
  line += '{';
  const std::size_t limit = kMaxLineBytes - 1 - kTail.size();
  std::size_t n = 0;
  for (;; ++n) {
    // Members lengthen with their number: the one for 9 takes 7 bytes with its comma, the one for
    // 10 takes 8. The count is therefore found by trying each in turn.
    const std::string member = std::string(n == 0 ? "" : ",") + "\"m" + std::to_string(n) + "\":0";
    if (line.size() + member.size() > limit) break;
    line += member;
  }
  line += '}';
  line.append(kMaxLineBytes - kTail.size() - line.size(), ' ');
  line += kTail;
  if (count != nullptr) *count = n;
  return line;
}

}  // namespace

std::string_view memory_shape_key(MemoryShape shape) {
  // With no default label, a compiler that checks enum switches can report a shape that has no
  // case; the throw catches values outside the enum.
  switch (shape) {
    case MemoryShape::zeros: return "zeros";
    case MemoryShape::nesting: return "nesting";
    case MemoryShape::distinct_members: return "distinct_members";
    case MemoryShape::repeated_member: return "repeated_member";
    case MemoryShape::empty_arrays: return "empty_arrays";
    case MemoryShape::small_objects: return "small_objects";
    case MemoryShape::long_string: return "long_string";
    case MemoryShape::escaped_string: return "escaped_string";
  }
  throw std::logic_error("unknown shape");
}

std::string_view memory_shape_title(MemoryShape shape) {
  switch (shape) {
    case MemoryShape::zeros: return "[0,0,...]";
    case MemoryShape::nesting: return "[[[...]]] chains, 127 levels";
    case MemoryShape::distinct_members: return "{\"m0\":0,\"m1\":0,...}";
    case MemoryShape::repeated_member: return "{\"a\":0,\"a\":0,...}";
    case MemoryShape::empty_arrays: return "[[],[],...]";
    case MemoryShape::small_objects: return "[{\"a\":0},...]";
    case MemoryShape::long_string: return "one long string";
    case MemoryShape::escaped_string: return "long string of \\n and \\u00e9";
  }
  throw std::logic_error("unknown shape");
}

std::string memory_shape_line(MemoryShape shape, std::size_t* count) {
  switch (shape) {
    case MemoryShape::zeros: return repeated("[", "0", ",", "]", count);
    case MemoryShape::nesting:
      // One item is a whole chain of 125 opening and 125 closing brackets, so count receives the
      // number of chains, not of arrays.
      return repeated("[", std::string(kChainLevels, '[') + std::string(kChainLevels, ']'), ",", "]", count);
    case MemoryShape::distinct_members: return distinct_members(count);
    case MemoryShape::repeated_member: return repeated("{", "\"a\":0", ",", "}", count);
    case MemoryShape::empty_arrays: return repeated("[", "[]", ",", "]", count);
    case MemoryShape::small_objects: return repeated("[", "{\"a\":0}", ",", "]", count);
    case MemoryShape::long_string: return repeated("\"", "a", "", "\"", count);
    // One item is a pair of escapes, 8 bytes in the line, so count receives pairs.
    case MemoryShape::escaped_string: return repeated("\"", "\\n\\u00e9", "", "\"", count);
  }
  throw std::logic_error("unknown shape");
}

}  // namespace vorlanta::bench
