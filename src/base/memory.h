// Memory hints for large save buffers.
#pragma once

#include <cstddef>

namespace tb::base {

// A large buffer that is about to be written front to back (a spliced save
// of up to 32 MB) is better backed by huge pages where the system offers them
// on request: thousands of page faults become a handful.  No effect elsewhere.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace tb::base
