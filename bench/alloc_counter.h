// Live heap bytes of the benchmark process, counted by replacing the global
// allocation functions (alloc_counter.cpp).
#pragma once

#include <cstddef>

namespace tb::bench {
[[nodiscard]] std::size_t live_heap_bytes();
// Calls of the global operator new so far.
[[nodiscard]] std::size_t allocation_count();
}
