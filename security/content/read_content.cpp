// The "read-content" operation: a byte range of one stored file of an installed package,
// served only after the package's signed manifest has been verified and the file's bytes
// have matched the size and SHA-256 of its entry.

#include <cstdint>
#include <limits>
#include <span>

#include "content/last_file_cache.h"
#include "content/manifest.h"
#include "content/operations.h"
#include "content/stored_file.h"
#include "envelopes/envelope.h"
#include "envelopes/verify_envelope.h"
#include "params/parameters.h"
#include "support/out_of_memory.h"

namespace vorlanta::content {

namespace {

inline constexpr std::uint64_t kMaxRangeBytes = 16'777'216;  // 16 MiB per response

struct Range {
  std::size_t start;
  std::size_t length;
};

// "start" defaults to 0 and "length" to the whole size (not to what remains after start).
// Both must be unsigned 64-bit integers when present, JSON null included; the range must
// lie inside the file and carry at most 16 MiB.
Result<Range> requested_range(const json::Value& payload, std::uint64_t total) {
  const Result<std::uint64_t> start = params::optional_unsigned(payload, "start", 0, ErrorCode::invalid_range);
  if (!start) return start.error();
  const Result<std::uint64_t> length = params::optional_unsigned(payload, "length", total, ErrorCode::invalid_range);
  if (!length) return length.error();
  if (*length > std::numeric_limits<std::uint64_t>::max() - *start) return ErrorCode::invalid_range;  // overflow
  if (*start + *length > total || *length > kMaxRangeBytes || *start > total) return ErrorCode::invalid_range;
  // Both fit in size_t: start + length <= total, the size of a buffer in memory.
  return Range{static_cast<std::size_t>(*start), static_cast<std::size_t>(*length)};
}

// Reads the stored file from disk and checks its bytes against the entry's SHA-256; on a
// match they replace the cache's file. Returns a view of the cached bytes.
Result<std::span<const unsigned char>> load_into_cache(const std::optional<std::string>& content_root,
                                                       const PackageIdentity& package, const DeclaredFile& declared,
                                                       const json::Value& entry, CacheIdentity identity,
                                                       LastFileCache& cache) {
  if (!content_root) return ErrorCode::not_initialized;
  Result<WipedBytes> bytes = read_stored_file(*content_root, package, declared.path, entry_size(entry));
  if (!bytes) return bytes.error();
  if (const Status intact = check_integrity(*bytes, declared.sha256); !intact) return intact.error();
  return cache.store(std::move(identity), std::move(*bytes));
}

}  // namespace

Result<json::Value> read_content_operation(const envelopes::TrustedKeyTable& keys,
                                           const std::optional<std::string>& content_root, LastFileCache& cache,
                                           const json::Value& payload) {
  // The signed manifest, verified on every read, also for a cached file.
  const std::optional<envelopes::Envelope> envelope =
      envelopes::parse_envelope(params::member_or_null(payload, "manifest"));
  if (!envelope) return ErrorCode::invalid_manifest;
  const Result<json::Value> manifest = envelopes::verify_envelope(*envelope, keys, "package");
  if (!manifest) return manifest.error();

  // The package, the requested entry and the members that locate and check it.
  const Result<PackageIdentity> package = package_identity(*manifest);
  if (!package) return package.error();
  const Result<std::string_view> logical_path = params::required_string(payload, "logicalPath");
  if (!logical_path) return logical_path.error();
  const Result<const json::Value*> entry = find_file_entry(*manifest, *logical_path);
  if (!entry) return entry.error();
  const Result<DeclaredFile> declared = declared_file(**entry);
  if (!declared) return declared.error();

  // A file verified against this very entry is served from memory, no file touched.
  // Out of memory while writing the entry's text answers as a failed digest does.
  Result<std::string> digest =
      or_code_when_out_of_memory(ErrorCode::crypto_error, [&] { return entry_digest(**entry); });
  if (!digest) return digest.error();
  CacheIdentity identity{WipedString(package->package_id), WipedString(package->package_version),
                         std::move(*digest)};
  std::optional<std::span<const unsigned char>> bytes = cache.find(identity);

  // Otherwise from disk, into the cache once it has matched its entry.
  if (!bytes) {
    Result<std::span<const unsigned char>> loaded =
        load_into_cache(content_root, *package, *declared, **entry, std::move(identity), cache);
    if (!loaded) return loaded.error();
    bytes = *loaded;
  }

  // The range. "data" borrows the cached bytes; they are encoded straight into the
  // response, which is written before the cache can change again.
  const Result<Range> range = requested_range(payload, bytes->size());
  if (!range) return range.error();
  json::Object result;
  result.set("contentType", entry_content_type(**entry));
  result.set("data", json::Base64UrlBytes{bytes->subspan(range->start, range->length)});
  result.set("size", static_cast<std::uint64_t>(bytes->size()));
  return json::Value(std::move(result));
}

}  // namespace vorlanta::content
