#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/huge_page_mapping.h"
#include "support/wiped_buffer.h"

namespace vorlanta::wiped_storage {

namespace {

bool is_large(std::size_t bytes) noexcept { return bytes >= kLargeBlockBytes; }

}  // namespace

// A large block is mapped afresh and unmapped when released, wiped first: nothing of it
// stays resident after the request that needed it, and no state is shared between
// allocations, so no lock is needed whatever thread allocates.
void* allocate(std::size_t bytes) {
  if (!is_large(bytes)) return ::operator new(bytes);
  if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
  void* const block = huge_pages::map_aligned(huge_pages::mapped_size(bytes));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void wipe(void* block, std::size_t bytes, std::size_t written) noexcept {
  if (block == nullptr) return;
  // The part of a large block beyond `written` still holds the zeros it was mapped with.
  wipe_range(block, is_large(bytes) ? std::min(written, bytes) : bytes);
}

// The C library's memset (vector and streaming stores) and a compiler barrier, as BoringSSL
// wipes: OPENSSL_cleanse stores eight bytes at a time, a quarter of memset's speed, and
// wiping is a tenth of a large request's time.
void wipe_range(void* first, std::size_t bytes) noexcept {
  if (bytes == 0) return;
  std::memset(first, 0, bytes);
  __asm__ __volatile__("" : : "r"(first) : "memory");
}

// Deeper than any answer reaches: the service's own frames are small, and the deepest
// library calls (realpath's path buffers, OpenSSL's verification) take a few KiB.
constexpr std::size_t kStackWipeBytes = std::size_t{32} << 10;

[[gnu::noinline]] void wipe_stack_below_caller() noexcept {
  unsigned char below[kStackWipeBytes];
  wipe_range(below, sizeof below);
}

void release(void* block, std::size_t bytes, std::size_t written) noexcept {
  if (block == nullptr) return;
  wipe(block, bytes, written);
  if (is_large(bytes)) {
    ::munmap(block, huge_pages::mapped_size(bytes));
  } else {
    ::operator delete(block);
  }
}

}  // namespace vorlanta::wiped_storage
