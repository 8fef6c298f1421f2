#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/base64url_encode.h"
#include "json/byte_scan.h"
#include "json/format_double.h"

namespace vorlanta::json {
namespace {

// One implementation for both kinds of output buffer: a std::string and WipedChars (a
// buffer that wipes its storage when it releases it).
template <class Out>
class Writer {
 public:
  explicit Writer(Out& out) : out_(out) {}

  // Containers are tracked on an explicit stack, so a value nested however deep cannot
  // exhaust the call stack.
  void write(const Value& root) {
    open(root);
    while (!open_.empty()) {
      OpenContainer& container = open_.back();
      if (container.array != nullptr) {
        if (container.next == container.array->size()) {
          put(']');
          open_.pop_back();
          continue;
        }
        if (container.next != 0) put(',');
        const Value& element = (*container.array)[container.next++];
        open(element);  // may grow open_; container is not used after this
      } else {
        if (container.next == container.object->size()) {
          put('}');
          open_.pop_back();
          continue;
        }
        if (container.next != 0) put(',');
        const Member& member = container.object->begin()[static_cast<std::ptrdiff_t>(container.next++)];
        write_string(member.name);
        put(':');
        open(member.value);
      }
    }
  }

 private:
  struct OpenContainer {
    const Array* array;    // exactly one of array and object is set
    const Object* object;
    std::size_t next;      // index of the next element or member
  };

  // Writes a scalar whole, or the opening bracket of a container, which is then tracked.
  void open(const Value& value) {
    switch (value.kind()) {
      case Kind::Null: append("null"); break;
      case Kind::Bool: append(*value.as_bool() ? "true" : "false"); break;
      case Kind::Unsigned: write_integer(*value.as_unsigned()); break;
      case Kind::Signed: write_integer(*value.as_signed()); break;
      case Kind::Double: write_double(*value.as_double()); break;
      case Kind::String: write_string(*value.as_string()); break;
      case Kind::Base64UrlBytes: write_base64url(value.as_base64url_bytes()->bytes()); break;
      case Kind::Array:
        put('[');
        open_.push_back(OpenContainer{value.as_array(), nullptr, 0});
        break;
      case Kind::Object:
        put('{');
        open_.push_back(OpenContainer{nullptr, value.as_object(), 0});
        break;
    }
  }

  void put(char c) {
    make_room(1);
    out_.push_back(c);
  }

  void append(const char* p, std::size_t n) {
    make_room(n);
    out_.append(p, n);
  }
  void append(std::string_view s) { append(s.data(), s.size()); }

  // Every growth of the output goes through here. It grows geometrically, so that many
  // small writes do not reallocate each time, and leaves slack after a large write, so that
  // the few characters that follow a long string do not move the whole text again. A wiped
  // buffer that needs a large block gets a generous one at once (room for a 16 MiB content
  // range in base64url): a large block costs only for what is written into it, and a long
  // response is then not copied from block to block while it is written.
  void make_room(std::size_t extra) {
    const std::size_t size = out_.size();
    if (out_.capacity() - size >= extra) return;
    const std::size_t needed = size + extra;
    std::size_t room = std::max({needed + needed / 16, 2 * out_.capacity(), std::size_t{256}});
    if constexpr (std::is_same_v<Out, WipedChars>) {
      constexpr std::size_t kLargeResponseRoom = std::size_t{32} << 20;
      if (room >= wiped_storage::kLargeBlockBytes) room = std::max(room, kLargeResponseRoom);
    }
    out_.reserve(room);
  }

  template <class Integer>
  void write_integer(Integer i) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, i);
    append(digits, static_cast<std::size_t>(result.ptr - digits));
  }

  // The shortest text that reads back to the same double, in fixed or exponent form
  // (whichever is shorter), and never a bare integer: "1000" becomes "1000.0". JSON has no
  // text for infinities and NaN, which no parsed value holds; they are written as null.
  void write_double(double d) {
    if (!std::isfinite(d)) {
      append("null");
      return;
    }
    char text[detail::kDoubleTextSize];
    const char* const begin = text;
    const char* const end = detail::format_double(d, text);
    append(text, static_cast<std::size_t>(end - text));
    if (std::find_if(begin, end, [](char c) { return c == '.' || c == 'e'; }) == end) append(".0");
  }

  void write_string(std::string_view s) {
    make_room(s.size() + 2);
    put('"');
    const char* p = s.data();
    const char* const end = p + s.size();
    for (;;) {
      const char* stop = detail::find_stop<detail::Stop::Escape>(p, end);
      append(p, static_cast<std::size_t>(stop - p));
      if (stop == end) break;
      write_escape(static_cast<unsigned char>(*stop));
      p = stop + 1;
    }
    put('"');
  }

  void write_escape(unsigned char c) {
    char simple = 0;
    switch (c) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '\b': simple = 'b'; break;
      case '\f': simple = 'f'; break;
      case '\n': simple = 'n'; break;
      case '\r': simple = 'r'; break;
      case '\t': simple = 't'; break;
      default: break;
    }
    if (simple != 0) {
      const char escape[2] = {'\\', simple};
      append(escape, 2);
      return;
    }
    static constexpr char hex[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
    append(escape, 6);
  }

  // Encoded straight into the output: no intermediate copy of the bytes or their text.
  void write_base64url(std::span<const unsigned char> bytes) {
    const std::size_t length = base64url_encoded_length(bytes.size());
    make_room(length + 2);
    put('"');
    const std::size_t start = out_.size();
    out_.resize(start + length);  // WipedChars leaves the new characters unwritten
    base64url_encode(bytes, out_.data() + start);
    put('"');
  }

  Out& out_;
  std::vector<OpenContainer> open_;
};

}  // namespace

void write(const Value& value, WipedChars& out) { Writer<WipedChars>(out).write(value); }

void write(const Value& value, std::string& out) { Writer<std::string>(out).write(value); }

std::string to_string(const Value& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace vorlanta::json
