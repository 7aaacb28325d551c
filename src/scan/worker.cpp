#include <system_error>
#include <thread>

#include "scan/scan_state.h"

namespace tb::scan {

bool start_detached_thread(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (const std::system_error&) {
    // std::thread reports a thread the system refused only by throwing.
    return false;
  }
}

}  // namespace tb::scan
