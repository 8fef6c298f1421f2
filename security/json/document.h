#pragma once
// A parsed document and the raw parts that the reader builds its values from. Private to
// the JSON library.

#include <cstddef>
#include <new>

#include "json/value.h"
#include "support/wiped_buffer.h"

namespace vorlanta::json {
namespace detail {

// A value as the reader makes it, before it takes its place in the document: the head and
// the word of a Value, as plain data.
struct Node {
  Head head;
  union {
    Word word;
    const void* pointer;  // characters, elements or members
  };
};
static_assert(sizeof(Node) == sizeof(Value));

// The two parts of a member while its object is still open.
struct MemberNodes {
  Node name;
  Node value;
};
static_assert(sizeof(MemberNodes) == sizeof(Member));

// The block of 16-byte slots that holds a document's elements and members. The reader uses
// it from both ends: open containers gather their elements from the bottom up, and each
// container that closes moves its elements to the top part, which grows downwards. A text
// of n bytes holds at most n / 2 elements and member slots (each takes a byte of its own
// and a separator or bracket before it), so a block of n / 2 + 2 slots never runs out and
// never moves: the values point into it.
class NodeBlock {
 public:
  NodeBlock() noexcept = default;
  NodeBlock(const NodeBlock&) = delete;
  NodeBlock& operator=(const NodeBlock&) = delete;
  ~NodeBlock();

  // Allocates `slots` slots; throws std::bad_alloc when they cannot be had.
  void allocate(std::size_t slots);

  Node* slots() const noexcept { return slots_; }
  std::size_t count() const noexcept { return count_; }

  // What has been written, so that only that is wiped: slots [0, bottom_written) and
  // [top_first, count).
  std::size_t bottom_written = 0;
  std::size_t top_first = 0;

 private:
  Node* slots_ = nullptr;
  std::size_t count_ = 0;
};

// Construction of values from nodes, and of the root of a document.
class Access {
 public:
  // A value at `at` (raw storage) that borrows what the node points to.
  static Value* place_value(void* at, const Node& node) noexcept;
  // A member at `at` (raw storage) from its name and value nodes.
  static Member* place_member(void* at, const MemberNodes& nodes) noexcept;
  // A scalar value (null, boolean or number) from its node.
  static Value scalar_value(const Node& node) noexcept;
  // The value that owns the document and reads as its root.
  static Value document_root(Document* document) noexcept;
  // The document that value is the root of, or nullptr when it is not a document's root.
  static const Document* document_of(const Value& value) noexcept;
};

}  // namespace detail

// A parsed document: the root value, which borrows its storage from the blocks below, the
// slots of its elements and members, and the text its strings point into when the document
// holds it (a copy, or a buffer handed over; neither when the caller keeps the text).
struct Document {
  Value root;
  detail::NodeBlock nodes;
  WipedChars copied_text;
  WipedBytes adopted_text;
  // The most arrays and objects open at once in the text, empty ones counted: how deep a
  // writer's stack must be to write the root.
  std::size_t deepest = 0;
};

}  // namespace vorlanta::json
