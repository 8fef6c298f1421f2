#include "json/value.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "json/document.h"
#include "support/wiped_buffer.h"

namespace vorlanta::json {
namespace {

using detail::Storage;

constexpr std::uint32_t checked_size(std::size_t n) {
  if (n > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("JSON value too large");
  return static_cast<std::uint32_t>(n);
}

// An owned block of elements or members starts with its capacity, in a header as large as
// one element, so that the elements keep their alignment.
constexpr std::size_t kHeaderBytes = 16;

template <class T>
T* allocate_items(std::size_t capacity) {
  static_assert(sizeof(T) % kHeaderBytes == 0);
  if (capacity > (std::numeric_limits<std::size_t>::max() - kHeaderBytes) / sizeof(T)) throw std::bad_alloc();
  auto* block = static_cast<unsigned char*>(wiped_storage::allocate(kHeaderBytes + capacity * sizeof(T)));
  ::new (block) std::size_t(capacity);
  return reinterpret_cast<T*>(block + kHeaderBytes);
}

template <class T>
std::size_t owned_capacity(const T* items) noexcept {
  return *reinterpret_cast<const std::size_t*>(reinterpret_cast<const unsigned char*>(items) - kHeaderBytes);
}

// Destroys the first `size` items and releases the block, wiping it whole.
template <class T>
void release_items(T* items, std::size_t size) noexcept {
  std::destroy_n(items, size);
  const std::size_t bytes = kHeaderBytes + owned_capacity(items) * sizeof(T);
  wiped_storage::release(reinterpret_cast<unsigned char*>(items) - kHeaderBytes, bytes, bytes);
}

bool name_less(const Member& member, std::string_view name) noexcept { return member.name.view() < name; }

// std::string_view compares with char_traits<char>, which orders bytes as unsigned char:
// "B" < "a" < "\xc3\xa9".
bool by_name(const Member& a, const Member& b) noexcept { return a.name.view() < b.name.view(); }

// Stable: of equal names the later one stays later. Objects of a few members, the common
// case, are sorted in place by insertion, which needs no buffer; std::stable_sort takes one.
void stable_sort_by_name(Members& members) {
  constexpr std::size_t kInsertionSortLimit = 16;
  if (members.size() > kInsertionSortLimit) {
    std::stable_sort(members.begin(), members.end(), by_name);
    return;
  }
  for (std::size_t i = 1; i < members.size(); ++i) {
    if (!by_name(members[i], members[i - 1])) continue;
    Member moving = std::move(members[i]);
    std::size_t j = i;
    do {
      members[j] = std::move(members[j - 1]);
      --j;
    } while (j > 0 && by_name(moving, members[j - 1]));
    members[j] = std::move(moving);
  }
}

}  // namespace

// ---- String

String::String(std::string_view text) : head_{Kind::String, Storage::none, 0, checked_size(text.size())}, chars_(nullptr) {
  if (text.empty()) return;
  char* chars = static_cast<char*>(wiped_storage::allocate(text.size()));
  std::memcpy(chars, text.data(), text.size());
  chars_ = chars;
  head_.storage = Storage::owned;
}

// Only an owned string can hand over its characters; a borrowed one is copied, so that the
// new string does not depend on a document it may outlive.
String::String(String&& other) : String() {
  if (other.head_.storage == Storage::borrowed) {
    *this = String(other.view());
    return;
  }
  head_ = std::exchange(other.head_, detail::Head{Kind::String, Storage::none, 0, 0});
  chars_ = std::exchange(other.chars_, nullptr);
}

String& String::operator=(const String& other) {
  if (this != &other) *this = String(other.view());
  return *this;
}

String& String::operator=(String&& other) {
  if (this == &other) return *this;
  String taken(std::move(other));
  release();
  head_ = std::exchange(taken.head_, detail::Head{Kind::String, Storage::none, 0, 0});
  chars_ = std::exchange(taken.chars_, nullptr);
  return *this;
}

void String::release() noexcept {
  if (head_.storage == Storage::owned) wiped_storage::release(const_cast<char*>(chars_), head_.size, head_.size);
  head_ = detail::Head{Kind::String, Storage::none, 0, 0};
  chars_ = nullptr;
}

std::ostream& operator<<(std::ostream& out, const String& s) { return out << s.view(); }

// ---- Base64UrlBytes

Base64UrlBytes::Base64UrlBytes(std::span<const unsigned char> bytes)
    : head_{Kind::Base64UrlBytes, Storage::none, 0, checked_size(bytes.size())}, bytes_(bytes.data()) {}

// ---- Array

Array::Array(std::initializer_list<Value> values) : Array() {
  reserve(values.size());
  for (const Value& value : values) push_back(value);
}

Array::Array(const Array& other) : Array() {
  reserve(other.size());
  for (const Value& value : other) push_back(value);
}

Array::Array(Array&& other) : Array() {
  if (other.head_.storage == Storage::borrowed) {
    *this = Array(other);
    return;
  }
  head_ = std::exchange(other.head_, detail::Head{Kind::Array, Storage::none, 0, 0});
  items_ = std::exchange(other.items_, nullptr);
}

Array& Array::operator=(const Array& other) {
  if (this != &other) *this = Array(other);
  return *this;
}

Array& Array::operator=(Array&& other) {
  if (this == &other) return *this;
  Array taken(std::move(other));
  release();
  head_ = std::exchange(taken.head_, detail::Head{Kind::Array, Storage::none, 0, 0});
  items_ = std::exchange(taken.items_, nullptr);
  return *this;
}

void Array::release() noexcept {
  if (head_.storage == Storage::owned) release_items(items_, head_.size);
  head_ = detail::Head{Kind::Array, Storage::none, 0, 0};
  items_ = nullptr;
}

std::size_t Array::capacity() const noexcept { return head_.storage == Storage::owned ? owned_capacity(items_) : 0; }

void Array::reserve(std::size_t n) {
  if (n <= capacity()) return;
  checked_size(n);
  // A borrowed array becomes a copy of its own first; the copy cleans up after itself if
  // memory runs out part of the way.
  if (head_.storage == Storage::borrowed) *this = Array(*this);
  Value* larger = allocate_items<Value>(n);
  // The elements of an owned array own their storage: moving them cannot throw.
  for (std::size_t i = 0; i < head_.size; ++i) ::new (larger + i) Value(std::move(items_[i]));
  const std::uint32_t size = head_.size;
  release();
  items_ = larger;
  head_ = detail::Head{Kind::Array, Storage::owned, 0, size};
}

void Array::push_back(Value value) {
  if (head_.size == capacity()) reserve(std::max<std::size_t>(4, std::size_t{head_.size} * 2));
  ::new (items_ + head_.size) Value(std::move(value));
  ++head_.size;
}

bool operator==(const Array& a, const Array& b) noexcept { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// ---- Object

Object::Object(const Object& other) : Object() {
  if (other.empty()) return;
  members_ = allocate_items<Member>(other.size());
  head_.storage = Storage::owned;
  for (const Member& member : other) {
    ::new (members_ + head_.size) Member(member);
    ++head_.size;
  }
}

Object::Object(Object&& other) : Object() {
  if (other.head_.storage == Storage::borrowed) {
    *this = Object(other);
    return;
  }
  head_ = std::exchange(other.head_, detail::Head{Kind::Object, Storage::none, 0, 0});
  members_ = std::exchange(other.members_, nullptr);
}

Object& Object::operator=(const Object& other) {
  if (this != &other) *this = Object(other);
  return *this;
}

Object& Object::operator=(Object&& other) {
  if (this == &other) return *this;
  Object taken(std::move(other));
  release();
  head_ = std::exchange(taken.head_, detail::Head{Kind::Object, Storage::none, 0, 0});
  members_ = std::exchange(taken.members_, nullptr);
  return *this;
}

void Object::release() noexcept {
  if (head_.storage == Storage::owned) release_items(members_, head_.size);
  head_ = detail::Head{Kind::Object, Storage::none, 0, 0};
  members_ = nullptr;
}

std::size_t Object::capacity() const noexcept {
  return head_.storage == Storage::owned ? owned_capacity(members_) : 0;
}

Member* Object::lower_bound(std::string_view name) const noexcept {
  return std::lower_bound(members_, members_ + head_.size, name, name_less);
}

const Value* Object::find(std::string_view name) const noexcept {
  const Member* it = lower_bound(name);
  return it != end() && it->name == name ? &it->value : nullptr;
}

Value* Object::find(std::string_view name) noexcept {
  if (head_.storage == Storage::borrowed) *this = Object(*this);
  Member* it = lower_bound(name);
  return it != end() && it->name == name ? &it->value : nullptr;
}

void Object::set(std::string_view name, Value value) {
  if (head_.storage == Storage::borrowed) *this = Object(*this);
  std::size_t position = static_cast<std::size_t>(lower_bound(name) - members_);
  if (position != head_.size && members_[position].name == name) {
    members_[position].value = std::move(value);
    return;
  }
  String new_name(name);
  if (head_.size == capacity()) {
    const std::size_t size = head_.size;
    checked_size(size + 1);
    Member* larger = allocate_items<Member>(std::max<std::size_t>(4, size * 2));
    for (std::size_t i = 0; i < size; ++i) ::new (larger + i) Member(std::move(members_[i]));
    release();
    members_ = larger;
    head_ = detail::Head{Kind::Object, Storage::owned, 0, static_cast<std::uint32_t>(size)};
  }
  // Shift the members after the position up by one; moving owned members cannot throw.
  Member* const first = members_ + position;
  Member* const last = members_ + head_.size;
  if (first == last) {
    ::new (last) Member{std::move(new_name), std::move(value)};
  } else {
    ::new (last) Member(std::move(last[-1]));
    std::move_backward(first, last - 1, last);
    *first = Member{std::move(new_name), std::move(value)};
  }
  ++head_.size;
}

Object Object::from_text_order(Members members) {
  // Members written in order without repeats, as this library writes them, need no sort.
  if (std::adjacent_find(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return !by_name(a, b);
      }) != members.end()) {
    stable_sort_by_name(members);
    // Of each run of equal names keep the last, which the stable sort left last.
    auto kept = members.begin();
    for (auto it = members.begin(); it != members.end(); ++it) {
      const auto next = std::next(it);
      if (next != members.end() && next->name == it->name) continue;
      if (kept != it) *kept = std::move(*it);
      ++kept;
    }
    members.erase(kept, members.end());
  }
  Object object;
  if (members.empty()) return object;
  object.members_ = allocate_items<Member>(members.size());
  object.head_ = detail::Head{Kind::Object, Storage::owned, 0, checked_size(0)};
  for (Member& member : members) {
    ::new (object.members_ + object.head_.size) Member(std::move(member));
    ++object.head_.size;
  }
  return object;
}

bool operator==(const Object& a, const Object& b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// ---- Value

Value::Value(String s) : string_(std::move(s)) {}
Value::Value(Array a) : array_(std::move(a)) {}
Value::Value(Object o) : object_(std::move(o)) {}

Value::Value(const Value& other) : Value() { copy_from(other); }

Value::Value(Value&& other) : Value() { take_from(other); }

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  Value copy(other);  // first: other may be part of this value
  release();
  take_from(copy);
  return *this;
}

Value& Value::operator=(Value&& other) {
  if (this == &other) return *this;
  Value taken(std::move(other));  // first: other may be part of this value
  release();
  take_from(taken);
  return *this;
}

const Value& Value::document_value() const noexcept { return root_.document->root; }

// Leaves a null value behind.
void Value::release() noexcept {
  if (scalar_.head.storage == Storage::document) {
    delete root_.document;
  } else {
    switch (kind()) {
      case Kind::String: string_.~String(); break;
      case Kind::Array: array_.~Array(); break;
      case Kind::Object: object_.~Object(); break;
      default: break;
    }
  }
  ::new (&scalar_) Scalar{{Kind::Null, Storage::none, 0, 0}, {.u = 0}};
}

// This value must be null.
void Value::copy_from(const Value& other) {
  const Value& source = other.held();
  switch (source.kind()) {
    case Kind::String: ::new (&string_) String(source.string_.view()); break;
    case Kind::Array: ::new (&array_) Array(source.array_); break;
    case Kind::Object: ::new (&object_) Object(source.object_); break;
    case Kind::Base64UrlBytes: ::new (&bytes_) Base64UrlBytes(source.bytes_); break;
    default: ::new (&scalar_) Scalar(source.scalar_); break;
  }
}

// This value must be null. A borrowed value is copied and left as it is: it belongs to a
// document.
void Value::take_from(Value& other) {
  if (other.scalar_.head.storage == Storage::borrowed) {
    copy_from(other);
    return;
  }
  if (other.scalar_.head.storage == Storage::document) {
    ::new (&root_) DocumentRoot(other.root_);
    ::new (&other.scalar_) Scalar{{Kind::Null, Storage::none, 0, 0}, {.u = 0}};
    return;
  }
  switch (other.kind()) {
    case Kind::String: ::new (&string_) String(std::move(other.string_)); break;
    case Kind::Array: ::new (&array_) Array(std::move(other.array_)); break;
    case Kind::Object: ::new (&object_) Object(std::move(other.object_)); break;
    case Kind::Base64UrlBytes: ::new (&bytes_) Base64UrlBytes(other.bytes_); break;
    default: ::new (&scalar_) Scalar(other.scalar_); break;
  }
  other.release();
}

Array* Value::as_array() {
  if (kind() != Kind::Array) return nullptr;
  if (scalar_.head.storage != Storage::owned && scalar_.head.storage != Storage::none) *this = Value(*this);
  return &array_;
}

Object* Value::as_object() {
  if (kind() != Kind::Object) return nullptr;
  if (scalar_.head.storage != Storage::owned && scalar_.head.storage != Storage::none) *this = Value(*this);
  return &object_;
}

bool operator==(const Value& a, const Value& b) noexcept {
  const Value& x = a.held();
  const Value& y = b.held();
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return x.scalar_.word.b == y.scalar_.word.b;
    case Kind::Unsigned: return x.scalar_.word.u == y.scalar_.word.u;
    case Kind::Signed: return x.scalar_.word.i == y.scalar_.word.i;
    case Kind::Double: return x.scalar_.word.d == y.scalar_.word.d;
    case Kind::String: return x.string_ == y.string_;
    case Kind::Array: return x.array_ == y.array_;
    case Kind::Object: return x.object_ == y.object_;
    case Kind::Base64UrlBytes: return x.bytes_ == y.bytes_;
  }
  return false;
}

// ---- Documents

namespace detail {

NodeBlock::~NodeBlock() {
  if (slots_ == nullptr) return;
  // The top part first; the release below wipes the bottom part that was written.
  wiped_storage::wipe_range(slots_ + top_first, (count_ - top_first) * sizeof(Node));
  wiped_storage::release(slots_, count_ * sizeof(Node), bottom_written * sizeof(Node));
}

void NodeBlock::allocate(std::size_t slots) {
  if (slots > std::numeric_limits<std::size_t>::max() / 2 / sizeof(Node)) throw std::bad_alloc();
  slots_ = static_cast<Node*>(wiped_storage::allocate(slots * sizeof(Node)));
  count_ = slots;
  bottom_written = 0;
  top_first = slots;
}

Value* Access::place_value(void* at, const Node& node) noexcept {
  Value* value;
  switch (node.head.kind) {
    case Kind::String:
      value = ::new (at) Value(String());
      value->string_.head_ = node.head;
      value->string_.chars_ = static_cast<const char*>(node.pointer);
      break;
    case Kind::Array:
      value = ::new (at) Value(Array());
      value->array_.head_ = node.head;
      value->array_.items_ = static_cast<Value*>(const_cast<void*>(node.pointer));
      break;
    case Kind::Object:
      value = ::new (at) Value(Object());
      value->object_.head_ = node.head;
      value->object_.members_ = static_cast<Member*>(const_cast<void*>(node.pointer));
      break;
    default:
      value = ::new (at) Value();
      value->scalar_.head = node.head;
      value->scalar_.word = node.word;
      break;
  }
  return value;
}

Member* Access::place_member(void* at, const MemberNodes& nodes) noexcept {
  Member* member = ::new (at) Member{};
  member->name.head_ = nodes.name.head;
  member->name.chars_ = static_cast<const char*>(nodes.name.pointer);
  place_value(&member->value, nodes.value);
  return member;
}

Value Access::scalar_value(const Node& node) noexcept {
  Value value;
  value.scalar_.head = node.head;
  value.scalar_.word = node.word;
  return value;
}

Value Access::document_root(Document* document) noexcept {
  Value value;
  ::new (&value.root_) Value::DocumentRoot{detail::Head{document->root.kind(), Storage::document, 0, 0}, document};
  return value;
}

}  // namespace detail

}  // namespace vorlanta::json
