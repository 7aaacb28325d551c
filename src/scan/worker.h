// Starting background work: the thread a scan (or a content hash) runs on.
#pragma once

#include <functional>

namespace tb::scan {

// Starts work on a new detached thread; false when no thread could be started.
[[nodiscard]] bool start_detached_thread(std::function<void()> work);

}  // namespace tb::scan
