#include "content_fixture.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "config/build_config.h"
#include "content/operations.h"
#include "json/writer.h"
#include "publish/signing.h"

namespace vorlanta::content::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorlanta-content-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(name.data()).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

TestSigner::TestSigner() {
  publish::Expected<envelopes::EvpPkeyPtr> key = publish::generate_key();
  if (!key) throw std::runtime_error(key.message());
  key_ = std::move(*key);
  publish::Expected<std::string> public_key = publish::public_key_text(*key_);
  if (!public_key) throw std::runtime_error(public_key.message());
  keys_ = envelopes::TrustedKeyTable::load("{\"" + std::string(kKeyId) + "\":\"" + *public_key + "\"}");
  if (keys_.size() != 1) throw std::runtime_error("the test key table did not load");
}

json::Value TestSigner::sign_text(std::string_view payload_text) const {
  publish::Expected<json::Value> envelope = publish::sign_raw(
      *key_, kKeyId, {reinterpret_cast<const unsigned char*>(payload_text.data()), payload_text.size()});
  if (!envelope) throw std::runtime_error(envelope.message());
  return std::move(*envelope);
}

json::Value TestSigner::sign(const json::Value& payload) const { return sign_text(json::to_string(payload)); }

std::string sha256_hex_of(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  std::size_t length = 0;
  if (EVP_Q_digest(nullptr, "SHA256", nullptr, bytes.data(), bytes.size(), digest.data(), &length) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

void write_bytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + path);
}

void make_directories(const std::string& path) { std::filesystem::create_directories(path); }

std::string served_bytes(const Result<json::Value>& result) {
  if (!result) return "<failed: " + std::string(wire_text(result.error())) + ">";
  const json::Object* object = result->as_object();
  const json::Value* data = object == nullptr ? nullptr : object->find("data");
  const json::Base64UrlBytes* bytes = data == nullptr ? nullptr : data->as_base64url_bytes();
  if (bytes == nullptr) return "<no data>";
  return std::string(reinterpret_cast<const char*>(bytes->bytes().data()), bytes->bytes().size());
}

std::string outcome(const Result<json::Value>& result) {
  return result ? std::string("ok") : std::string(wire_text(result.error()));
}

ContentTest::ContentTest() {
  make_directories(data_path());
  const Result<json::Value> initialized =
      initialize_operation(content_root_, json::Value(json::Object::from_text_order(
                                              {json::Member{json::String("contentRoot"), json::Value(root_path())}})));
  if (!initialized) throw std::runtime_error("initialize failed in the fixture");
}

json::Value ContentTest::add_file(std::string_view logical_path, std::string_view stored_name, std::string_view bytes,
                                  std::optional<std::string_view> content_type) {
  write_bytes(data_path() + "/" + std::string(stored_name), bytes);
  return entry(logical_path, "data/" + std::string(stored_name), bytes, content_type);
}

json::Value ContentTest::entry(std::string_view logical_path, std::string_view path, std::string_view bytes,
                               std::optional<std::string_view> content_type) {
  json::Object object;
  object.set("logicalPath", json::Value(logical_path));
  object.set("path", json::Value(path));
  object.set("size", json::Value(static_cast<std::uint64_t>(bytes.size())));
  object.set("sha256", json::Value(sha256_hex_of(bytes)));
  if (content_type) object.set("contentType", json::Value(*content_type));
  return json::Value(std::move(object));
}

json::Object ContentTest::manifest(json::Array files) {
  json::Object object;
  object.set("type", json::Value("package"));
  object.set("version", json::Value(std::uint64_t{1}));
  object.set("issuer", json::Value(config::issuer));
  object.set("audience", json::Value("vorlanta-desktop-package"));
  object.set("packageId", json::Value(kPackageId));
  object.set("packageVersion", json::Value(kPackageVersion));
  object.set("files", json::Value(std::move(files)));
  return object;
}

json::Value ContentTest::request(json::Value envelope, std::string_view logical_path, std::optional<json::Value> start,
                                 std::optional<json::Value> length) {
  json::Object object;
  object.set("manifest", std::move(envelope));
  object.set("logicalPath", json::Value(logical_path));
  if (start) object.set("start", std::move(*start));
  if (length) object.set("length", std::move(*length));
  return json::Value(std::move(object));
}

Result<json::Value> ContentTest::read(const json::Value& request_payload) {
  return read_content_operation(signer_.keys(), content_root_, cache_, request_payload);
}

Result<json::Value> ContentTest::read(json::Array files, std::string_view logical_path) {
  return read(request(sign(manifest(std::move(files))), logical_path));
}

}  // namespace vorlanta::content::testing
