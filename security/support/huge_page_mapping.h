#pragma once
// Anonymous mappings laid out for huge pages, for the large blocks of the wiped buffers and
// of the wiping allocator: such a block faults in one page per 2 MiB instead of one per
// 4 KiB.

#include <cstddef>

namespace vorlanta::huge_pages {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// What a block of `bytes` occupies when mapped: whole huge pages. bytes must not exceed
// SIZE_MAX / 2.
constexpr std::size_t mapped_size(std::size_t bytes) noexcept {
  return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

// A fresh zero-filled mapping of `size` bytes (a multiple of kHugePageBytes) that starts on
// a huge-page boundary and is advised for huge pages, so that the kernel can back all of it
// with them; nullptr when it cannot be mapped. Release it with munmap.
void* map_aligned(std::size_t size) noexcept;

}  // namespace vorlanta::huge_pages
