#pragma once
// The last-file cache: the one stored file that the service holds in memory after it has
// been read from disk and has matched its manifest entry, so that further ranges of it cost
// no disk access.

#include <optional>
#include <span>
#include <string>

#include "support/wiped_buffer.h"
#include "support/wiping_allocator.h"

namespace vorlanta::content {

// Which file the cache holds: the package, its version and the entry digest of the
// manifest entry that the bytes were verified against. A read hits the cache only when all
// three are byte-identical. The package's texts come from the request: wiped when released.
struct CacheIdentity {
  WipedString package_id;
  WipedString package_version;
  std::string entry_digest;

  friend bool operator==(const CacheIdentity&, const CacheIdentity&) = default;
};

// Empty at first. Its bytes live in a WipedBytes, whose allocator zeroes the whole
// allocation before it is released: when store() replaces the file and when the cache is
// destroyed with the service state.
class LastFileCache {
 public:
  LastFileCache() = default;
  LastFileCache(const LastFileCache&) = delete;
  LastFileCache& operator=(const LastFileCache&) = delete;

  // The cached bytes when the cache holds exactly this identity. The view stays valid until
  // the next store() or the cache's destruction.
  std::optional<std::span<const unsigned char>> find(const CacheIdentity& identity) const noexcept;

  // Replaces the cached file (its old bytes are wiped on release) and returns a view of the
  // new bytes, valid until the next store() or the cache's destruction.
  std::span<const unsigned char> store(CacheIdentity identity, WipedBytes bytes) noexcept;

  bool empty() const noexcept { return !entry_.has_value(); }

 private:
  struct Entry {
    CacheIdentity identity;
    WipedBytes bytes;
  };
  std::optional<Entry> entry_;
};

}  // namespace vorlanta::content
