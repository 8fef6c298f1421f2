#pragma once
// Growable buffers for request lines, responses and served file bytes. The whole allocated
// block is overwritten with zeros before it goes back to the heap, so growth, replacement
// and destruction all wipe without a call at the use site.
//
// Unlike std::vector, growing never initialises the new elements (they are about to be
// overwritten by a read or a copy) and moves the old contents with memcpy.

#include <openssl/crypto.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vorlanta {

namespace wiped_storage {

// Allocates n bytes. Blocks of several megabytes are aligned for huge pages and marked so,
// because faulting in a fresh large buffer 4 KiB at a time costs more than filling it.
void* allocate(std::size_t bytes);
// Zeroes the whole block, then frees it.
void release(void* block, std::size_t bytes) noexcept;

}  // namespace wiped_storage

template <class T>
class WipedBuffer {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) == 1, "a buffer of bytes");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  WipedBuffer() noexcept = default;
  WipedBuffer(std::initializer_list<T> init) { assign(init.begin(), init.end()); }
  WipedBuffer(WipedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  WipedBuffer& operator=(WipedBuffer&& other) noexcept {
    WipedBuffer(std::move(other)).swap(*this);
    return *this;
  }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() { wiped_storage::release(data_, capacity_); }

  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

  // Empties the buffer; its storage is kept and wiped when it is released.
  void clear() noexcept { size_ = 0; }

  // Makes room for at least n elements, keeping the contents.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    T* larger = static_cast<T*>(wiped_storage::allocate(n));
    if (size_ != 0) std::memcpy(larger, data_, size_);
    wiped_storage::release(data_, capacity_);
    data_ = larger;
    capacity_ = n;
  }

  // New elements are left unwritten: the caller fills them.
  void resize(std::size_t n) {
    if (n > capacity_) reserve(std::max(n, capacity_ * 2));
    size_ = n;
  }

  void push_back(T value) {
    if (size_ == capacity_) reserve(std::max<std::size_t>(64, capacity_ * 2));
    data_[size_++] = value;
  }

  void append(const T* first, std::size_t n) {
    if (n == 0) return;
    if (n > capacity_ - size_) reserve(std::max(size_ + n, capacity_ * 2));
    std::memcpy(data_ + size_, first, n);
    size_ += n;
  }

  // Appends [first, last); only the end of the buffer is supported as position.
  template <class It>
  T* insert(T* position, It first, It last) {
    if (position != end()) throw std::logic_error("WipedBuffer::insert only appends");
    const std::size_t offset = size_;
    append(reinterpret_cast<const T*>(&*first), static_cast<std::size_t>(last - first));
    return data_ + offset;
  }

  template <class It>
  void assign(It first, It last) {
    clear();
    if (first != last) append(reinterpret_cast<const T*>(&*first), static_cast<std::size_t>(last - first));
  }

  void swap(WipedBuffer& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

using WipedChars = WipedBuffer<char>;
using WipedBytes = WipedBuffer<unsigned char>;

// Zeroes the whole capacity and empties the buffer, keeping its storage for the next use.
template <class T>
void wipe_and_clear(WipedBuffer<T>& buffer) noexcept {
  if (buffer.capacity() != 0) OPENSSL_cleanse(buffer.data(), buffer.capacity());
  buffer.clear();
}

}  // namespace vorlanta
