#pragma once
// The JSON value shared by requests, parameters, signed payloads and results.
//
// Numbers keep the form they were written in: an integer without fraction or exponent that
// fits in 64 unsigned bits is Unsigned ("-0" included: its value is 0), a negative one that
// fits in 64 signed bits is Signed, every other number is Double. Objects hold each member
// name once (the last occurrence in the text wins) and keep their members in ascending byte
// order of the names, which is also the order in which they are written.
//
// Every value is 16 bytes: a head (kind, how its storage is held, a length) and one word (a
// number, or a pointer to characters, elements or members). A value either owns what it
// points to, or borrows it from a parsed document, whose root owns all of it in two blocks:
// one for the elements and members of every container, one for the text (copied, adopted or
// the caller's), which the strings point into. A value read from a long request therefore
// costs 16 bytes per element and no copy of its strings.
//
// Copying a value always makes an owned copy, so a copy outlives the document it came from.
// Asking a parsed root for mutable access (as_array(), as_object() without const) first
// turns it into an owned copy. Everything a value owns comes from the wiping allocation
// (support/wiped_buffer.h): whatever it held is zeroed when it is released.
//
// When memory runs out, std::bad_alloc leaves the call, and a copy, an assignment or a
// builder (push_back, set, reserve) leaves every value as it was: copies are made aside and
// only then take their place. Moving a value that owns its storage, or a document's root,
// allocates nothing and cannot fail; moving a borrowed value copies it.

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/wiping_allocator.h"

namespace vorlanta::json {

// Declared before the type names that its enumerators repeat, which -Wshadow would
// otherwise flag in every file that includes this header.
enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object, Base64UrlBytes };

class Value;
struct Member;
struct Document;

namespace detail {

// How a value holds the storage that its word points to.
enum class Storage : std::uint8_t {
  none,      // nothing to hold: a scalar, or an empty string or container
  borrowed,  // a parsed document's, or the caller's text
  owned,     // a block of its own, released with the value
  document,  // the root of a parsed document, which it owns whole
};

// The first half of every value. All value types start with it, so the kind can be read
// through any of them.
struct Head {
  Kind kind;
  Storage storage;
  std::uint16_t spare;
  std::uint32_t size;  // bytes of a string or base64url range, elements, members
};

// The second half of a scalar value.
union Word {
  bool b;
  std::uint64_t u;
  std::int64_t i;
  double d;
};

class Access;  // the reader's and the value's own construction from parts
template <class T>
class OwnedBlock;  // the block of an owned array or object (owned_block.h)

}  // namespace detail

// A string of UTF-8 bytes. It compares, orders and converts as a std::string_view does.
class String {
 public:
  String() noexcept : head_{Kind::String, detail::Storage::none, 0, 0}, chars_(nullptr) {}
  explicit String(std::string_view text);
  String(const String& other) : String(other.view()) {}
  String(String&& other);
  String& operator=(const String& other);
  String& operator=(String&& other);
  ~String() { release(); }

  std::string_view view() const noexcept { return {chars_, head_.size}; }
  operator std::string_view() const noexcept { return view(); }  // NOLINT: a string is read as a view
  const char* data() const noexcept { return chars_; }
  std::size_t size() const noexcept { return head_.size; }
  bool empty() const noexcept { return head_.size == 0; }
  const char* begin() const noexcept { return chars_; }
  const char* end() const noexcept { return chars_ + head_.size; }

  friend bool operator==(const String& a, const String& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const String& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator<(const String& a, const String& b) noexcept { return a.view() < b.view(); }
  friend std::ostream& operator<<(std::ostream& out, const String& s);

 private:
  friend class Value;
  friend class detail::Access;
  void release() noexcept;

  detail::Head head_;
  const char* chars_;
};

// A byte range written as a base64url string without padding. It borrows the bytes: the
// owner must keep them alive until the value has been written. It lets a response carry
// file bytes that are encoded straight into the output, with no copy in between.
class Base64UrlBytes {
 public:
  Base64UrlBytes() noexcept : head_{Kind::Base64UrlBytes, detail::Storage::none, 0, 0}, bytes_(nullptr) {}
  explicit Base64UrlBytes(std::span<const unsigned char> bytes);
  std::span<const unsigned char> bytes() const noexcept { return {bytes_, head_.size}; }
  friend bool operator==(const Base64UrlBytes& a, const Base64UrlBytes& b) noexcept {
    return a.bytes_ == b.bytes_ && a.head_.size == b.head_.size;
  }

 private:
  friend class Value;
  detail::Head head_;
  const unsigned char* bytes_;
};

// The elements of an array. On its own it is a growable sequence that owns its elements;
// inside a value it may borrow them from a parsed document (and is then read-only: a builder
// called on it makes it an owned copy first).
class Array {
 public:
  using value_type = Value;
  using iterator = Value*;
  using const_iterator = const Value*;

  Array() noexcept : head_{Kind::Array, detail::Storage::none, 0, 0}, items_(nullptr) {}
  Array(std::initializer_list<Value> values);
  Array(const Array& other);
  Array(Array&& other);
  Array& operator=(const Array& other);
  Array& operator=(Array&& other);
  ~Array() { release(); }

  std::size_t size() const noexcept { return head_.size; }
  bool empty() const noexcept { return head_.size == 0; }
  const Value& operator[](std::size_t i) const noexcept;
  Value& operator[](std::size_t i) noexcept;
  const Value* begin() const noexcept { return items_; }
  const Value* end() const noexcept;
  Value* begin() noexcept { return items_; }
  Value* end() noexcept;
  const Value& front() const noexcept { return (*this)[0]; }
  const Value& back() const noexcept { return (*this)[size() - 1]; }

  void reserve(std::size_t n);
  void push_back(Value value);
  template <class... Args>
  Value& emplace_back(Args&&... args);

  friend bool operator==(const Array& a, const Array& b) noexcept;

 private:
  friend class Value;
  friend class detail::Access;
  // Takes over the elements of a block gathered aside.
  explicit Array(detail::OwnedBlock<Value>&& block) noexcept;
  void replace_items(detail::OwnedBlock<Value>&& block) noexcept;
  void release() noexcept;
  std::size_t capacity() const noexcept;

  detail::Head head_;
  Value* items_;
};

// An owned sequence of members in any order, as Object::from_text_order takes it.
using Members = std::vector<Member, WipingAllocator<Member>>;

// The members of an object, each name once, in ascending byte order of the names.
class Object {
 public:
  Object() noexcept : head_{Kind::Object, detail::Storage::none, 0, 0}, members_(nullptr) {}
  Object(const Object& other);
  Object(Object&& other);
  Object& operator=(const Object& other);
  Object& operator=(Object&& other);
  ~Object() { release(); }

  // The member's value, or nullptr when the object has no member of that exact name.
  const Value* find(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;
  // Inserts or replaces, keeping the byte order of names.
  void set(std::string_view name, Value value);

  std::size_t size() const noexcept { return head_.size; }
  bool empty() const noexcept { return head_.size == 0; }
  const Member* begin() const noexcept { return members_; }
  const Member* end() const noexcept;

  // Takes members in text order, sorts them by name (stable) and keeps the last occurrence
  // of each name.
  static Object from_text_order(Members members);

  friend bool operator==(const Object& a, const Object& b) noexcept;

 private:
  friend class Value;
  friend class detail::Access;
  // Takes over the members of a block gathered aside.
  explicit Object(detail::OwnedBlock<Member>&& block) noexcept;
  void replace_members(detail::OwnedBlock<Member>&& block) noexcept;
  void release() noexcept;
  std::size_t capacity() const noexcept;
  Member* lower_bound(std::string_view name) const noexcept;

  detail::Head head_;
  Member* members_;
};

class Value {
 public:
  Value() noexcept : scalar_{{Kind::Null, detail::Storage::none, 0, 0}, {.u = 0}} {}
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool b) noexcept : scalar_{{Kind::Bool, detail::Storage::none, 0, 0}, {.b = b}} {}
  Value(std::uint64_t u) noexcept : scalar_{{Kind::Unsigned, detail::Storage::none, 0, 0}, {.u = u}} {}
  Value(std::int64_t i) noexcept : scalar_{{Kind::Signed, detail::Storage::none, 0, 0}, {.i = i}} {}
  Value(double d) noexcept : scalar_{{Kind::Double, detail::Storage::none, 0, 0}, {.d = d}} {}
  Value(String s);
  Value(const std::string& s) : Value(String(s)) {}
  Value(std::string_view s) : Value(String(s)) {}
  Value(const char* s) : Value(String(s)) {}
  Value(Array a);
  Value(Object o);
  Value(Base64UrlBytes b) noexcept : bytes_(b) {}

  Value(const Value& other);
  Value(Value&& other);
  Value& operator=(const Value& other);
  Value& operator=(Value&& other);
  ~Value() { release(); }

  Kind kind() const noexcept { return scalar_.head.kind; }
  bool is_null() const noexcept { return kind() == Kind::Null; }

  // Each accessor returns nullptr when the value is of another kind.
  const bool* as_bool() const noexcept { return kind() == Kind::Bool ? &scalar_.word.b : nullptr; }
  const std::uint64_t* as_unsigned() const noexcept { return kind() == Kind::Unsigned ? &scalar_.word.u : nullptr; }
  const std::int64_t* as_signed() const noexcept { return kind() == Kind::Signed ? &scalar_.word.i : nullptr; }
  const double* as_double() const noexcept { return kind() == Kind::Double ? &scalar_.word.d : nullptr; }
  const String* as_string() const noexcept { return kind() == Kind::String ? &held().string_ : nullptr; }
  const Array* as_array() const noexcept { return kind() == Kind::Array ? &held().array_ : nullptr; }
  const Object* as_object() const noexcept { return kind() == Kind::Object ? &held().object_ : nullptr; }
  const Base64UrlBytes* as_base64url_bytes() const noexcept {
    return kind() == Kind::Base64UrlBytes ? &bytes_ : nullptr;
  }
  // Mutable access makes a parsed root an owned copy first.
  Array* as_array();
  Object* as_object();

  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  friend class detail::Access;
  friend struct Document;

  struct Scalar {
    detail::Head head;
    detail::Word word;
  };
  struct DocumentRoot {
    detail::Head head;  // the kind of the document's root value
    Document* document;
  };

  // The value whose storage holds the contents: the document's root for a document.
  const Value& held() const noexcept {
    return scalar_.head.storage == detail::Storage::document ? document_value() : *this;
  }
  const Value& document_value() const noexcept;
  void release() noexcept;
  // Only for a value under construction, which holds nothing yet: constructs in it a copy of
  // source that owns all of its storage. When that throws, nothing has been constructed.
  void construct_copy(const Value& source);
  // This value must hold nothing, and other must not borrow: takes over what other holds
  // and leaves it null.
  void take(Value& other) noexcept;

  union {
    Scalar scalar_;
    String string_;
    Array array_;
    Object object_;
    Base64UrlBytes bytes_;
    DocumentRoot root_;
  };
};

struct Member {
  String name;
  Value value;
  friend bool operator==(const Member&, const Member&) noexcept = default;
};

static_assert(sizeof(Value) == 16 && sizeof(Member) == 32, "values are 16 bytes, members 32");

inline const Value& Array::operator[](std::size_t i) const noexcept { return items_[i]; }
inline Value& Array::operator[](std::size_t i) noexcept { return items_[i]; }
inline const Value* Array::end() const noexcept { return items_ + head_.size; }
inline Value* Array::end() noexcept { return items_ + head_.size; }
inline const Member* Object::end() const noexcept { return members_ + head_.size; }

template <class... Args>
Value& Array::emplace_back(Args&&... args) {
  push_back(Value(std::forward<Args>(args)...));
  return items_[head_.size - 1];
}

}  // namespace vorlanta::json
