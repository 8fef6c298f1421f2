// How a content read takes the package identity and the file entry from the manifest.

#include <gtest/gtest.h>

#include <string>

#include "content/manifest.h"
#include "content_fixture.h"
#include "json/reader.h"

namespace vorlanta::content::testing {
namespace {

// The read tests change one thing in a manifest or request that is otherwise good, run a content
// read and compare the code that comes back, "ok" meaning success. The fixture stores one ten-byte
// file and keeps its entry in good_; the helpers work on copies of it, so one case does not
// disturb the next. Changes to the payload are made before it is signed, so that the read gets
// past the signature and fails on the changed member. The last test calls entry_digest directly
// and shows which changes to an entry alter its digest.
json::Value parsed(std::string_view text) { return *json::parse(text); }

// Unlike the std::string fill constructor, this repeats a text of several bytes: the two bytes
// "\xc3\xa9" taken 10,000 times make 20,000 bytes.
std::string repeated(std::string_view text, std::size_t times) {
  std::string result;
  for (std::size_t i = 0; i < times; ++i) result.append(text);
  return result;
}

// The entry is taken by value, so set changes a copy and the caller's good_ stays as it was. The
// value must be an object, because as_object() is dereferenced at once.
json::Value with(json::Value entry_value, std::string_view name, json::Value value) {
  entry_value.as_object()->set(std::string(name), std::move(value));
  return entry_value;
}

// Builds a new object from every member except the named one. A name that does not occur gives
// back the same members.
json::Value without(const json::Value& entry_value, std::string_view name) {
  json::Object rest;
  for (const json::Member& m : *entry_value.as_object()) {
    if (m.name != name) rest.set(m.name, m.value);
  }
  return json::Value(std::move(rest));
}

class ReadContentManifest : public ContentTest {
 protected:
  // The length matters: the size test accepts only 10 and refuses its neighbours 9 and 11, and the
  // content type test expects a reported size of 10.
  static constexpr std::string_view kBytes = "0123456789";
  // The entry that add_file returns goes into each manifest under the logical path
  // "docs/readme.txt", so a read must ask for exactly that text to reach it.
  ReadContentManifest() { good_ = add_file("docs/readme.txt", "readme.txt", kBytes, "text/plain"); }
  json::Value good_;
};

TEST_F(ReadContentManifest, StoredPathMustBeDataFollowedByANameSegment) {
  // These files hold the same bytes as the good one, so the size and digest in good_ still fit
  // when only the path changes. Because data/a/b really exists, its refusal must come from the
  // path rule and not from a missing file.
  write_bytes(data_path() + "/...", kBytes);
  write_bytes(data_path() + "/sound_01.ogg", kBytes);
  make_directories(data_path() + "/a");
  write_bytes(data_path() + "/a/b", kBytes);
  struct Case {
    json::Value path;
    const char* code;
  };
  // An empty, overlong or non-string path answers invalid_input; other bad paths answer
  // invalid_path. The name after "data/" may have 180 characters: that case passes the rule and
  // ends in missing_file because nothing is stored there, while 181 characters are refused by the
  // rule itself.
  const Case cases[] = {
      {json::Value("data/"), "invalid_path"},
      {json::Value("data/a/b"), "invalid_path"},
      {json::Value("Data/readme.txt"), "invalid_path"},
      {json::Value("data/.."), "invalid_path"},
      {json::Value("data/."), "invalid_path"},
      {json::Value("/data/readme.txt"), "invalid_path"},
      {json::Value("data/a b"), "invalid_path"},
      {json::Value("data"), "invalid_path"},
      {json::Value("dat"), "invalid_path"},
      {json::Value("data//readme.txt"), "invalid_path"},
      {json::Value("data/" + std::string(181, 'x')), "invalid_path"},
      {json::Value(""), "invalid_input"},
      {json::Value(std::string(20'000, 'x')), "invalid_input"},
      {json::Value(nullptr), "invalid_input"},
      {parsed("[\"data/readme.txt\"]"), "invalid_input"},
      {json::Value("data/..."), "ok"},
      {json::Value("data/sound_01.ogg"), "ok"},
      {json::Value("data/" + std::string(180, 'x')), "missing_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.as_string() ? c.path.as_string()->view() : "not a string");
    EXPECT_EQ(outcome(read({with(good_, "path", c.path)}, "docs/readme.txt")), c.code);
  }
  EXPECT_EQ(outcome(read({without(good_, "path")}, "docs/readme.txt")), "invalid_input");
}

TEST_F(ReadContentManifest, DeclaredSizeMustBeAnUnsignedIntegerEqualToTheStoredSize) {
  // The values are parsed from text because the spelling counts: "10.0" and "1e1" equal ten and
  // are still refused. 18446744073709551616 is 2^64 and does not fit 64 bits; 18446744073709551615
  // fits, but is not the stored size.
  const char* const refused[] = {"10.0", "1e1", "1E1", "-1", "\"10\"", "null", "true", "9", "11",
                                 "18446744073709551616", "18446744073709551615"};
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_EQ(outcome(read({with(good_, "size", parsed(text))}, "docs/readme.txt")), "invalid_size");
  }
  // A missing size answers invalid_size, whereas a missing path answers invalid_input.
  EXPECT_EQ(outcome(read({without(good_, "size")}, "docs/readme.txt")), "invalid_size");
  EXPECT_EQ(outcome(read({with(good_, "size", parsed("10"))}, "docs/readme.txt")), "ok");
}

TEST_F(ReadContentManifest, DeclaredDigestIsComparedByteForByte) {
  // The uppercase text denotes the same digest, so its refusal shows that the texts are compared
  // and not the bytes they stand for.
  std::string upper = sha256_hex_of(kBytes);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string lower = sha256_hex_of(kBytes);
  struct Case {
    json::Value sha256;
    const char* code;
  };
  // A digest of the wrong length or with a space around it gets no code of its own: it simply
  // differs, which is corrupt_package. Only a value that breaks the string rule, being empty, too
  // long or not a string, answers invalid_input.
  const Case cases[] = {
      {json::Value(upper), "corrupt_package"},
      {json::Value(lower + " "), "corrupt_package"},
      {json::Value(lower.substr(0, 63)), "corrupt_package"},
      {json::Value(" " + lower), "corrupt_package"},
      {json::Value(""), "invalid_input"},
      {json::Value(std::uint64_t{1}), "invalid_input"},
      {json::Value(std::string(20'000, 'a')), "invalid_input"},
      {json::Value(lower), "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sha256.as_string() ? c.sha256.as_string()->view() : "not a string");
    EXPECT_EQ(outcome(read({with(good_, "sha256", c.sha256)}, "docs/readme.txt")), c.code);
  }
}

TEST_F(ReadContentManifest, FilesMustBeAnArrayWhoseFirstMatchingObjectCounts) {
  // It has the logical path of good_ but a path that breaks the rule, so the code tells which of
  // two matching entries was used: "ok" for good_, invalid_path for this one.
  const json::Value broken_twin = with(good_, "path", json::Value("data/a/b"));
  struct Case {
    const char* name;
    std::optional<json::Value> files;  // nullopt: member absent
    const char* code;
  };
  // Unsuitable elements are skipped and not refused, so a list made up of them ends like an empty
  // one, in invalid_file. The entry for "other" lacks its sha256, which would answer invalid_input
  // if that entry were examined.
  const Case cases[] = {
      {"absent", std::nullopt, "invalid_manifest"},
      {"null", json::Value(), "invalid_manifest"},
      {"an object", json::Value(json::Object{}), "invalid_manifest"},
      {"a string", json::Value("docs/readme.txt"), "invalid_manifest"},
      {"empty", json::Value(json::Array{}), "invalid_file"},
      {"only elements that are not objects or lack a string logicalPath",
       json::Value(json::Array{json::Value("docs/readme.txt"), json::Value(json::Array{good_}),
                               with(good_, "logicalPath", json::Value(std::uint64_t{7})),
                               without(good_, "logicalPath")}),
       "invalid_file"},
      {"such elements before the match",
       json::Value(json::Array{json::Value(std::uint64_t{1}), with(good_, "logicalPath", json::Value(nullptr)), good_}),
       "ok"},
      {"the first of two matches is good", json::Value(json::Array{good_, broken_twin}), "ok"},
      {"the first of two matches is broken", json::Value(json::Array{broken_twin, good_}), "invalid_path"},
      {"a broken entry for another file is never looked at",
       json::Value(json::Array{with(without(good_, "sha256"), "logicalPath", json::Value("other")), good_}), "ok"},
      {"logical paths differ in case", json::Value(json::Array{with(good_, "logicalPath", json::Value("Docs/readme.txt"))}),
       "invalid_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Object payload = manifest({});
    if (c.files) {
      payload.set("files", *c.files);
    } else {
      // An absent member is a different case from a null one, so the payload is emptied and filled
      // again with everything but "files".
      payload = json::Object::from_text_order({});
      for (const json::Member& m : manifest({})) {
        if (m.name != "files") payload.set(m.name, m.value);
      }
    }
    EXPECT_EQ(outcome(read(request(sign(payload), "docs/readme.txt"))), c.code);
  }
}

TEST_F(ReadContentManifest, PackageIdentityMustBeTwoNameSegments) {
  struct Case {
    const char* member;
    json::Value value;
    const char* code;
  };
  // Both members pass the string rule first and the segment rule second: 20,000 bytes answer
  // invalid_input, 181 bytes invalid_path.
  const Case cases[] = {
      {"packageId", json::Value(".."), "invalid_path"},
      {"packageId", json::Value("a/b"), "invalid_path"},
      {"packageId", json::Value(std::string(181, 'p')), "invalid_path"},
      {"packageId", json::Value("pkg "), "invalid_path"},
      {"packageId", json::Value(std::string(20'000, 'p')), "invalid_input"},
      {"packageId", json::Value(""), "invalid_input"},
      {"packageId", json::Value(nullptr), "invalid_input"},
      {"packageVersion", json::Value("."), "invalid_path"},
      {"packageVersion", json::Value("1.0/.."), "invalid_path"},
      {"packageVersion", json::Value(std::uint64_t{1}), "invalid_input"},
      {"packageId", json::Value("Pkg"), "missing_file"},  // a name segment, but no such directory
  };
  for (const Case& c : cases) {
    // Cuts the 20,000-byte value down to 20 characters in the trace; substr accepts a count beyond
    // the end, so short values appear whole.
    SCOPED_TRACE(std::string(c.member) + " " + (c.value.as_string() ? std::string(std::string_view(*c.value.as_string()).substr(0, 20)) : "?"));
    json::Object payload = manifest({good_});
    payload.set(c.member, c.value);
    EXPECT_EQ(outcome(read(request(sign(payload), "docs/readme.txt"))), c.code);
  }
}

TEST_F(ReadContentManifest, LogicalPathParameterFollowsTheStringRule) {
  struct Case {
    json::Value logical_path;
    const char* code;
  };
  // The limit counts bytes, not characters: 9,999 two-byte characters and one "l" make 19,999
  // bytes, which pass the rule and then match no entry. The trailing space in the last case is not
  // trimmed, so it finds nothing either.
  const Case cases[] = {
      {json::Value(""), "invalid_input"},
      {json::Value(std::uint64_t{3}), "invalid_input"},
      {json::Value(nullptr), "invalid_input"},
      {json::Value(std::string(20'000, 'l')), "invalid_input"},
      {json::Value(repeated("\xc3\xa9", 10'000)), "invalid_input"},  // 20,000 bytes in 10,000 characters
      {json::Value(repeated("\xc3\xa9", 9'999) + "l"), "invalid_file"},
      {json::Value(std::string(19'999, 'l')), "invalid_file"},
      {json::Value("docs/readme.txt "), "invalid_file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logical_path.as_string() ? std::to_string(c.logical_path.as_string()->size()) + " bytes" : "?");
    // The "x" is only there until the next line replaces it with the case's value, which may be a
    // number or null.
    json::Value params = request(sign(manifest({good_})), "x");
    params.as_object()->set("logicalPath", c.logical_path);
    EXPECT_EQ(outcome(read(params)), c.code);
  }
}

TEST_F(ReadContentManifest, ContentTypeIsHandedBackUnchanged) {
  struct Case {
    std::optional<json::Value> content_type;
    json::Value expected;
  };
  // An entry without contentType is answered with null. The object case expects the same members
  // in another order.
  const Case cases[] = {
      {std::nullopt, json::Value()},
      {json::Value("text/plain"), json::Value("text/plain")},
      {parsed(R"({"b":[1,2.5,null],"a":"x"})"), parsed(R"({"a":"x","b":[1,2.5,null]})")},
      {parsed("false"), parsed("false")},
  };
  for (const Case& c : cases) {
    const json::Value e = c.content_type ? with(good_, "contentType", *c.content_type) : without(good_, "contentType");
    const Result<json::Value> result = read({e}, "docs/readme.txt");
    // Stops the test here on a refusal, because the lines below dereference the result.
    ASSERT_TRUE(result) << outcome(result);
    EXPECT_EQ(*result->as_object()->find("contentType"), c.expected);
    EXPECT_EQ(*result->as_object()->find("size"), json::Value(std::uint64_t{10}));
    EXPECT_EQ(served_bytes(result), kBytes);
    // Three members in every case: a missing content type does not shorten the answer.
    EXPECT_EQ(result->as_object()->size(), 3u);
  }
}

TEST_F(ReadContentManifest, BeforeInitializeOnlyAReadThatNeedsTheDiskAnswersNotInitialized) {
  // Without a root, faults in the signed data keep their own codes. Only the first read, whose
  // envelope, entry and path are all good, gets as far as needing the root.
  forget_root();
  EXPECT_EQ(outcome(read({good_}, "docs/readme.txt")), "not_initialized");
  EXPECT_EQ(outcome(read({good_}, "docs/other.txt")), "invalid_file");
  EXPECT_EQ(outcome(read(request(json::Value("not an envelope"), "docs/readme.txt"))), "invalid_manifest");
  EXPECT_EQ(outcome(read({with(good_, "path", json::Value("data/a/b"))}, "docs/readme.txt")), "invalid_path");
}

TEST(EntryDigest, ChangesWithAnyMemberButNotWithOrderOrWhiteSpace) {
  const json::Value base = parsed(R"({"logicalPath":"a","path":"data/a","size":1,"sha256":"00"})");
  const json::Value reordered = parsed(R"({ "sha256" : "00", "size":1, "path":"data/a",
                                           "logicalPath":"a" })");
  // The added member is null, yet the digest must change: a null member is not the same as an
  // absent one.
  const json::Value added = parsed(R"({"logicalPath":"a","path":"data/a","size":1,"sha256":"00","note":null})");
  const json::Value changed = parsed(R"({"logicalPath":"a","path":"data/a","size":1,"sha256":"01"})");
  const json::Value nested_order = parsed(R"({"logicalPath":"a","contentType":{"y":1,"x":2}})");
  const json::Value nested_reordered = parsed(R"({"contentType":{"x":2,"y":1},"logicalPath":"a"})");
  const std::string digest = *entry_digest(base);
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The digest of the compact text with members in byte order of their names.
  EXPECT_EQ(digest, sha256_hex_of(R"({"logicalPath":"a","path":"data/a","sha256":"00","size":1})"));
  EXPECT_EQ(*entry_digest(reordered), digest);
  EXPECT_NE(*entry_digest(added), digest);
  EXPECT_NE(*entry_digest(changed), digest);
  // The ordering by name reaches into nested objects too, so x and y inside contentType may come
  // in either order.
  EXPECT_EQ(*entry_digest(nested_order), *entry_digest(nested_reordered));
}

}  // namespace
}  // namespace vorlanta::content::testing
