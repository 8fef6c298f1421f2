#include "json/value.h"

#include <algorithm>
#include <iterator>

namespace vorlanta::json {
namespace {

bool name_less(const Member& member, std::string_view name) noexcept { return std::string_view(member.name) < name; }

// std::string_view compares with char_traits<char>, which orders bytes as unsigned char:
// "B" < "a" < "\xc3\xa9".
bool by_name(const Member& a, const Member& b) noexcept { return a.name < b.name; }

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

// Out of line: GCC 12 then sees an opaque constructor and no longer warns, falsely, that
// moving a freshly made Value may read members of an alternative it does not hold.
Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) noexcept : data_(b) {}
Value::Value(std::uint64_t u) noexcept : data_(u) {}
Value::Value(std::int64_t i) noexcept : data_(i) {}
Value::Value(double d) noexcept : data_(d) {}
Value::Value(String s) noexcept : data_(std::move(s)) {}
Value::Value(const std::string& s) : data_(String(s)) {}
Value::Value(std::string_view s) : data_(String(s)) {}
Value::Value(const char* s) : data_(String(s)) {}
Value::Value(Array a) noexcept : data_(std::move(a)) {}
Value::Value(Object o) noexcept : data_(std::move(o)) {}
Value::Value(Base64UrlBytes b) noexcept : data_(b) {}

const Value* Object::find(std::string_view name) const noexcept {
  const auto it = std::lower_bound(members_.begin(), members_.end(), name, name_less);
  return it != members_.end() && it->name == name ? &it->value : nullptr;
}

Value* Object::find(std::string_view name) noexcept {
  const auto it = std::lower_bound(members_.begin(), members_.end(), name, name_less);
  return it != members_.end() && it->name == name ? &it->value : nullptr;
}

void Object::set(std::string_view name, Value value) {
  const auto it = std::lower_bound(members_.begin(), members_.end(), name, name_less);
  if (it != members_.end() && it->name == name) {
    it->value = std::move(value);
  } else {
    members_.insert(it, Member{String(name), std::move(value)});
  }
}

Object Object::from_text_order(Members members) {
  Object object;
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
  object.members_ = std::move(members);
  return object;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

}  // namespace vorlanta::json
