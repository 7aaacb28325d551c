// The arenas of a document: the node table and the reference log.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace tb::sol::detail {

// The allocator of the node arena and the reference log.  On Linux an arena
// of 2 MB or more starts on a 2 MB boundary, so that huge pages (asked for by
// the decoder for large saves) back it from its first byte; a mapping that
// starts elsewhere is served in 4 KB pages up to the first boundary, and on a
// virtual machine each of those costs a fault.  T may be incomplete where an
// Arena<T> is declared.
template <class T>
struct ArenaAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  ArenaAllocator() = default;
  template <class U>
  explicit ArenaAllocator(const ArenaAllocator<U>&) {}

  [[nodiscard]] T* allocate(std::size_t n) {
#if defined(__linux__)
    const std::size_t bytes = n * sizeof(T);
    if (bytes >= kHugePage) {
      void* p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
      if (p == nullptr) throw std::bad_alloc();
      return static_cast<T*>(p);
    }
#endif
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
#if defined(__linux__)
    if (n * sizeof(T) >= kHugePage) {
      std::free(p);
      return;
    }
#endif
    ::operator delete(p, n * sizeof(T));
  }
  friend bool operator==(const ArenaAllocator&, const ArenaAllocator&) { return true; }
};
template <class T>
using Arena = std::vector<T, ArenaAllocator<T>>;

}  // namespace tb::sol::detail
