// Fresh memory for cold benchmarks.
//
// A warm loop decodes into memory that the allocator kept from the previous
// iteration; a program that opens one save, or an editor that decodes each
// edit into new memory after the allocator gave the old one back, pays the
// kernel's first-touch fault for every page instead (about 20 µs a page on a
// virtual machine).  Cold benchmarks call this between iterations, outside
// the timed region, so that every iteration pays those faults.
#pragma once

#include "sol/document.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tb::bench {

// Between iterations of a cold benchmark, which decodes with a decoder of its
// own (no recycled memory).
inline void return_memory_to_system() {
#if defined(__GLIBC__)
  // Gives back the free top of every heap and the whole free pages inside
  // them (madvise DONTNEED), so their next use faults fresh pages.
  (void)malloc_trim(0);
#endif
}

}  // namespace tb::bench
