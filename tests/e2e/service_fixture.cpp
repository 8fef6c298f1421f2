#include "service_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "child_process.h"

namespace vorlanta::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlanta-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

nlohmann::json payload_for(const std::string& type, nlohmann::json extra) {
  extra["type"] = type;
  extra["version"] = 1;
  extra["issuer"] = VORLANTA_ISSUER;
  extra["audience"] = "vorlanta-desktop-" + type;
  return extra;
}

nlohmann::json sign(const std::string& type, const std::string& payload_text, const TempDir& scratch) {
  const std::filesystem::path payload_file = scratch.path() / "payload-to-sign.json";
  write_file(payload_file, payload_text);
  const RunResult run = run_program(
      {kPublish, "sign", "--type", type, "--key", kTestKey, "--key-id", kTestKeyId, "--payload", payload_file.string()},
      "");
  if (run.exit.code != 0) throw std::runtime_error("vorlanta-publish sign failed: " + run.err);
  return nlohmann::json::parse(run.out);
}

nlohmann::json publish_package(const std::filesystem::path& source, const std::filesystem::path& content_root,
                               const std::string& id, const std::string& version) {
  const RunResult run =
      run_program({kPublish, "package", "--id", id, "--version", version, "--source", source.string(),
                   "--content-root", content_root.string(), "--key", kTestKey, "--key-id", kTestKeyId},
                  "");
  if (run.exit.code != 0) throw std::runtime_error("vorlanta-publish package failed: " + run.err);
  return nlohmann::json::parse(run.out);
}

std::string decode_base64url_text(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

std::string request(std::uint64_t id, const std::string& operation, const nlohmann::json& payload) {
  return nlohmann::json{{"id", id}, {"operation", operation}, {"payload", payload}}.dump() + "\n";
}

}  // namespace vorlanta::testing
