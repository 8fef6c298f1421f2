// After a response, no copy of what the request carried is left in the service's writable
// memory: every buffer, string and container that held request bytes was wiped before it
// was released. The scan reads the service's memory through /proc (Linux), as a memory
// scanner would.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "service_fixture.h"

namespace vorlanta::testing {
namespace {

using nlohmann::json;

// Regions larger than this are reserved address space (a sanitizer's shadow memory), not
// data; reading them would take hours.
constexpr std::uint64_t kMaxRegionBytes = std::uint64_t{4} << 30;

// The writable regions of process pid: [start, end) pairs from /proc/<pid>/maps.
std::vector<std::pair<std::uint64_t, std::uint64_t>> writable_regions(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    if (permissions.size() < 2 || permissions[1] != 'w') continue;
    const std::size_t dash = range.find('-');
    const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - start <= kMaxRegionBytes) regions.emplace_back(start, end);
  }
  return regions;
}

// How many copies of needle lie in the writable memory of process pid.
int copies_in_memory(pid_t pid, const std::string& needle) {
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) throw std::runtime_error("cannot open the memory of the service");
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::string chunk;
  int copies = 0;
  for (const auto& [start, end] : writable_regions(pid)) {
    // Chunks overlap by needle.size() - 1 bytes, so that a copy across a border is seen once.
    for (std::uint64_t at = start; at < end;) {
      const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - at));
      chunk.resize(wanted);
      const ssize_t got = ::pread(mem, chunk.data(), wanted, static_cast<off_t>(at));
      if (got <= 0) break;  // a region that cannot be read (a guard page)
      chunk.resize(static_cast<std::size_t>(got));
      for (std::size_t found = chunk.find(needle); found != std::string::npos; found = chunk.find(needle, found + 1)) {
        ++copies;
      }
      if (at + chunk.size() >= end) break;
      at += chunk.size() - std::min(chunk.size(), needle.size() - 1);
    }
  }
  ::close(mem);
  return copies;
}

// A text unlike anything else in the process, and a marker of `size` bytes made of it.
std::string random_token() {
  std::random_device random;
  std::string token = "mark";
  for (int i = 0; i < 20; ++i) token += "abcdefghijklmnopqrstuvwxyz"[random() % 26];
  return token;
}
std::string marker_of(const std::string& token, std::size_t size) {
  std::string marker;
  while (marker.size() < size) marker += token;
  marker.resize(size);
  return marker;
}

class MemoryScan : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(__linux__)
    GTEST_SKIP() << "the scan reads the service's memory through /proc, which macOS lacks; reading "
                    "another process's memory there (task_for_pid) takes root or a debugger's "
                    "entitlement";
#endif
  }
};

TEST_F(MemoryScan, NoCopyOfTheRequestRemainsAfterTheResponse) {
  TempDir scratch;
  struct Marker {
    std::string name;
    std::string token;
    std::size_t size;
  };
  // In the request itself (parsed, then dropped) and in the signed payload (decoded,
  // verified, parsed and written into the response).
  std::vector<Marker> markers;
  for (const auto& [place, size] : std::vector<std::pair<std::string, std::size_t>>{
           {"request", 1'000}, {"request", 100'000}, {"request", 3 << 20},
           {"payload", 1'000}, {"payload", 100'000}, {"payload", 3 << 20}}) {
    markers.push_back({place + std::to_string(size), random_token(), size});
  }
  json payload = payload_for("release", {{"releaseVersion", "1.0.0"}});
  json request_members = json::object();
  for (const Marker& m : markers) {
    (m.name.starts_with("payload") ? payload : request_members)[m.name] = marker_of(m.token, m.size);
  }
  const json envelope = sign("release", payload.dump(), scratch);
  json line = json::parse(request(1, "verify", {{"type", "release"}, {"envelope", envelope}}));
  line.update(request_members);

  ChildProcess service({kTestService});
  ASSERT_TRUE(service.send(line.dump() + "\n"));
  const auto response = service.read_line();
  ASSERT_TRUE(response.has_value());
  ASSERT_EQ(json::parse(*response)["result"], payload);

  // The service now waits for its next line, with nothing of the last one left.
  for (const Marker& m : markers) {
    EXPECT_EQ(copies_in_memory(service.pid(), m.token), 0) << m.name;
  }

  // The scan does see what the service holds: the start of a line still arriving.
  const std::string held = random_token();
  ASSERT_TRUE(service.send(R"({"id":2,"operation":")" + held));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(copies_in_memory(service.pid(), held), 0);
}

// A "read-content" composes the stored file's path from the manifest, resolves it and keys
// its cache with the package's id and version: once the cache holds another package's file,
// nothing of the first package's texts is left.
TEST_F(MemoryScan, NoCopyOfAReadContentRequestRemainsOnceTheCacheMovesOn) {
  TempDir scratch;
  const std::string token = random_token();
  const std::string id = marker_of(token, 150);
  const std::string version = marker_of(token, 100);
  const std::filesystem::path source = scratch.path() / "source";
  const std::filesystem::path root = scratch.path() / "root";
  std::filesystem::create_directories(source);
  write_file(source / "questions.json", "[]");
  const json marked = publish_package(source, root, id, version);
  const json other = publish_package(source, root);

  ChildProcess service({kTestService});
  auto call = [&service](const std::string& line) {
    EXPECT_TRUE(service.send(line));
    return json::parse(service.read_line().value_or("null"));
  };
  ASSERT_EQ(call(request(1, "initialize", {{"contentRoot", root.string()}}))["ok"], true);
  for (const json& manifest : {marked, other}) {
    const json response = call(request(2, "read-content", {{"manifest", manifest}, {"logicalPath", "questions.json"}}));
    ASSERT_EQ(response["ok"], true) << response.dump();
    EXPECT_EQ(decode_base64url_text(response["result"]["data"]), "[]");
  }

  EXPECT_EQ(copies_in_memory(service.pid(), token), 0);
}

}  // namespace
}  // namespace vorlanta::testing
