#include <sys/mman.h>

#include <cstdint>
#include <mutex>
#include <utility>

#include "support/huge_page_mapping.h"
#include "support/wiped_buffer.h"

namespace vorlanta::wiped_storage {

namespace {

bool is_large(std::size_t bytes) noexcept { return bytes >= kLargeBlockBytes; }

// A fresh zero-filled block for a large allocation of `bytes`.
void* map_large(std::size_t bytes) {
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  void* const block = huge_pages::map_aligned(huge_pages::mapped_size(bytes));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// One released large block, wiped, kept for the next large allocation that it can hold:
// a request that decodes a payload or writes a long response then reuses pages that are
// already in place instead of having fresh ones zeroed by the kernel again. It holds only
// zeros. Blocks above kMaxSpareBytes (a cached file) go back to the system at once, so that
// nothing that large stays resident unasked.
class SpareBlock {
 public:
  static constexpr std::size_t kMaxSpareBytes = std::size_t{64} << 20;

  // A block of exactly `size` mapped bytes, or nullptr when the spare cannot serve.
  void* take(std::size_t size) noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (block_ == nullptr || size_ < size) return nullptr;
    void* const block = std::exchange(block_, nullptr);
    if (size_ > size) ::munmap(static_cast<char*>(block) + size, size_ - size);
    size_ = 0;
    return block;
  }

  // Unmaps the spare: a block too large to be kept (a file for the cache) is on its way, and
  // memory that nothing uses should not add to its weight.
  void drop() noexcept {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (block_ != nullptr) ::munmap(block_, size_);
    block_ = nullptr;
    size_ = 0;
  }

  // Keeps a zeroed block of `size` mapped bytes, or unmaps it.
  void give(void* block, std::size_t size) noexcept {
    if (size <= kMaxSpareBytes) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (block_ == nullptr || size_ < size) {
        std::swap(block, block_);
        std::swap(size, size_);
      }
    }
    if (block != nullptr) ::munmap(block, size);
  }

 private:
  std::mutex mutex_;
  void* block_ = nullptr;
  std::size_t size_ = 0;
};

constinit SpareBlock spare;

}  // namespace

void* allocate(std::size_t bytes) {
  if (!is_large(bytes)) return ::operator new(bytes);
  if (bytes <= SIZE_MAX / 2) {
    if (void* const reused = spare.take(huge_pages::mapped_size(bytes))) return reused;
  }
  if (bytes > SpareBlock::kMaxSpareBytes) spare.drop();
  return map_large(bytes);
}

void wipe(void* block, std::size_t bytes, std::size_t written) noexcept {
  if (block == nullptr) return;
  // The part of a large block beyond `written` still holds the zeros it was mapped with.
  OPENSSL_cleanse(block, is_large(bytes) ? std::min(written, bytes) : bytes);
}

void release(void* block, std::size_t bytes, std::size_t written) noexcept {
  if (block == nullptr) return;
  wipe(block, bytes, written);
  if (is_large(bytes)) {
    spare.give(block, huge_pages::mapped_size(bytes));
  } else {
    ::operator delete(block);
  }
}

}  // namespace vorlanta::wiped_storage
