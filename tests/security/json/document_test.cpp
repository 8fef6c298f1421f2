// Parsed documents: who holds the text, what a copy or a move of a parsed value keeps, and
// that the densest texts fit the document's block of slots.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "json/reader.h"
#include "json/writer.h"

namespace vorlanta::json {
namespace {

bool points_into(const String& s, const std::string& text) {
  return s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
}

TEST(Document, CopiesOutliveTheDocumentTheyCameFrom) {
  std::optional<Value> parsed = parse(R"({"list":["one","t\u0077o",{"k":[3]}],"s":"text"})");
  ASSERT_TRUE(parsed);
  const Value list = *parsed->as_object()->find("list");
  const Value whole = *parsed;
  const String name = *parsed->as_object()->find("s")->as_string();
  parsed.reset();  // the document and its block are gone
  EXPECT_EQ(to_string(list), R"(["one","two",{"k":[3]}])");
  EXPECT_EQ(to_string(whole), R"({"list":["one","two",{"k":[3]}],"s":"text"})");
  EXPECT_EQ(name, "text");
}

TEST(Document, MovingARootHandsOverTheDocument) {
  std::optional<Value> parsed = parse(R"("a string that is the whole document")");
  ASSERT_TRUE(parsed);
  const char* const chars = parsed->as_string()->data();
  Value moved = std::move(*parsed);
  parsed.reset();
  EXPECT_EQ(moved.as_string()->data(), chars);  // not copied
  EXPECT_EQ(*moved.as_string(), "a string that is the whole document");
}

TEST(Document, MutableAccessMakesAnOwnedCopyFirst) {
  const std::string text = R"({"b":1,"c":[true]})";
  std::optional<Value> parsed = parse(text);
  ASSERT_TRUE(parsed);
  const Value untouched = *parsed;
  parsed->as_object()->set("a", Value("new"));
  parsed->as_object()->find("c")->as_array()->push_back(Value(nullptr));
  EXPECT_EQ(to_string(*parsed), R"({"a":"new","b":1,"c":[true,null]})");
  EXPECT_EQ(to_string(untouched), text);
}

TEST(Document, InPlaceStringsPointIntoTheTextAndEscapesAreDecodedThere) {
  std::string text = R"({"plain":"abc","escaped":"x\ny\u00e9z\ud83d\ude00","":""})";
  const std::optional<Value> copied = parse(text);
  const std::optional<Value> in_place = parse_in_place(text);
  ASSERT_TRUE(copied && in_place);
  EXPECT_EQ(*in_place, *copied);
  const Object& object = *in_place->as_object();
  EXPECT_TRUE(points_into(*object.find("plain")->as_string(), text));
  EXPECT_TRUE(points_into(*object.find("escaped")->as_string(), text));
  EXPECT_EQ(*object.find("escaped")->as_string(), "x\ny\xc3\xa9z\xf0\x9f\x98\x80");
  EXPECT_FALSE(points_into(*copied->as_object()->find("plain")->as_string(), text));
}

TEST(Document, AdoptedTextIsHeldByTheValue) {
  const std::string text = R"(["held",{"by":"the value"}])";
  WipedBytes bytes;
  bytes.append(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  const std::optional<Value> parsed = parse_adopting(std::move(bytes));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(to_string(*parsed), text);
}

// Of repeated names the last in the text wins, also when escapes or emptiness make the
// decoded names equal while their texts differ.
TEST(Document, RepeatedNamesKeepTheLastWhateverTheirSpelling) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {R"({"a":1,"\u0061":2})", R"({"a":2})"},
      {R"({"\u0061":1,"a":2})", R"({"a":2})"},
      {R"({"":1,"":2,"":3})", R"({"":3})"},
      {R"({"b":1,"a":2,"\u0062":3,"a\u0000":4,"a":5})", R"({"a":5,"a\u0000":4,"b":3})"},
      {R"({"x":{"k":1,"k":2},"x":{"k":3,"k":4}})", R"({"x":{"k":4}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    for (const std::optional<Value>& parsed : {parse(c.text), parse_in_place(text)}) {
      ASSERT_TRUE(parsed);
      EXPECT_EQ(to_string(*parsed), c.written);
    }
  }
}

std::string repeated(const std::string& head, const std::string& item, const std::string& tail, int count) {
  std::string text = head;
  for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + item;
  return text + tail;
}

// The densest texts: one element or member slot per two bytes, where every container
// moves its elements within the one block. Each is read back as written.
TEST(Document, TheDensestTextsFitTheBlock) {
  constexpr int kCount = 50'000;
  std::string nested_members;
  for (int i = 0; i < 126; ++i) nested_members += R"({"":)";
  nested_members += "0" + std::string(126, '}');
  for (const std::string& text : {
           repeated("[", "0", "]", kCount),
           repeated("[", "[]", "]", kCount),
           repeated("[", "[0]", "]", kCount),
           repeated("[", "{}", "]", kCount),
           repeated("{", R"("":0)", "}", kCount),
           repeated("[", R"({"":0})", "]", kCount),
           repeated("[", "[[0,0],[0]]", "]", kCount),
           repeated("[", nested_members, "]", 200),
           std::string(127, '[') + std::string(127, ']'),
       }) {
    SCOPED_TRACE(text.substr(0, 40));
    const std::optional<Value> parsed = parse(text);
    ASSERT_TRUE(parsed);
    const std::string written = to_string(*parsed);
    if (text.front() == '{') {
      EXPECT_EQ(written, R"({"":0})");  // every member but the last is a repeat
    } else {
      EXPECT_EQ(written, text);
    }
  }
}

// The reader hands out the parts of a document as const; a builder that reaches one anyway
// makes it an owned copy and writes nothing into the document's block, where the elements
// and members of the container that closed before it follow its own.
TEST(Document, BuildersOnABorrowedPartLeaveTheRestOfTheDocumentAsItWas) {
  const std::string text = R"([{"k":"v"},["a","b","c"],{"m":{"n":1}},"end"])";
  const std::optional<Value> parsed = parse(text);
  ASSERT_TRUE(parsed);
  const Array& root = *parsed->as_array();
  auto& array = const_cast<Array&>(*root[1].as_array());
  auto& object = const_cast<Object&>(*root[2].as_object());
  array.push_back(Value("d"));
  object.set("l", Value("new"));
  EXPECT_EQ(to_string(*parsed), R"([{"k":"v"},["a","b","c","d"],{"l":"new","m":{"n":1}},"end"])");
  // Owned now, they hold blocks that the document does not release.
  const Array taken_array = std::move(array);
  const Object taken_object = std::move(object);
  EXPECT_EQ(to_string(*parsed), R"([{"k":"v"},[],{},"end"])");
}

TEST(Document, AssigningAPartOfAValueToItself) {
  Value value(Array{Value(Array{Value("inner")}), Value(std::uint64_t{2})});
  value = (*value.as_array())[0];
  EXPECT_EQ(to_string(value), R"(["inner"])");
  value = std::move((*value.as_array())[0]);
  EXPECT_EQ(to_string(value), R"("inner")");
}

}  // namespace
}  // namespace vorlanta::json
