#include <thread>

#include "scan/worker.h"

namespace tb::scan {

bool start_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (...) {
    // std::thread reports failure only by throwing: std::system_error for a
    // thread the system refused, std::bad_alloc for its own state.
    return false;
  }
}

}  // namespace tb::scan
