#include "json/writer.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "json/base64url_encode.h"
#include "json/byte_scan.h"
#include "json/document.h"
#include "json/format_double.h"

namespace vorlanta::json {

namespace {

// The writer fills a window of characters, [next, end). An output says what happens when
// the window is full: a growing output makes its buffer larger, a chunk output hands the
// chunk on and starts it over. `refill` is told how many characters the writer would like
// in one piece; a growing output always gives at least that many, a chunk output its whole
// chunk, which may be fewer (the writer then goes on in the next chunk).

// The next capacity of a growing output that holds `size` characters and must take
// `wanted` more. It grows geometrically, so that many small writes do not reallocate each
// time, and leaves slack after a large write, so that the few characters that follow a
// long string do not move the whole text again.
std::size_t grown_capacity(std::size_t size, std::size_t capacity, std::size_t wanted) {
  const std::size_t needed = size + wanted;
  return std::max({needed + needed / 16, 2 * capacity, std::size_t{256}});
}

// Appends to a WipedChars: characters are written into its room after the end and
// committed when the window is left.
class WipedCharsOutput {
 public:
  static constexpr bool kGrows = true;
  explicit WipedCharsOutput(WipedChars& out) noexcept : out_(out) {}

  char* next() noexcept { return out_.append_room(); }
  char* end() noexcept { return out_.data() + out_.capacity(); }
  void refill(char*& next, char*& end, std::size_t wanted) {
    leave(next);
    out_.reserve(grown_capacity(out_.size(), out_.capacity(), wanted));
    next = this->next();
    end = this->end();
  }
  void leave(char* next) noexcept { out_.commit(static_cast<std::size_t>(next - out_.append_room())); }
  static constexpr bool stopped() noexcept { return false; }

 private:
  WipedChars& out_;
};

// Appends to a std::string. The window is characters added to its end (which a string
// fills with zeros), cut back to what was written when the window is left: each window is as
// large as asked for and at least twice the one before, so what a call zeroes is in
// proportion to what it writes, however long the string already is.
class StringOutput {
 public:
  static constexpr bool kGrows = true;
  explicit StringOutput(std::string& out) noexcept : out_(out), used_(out.size()) {}

  char* next() noexcept { return out_.data() + used_; }
  char* end() noexcept { return out_.data() + out_.size(); }
  void refill(char*& next, char*& end, std::size_t wanted) {
    used_ = static_cast<std::size_t>(next - out_.data());
    window_ = std::max({wanted, 2 * window_, std::size_t{256}});
    out_.resize(used_ + window_);
    next = this->next();
    end = this->end();
  }
  void leave(char* next) noexcept {
    used_ = static_cast<std::size_t>(next - out_.data());
    out_.resize(used_);  // shorter: no allocation
  }
  static constexpr bool stopped() noexcept { return false; }

 private:
  std::string& out_;
  std::size_t used_;
  std::size_t window_ = 0;
};

}  // namespace

namespace detail {

// Fills the chunk of a ChunkedWriter and hands it to its sink each time it is full.
class ChunkOutput {
 public:
  static constexpr bool kGrows = false;
  explicit ChunkOutput(ChunkedWriter& writer) noexcept : writer_(writer) {}

  char* next() noexcept { return writer_.next_; }
  char* end() noexcept { return writer_.chunk_.data() + writer_.chunk_.size(); }
  void refill(char*& next, char*& end, std::size_t /*wanted*/) noexcept {
    hand_on(next);
    next = writer_.chunk_.data();
    end = this->end();
  }
  void leave(char* next) noexcept { writer_.next_ = next; }
  bool stopped() const noexcept { return writer_.stopped_; }

  // Hands [chunk, next) to the sink, unless it has refused a chunk before: what follows a
  // refused chunk would be a text with a hole in it.
  void hand_on(char* next) noexcept {
    const std::size_t filled = static_cast<std::size_t>(next - writer_.chunk_.data());
    writer_.sent_ += filled;
    writer_.next_ = writer_.chunk_.data();
    if (filled != 0 && !writer_.stopped_) writer_.stopped_ = !writer_.sink_.take({writer_.chunk_.data(), filled});
  }

 private:
  ChunkedWriter& writer_;
};

}  // namespace detail

namespace {

// One implementation for every output (see detail above). Containers are tracked on an
// explicit stack, so a value nested however deep cannot exhaust the call stack.
template <class Out>
class Writer {
 public:
  Writer(Out& out, std::vector<detail::OpenContainer>& open) : out_(out), open_(open), next_(out.next()), end_(out.end()) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Leaves the window: what was written counts as written.
  void leave() { out_.leave(next_); }

  void write(const Value& root) {
    open(root);
    while (!open_.empty()) {
      if (out_.stopped()) {
        open_.clear();
        return;
      }
      detail::OpenContainer& container = open_.back();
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

  // Copies n characters, across as many windows as they need.
  void append(const char* p, std::size_t n) {
    for (;;) {
      const std::size_t piece = std::min(n, room());
      if (piece != 0) {
        std::memcpy(next_, p, piece);
        next_ += piece;
        p += piece;
        n -= piece;
      }
      if (n == 0 || out_.stopped()) return;
      refill(n);
    }
  }
  void append(std::string_view s) { append(s.data(), s.size()); }

 private:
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
        track(detail::OpenContainer{value.as_array(), nullptr, 0});
        break;
      case Kind::Object:
        put('{');
        track(detail::OpenContainer{nullptr, value.as_object(), 0});
        break;
    }
  }

  void track(const detail::OpenContainer& container) {
    // A chunked writer's stack was made deep enough beforehand: nothing may fail once its
    // first chunk may have been handed on.
    if constexpr (!Out::kGrows) assert(open_.size() < open_.capacity());
    open_.push_back(container);
  }

  std::size_t room() const noexcept { return static_cast<std::size_t>(end_ - next_); }
  void refill(std::size_t wanted) { out_.refill(next_, end_, wanted); }

  // A growing output makes room for n characters at once, so that a long string is not
  // moved from block to block while it is written; a chunk is not handed on early.
  void room_for(std::size_t n) {
    if constexpr (Out::kGrows) {
      if (room() < n) refill(n);
    }
  }

  void put(char c) {
    if (next_ == end_) refill(1);
    *next_++ = c;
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

  // Scanned and copied one window at a time, so that each run of plain characters is read
  // once, while it is still in the processor's cache.
  void write_string(std::string_view s) {
    room_for(s.size() + 2);
    put('"');
    const char* p = s.data();
    const char* const end = p + s.size();
    while (p != end) {
      if (next_ == end_) {
        refill(static_cast<std::size_t>(end - p) + 1);
        if (out_.stopped()) return;
      }
      const char* const limit = p + std::min(static_cast<std::size_t>(end - p), room());
      const char* const stop = detail::find_stop<detail::Stop::Escape>(p, limit);
      const std::size_t plain = static_cast<std::size_t>(stop - p);
      if (plain != 0) {
        std::memcpy(next_, p, plain);
        next_ += plain;
      }
      p = stop;
      if (stop != limit) {
        write_escape(static_cast<unsigned char>(*stop));
        ++p;
      }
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

  // Encoded straight into the window, whole groups of three bytes at a time: no copy of the
  // bytes or of their text in between. A group that does not fit in what is left of a
  // window is encoded aside and copied across the windows' border.
  void write_base64url(std::span<const unsigned char> bytes) {
    room_for(base64url_encoded_length(bytes.size()) + 2);
    put('"');
    while (!bytes.empty()) {
      if (next_ == end_) {
        refill(base64url_encoded_length(bytes.size()) + 1);
        if (out_.stopped()) return;
      }
      std::size_t take = base64url_encoded_length(bytes.size()) <= room() ? bytes.size() : room() / 4 * 3;
      if (take != 0) {
        next_ = base64url_encode(bytes.first(take), next_);
      } else {
        char group[4];
        take = std::min<std::size_t>(3, bytes.size());
        append(group, static_cast<std::size_t>(base64url_encode(bytes.first(take), group) - group));
      }
      bytes = bytes.subspan(take);
    }
    put('"');
  }

  Out& out_;
  std::vector<detail::OpenContainer>& open_;
  char* next_;
  char* end_;
};

template <class Out, class Buffer>
void write_growing(const Value& value, Buffer& buffer) {
  Out out(buffer);
  std::vector<detail::OpenContainer> open;
  Writer<Out> writer(out, open);
  try {
    writer.write(value);
  } catch (...) {
    writer.leave();  // what was written stays appended, as when the writer finishes
    throw;
  }
  writer.leave();
}

}  // namespace

void write(const Value& value, WipedChars& out) { write_growing<WipedCharsOutput>(value, out); }

void write(const Value& value, std::string& out) { write_growing<StringOutput>(value, out); }

std::string to_string(const Value& value) {
  std::string out;
  write(value, out);
  return out;
}

ChunkedWriter::ChunkedWriter(std::span<char> chunk, ChunkSink& sink)
    : chunk_(chunk), sink_(sink), next_(chunk.data()) {
  assert(!chunk.empty());
}

// A parsed document knows how deeply it nests. Any other value is walked as the writer will
// walk it, on the writer's own stack, which grows on the way to the deepest nesting and
// keeps that capacity.
void ChunkedWriter::prepare(const Value& value) {
  open_.clear();
  if (const Document* document = detail::Access::document_of(value); document != nullptr) {
    open_.reserve(document->deepest);
    return;
  }
  const auto enter = [this](const Value& v) {
    if (const Array* array = v.as_array(); array != nullptr) {
      open_.push_back(detail::OpenContainer{array, nullptr, 0});
    } else if (const Object* object = v.as_object(); object != nullptr) {
      open_.push_back(detail::OpenContainer{nullptr, object, 0});
    }
  };
  try {
    enter(value);
    while (!open_.empty()) {
      detail::OpenContainer& container = open_.back();
      const std::size_t i = container.next++;
      if (container.array != nullptr) {
        if (i == container.array->size()) {
          open_.pop_back();
        } else {
          enter((*container.array)[i]);  // may grow open_; container is not used after this
        }
      } else if (i == container.object->size()) {
        open_.pop_back();
      } else {
        enter(container.object->begin()[static_cast<std::ptrdiff_t>(i)].value);
      }
    }
  } catch (...) {
    open_.clear();  // a walk cut short leaves no stale containers behind
    throw;
  }
}

void ChunkedWriter::write_text(std::string_view text) noexcept {
  detail::ChunkOutput out(*this);
  Writer<detail::ChunkOutput> writer(out, open_);
  writer.append(text);
  writer.leave();
}

void ChunkedWriter::write_value(const Value& value) noexcept {
  detail::ChunkOutput out(*this);
  Writer<detail::ChunkOutput> writer(out, open_);
  writer.write(value);
  writer.leave();
}

bool ChunkedWriter::finish() noexcept {
  detail::ChunkOutput(*this).hand_on(next_);
  return !stopped_;
}

}  // namespace vorlanta::json
