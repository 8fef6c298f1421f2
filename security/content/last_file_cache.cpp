#include "content/last_file_cache.h"

#include <utility>

namespace vorlanta::content {

std::optional<std::span<const unsigned char>> LastFileCache::find(const CacheIdentity& identity) const noexcept {
  if (!entry_ || entry_->identity != identity) return std::nullopt;
  return std::span<const unsigned char>(entry_->bytes);
}

std::span<const unsigned char> LastFileCache::store(CacheIdentity identity, WipedBytes bytes) noexcept {
  // Releasing the old entry first keeps one file's bytes at a time in the slot; the
  // allocator wipes the old block as it goes.
  entry_.reset();
  entry_.emplace(Entry{std::move(identity), std::move(bytes)});
  return entry_->bytes;
}

}  // namespace vorlanta::content
