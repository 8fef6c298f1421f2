#pragma once
// Growable buffers for request lines, responses and served file bytes. The whole allocated
// block is overwritten with zeros before it goes back to the system, so growth,
// replacement and destruction all wipe without a call at the use site.
//
// Unlike std::vector, growing never initialises the new elements (they are about to be
// overwritten by a read or a copy) and moves the old contents with memcpy.
//
// Large blocks (a few megabytes: long request lines, responses that carry a content range,
// cached files) are mapped from the system directly, aligned and advised for huge pages:
// on the machines this runs on, the first touch of fresh memory costs more than anything
// done with it afterwards, and a 2 MiB page is touched once where 512 small ones would be.
// Such a block starts out as zeros, and the buffer remembers how far it has ever been
// written (`written`, the largest size it has had since the block was mapped or last
// wiped): wiping the written part leaves the whole block zero, so a generous block costs
// nothing for the part that is never used, neither when it is touched nor when it is wiped.
// Small blocks come from the heap and are wiped whole.
//
// Writing through data() is allowed only below size(); to read into the room after the end,
// use append_room() and commit() so that the bytes are counted as written.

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

// Blocks of at least this many bytes are large blocks (see above).
inline constexpr std::size_t kLargeBlockBytes = std::size_t{2} << 20;

// Allocates a block of `bytes` bytes; throws std::bad_alloc when that fails.
void* allocate(std::size_t bytes);
// Zeroes the whole block, then frees it. In a large block only [0, written) can differ
// from zero; a small block is overwritten whole.
void release(void* block, std::size_t bytes, std::size_t written) noexcept;
// Zeroes the whole block and keeps it (same rule as release).
void wipe(void* block, std::size_t bytes, std::size_t written) noexcept;
// Zeroes `bytes` bytes at `first`: every wipe of the service goes through here. The zeros
// are never read again, so the compiler is told that they may be, or it could drop them.
void wipe_range(void* first, std::size_t bytes) noexcept;
// Zeroes the stack below the caller's frame, as deep as the answer to one request reaches.
// The calls that answered it leave what they held there: the C library's realpath, for one,
// builds the resolved path in a buffer on its own stack frame.
void wipe_stack_below_caller() noexcept;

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
        capacity_(std::exchange(other.capacity_, 0)),
        written_(std::exchange(other.written_, 0)) {}
  WipedBuffer& operator=(WipedBuffer&& other) noexcept {
    WipedBuffer(std::move(other)).swap(*this);
    return *this;
  }
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  ~WipedBuffer() { wiped_storage::release(data_, capacity_, written_); }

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

  // Overwrites the whole storage with zeros and empties the buffer, keeping the storage for
  // the next use.
  void wipe_and_clear() noexcept {
    wiped_storage::wipe(data_, capacity_, written_);
    written_ = 0;
    size_ = 0;
  }

  // Wipes and releases the storage, leaving an empty buffer without storage.
  void release_storage() noexcept { WipedBuffer().swap(*this); }

  // Makes room for at least n elements, keeping the contents.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    T* larger = static_cast<T*>(wiped_storage::allocate(n));
    if (size_ != 0) std::memcpy(larger, data_, size_);
    wiped_storage::release(data_, capacity_, written_);
    data_ = larger;
    capacity_ = n;
    written_ = size_;
  }

  // New elements are left unwritten: the caller fills them.
  void resize(std::size_t n) {
    if (n > capacity_) reserve(std::max(n, capacity_ * 2));
    set_size(n);
  }

  void push_back(T value) {
    if (size_ == capacity_) reserve(std::max<std::size_t>(64, capacity_ * 2));
    data_[size_] = value;
    set_size(size_ + 1);
  }

  void append(const T* first, std::size_t n) {
    if (n == 0) return;
    if (n > capacity_ - size_) reserve(std::max(size_ + n, capacity_ * 2));
    std::memcpy(data_ + size_, first, n);
    set_size(size_ + n);
  }

  // The room after the end: capacity() - size() elements that a read may fill before
  // commit() takes them into the contents.
  T* append_room() noexcept { return data_ + size_; }
  // Takes n elements written at append_room() into the contents.
  void commit(std::size_t n) noexcept { set_size(size_ + n); }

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
    std::swap(written_, other.written_);
  }

 private:
  void set_size(std::size_t n) noexcept {
    size_ = n;
    written_ = std::max(written_, n);
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t written_ = 0;  // [written_, capacity_) has not been written since the last wipe
};

using WipedChars = WipedBuffer<char>;
using WipedBytes = WipedBuffer<unsigned char>;

// Zeroes the whole capacity and empties the buffer, keeping its storage for the next use.
template <class T>
void wipe_and_clear(WipedBuffer<T>& buffer) noexcept {
  buffer.wipe_and_clear();
}

}  // namespace vorlanta
