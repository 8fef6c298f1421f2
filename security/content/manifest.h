#pragma once
// Readers of a verified package manifest (the payload of a "package" envelope). Each reads
// only the member it names, when a step of a content read needs it, so a fault in a member
// that a read never reaches does not fail that read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"
#include "support/result.h"

namespace vorlanta::content {

struct PackageIdentity {
  std::string_view package_id;       // views into the manifest, which must outlive them
  std::string_view package_version;
};

// "packageId" and "packageVersion": each a string of 1 to 19,999 bytes, else
// "invalid_input"; then each a name segment, else "invalid_path" (a refused identity is
// reported like a refused stored location: both would compose a path that is not a plain
// name below the content root).
Result<PackageIdentity> package_identity(const json::Value& manifest);

// "files": an array, else "invalid_manifest" (also when it is missing). The result points
// into manifest.
Result<const json::Array*> file_entries(const json::Value& manifest);

// The name under which find_file_entry finds element: its "logicalPath" when element is an
// object and that member is a string; nullptr otherwise (such an element is never found).
const std::string* entry_logical_path(const json::Value& element) noexcept;

// The first element of "files", in array order, that is an object whose "logicalPath" is a
// string equal byte for byte to logical_path. Elements that are not objects, and entries
// without a string "logicalPath", are skipped. "files" not an array (missing included):
// "invalid_manifest"; no match: "invalid_file". The result points into manifest.
Result<const json::Value*> find_file_entry(const json::Value& manifest, std::string_view logical_path);

// The entry's "path": a string of 1 to 19,999 bytes, else "invalid_input"; "data/"
// followed by a name segment, else "invalid_path". The whole text, "data/" included.
Result<std::string_view> entry_path(const json::Value& entry);

// The entry's "sha256": a string of 1 to 19,999 bytes, else "invalid_input". Its content
// is only ever compared byte for byte with the digest of the stored bytes.
Result<std::string_view> entry_sha256(const json::Value& entry);

// Where an entry's stored file lies and the digest it must have: entry_path, then
// entry_sha256, the first failure deciding the code. Views into the entry.
struct DeclaredFile {
  std::string_view path;    // "data/" and a name segment
  std::string_view sha256;  // as declared, not yet examined
};
Result<DeclaredFile> declared_file(const json::Value& entry);

// The entry's "size" when it is a JSON integer without fraction or exponent in 0..2^64-1;
// nullopt otherwise (absent, negative, 12.0, 1e3, "12").
std::optional<std::uint64_t> entry_size(const json::Value& entry);

// The entry's "contentType", whatever its JSON kind, or null when absent.
json::Value entry_content_type(const json::Value& entry);

// SHA-256 (64 lowercase hex digits) of the entry's compact JSON text, members of every
// object in byte order of their names: it changes with any member, read or not, and not
// with member order or white space. "crypto_error" when the digest cannot be computed.
Result<std::string> entry_digest(const json::Value& entry);

}  // namespace vorlanta::content
