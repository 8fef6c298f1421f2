#pragma once
// A content root in a fresh temporary folder, one Ed25519 key made for the test with its
// trusted key table, and helpers to write stored files, build and sign manifests and send
// "read-content" requests to the library. Each test alters one thing and checks the code.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "content/last_file_cache.h"
#include "envelopes/trusted_key_table.h"
#include "json/value.h"
#include "publish/keys.h"
#include "support/result.h"

namespace vorlanta::content::testing {

// mkdtemp folder, removed with everything below it (links are removed, not followed).
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder's canonical path.
  const std::string& path() const noexcept { return path_; }

 private:
  std::string path_;
};

// One key pair and the trusted key table that holds its public key under kKeyId.
class TestSigner {
 public:
  static constexpr std::string_view kKeyId = "content-test-key";
  TestSigner();
  const envelopes::TrustedKeyTable& keys() const noexcept { return keys_; }
  // An envelope over exactly these payload bytes.
  json::Value sign_text(std::string_view payload_text) const;
  // An envelope over the compact text of payload.
  json::Value sign(const json::Value& payload) const;

 private:
  envelopes::EvpPkeyPtr key_;
  envelopes::TrustedKeyTable keys_;
};

std::string sha256_hex_of(std::string_view bytes);
void write_bytes(const std::string& path, std::string_view bytes);
void make_directories(const std::string& path);
// The bytes that a successful read result carries in "data".
std::string served_bytes(const Result<json::Value>& result);
// Code of a failed result, or "ok" for a success, so that tables can compare one text.
std::string outcome(const Result<json::Value>& result);

// A package "pkg" version "1.0" in <temp>/root, the service initialized on that root.
class ContentTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kPackageId = "pkg";
  static constexpr std::string_view kPackageVersion = "1.0";

  ContentTest();

  const std::string& temp_path() const { return temp_.path(); }
  std::string root_path() const { return temp_.path() + "/root"; }
  std::string version_path() const { return root_path() + "/pkg/1.0"; }
  std::string data_path() const { return version_path() + "/data"; }

  // Writes data/<stored_name> with bytes and returns a matching entry.
  json::Value add_file(std::string_view logical_path, std::string_view stored_name, std::string_view bytes,
                       std::optional<std::string_view> content_type = std::nullopt);
  static json::Value entry(std::string_view logical_path, std::string_view path, std::string_view bytes,
                           std::optional<std::string_view> content_type = std::nullopt);

  // A manifest payload that verifies, with the given "files".
  static json::Object manifest(json::Array files);
  json::Value sign(const json::Object& manifest) const { return signer_.sign(json::Value(manifest)); }
  static json::Value request(json::Value envelope, std::string_view logical_path,
                             std::optional<json::Value> start = std::nullopt,
                             std::optional<json::Value> length = std::nullopt);

  Result<json::Value> read(const json::Value& request_payload);
  // Signs a manifest with the given files and reads logical_path from it.
  Result<json::Value> read(json::Array files, std::string_view logical_path);

  void forget_root() { content_root_.reset(); }

  TempDir temp_;
  TestSigner signer_;
  std::optional<std::string> content_root_;
  LastFileCache cache_;
};

}  // namespace vorlanta::content::testing
