#include <sys/mman.h>

#include "support/wiped_buffer.h"

namespace vorlanta::wiped_storage {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugePageThreshold = 4 * kHugePage;

bool wants_huge_pages(std::size_t bytes) noexcept { return bytes >= kHugePageThreshold; }

}  // namespace

void* allocate(std::size_t bytes) {
  if (!wants_huge_pages(bytes)) return ::operator new(bytes);
  void* block = ::operator new(bytes, std::align_val_t{kHugePage});
#ifdef MADV_HUGEPAGE
  // Advice only: where the kernel declines, the block works with ordinary pages.
  ::madvise(block, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
  return block;
}

void release(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  OPENSSL_cleanse(block, bytes);
  if (wants_huge_pages(bytes)) {
    ::operator delete(block, std::align_val_t{kHugePage});
  } else {
    ::operator delete(block);
  }
}

}  // namespace vorlanta::wiped_storage
