#pragma once
// The JSON value shared by requests, parameters, signed payloads and results.
//
// Numbers keep the form they were written in: an integer without fraction or exponent that
// fits in 64 unsigned bits is Unsigned ("-0" included: its value is 0), a negative one that
// fits in 64 signed bits is Signed, every other number is Double. Objects hold each member
// name once (the last occurrence in the text wins) and keep their members in ascending byte
// order of the names, which is also the order in which they are written.
//
// A value holds bytes of a request line or of a signed payload, so its strings and
// containers allocate through the wiping allocator: whatever they held is zeroed when they
// grow or are released.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/wiping_allocator.h"

namespace vorlanta::json {

// Declared before the type names that its enumerators repeat, which -Wshadow would
// otherwise flag in every file that includes this header.
enum class Kind { Null, Bool, Unsigned, Signed, Double, String, Array, Object, Base64UrlBytes };

class Value;
struct Member;

using String = WipedString;
using Array = std::vector<Value, WipingAllocator<Value>>;
using Members = std::vector<Member, WipingAllocator<Member>>;

class Object {
 public:
  // The member's value, or nullptr when the object has no member of that exact name.
  const Value* find(std::string_view name) const noexcept;
  Value* find(std::string_view name) noexcept;
  // Inserts or replaces, keeping the byte order of names.
  void set(std::string_view name, Value value);

  std::size_t size() const noexcept;
  bool empty() const noexcept;
  Members::const_iterator begin() const noexcept;
  Members::const_iterator end() const noexcept;

  // For the reader: takes members in text order, sorts them by name (stable) and keeps
  // the last occurrence of each name.
  static Object from_text_order(Members members);

  friend bool operator==(const Object&, const Object&);

 private:
  Members members_;  // sorted by name, names unique
};

// A byte range written as a base64url string without padding. It borrows the bytes: the
// owner must keep them alive until the value has been written. It lets a response carry
// file bytes that are encoded straight into the output, with no copy in between.
struct Base64UrlBytes {
  std::span<const unsigned char> bytes;
  friend bool operator==(const Base64UrlBytes& a, const Base64UrlBytes& b) {
    return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size();
  }
};

class Value {
 public:
  Value() noexcept;  // null
  Value(std::nullptr_t) noexcept;
  Value(bool b) noexcept;
  Value(std::uint64_t u) noexcept;
  Value(std::int64_t i) noexcept;
  Value(double d) noexcept;
  Value(String s) noexcept;
  Value(const std::string& s);
  Value(std::string_view s);
  Value(const char* s);
  Value(Array a) noexcept;
  Value(Object o) noexcept;
  Value(Base64UrlBytes b) noexcept;

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::Null; }

  // Each accessor returns nullptr when the value is of another kind.
  const bool* as_bool() const noexcept { return std::get_if<bool>(&data_); }
  const std::uint64_t* as_unsigned() const noexcept { return std::get_if<std::uint64_t>(&data_); }
  const std::int64_t* as_signed() const noexcept { return std::get_if<std::int64_t>(&data_); }
  const double* as_double() const noexcept { return std::get_if<double>(&data_); }
  const String* as_string() const noexcept { return std::get_if<String>(&data_); }
  const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
  const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
  Array* as_array() noexcept { return std::get_if<Array>(&data_); }
  Object* as_object() noexcept { return std::get_if<Object>(&data_); }
  const Base64UrlBytes* as_base64url_bytes() const noexcept { return std::get_if<Base64UrlBytes>(&data_); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // The order of the alternatives matches Kind.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, String, Array, Object,
               Base64UrlBytes>
      data_;
};

struct Member {
  String name;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

// Defined here, where Member is complete: Object, Value and Member contain one another, and
// clang instantiates the members of the vector of Members where these bodies stand.
inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Members::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Members::const_iterator Object::end() const noexcept { return members_.end(); }

}  // namespace vorlanta::json
