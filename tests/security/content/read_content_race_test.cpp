// A link in the package tree that another process flips while reads are served. The only
// bytes that match the manifest lie OUTSIDE the content root; inside, the same place holds
// bytes of the same size that do not match. So every read must fail, whatever moment the
// flip hits: a single success would mean that bytes from outside the root were served.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "content_fixture.h"

namespace vorlanta::content::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMatching = "bytes that match the manifest";
constexpr std::string_view kOther = "BYTES THAT MATCH THE MANIFEST";  // same size, other digest
constexpr int kReads = 20'000;

// Swaps what two names denote, atomically where the system can.
bool swap_names(const std::string& a, const std::string& b) {
#if defined(RENAME_EXCHANGE)
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#else
  const std::string parked = a + ".parked";
  return std::rename(a.c_str(), parked.c_str()) == 0 && std::rename(b.c_str(), a.c_str()) == 0 &&
         std::rename(parked.c_str(), b.c_str()) == 0;
#endif
}

enum class Flipped { stored_file, data_directory, version_directory };

class ReadContentRace : public ContentTest, public ::testing::WithParamInterface<Flipped> {
 protected:
  ReadContentRace() {
    // Outside the root: a whole package tree whose file matches.
    outside_ = temp_path() + "/outside/1.0";
    make_directories(outside_ + "/data");
    write_bytes(outside_ + "/data/file.bin", kMatching);
    // Inside: the same tree with a file that does not match.
    write_bytes(data_path() + "/file.bin", kOther);
    envelope_ = sign(manifest({entry("file", "data/file.bin", kMatching)}));
  }

  // Puts the flipping pair in place: `live` is the real thing inside the root, `spare` a
  // link to its matching counterpart outside.
  void prepare(Flipped which) {
    switch (which) {
      case Flipped::stored_file:
        live_ = data_path() + "/file.bin";
        fs::create_symlink(outside_ + "/data/file.bin", data_path() + "/spare");
        break;
      case Flipped::data_directory:
        live_ = data_path();
        fs::create_directory_symlink(outside_ + "/data", version_path() + "/spare");
        break;
      case Flipped::version_directory:
        live_ = version_path();
        fs::create_directory_symlink(outside_, root_path() + "/pkg/spare");
        break;
    }
    spare_ = fs::path(live_).parent_path().string() + "/spare";
  }

  std::string outcome_now() { return outcome(read(request(envelope_, "file"))); }

  std::string outside_, live_, spare_;
  json::Value envelope_;
};

TEST_P(ReadContentRace, NoReadEverServesBytesFromOutsideTheRoot) {
  prepare(GetParam());
  // Both states, held still: inside the bytes do not match; through the link they lie outside.
  ASSERT_EQ(outcome_now(), "corrupt_package");
  ASSERT_TRUE(swap_names(live_, spare_));
  ASSERT_EQ(outcome_now(), "invalid_path");
  ASSERT_TRUE(swap_names(live_, spare_));

  std::atomic<bool> stop{false};
  std::atomic<long> flips{0};
  std::thread flipper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (swap_names(live_, spare_)) flips.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::map<std::string, int> codes;
  int served = 0;
  for (int i = 0; i < kReads && served == 0; ++i) {
    const Result<json::Value> result = read(request(envelope_, "file"));
    if (result) {
      ++served;
      ADD_FAILURE() << "read " << i << " served \"" << served_bytes(result) << "\"";
    }
    ++codes[outcome(result)];
  }
  stop = true;
  flipper.join();

  EXPECT_EQ(served, 0);
  EXPECT_GT(flips.load(), 0);
  std::string summary;
  for (const auto& [code, count] : codes) summary += code + "=" + std::to_string(count) + " ";
  RecordProperty("outcomes", summary);
  std::printf("[ outcomes ] %s after %ld flips\n", summary.c_str(), flips.load());
}

INSTANTIATE_TEST_SUITE_P(Links, ReadContentRace,
                         ::testing::Values(Flipped::stored_file, Flipped::data_directory, Flipped::version_directory),
                         [](const ::testing::TestParamInfo<Flipped>& param_info) {
                           switch (param_info.param) {
                             case Flipped::stored_file:
                               return "StoredFile";
                             case Flipped::data_directory:
                               return "DataDirectory";
                             case Flipped::version_directory:
                               return "VersionDirectory";
                           }
                           return "Unknown";
                         });

}  // namespace
}  // namespace vorlanta::content::testing
