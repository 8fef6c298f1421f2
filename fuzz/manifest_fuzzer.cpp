// The manifest readers and entry_digest on any JSON value: package_identity, find_file_entry
// for fixed logical paths and for those the value itself names, and every entry reader on each
// element of "files". Each result is compared with the rule written out plainly.

#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "content/manifest.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/fuzz_check.h"

namespace {

using namespace vorlanta;

// A string member of exactly 19,999 bytes still counts as well sized; at 20,000 model_string gives
// null and the checks expect invalid_input.
constexpr std::size_t kMaxStringBytes = 19'999;
// Bounds the work on one input: each element looked at is digested, written and parsed again, and
// may add a logical path that costs another scan of the array.
constexpr std::size_t kMaxEntriesLooked = 32;

// The dot names are refused only as whole names, so "a..b" passes. A slash, a NUL or a byte above
// 0x7F is outside the allowed set and fails.
bool model_name_segment(std::string_view name) {
  if (name.empty() || name.size() > 180 || name == "." || name == "..") return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Null stands both for a value that is not an object and for an absent member, so callers need no
// type test of their own.
const json::Value* member(const json::Value& value, std::string_view name) {
  const json::Object* object = value.as_object();
  return object == nullptr ? nullptr : object->find(name);
}

// A string of 1 to 19,999 bytes.
const json::String* model_string(const json::Value& value, std::string_view name) {
  const json::Value* found = member(value, name);
  const json::String* text = found == nullptr ? nullptr : found->as_string();
  return text != nullptr && !text->empty() && text->size() <= kMaxStringBytes ? text : nullptr;
}

bool is_lowercase_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Goes straight to OpenSSL, so that the digest under test is compared with one worked out apart
// from the content code. The high half of each byte comes first: 0x3a gives "3a".
std::string sha256_hex_of(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  std::size_t length = 0;
  VORLANTA_FUZZ_CHECK(EVP_Q_digest(nullptr, "SHA256", nullptr, text.data(), text.size(), digest.data(), &length) == 1,
                      "SHA-256 can be computed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xf]);
  }
  return hex;
}

void check_identity(const json::Value& manifest) {
  const Result<content::PackageIdentity> identity = content::package_identity(manifest);
  const json::String* id = model_string(manifest, "packageId");
  const json::String* version = model_string(manifest, "packageVersion");
  // Size faults are judged before name faults: with packageId "../x" and no packageVersion the
  // answer must be invalid_input, not invalid_path.
  if (id == nullptr || version == nullptr) {
    VORLANTA_FUZZ_CHECK(!identity && identity.error() == ErrorCode::invalid_input,
                        "a missing or ill-sized identity is invalid_input");
    return;
  }
  // A name of 181 bytes passes model_string but not the segment limit of 180, so it ends here.
  if (!model_name_segment(*id) || !model_name_segment(*version)) {
    VORLANTA_FUZZ_CHECK(!identity && identity.error() == ErrorCode::invalid_path,
                        "an identity that is not a name segment is invalid_path");
    return;
  }
  VORLANTA_FUZZ_CHECK(identity && identity->package_id == *id && identity->package_version == *version,
                      "a good identity is read as written");
}

void check_lookup(const json::Value& manifest, std::string_view logical_path) {
  const Result<const json::Value*> found = content::find_file_entry(manifest, logical_path);
  const json::Value* files = member(manifest, "files");
  if (files == nullptr || files->as_array() == nullptr) {
    VORLANTA_FUZZ_CHECK(!found && found.error() == ErrorCode::invalid_manifest, "no files array: invalid_manifest");
    return;
  }
  const json::Value* expected = nullptr;
  for (const json::Value& element : *files->as_array()) {
    const json::Value* name = member(element, "logicalPath");
    // Elements that are not objects or lack a string logicalPath are passed over, not reported. No
    // size rule applies, so the empty path can match an entry whose logicalPath is empty.
    if (name != nullptr && name->as_string() != nullptr && *name->as_string() == logical_path) {
      expected = &element;
      break;
    }
  }
  if (expected == nullptr) {
    VORLANTA_FUZZ_CHECK(!found && found.error() == ErrorCode::invalid_file, "no matching entry: invalid_file");
  } else {
    // Compares addresses, not contents: of two equal entries with the same logicalPath, only the
    // earlier one will do.
    VORLANTA_FUZZ_CHECK(found && *found == expected, "the first matching entry is found");
  }
}

// Takes any JSON value. For one that is not an object, path and sha256 must fail, size must be
// empty and contentType null, yet the digest must still succeed.
void check_entry(const json::Value& entry) {
  const Result<std::string_view> path = content::entry_path(entry);
  if (const json::String* text = model_string(entry, "path"); text == nullptr) {
    VORLANTA_FUZZ_CHECK(!path && path.error() == ErrorCode::invalid_input, "a missing or ill-sized path");
  } else if (!text->view().starts_with("data/") || !model_name_segment(std::string_view(*text).substr(5))) {
    VORLANTA_FUZZ_CHECK(!path && path.error() == ErrorCode::invalid_path, "a path outside data/<name segment>");
  } else {
    VORLANTA_FUZZ_CHECK(path && *path == *text, "a good path is read whole");
  }

  const Result<std::string_view> sha256 = content::entry_sha256(entry);
  if (const json::String* text = model_string(entry, "sha256"); text == nullptr) {
    VORLANTA_FUZZ_CHECK(!sha256 && sha256.error() == ErrorCode::invalid_input, "a missing or ill-sized sha256");
  } else {
    VORLANTA_FUZZ_CHECK(sha256 && *sha256 == *text, "sha256 is read unexamined");
  }

  const std::optional<std::uint64_t> size = content::entry_size(entry);
  const json::Value* size_member = member(entry, "size");
  const std::uint64_t* unsigned_size = size_member == nullptr ? nullptr : size_member->as_unsigned();
  // The first half makes the two agree on presence, so the second may dereference unsigned_size
  // whenever size holds a value.
  VORLANTA_FUZZ_CHECK(size.has_value() == (unsigned_size != nullptr) && (!size || *size == *unsigned_size),
                      "size is exactly an unsigned integer member");

  const json::Value* content_type = member(entry, "contentType");
  VORLANTA_FUZZ_CHECK(content::entry_content_type(entry) == (content_type == nullptr ? json::Value() : *content_type),
                      "contentType is copied, null when absent");

  const Result<std::string> digest = content::entry_digest(entry);
  VORLANTA_FUZZ_CHECK(digest && is_lowercase_hex_digest(*digest), "an entry digest is 64 lowercase hex digits");
  const std::string compact = json::to_string(entry);
  VORLANTA_FUZZ_CHECK(*digest == sha256_hex_of(compact), "the digest is that of the compact text");
  // The default nesting limit is enough here, since entry is, or lies inside, a value already
  // parsed under it.
  const std::optional<json::Value> reread = json::parse(compact);
  VORLANTA_FUZZ_CHECK(reread && *reread == entry, "the compact text reads back to the entry");
  const Result<std::string> reread_digest = content::entry_digest(*reread);
  VORLANTA_FUZZ_CHECK(reread_digest && *reread_digest == *digest, "the digest does not change on rereading");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<json::Value> manifest = json::parse({reinterpret_cast<const char*>(data), size});
  if (!manifest) return 0;
  check_identity(*manifest);

  // The fixed paths are looked up even when the value has no entries. The later ones are views
  // into strings of the manifest, which must stay alive and unchanged until the last lookup.
  std::vector<std::string_view> logical_paths = {"questions.json", "", "a", "images/logo.png"};
  const json::Value* files = member(*manifest, "files");
  if (files != nullptr && files->as_array() != nullptr) {
    std::size_t looked = 0;
    for (const json::Value& element : *files->as_array()) {
      if (++looked > kMaxEntriesLooked) break;
      check_entry(element);
      const json::Value* name = member(element, "logicalPath");
      if (name != nullptr && name->as_string() != nullptr) logical_paths.emplace_back(*name->as_string());
    }
  }
  for (const std::string_view logical_path : logical_paths) check_lookup(*manifest, logical_path);
  // An input that is a lone entry, or just a number, reaches the entry readers this way; an empty
  // files array does not.
  if (files == nullptr || files->as_array() == nullptr) check_entry(*manifest);  // any value is an entry to the readers
  return 0;
}
