#pragma once
// Compact JSON writer: no whitespace between tokens, object members in ascending byte
// order of their names (as Object keeps them), strings in UTF-8 with only the escapes that
// JSON requires ("\"", "\\", "\b", "\f", "\n", "\r", "\t", other bytes below 0x20 as
// "\u00xx" with lowercase hex digits), integers in decimal, doubles in the shortest form that reads back to the same value and always
// with a fraction or an exponent (1000.0, 1e+300; infinities and NaN, which JSON cannot
// hold and the reader never makes, as null). Base64UrlBytes are written as a base64url
// string without padding. Whatever the reader accepted is written so that it reads back to
// an equal value.
//
// The text is either appended to a growing buffer, or streamed: gathered in a fixed chunk
// that is handed on each time it is full, so that a long text is never held whole.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "support/wiped_buffer.h"

namespace vorlanta::json {

// Appends the text of value to out.
void write(const Value& value, WipedChars& out);
void write(const Value& value, std::string& out);

// The compact text of value.
std::string to_string(const Value& value);

// Takes the chunks of a streamed text, in order.
class ChunkSink {
 public:
  // False when the text cannot be delivered: nothing more is handed on then.
  virtual bool take(std::string_view chunk) = 0;

 protected:
  ~ChunkSink() = default;
};

namespace detail {

// A container whose elements or members are being written.
struct OpenContainer {
  const Array* array;    // exactly one of array and object is set
  const Object* object;
  std::size_t next;      // index of the next element or member
};

class ChunkOutput;

}  // namespace detail

// Streams one text through a chunk of any non-zero size: plain text and prepared values,
// in any order. Strings and base64url ranges of any length are split across chunks, and
// every character is written once, straight into the chunk.
class ChunkedWriter {
 public:
  ChunkedWriter(std::span<char> chunk, ChunkSink& sink);
  ChunkedWriter(const ChunkedWriter&) = delete;
  ChunkedWriter& operator=(const ChunkedWriter&) = delete;

  // Allocates all that writing value will need (room to track its open containers), so that
  // write_value(value) cannot fail. Throws std::bad_alloc; call it before the first
  // character, so that a failure leaves nothing half written.
  void prepare(const Value& value);
  void write_text(std::string_view text) noexcept;
  // value, or one no more deeply nested, must have been prepared.
  void write_value(const Value& value) noexcept;
  // Hands on what the chunk still holds. True when every chunk was taken.
  bool finish() noexcept;

  // Characters written so far, the chunk's own included.
  std::size_t written() const noexcept { return sent_ + static_cast<std::size_t>(next_ - chunk_.data()); }

 private:
  friend class detail::ChunkOutput;  // how the writer fills the chunk (writer.cpp)

  std::span<char> chunk_;
  ChunkSink& sink_;
  char* next_;  // where the next character goes
  std::size_t sent_ = 0;
  bool stopped_ = false;
  std::vector<detail::OpenContainer> open_;
};

}  // namespace vorlanta::json
