#pragma once
// The allocator of the standard containers that hold bytes of a request or of a served
// file: the texts copied out of a request (paths, cache keys) and the member lists from
// which JSON objects are built. Its deallocate overwrites the whole block with zeros
// before the block goes back, so growth, replacement and destruction all wipe without a
// call at the use site. Blocks come from the same place as the wiped buffers' blocks
// (wiped_storage: large ones mapped from the system, small ones from the heap).
//
// It is stateless and takes no lock; it is used explicitly by the types that need it, so
// the sanitizer builds check the very allocator that ships.

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "support/wiped_buffer.h"

namespace vorlanta {

template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit by design

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / 2 / sizeof(T)) throw std::bad_alloc();
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "blocks are aligned as operator new aligns");
    return static_cast<T*>(wiped_storage::allocate(n * sizeof(T)));
  }

  // The block may have been written anywhere below n elements: all of it is wiped.
  void deallocate(T* block, std::size_t n) noexcept { wiped_storage::release(block, n * sizeof(T), n * sizeof(T)); }

  template <class U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

// A string whose storage is wiped when it is released.
using WipedString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Compares with a text held in a std::string as their views compare.
inline bool operator==(const WipedString& a, const std::string& b) noexcept {
  return std::string_view(a) == std::string_view(b);
}

}  // namespace vorlanta
