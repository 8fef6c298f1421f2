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
#include "json/owned_block.h"
#include "support/wiped_buffer.h"

namespace vorlanta::json {
namespace {

using detail::OwnedBlock;
using detail::Storage;

constexpr std::uint32_t kMostItems = std::numeric_limits<std::uint32_t>::max();

// Sizes are held in 32 bits.
constexpr std::uint32_t checked_size(std::size_t n) {
  if (n > kMostItems) throw std::length_error("JSON value too large");
  return static_cast<std::uint32_t>(n);
}

// The capacity that makes room for one item more than `size`: doubled, and at least 4.
std::size_t grown_capacity(std::size_t size) {
  checked_size(size + 1);
  return std::clamp<std::size_t>(2 * size, 4, kMostItems);
}

// Copies of `count` items, in a block of their own.
template <class T>
OwnedBlock<T> copied(const T* items, std::size_t count) {
  OwnedBlock<T> block(count);
  block.copy_back(items, count);
  return block;
}

// Appends the items of an array or object to a block: an owned container's items are moved
// (they own their storage, so moving them cannot throw), a borrowed container's are copied.
template <class T>
void gather(OwnedBlock<T>& block, T* items, std::size_t count, Storage storage) {
  if (storage == Storage::owned) {
    block.move_back(items, count);
  } else {
    block.copy_back(items, count);
  }
}

// The head of an array or object that holds a block of `size` items, or nothing.
detail::Head head_for(Kind kind, const void* items, std::size_t size) noexcept {
  return detail::Head{kind, items == nullptr ? Storage::none : Storage::owned, 0, static_cast<std::uint32_t>(size)};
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
// new string does not depend on a document it may outlive. The copy is made aside: when it
// fails, no string has been constructed.
String::String(String&& other) : head_{Kind::String, Storage::none, 0, 0}, chars_(nullptr) {
  if (other.head_.storage == Storage::borrowed) {
    String copy(other.view());
    std::swap(head_, copy.head_);
    std::swap(chars_, copy.chars_);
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

// The copies are gathered in a block of their own before the array is constructed around
// it: when one of them fails, there is no array to destroy.
Array::Array(std::initializer_list<Value> values) : Array(copied(values.begin(), checked_size(values.size()))) {}

Array::Array(const Array& other) : Array(copied(other.begin(), other.size())) {}

Array::Array(OwnedBlock<Value>&& block) noexcept
    : head_(head_for(Kind::Array, block.items(), block.size())), items_(block.take_items()) {}

Array::Array(Array&& other) : head_{Kind::Array, Storage::none, 0, 0}, items_(nullptr) {
  if (other.head_.storage == Storage::borrowed) {
    replace_items(copied(other.begin(), other.size()));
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

void Array::replace_items(OwnedBlock<Value>&& block) noexcept {
  release();
  head_ = head_for(Kind::Array, block.items(), block.size());
  items_ = block.take_items();
}

void Array::release() noexcept {
  if (head_.storage == Storage::owned) OwnedBlock<Value>::destroy(items_, head_.size);
  head_ = detail::Head{Kind::Array, Storage::none, 0, 0};
  items_ = nullptr;
}

std::size_t Array::capacity() const noexcept {
  return head_.storage == Storage::owned ? OwnedBlock<Value>::capacity_of(items_) : 0;
}

// A borrowed array is read-only: it becomes an owned copy, with the room asked for.
void Array::reserve(std::size_t n) {
  if (n <= capacity()) return;
  OwnedBlock<Value> larger(std::max<std::size_t>(checked_size(n), head_.size));
  gather(larger, items_, head_.size, head_.storage);
  replace_items(std::move(larger));
}

void Array::push_back(Value value) {
  if (head_.storage != Storage::owned || head_.size == capacity()) reserve(grown_capacity(head_.size));
  // A parameter never borrows (a borrowed argument is copied into it): moving it cannot throw.
  ::new (items_ + head_.size) Value(std::move(value));
  ++head_.size;
}

bool operator==(const Array& a, const Array& b) noexcept { return std::equal(a.begin(), a.end(), b.begin(), b.end()); }

// ---- Object

// As for arrays, the copies are gathered aside before the object is constructed around them.
Object::Object(const Object& other) : Object(copied(other.begin(), other.size())) {}

Object::Object(OwnedBlock<Member>&& block) noexcept
    : head_(head_for(Kind::Object, block.items(), block.size())), members_(block.take_items()) {}

Object::Object(Object&& other) : head_{Kind::Object, Storage::none, 0, 0}, members_(nullptr) {
  if (other.head_.storage == Storage::borrowed) {
    replace_members(copied(other.begin(), other.size()));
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

void Object::replace_members(OwnedBlock<Member>&& block) noexcept {
  release();
  head_ = head_for(Kind::Object, block.items(), block.size());
  members_ = block.take_items();
}

void Object::release() noexcept {
  if (head_.storage == Storage::owned) OwnedBlock<Member>::destroy(members_, head_.size);
  head_ = detail::Head{Kind::Object, Storage::none, 0, 0};
  members_ = nullptr;
}

std::size_t Object::capacity() const noexcept {
  return head_.storage == Storage::owned ? OwnedBlock<Member>::capacity_of(members_) : 0;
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

// Whatever can fail comes before the first change: the new name, the block of a borrowed or
// full object and the copies of a borrowed object's members. What follows moves members that
// own their storage and the value parameter, which never borrows: none of that can throw.
void Object::set(std::string_view name, Value value) {
  const std::size_t size = head_.size;
  const std::size_t position = static_cast<std::size_t>(lower_bound(name) - members_);
  const bool replaces = position != size && members_[position].name == name;
  const bool owned = head_.storage == Storage::owned;
  if (replaces && owned) {
    members_[position].value = std::move(value);
    return;
  }
  String new_name(name);
  if (!replaces && owned && size < capacity()) {
    // Shift the members after the position up by one.
    Member* const first = members_ + position;
    Member* const last = members_ + size;
    if (first == last) {
      ::new (last) Member{std::move(new_name), std::move(value)};
    } else {
      ::new (last) Member(std::move(last[-1]));
      std::move_backward(first, last - 1, last);
      *first = Member{std::move(new_name), std::move(value)};
    }
    ++head_.size;
    return;
  }
  // A block of its own: for a borrowed object, which is read-only, or a full one.
  OwnedBlock<Member> rebuilt(replaces ? size : grown_capacity(size));
  gather(rebuilt, members_, position, head_.storage);
  rebuilt.emplace_back(Member{std::move(new_name), std::move(value)});
  const std::size_t after = replaces ? position + 1 : position;
  gather(rebuilt, members_ + after, size - after, head_.storage);
  replace_members(std::move(rebuilt));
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
  OwnedBlock<Member> block(checked_size(members.size()));
  block.move_back(members.data(), members.size());
  return Object(std::move(block));
}

bool operator==(const Object& a, const Object& b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// ---- Value

Value::Value(String s) : string_(std::move(s)) {}
Value::Value(Array a) : array_(std::move(a)) {}
Value::Value(Object o) : object_(std::move(o)) {}

// The copying constructors do not delegate to Value(): a value whose construction throws is
// then never destroyed, and the copy of its contents, which failed, has released what it
// had gathered already.
Value::Value(const Value& other) : scalar_{{Kind::Null, Storage::none, 0, 0}, {.u = 0}} {
  construct_copy(other.held());
}

// A borrowed value is copied and left as it is: it belongs to a document.
Value::Value(Value&& other) : scalar_{{Kind::Null, Storage::none, 0, 0}, {.u = 0}} {
  if (other.scalar_.head.storage == Storage::borrowed) {
    construct_copy(other);
  } else {
    take(other);
  }
}

// The copy is made first, aside: other may be part of this value, and a copy that fails
// leaves this value as it was.
Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  Value copy(other);
  release();
  take(copy);
  return *this;
}

Value& Value::operator=(Value&& other) {
  if (this == &other) return *this;
  Value taken(std::move(other));  // copies a borrowed value, as above
  release();
  take(taken);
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

void Value::construct_copy(const Value& source) {
  switch (source.kind()) {
    case Kind::String: ::new (&string_) String(source.string_.view()); break;
    case Kind::Array: ::new (&array_) Array(source.array_); break;
    case Kind::Object: ::new (&object_) Object(source.object_); break;
    case Kind::Base64UrlBytes: ::new (&bytes_) Base64UrlBytes(source.bytes_); break;
    default: ::new (&scalar_) Scalar(source.scalar_); break;
  }
}

void Value::take(Value& other) noexcept {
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

const Document* Access::document_of(const Value& value) noexcept {
  return value.scalar_.head.storage == Storage::document ? value.root_.document : nullptr;
}

}  // namespace detail

}  // namespace vorlanta::json
