// The last-file cache: which reads it serves, which fill it, and which leave it alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "content_fixture.h"
#include "json/writer.h"

namespace vorlanta::content::testing {
namespace {

class ReadContentCache : public ContentTest {
 protected:
  static constexpr std::string_view kFirst = "first file, cached";
  static constexpr std::string_view kSecond = "second file";
  ReadContentCache() {
    first_ = add_file("first", "first.bin", kFirst);
    second_ = add_file("second", "second.bin", kSecond);
    envelope_ = sign(manifest({first_, second_}));
  }
  Result<json::Value> read_first() { return read(request(envelope_, "first")); }
  void remove_stored_files() {
    std::filesystem::remove(data_path() + "/first.bin");
    std::filesystem::remove(data_path() + "/second.bin");
  }

  json::Value first_, second_, envelope_;
};

TEST_F(ReadContentCache, ASecondReadOfTheSameEntryTouchesNoFile) {
  ASSERT_EQ(served_bytes(read_first()), kFirst);
  remove_stored_files();
  // Even the package tree may go away: nothing below the root is looked at again.
  std::filesystem::rename(root_path(), temp_path() + "/moved");
  EXPECT_EQ(served_bytes(read_first()), kFirst);
  EXPECT_EQ(served_bytes(read(request(envelope_, "first", json::Value(std::uint64_t{6}), json::Value(std::uint64_t{4})))),
            "file");
}

TEST_F(ReadContentCache, ChangedStoredBytesAreNotSeenWhileTheFileIsCached) {
  ASSERT_EQ(served_bytes(read_first()), kFirst);
  write_bytes(data_path() + "/first.bin", "FIRST FILE, CACHED");
  EXPECT_EQ(served_bytes(read_first()), kFirst);
}

TEST_F(ReadContentCache, AFailedReadOfAnotherFileKeepsTheCachedOne) {
  ASSERT_EQ(served_bytes(read_first()), kFirst);
  write_bytes(data_path() + "/second.bin", "SECOND FILE");  // same size, other bytes
  EXPECT_EQ(outcome(read(request(envelope_, "second"))), "corrupt_package");
  std::filesystem::remove(data_path() + "/second.bin");
  EXPECT_EQ(outcome(read(request(envelope_, "second"))), "missing_file");
  remove_stored_files();
  EXPECT_EQ(served_bytes(read_first()), kFirst);
}

TEST_F(ReadContentCache, AReadWithAnInvalidRangeStillFillsTheCache) {
  EXPECT_EQ(outcome(read(request(envelope_, "first", json::Value(std::uint64_t{1})))), "invalid_range");
  remove_stored_files();
  EXPECT_EQ(served_bytes(read_first()), kFirst);
}

TEST_F(ReadContentCache, AnotherVerifiedFileTakesTheSlot) {
  ASSERT_EQ(served_bytes(read_first()), kFirst);
  ASSERT_EQ(served_bytes(read(request(envelope_, "second"))), kSecond);
  remove_stored_files();
  EXPECT_EQ(served_bytes(read(request(envelope_, "second"))), kSecond);
  EXPECT_EQ(outcome(read_first()), "missing_file");
}

TEST_F(ReadContentCache, TheEntryDigestDecidesWhetherTheCacheHolds) {
  ASSERT_EQ(served_bytes(read_first()), kFirst);
  remove_stored_files();

  // The same entry written with its members in another order and with white space: a hit.
  const std::string sha256 = sha256_hex_of(kFirst);
  std::string text = json::to_string(json::Value(manifest({})));
  text.replace(text.find("\"files\":[]"), 10,
               "\"files\" : [ {\"size\":" + std::to_string(kFirst.size()) + ", \"sha256\":\"" + sha256 +
                   "\",\n \"path\":\"data/first.bin\",\"logicalPath\":\"first\"} ]");
  EXPECT_EQ(served_bytes(read(request(signer_.sign_text(text), "first"))), kFirst);

  // The entry with one more member, or one changed member, is another entry.
  json::Value annotated = first_;
  annotated.as_object()->set("note", json::Value(nullptr));
  EXPECT_EQ(outcome(read({annotated}, "first")), "missing_file");
  json::Value typed = first_;
  typed.as_object()->set("contentType", json::Value("text/plain"));
  EXPECT_EQ(outcome(read({typed}, "first")), "missing_file");

  // Another package version with the same entry is another file.
  json::Object other_version = manifest({first_});
  other_version.set("packageVersion", json::Value("2.0"));
  EXPECT_EQ(outcome(read(request(sign(other_version), "first"))), "missing_file");

  // The original entry is still cached after all these misses.
  EXPECT_EQ(served_bytes(read_first()), kFirst);
}

TEST_F(ReadContentCache, EveryReadVerifiesItsManifestAndEntryFirst) {
  ASSERT_EQ(served_bytes(read_first()), kFirst);
  json::Value forged = envelope_;
  forged.as_object()->set("signature", *sign(manifest({second_})).as_object()->find("signature"));
  EXPECT_EQ(outcome(read(request(forged, "first"))), "invalid_signature");
  json::Value renamed = first_;
  renamed.as_object()->set("path", json::Value("data/first.bin/"));
  EXPECT_EQ(outcome(read({renamed}, "first")), "invalid_path");
}

}  // namespace
}  // namespace vorlanta::content::testing
