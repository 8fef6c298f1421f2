#include "json/reader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "json/read_number.h"
#include "json/read_string.h"

namespace vorlanta::json {
namespace {

const char* skip_whitespace(const char* p, const char* end) noexcept {
  while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}

const char* read_literal(const char* p, const char* end, std::string_view word) noexcept {
  if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
  return p + word.size();
}

// Reads `"name" :` with whitespace around the colon; p points at the opening quote.
const char* read_member_name(const char* p, const char* end, String& name) {
  if (p == end || *p != '"') return nullptr;
  name.clear();
  p = detail::read_string(p + 1, end, name);
  if (p == nullptr) return nullptr;
  p = skip_whitespace(p, end);
  if (p == end || *p != ':') return nullptr;
  return p + 1;
}

// An array or object whose elements are still being read. Its elements wait on one of two
// stacks shared by all open containers (values of arrays, members of objects), from
// `first` to the top, and move into a vector of exactly their number when it closes: one
// allocation per container, and no storage of a closed container is made again for the
// next one.
struct OpenContainer {
  bool is_object;
  std::size_t first;
};

// Moves the top of `stack` from `first` on into a vector of its own.
template <class T>
std::vector<T, WipingAllocator<T>> take_from(std::vector<T, WipingAllocator<T>>& stack, std::size_t first) {
  const auto begin = stack.begin() + static_cast<std::ptrdiff_t>(first);
  std::vector<T, WipingAllocator<T>> taken(std::make_move_iterator(begin), std::make_move_iterator(stack.end()));
  stack.erase(begin, stack.end());
  return taken;
}

}  // namespace

// The nesting is kept on an explicit stack instead of the call stack, so no input can
// exhaust the call stack, whatever max_depth the caller allows.
std::optional<Value> parse(std::string_view text, int max_depth) {
  const auto depth_limit = static_cast<std::size_t>(std::max(max_depth, 0));
  const char* p = text.data();
  const char* const end = p + text.size();
  std::vector<OpenContainer> open;
  // Values of the open containers hold bytes of the text (short strings inside the values
  // themselves), so these stacks wipe too.
  Array values;    // elements of the open arrays
  Members members;  // members of the open objects; the last one's value may be pending
  Value current;
  for (;;) {
    // A value starts here: a scalar, which is read whole, or a container, which is opened.
    p = skip_whitespace(p, end);
    if (p == end) return std::nullopt;
    switch (*p) {
      case '{':
      case '[': {
        if (open.size() >= depth_limit) return std::nullopt;
        const bool is_object = *p == '{';
        p = skip_whitespace(p + 1, end);
        if (p != end && *p == (is_object ? '}' : ']')) {
          ++p;
          current = is_object ? Value(Object{}) : Value(Array{});
          break;
        }
        open.push_back(OpenContainer{is_object, is_object ? members.size() : values.size()});
        if (is_object) {
          members.emplace_back();
          if ((p = read_member_name(p, end, members.back().name)) == nullptr) return std::nullopt;
        }
        continue;  // on to the first element
      }
      case '"': {
        String s;
        p = detail::read_string(p + 1, end, s);
        current = Value(std::move(s));
        break;
      }
      case 't':
        p = read_literal(p, end, "true");
        current = Value(true);
        break;
      case 'f':
        p = read_literal(p, end, "false");
        current = Value(false);
        break;
      case 'n':
        p = read_literal(p, end, "null");
        current = Value();
        break;
      default:
        p = detail::read_number(p, end, current);
        break;
    }
    if (p == nullptr) return std::nullopt;

    // A value is complete: add it to the innermost open container, and close each container
    // that ends here, until one goes on with a comma or none is left.
    for (;;) {
      p = skip_whitespace(p, end);
      if (open.empty()) {
        if (p != end) return std::nullopt;
        return std::optional<Value>(std::move(current));
      }
      if (p == end) return std::nullopt;
      const OpenContainer& container = open.back();
      if (container.is_object) {
        members.back().value = std::move(current);
        if (*p == ',') {
          members.emplace_back();
          p = read_member_name(skip_whitespace(p + 1, end), end, members.back().name);
          if (p == nullptr) return std::nullopt;
          break;
        }
        if (*p != '}') return std::nullopt;
        current = Value(Object::from_text_order(take_from(members, container.first)));
      } else {
        values.push_back(std::move(current));
        if (*p == ',') {
          ++p;
          break;
        }
        if (*p != ']') return std::nullopt;
        current = Value(take_from(values, container.first));
      }
      ++p;
      open.pop_back();
    }
  }
}

}  // namespace vorlanta::json
