// Object: lookup, insertion order, the reader's last-member-wins construction, equality.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/value.h"

namespace vorlanta::json {
namespace {

std::vector<std::string> names_of(const Object& object) {
  std::vector<std::string> names;
  for (const Member& member : object) names.emplace_back(member.name);
  return names;
}

TEST(Object, FindIsExactByteMatch) {
  Object object;
  EXPECT_EQ(object.find("a"), nullptr);
  for (const char* name : {"m", "b", "z", "a", "B", "ab", "\xc3\xa9", ""}) object.set(name, Value(name));
  for (const char* name : {"m", "b", "z", "a", "B", "ab", "\xc3\xa9", ""}) {
    SCOPED_TRACE(name);
    const Value* found = std::as_const(object).find(name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found->as_string(), name);
  }
  for (const char* name : {"A", "a ", " a", "c", "aa", "e\xcc\x81", "\xc3"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(object.find(name), nullptr);
  }
  EXPECT_EQ(object.find(std::string_view("a\0", 2)), nullptr);
}

TEST(Object, SetKeepsByteOrderAndReplaces) {
  Object object;
  object.set("b", Value(std::uint64_t{1}));
  object.set("\xc3\xa9", Value(std::uint64_t{2}));
  object.set("a", Value(std::uint64_t{3}));
  object.set("B", Value(std::uint64_t{4}));
  object.set("a", Value(std::uint64_t{5}));
  EXPECT_EQ(names_of(object), (std::vector<std::string>{"B", "a", "b", "\xc3\xa9"}));
  EXPECT_EQ(object.size(), 4u);
  EXPECT_EQ(*object.find("a")->as_unsigned(), 5u);
  *object.find("b") = Value("changed");
  EXPECT_EQ(*object.find("b")->as_string(), "changed");
}

TEST(Object, FromTextOrderKeepsTheLastOfEachName) {
  Members members;
  for (const auto& [name, n] : std::vector<std::pair<std::string_view, std::uint64_t>>{
           {"b", 1}, {"a", 2}, {"b", 3}, {"c", 4}, {"a", 5}, {"b", 6}, {"", 7}, {"c", 8}}) {
    members.push_back(Member{String(name), Value(n)});
  }
  const Object object = Object::from_text_order(std::move(members));
  EXPECT_EQ(names_of(object), (std::vector<std::string>{"", "a", "b", "c"}));
  EXPECT_EQ(*object.find("")->as_unsigned(), 7u);
  EXPECT_EQ(*object.find("a")->as_unsigned(), 5u);
  EXPECT_EQ(*object.find("b")->as_unsigned(), 6u);
  EXPECT_EQ(*object.find("c")->as_unsigned(), 8u);
  EXPECT_TRUE(Object::from_text_order({}).empty());
}

TEST(Object, Equality) {
  Object a;
  a.set("x", Value(std::uint64_t{1}));
  a.set("y", Value(Array{Value(true)}));
  Object b;
  b.set("y", Value(Array{Value(true)}));
  b.set("x", Value(std::uint64_t{1}));
  EXPECT_EQ(a, b);
  b.set("x", Value(std::int64_t{1}));  // same number, another form
  EXPECT_NE(a, b);
  b.set("x", Value(std::uint64_t{1}));
  b.set("z", Value());
  EXPECT_NE(a, b);
  EXPECT_NE(Value(Object{}), Value(Array{}));
  EXPECT_EQ(Value(Object{}), Value(Object{}));
}

}  // namespace
}  // namespace vorlanta::json
