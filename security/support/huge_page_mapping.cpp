#include "support/huge_page_mapping.h"

#include <sys/mman.h>

#include <cstdint>

namespace vorlanta::huge_pages {

void* map_aligned(std::size_t size) noexcept {
  // One huge page more than asked, so that an aligned start lies within; the slack at
  // either end goes back at once.
  void* const raw = ::mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  if (aligned != start) ::munmap(raw, aligned - start);
  const std::uintptr_t slack_end = start + size + kHugePageBytes;
  if (slack_end != aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), slack_end - (aligned + size));
  void* const block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Advice only: where the kernel declines, the block works with ordinary pages.
  ::madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace vorlanta::huge_pages
