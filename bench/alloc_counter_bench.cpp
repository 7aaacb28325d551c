// Replaces the global allocation functions to count live heap bytes.  (Named
// *_bench.cpp so the benchmark target picks it up.)
#include <atomic>
#include <cstdlib>
#include <new>

#include "alloc_counter.h"

namespace {
// Both counters are atomic because any thread may allocate or free. g_live falls again on delete,
// while g_allocations only grows.
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_allocations{0};
// Room in front of every block for its size. Using the strictest fundamental alignment keeps p +
// kHeader as aligned as malloc's own result.
constexpr std::size_t kHeader = alignof(std::max_align_t);
}  // namespace

namespace tb::bench {
std::size_t live_heap_bytes() { return g_live.load(); }
std::size_t allocation_count() { return g_allocations.load(); }
}  // namespace tb::bench

void* operator new(std::size_t n) {
  auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = n;
  g_live += n;
  // Relaxed is enough: this is a plain tally that orders no other memory access.
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return p + kHeader;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* base = static_cast<unsigned char*>(p) - kHeader;
  // The size comes from the header, so a delete that is told no size still subtracts exactly what
  // new added.
  g_live -= *reinterpret_cast<std::size_t*>(base);
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
