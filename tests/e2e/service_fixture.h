#pragma once
// Shared pieces of the end-to-end tests: temporary folders, files, signing through
// vorlanta-publish with the key that the test build of the service trusts.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace vorlanta::testing {

inline const std::string kTestService = VORLANTA_TEST_BIN_DIR "/vorlanta-security-test";
inline const std::string kService = VORLANTA_BIN_DIR "/vorlanta-security";
inline const std::string kPublish = VORLANTA_BIN_DIR "/vorlanta-publish";
inline const std::string kTestKeyId = "vorlanta-test-key";
inline const std::string kTestKey = VORLANTA_TEST_KEYS_DIR "/signing-key.pem";
// The key table that vorlanta-security-test embeds, and the one the release build embeds.
inline const std::string kTestTable = VORLANTA_TEST_KEYS_DIR "/trusted-keys.json";
inline const std::string kReleaseTable = VORLANTA_SOURCE_DIR "/config/trusted-keys.json";

// A fresh folder below the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);
std::string read_file(const std::filesystem::path& path);

// The payload members every signed payload of the given type carries, plus extra members.
nlohmann::json payload_for(const std::string& type, nlohmann::json extra = nlohmann::json::object());

// Signs payload_text with `vorlanta-publish sign` and returns the envelope object.
nlohmann::json sign(const std::string& type, const std::string& payload_text, const TempDir& scratch);

// Lays out the files of `source` below `content_root` as package "quiz" version "1.0.0" (or
// the id and version given) with `vorlanta-publish package`, signed with the test key, and
// returns its manifest envelope.
nlohmann::json publish_package(const std::filesystem::path& source, const std::filesystem::path& content_root,
                               const std::string& id = "quiz", const std::string& version = "1.0.0");

// Decodes base64url without padding (independent of the service's decoder).
std::string decode_base64url_text(const std::string& text);

// One request line for operation with payload and id.
std::string request(std::uint64_t id, const std::string& operation, const nlohmann::json& payload);

}  // namespace vorlanta::testing
