// The service program's global operator new and delete (linked into the program only, not
// into the libraries): blocks of 2 MiB and more are mapped from the system, aligned and
// advised for huge pages, instead of coming from malloc, which maps such blocks in 4 KiB
// pages. They are the copies of the long strings that a request line or a signed payload
// carries (a 22 MiB payload text, a 16 MiB string member). On the machines this runs on,
// the first touch of fresh memory costs more than parsing what is written into it: a
// 22 MiB string faults in 5,632 small pages but 11 huge ones.
//
// Every other allocation goes to malloc, as the default operator new does. The mapped
// blocks are kept in a small table, so that operator delete recognises exactly the
// pointers it handed out; when the table is full, large blocks come from malloc too. The
// last block released stays mapped for the next large allocation, as malloc keeps freed
// memory for reuse.

#include <sys/mman.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "support/huge_page_mapping.h"

namespace {

namespace huge_pages = vorlanta::huge_pages;

constexpr std::size_t kLargeBytes = huge_pages::kHugePageBytes;
constexpr std::size_t kPageBytes = 4096;

class LargeBlocks {
 public:
  // A fresh block of at least `bytes` bytes starting on a huge-page boundary, or nullptr
  // when it cannot be mapped or the table is full.
  void* allocate(std::size_t bytes) noexcept {
    if (bytes > SIZE_MAX / 2) return nullptr;
    const std::size_t size = huge_pages::mapped_size(bytes);
    const std::lock_guard<std::mutex> lock(mutex_);
    Slot* const slot = find(nullptr);
    if (slot == nullptr) return nullptr;
    void* const block = reuse_spare(size);
    if (block == nullptr) return nullptr;
    *slot = Slot{block, size};
    return block;
  }

  // Releases block if it is one of the table's; false otherwise.
  bool release(void* block) noexcept {
    // Only page-aligned pointers can be table entries; malloc rarely returns one.
    if (reinterpret_cast<std::uintptr_t>(block) % kPageBytes != 0) return false;
    const std::lock_guard<std::mutex> lock(mutex_);
    Slot* const slot = find(block);
    if (slot == nullptr) return false;
    keep_as_spare(*slot);
    *slot = Slot{};
    return true;
  }

 private:
  struct Slot {
    void* block = nullptr;
    std::size_t size = 0;
  };

  Slot* find(const void* block) noexcept {
    for (Slot& slot : slots_) {
      if (slot.block == block) return &slot;
    }
    return nullptr;
  }

  // The last released blocks (two, up to kMaxSpareBytes each: a request's payload text and
  // the long string of its signed payload) stay mapped for the next allocations they can
  // hold, so that the strings of one request after another reuse pages already in place
  // instead of having fresh ones zeroed by the kernel each time.
  void* reuse_spare(std::size_t size) noexcept {
    Slot* best = nullptr;  // the smallest spare that can hold size
    for (Slot& spare : spares_) {
      if (spare.block != nullptr && spare.size >= size && (best == nullptr || spare.size < best->size)) best = &spare;
    }
    if (best == nullptr) return huge_pages::map_aligned(size);
    const Slot spare = std::exchange(*best, Slot{});
    if (spare.size > size) ::munmap(static_cast<char*>(spare.block) + size, spare.size - size);
    return spare.block;
  }

  // Keeps released in place of the smallest spare, which is unmapped instead.
  void keep_as_spare(Slot released) noexcept {
    if (released.size <= kMaxSpareBytes) {
      Slot* smallest = &spares_[0];
      for (Slot& spare : spares_) {
        if (spare.size < smallest->size) smallest = &spare;
      }
      if (released.size > smallest->size) std::swap(released, *smallest);
    }
    if (released.block != nullptr) ::munmap(released.block, released.size);
  }

  static constexpr std::size_t kMaxSpareBytes = std::size_t{64} << 20;
  std::mutex mutex_;
  std::array<Slot, 64> slots_{};
  std::array<Slot, 2> spares_{};
};

// Constant-initialised: operator new may run before any dynamic initialiser.
constinit LargeBlocks large_blocks;

void* allocate(std::size_t bytes) {
  if (bytes >= kLargeBytes) {
    if (void* const block = large_blocks.allocate(bytes)) return block;
  }
  for (;;) {
    if (void* const block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  if (large_blocks.release(block)) return;
  std::free(block);
}

}  // namespace

// The array, nothrow and sized forms of the standard library call these two.
void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
