#pragma once
// The block in which an array owns its elements and an object its members. Private to the
// JSON library.
//
// A block starts with its capacity, in a header as large as one item so that the items keep
// their alignment. It comes from the wiped storage and is wiped whole when it is released.
//
// OwnedBlock is the one owner of a block while items are gathered into it: when a copy
// fails part of the way, it destroys the items constructed so far and releases the block,
// once, and what they were copied from is untouched. A complete block is handed to its
// array or object (take_items()), which holds it as a bare pointer next to its size, and
// gives it back (destroy()) to release it.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "support/wiped_buffer.h"

namespace vorlanta::json::detail {

template <class T>
class OwnedBlock {
  static constexpr std::size_t kHeaderBytes = 16;
  static_assert(sizeof(T) % kHeaderBytes == 0, "the header keeps the items aligned");

 public:
  OwnedBlock() noexcept = default;

  // Room for `capacity` items, none of them constructed yet; no block for 0. Throws
  // std::bad_alloc.
  explicit OwnedBlock(std::size_t capacity) {
    if (capacity == 0) return;
    if (capacity > (std::numeric_limits<std::size_t>::max() - kHeaderBytes) / sizeof(T)) throw std::bad_alloc();
    auto* const block = static_cast<unsigned char*>(wiped_storage::allocate(kHeaderBytes + capacity * sizeof(T)));
    ::new (static_cast<void*>(block)) std::size_t(capacity);
    items_ = reinterpret_cast<T*>(block + kHeaderBytes);
  }

  OwnedBlock(OwnedBlock&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  OwnedBlock& operator=(OwnedBlock&&) = delete;
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
  ~OwnedBlock() { destroy(items_, size_); }

  // Null when there is no block.
  T* items() const noexcept { return items_; }
  std::size_t size() const noexcept { return size_; }

  // The capacity of a block that take_items() handed out.
  static std::size_t capacity_of(const T* items) noexcept {
    return *reinterpret_cast<const std::size_t*>(reinterpret_cast<const unsigned char*>(items) - kHeaderBytes);
  }

  // Constructs an item after the last one, within the capacity. When the construction
  // throws, the block is as it was.
  template <class... Args>
  void emplace_back(Args&&... args) {
    ::new (static_cast<void*>(items_ + size_)) T(std::forward<Args>(args)...);
    ++size_;
  }

  // Appends copies of `count` items.
  void copy_back(const T* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) emplace_back(from[i]);
  }

  // Appends `count` items moved from where they are, which leaves them empty. Only for items
  // whose moves cannot throw: those of an owned block.
  void move_back(T* from, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) emplace_back(std::move(from[i]));
  }

  // Hands the block over, with its size() items: the caller holds them until it gives them
  // back through destroy().
  T* take_items() noexcept {
    size_ = 0;
    return std::exchange(items_, nullptr);
  }

  // Destroys the first `size` items of a block that take_items() handed out (or none, for
  // null) and releases the block.
  static void destroy(T* items, std::size_t size) noexcept {
    if (items == nullptr) return;
    std::destroy_n(items, size);
    const std::size_t bytes = kHeaderBytes + capacity_of(items) * sizeof(T);
    wiped_storage::release(reinterpret_cast<unsigned char*>(items) - kHeaderBytes, bytes, bytes);
  }

 private:
  T* items_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vorlanta::json::detail
