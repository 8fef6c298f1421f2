/*
 * Replaces the global operator new and delete so that a test can make one chosen allocation fail
 * and see how many blocks are still held. Every form of new passes through allocate, which numbers
 * the request and compares it with the armed number; every form of delete ends in deallocate. The
 * counters are atomics shared by the whole process, so allocations from other threads and from
 * libraries using these operators count too. A test arms with fail_allocation, runs its code, then
 * queries the counters.
 */
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace vorlanta::testing {

namespace {

std::atomic<std::size_t> failing_at{0};  // 0: none
std::atomic<std::size_t> counted{0};
std::atomic<bool> failed{false};
// Not reset by fail_allocation, so a leak shows as a difference between readings before and after
// the tested code.
std::atomic<std::size_t> live{0};

// Counts one allocation; false when it is the one that must fail.
bool may_allocate() noexcept {
  // fetch_add returns the old count, so the first request is number 1 and an armed value of 0
  // matches none. With 3 armed, the third request fails and the fourth succeeds again.
  const std::size_t number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
  if (number != failing_at.load(std::memory_order_relaxed)) return true;
  failed.store(true, std::memory_order_relaxed);
  return false;
}

// Returns null both for the armed failure and when memory really runs out. Blocks from malloc and
// posix_memalign can both go to free, which lets one deallocate serve all forms.
void* allocate(std::size_t bytes, std::size_t alignment) noexcept {
  if (!may_allocate()) return nullptr;
  void* block = nullptr;
  if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    block = std::malloc(bytes == 0 ? 1 : bytes);  // every allocation is a distinct block
  } else if (::posix_memalign(&block, alignment, bytes == 0 ? alignment : bytes) != 0) {
    block = nullptr;
  }
  // Only successful allocations count as live, since a failed one is never deleted.
  if (block != nullptr) live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

// Throws at once, without calling an installed new-handler.
void* allocate_or_throw(std::size_t bytes, std::size_t alignment) {
  void* const block = allocate(bytes, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void deallocate(void* block) noexcept {
  // Deleting null is legal and was never counted; without this return the unsigned live count
  // could wrap below zero.
  if (block == nullptr) return;
  live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

constexpr std::size_t kDefault = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

}  // namespace

// Disarms before resetting the count and arms last. With n = 1 the next allocation fails; 0 just
// restarts the counting.
void fail_allocation(std::size_t n) noexcept {
  failing_at.store(0, std::memory_order_relaxed);
  counted.store(0, std::memory_order_relaxed);
  failed.store(false, std::memory_order_relaxed);
  failing_at.store(n, std::memory_order_relaxed);
}

std::size_t allocations_since_armed() noexcept { return counted.load(std::memory_order_relaxed); }

// False after a run means the code made fewer than n allocations, so a test that raises n step by
// step can stop there.
bool armed_allocation_failed() noexcept { return failed.load(std::memory_order_relaxed); }

std::size_t live_allocations() noexcept { return live.load(std::memory_order_relaxed); }

}  // namespace vorlanta::testing

// The replaceable forms of the global allocation functions, all through the counter above.

using vorlanta::testing::allocate;
using vorlanta::testing::allocate_or_throw;
using vorlanta::testing::deallocate;
using vorlanta::testing::kDefault;

void* operator new(std::size_t bytes) { return allocate_or_throw(bytes, kDefault); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(bytes, kDefault); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes, kDefault); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes, kDefault); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return allocate_or_throw(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return allocate_or_throw(bytes, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(bytes, static_cast<std::size_t>(alignment));
}

// Size and alignment are ignored in the forms below because free needs neither.
void operator delete(void* block) noexcept { deallocate(block); }
void operator delete[](void* block) noexcept { deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { deallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { deallocate(block); }
void operator delete(void* block, std::align_val_t) noexcept { deallocate(block); }
void operator delete[](void* block, std::align_val_t) noexcept { deallocate(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { deallocate(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { deallocate(block); }
// The nothrow forms of delete run when a constructor throws after the matching nothrow new, so
// they must lower the live count too.
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(block); }
