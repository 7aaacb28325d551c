// The arenas of a document: its node table, children lists and reference log.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace tb::sol::detail {

// A growable array of trivially copyable entries that the decoder fills in
// place: it reserves the arena once, writes entries past the end and then
// sets the size, so no entry is constructed, checked or copied twice.  On
// Linux an arena of 2 MB or more starts on a 2 MB boundary, so that huge pages
// (asked for by the decoder for large saves) back it from its first byte; a
// mapping that starts elsewhere is served in 4 KB pages up to the first
// boundary, and on a virtual machine each of those costs a fault.  T may be
// incomplete where an Arena<T> is declared.
template <class T>
class Arena {
 public:
  Arena() = default;
  ~Arena() { free_block(data_, capacity_); }
  Arena(Arena&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)),
        size_(std::exchange(o.size_, 0)),
        capacity_(std::exchange(o.capacity_, 0)) {}
  Arena& operator=(Arena&& o) noexcept {
    Arena(std::move(o)).swap(*this);
    return *this;
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return capacity_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] T* data() { return data_; }
  [[nodiscard]] const T* data() const { return data_; }
  [[nodiscard]] T& operator[](std::size_t i) { return data_[i]; }
  [[nodiscard]] const T& operator[](std::size_t i) const { return data_[i]; }
  [[nodiscard]] const T* begin() const { return data_; }
  [[nodiscard]] const T* end() const { return data_ + size_; }

  void clear() { size_ = 0; }
  void swap(Arena& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    std::swap(capacity_, o.capacity_);
  }
  // Room for n entries; the entries kept are copied once if it moves.
  void reserve(std::size_t n) {
    if (n <= capacity_) return;
    T* fresh = static_cast<T*>(allocate_block(n * sizeof(T)));
    if (size_ != 0) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data_), size_ * sizeof(T));
    free_block(data_, capacity_);
    data_ = fresh;
    capacity_ = n;
  }
  void push_back(const T& v) {
    if (size_ == capacity_) reserve(capacity_ < 32 ? 64 : capacity_ * 2);
    data_[size_++] = v;
  }
  // Keeps the first n entries (n <= size), or appends value-initialised ones.
  void resize(std::size_t n) {
    while (size_ < n) push_back(T{});
    size_ = n;
  }
  // The entries [size, n) were written in place (n <= capacity).
  void set_size(std::size_t n) { size_ = n; }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  static void* allocate_block(std::size_t bytes) {
#if defined(__linux__)
    if (bytes >= kHugePage) {
      void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
      if (p == nullptr) throw std::bad_alloc();
      return p;
    }
#endif
    return ::operator new(bytes);
  }
  static void free_block(T* p, std::size_t capacity) {
    if (p == nullptr) return;
#if defined(__linux__)
    if (capacity * sizeof(T) >= kHugePage) {
      std::free(p);
      return;
    }
#else
    (void)capacity;
#endif
    ::operator delete(static_cast<void*>(p));
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tb::sol::detail
