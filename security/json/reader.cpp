#include "json/reader.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "json/document.h"
#include "json/read_number.h"
#include "json/read_string.h"

namespace vorlanta::json {
namespace {

using detail::Head;
using detail::MemberNodes;
using detail::Node;
using detail::NodeBlock;
using detail::Storage;

char* skip_whitespace(char* p, char* end) noexcept {
  while (p != end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
  return p;
}

char* read_literal(char* p, char* end, std::string_view word) noexcept {
  if (static_cast<std::size_t>(end - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0) return nullptr;
  return p + word.size();
}

Node scalar(Kind kind, detail::Word word = {.u = 0}) noexcept {
  Node node;
  node.head = Head{kind, Storage::none, 0, 0};
  node.word = word;
  return node;
}

// A string keeps the position of its text even when empty: member names are told apart by
// it (see close_object).
Node string_node(std::string_view text) noexcept {
  Node node;
  node.head = Head{Kind::String, Storage::borrowed, 0, static_cast<std::uint32_t>(text.size())};
  node.pointer = text.data();
  return node;
}

Node container_node(Kind kind, std::size_t size, const void* first) noexcept {
  Node node;
  node.head = Head{kind, size == 0 ? Storage::none : Storage::borrowed, 0, static_cast<std::uint32_t>(size)};
  node.pointer = size == 0 ? nullptr : first;
  return node;
}

// Reads `"name" :` with whitespace around the colon; p points at the opening quote.
char* read_member_name(char* p, char* end, Node& name) noexcept {
  if (p == end || *p != '"') return nullptr;
  std::string_view text;
  p = detail::read_string_in_place(p + 1, end, text);
  if (p == nullptr) return nullptr;
  name = string_node(text);
  p = skip_whitespace(p, end);
  if (p == end || *p != ':') return nullptr;
  return p + 1;
}

// An array or object whose elements are still being read: its elements (values, or name
// and value slot pairs) lie in the bottom part of the block from `first` to the top.
struct OpenContainer {
  bool is_object;
  std::size_t first;
};

// Builds a document's values in its block (see NodeBlock).
class Builder {
 public:
  explicit Builder(NodeBlock& block) noexcept : block_(block), slots_(block.slots()) {}

  std::size_t top() const noexcept { return top_; }

  // Room for n more slots at the top of the bottom part; false cannot happen for a text
  // that fits the block's count, and is refused rather than trusted.
  bool push(const Node& node) noexcept {
    if (top_ == block_.top_first) return false;
    slots_[top_++] = node;
    block_.bottom_written = std::max(block_.bottom_written, top_);
    return true;
  }
  Node& last() noexcept { return slots_[top_ - 1]; }

  // Moves the values from `first` up into the top part as the elements of an array.
  Node close_array(std::size_t first) noexcept {
    const std::size_t n = top_ - first;
    assert(block_.top_first >= top_);  // what push keeps: the two parts never meet
    block_.top_first -= n;
    Node* const to = slots_ + block_.top_first;
    // Backwards: the top part may start below the old top, over the values being moved.
    for (std::size_t i = n; i-- > 0;) {
      const Node node = slots_[first + i];
      detail::Access::place_value(to + i, node);
    }
    top_ = first;
    return container_node(Kind::Array, n, to);
  }

  // Orders the members from `first` up by name, keeps the last of each name and moves them
  // into the top part as the members of an object.
  Node close_object(std::size_t first) noexcept {
    auto* const members = reinterpret_cast<MemberNodes*>(slots_ + first);
    std::size_t n = (top_ - first) / 2;
    const auto name = [](const MemberNodes& m) {
      return std::string_view(static_cast<const char*>(m.name.pointer), m.name.head.size);
    };
    const auto in_order = [&](const MemberNodes& a, const MemberNodes& b) { return name(a) < name(b); };
    if (std::adjacent_find(members, members + n, [&](const MemberNodes& a, const MemberNodes& b) {
          return !in_order(a, b);
        }) != members + n) {
      // Every name points into the one text, in text order, so of equal names the one with
      // the higher address came later: sorted last, it is the one kept.
      std::sort(members, members + n, [&](const MemberNodes& a, const MemberNodes& b) {
        const int order = name(a).compare(name(b));
        return order != 0 ? order < 0 : a.name.pointer < b.name.pointer;
      });
      std::size_t kept = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (i + 1 < n && name(members[i + 1]) == name(members[i])) continue;
        members[kept++] = members[i];
      }
      n = kept;
    }
    assert(block_.top_first >= first + 2 * n);
    block_.top_first -= 2 * n;
    auto* const to = reinterpret_cast<Member*>(slots_ + block_.top_first);
    for (std::size_t i = n; i-- > 0;) {
      const MemberNodes nodes = members[i];
      detail::Access::place_member(to + i, nodes);
    }
    top_ = first;
    return container_node(Kind::Object, n, to);
  }

 private:
  NodeBlock& block_;
  Node* const slots_;
  std::size_t top_ = 0;
};

// Parses text in place into document, whose root it sets; the result is the value to hand
// out (the document's root, or a scalar when the text holds nothing else).
std::optional<Value> parse_into(std::unique_ptr<Document> document, char* const text, const std::size_t size,
                                int max_depth) {
  if (size >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  const auto depth_limit = static_cast<std::size_t>(std::max(max_depth, 0));
  document->nodes.allocate(size / 2 + 2);
  Builder builder(document->nodes);
  std::vector<OpenContainer> open;
  char* p = text;
  char* const end = text + size;
  Node current = scalar(Kind::Null);
  for (;;) {
    // A value starts here: a scalar, which is read whole, or a container, which is opened.
    p = skip_whitespace(p, end);
    if (p == end) return std::nullopt;
    switch (*p) {
      case '{':
      case '[': {
        if (open.size() >= depth_limit) return std::nullopt;
        document->deepest = std::max(document->deepest, open.size() + 1);
        const bool is_object = *p == '{';
        p = skip_whitespace(p + 1, end);
        if (p != end && *p == (is_object ? '}' : ']')) {
          ++p;
          current = container_node(is_object ? Kind::Object : Kind::Array, 0, nullptr);
          break;
        }
        open.push_back(OpenContainer{is_object, builder.top()});
        if (is_object) {
          Node name;
          if ((p = read_member_name(p, end, name)) == nullptr) return std::nullopt;
          if (!builder.push(name) || !builder.push(scalar(Kind::Null))) return std::nullopt;
        }
        continue;  // on to the first element
      }
      case '"': {
        std::string_view s;
        p = detail::read_string_in_place(p + 1, end, s);
        current = string_node(s);
        break;
      }
      case 't':
        p = read_literal(p, end, "true");
        current = scalar(Kind::Bool, {.b = true});
        break;
      case 'f':
        p = read_literal(p, end, "false");
        current = scalar(Kind::Bool, {.b = false});
        break;
      case 'n':
        p = read_literal(p, end, "null");
        current = scalar(Kind::Null);
        break;
      default:
        p = const_cast<char*>(detail::read_number(p, end, current));
        break;
    }
    if (p == nullptr) return std::nullopt;

    // A value is complete: add it to the innermost open container, and close each container
    // that ends here, until one goes on with a comma or none is left.
    for (;;) {
      p = skip_whitespace(p, end);
      if (open.empty()) {
        if (p != end) return std::nullopt;
        if (current.head.kind != Kind::String && current.head.kind != Kind::Array &&
            current.head.kind != Kind::Object)
          return detail::Access::scalar_value(current);
        // Over the document's null root, which holds nothing to release.
        detail::Access::place_value(&document->root, current);
        return detail::Access::document_root(document.release());
      }
      if (p == end) return std::nullopt;
      const OpenContainer& container = open.back();
      if (container.is_object) {
        builder.last() = current;
        if (*p == ',') {
          Node name;
          p = read_member_name(skip_whitespace(p + 1, end), end, name);
          if (p == nullptr) return std::nullopt;
          if (!builder.push(name) || !builder.push(scalar(Kind::Null))) return std::nullopt;
          break;
        }
        if (*p != '}') return std::nullopt;
        current = builder.close_object(container.first);
      } else {
        if (!builder.push(current)) return std::nullopt;
        if (*p == ',') {
          ++p;
          break;
        }
        if (*p != ']') return std::nullopt;
        current = builder.close_array(container.first);
      }
      ++p;
      open.pop_back();
    }
  }
}

}  // namespace

std::optional<Value> parse(std::string_view text, int max_depth) {
  auto document = std::make_unique<Document>();
  document->copied_text.assign(text.begin(), text.end());
  char* const copy = document->copied_text.data();
  return parse_into(std::move(document), copy, text.size(), max_depth);
}

std::optional<Value> parse_adopting(WipedBytes text, int max_depth) {
  auto document = std::make_unique<Document>();
  document->adopted_text = std::move(text);
  auto* const bytes = reinterpret_cast<char*>(document->adopted_text.data());
  const std::size_t size = document->adopted_text.size();
  return parse_into(std::move(document), bytes, size, max_depth);
}

std::optional<Value> parse_in_place(std::span<char> text, int max_depth) {
  return parse_into(std::make_unique<Document>(), text.data(), text.size(), max_depth);
}

}  // namespace vorlanta::json
