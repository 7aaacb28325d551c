// The window's state of scanning and of the scan results pane, kept in the
// editor state and touched only on the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "fileio/file_system.h"
#include "scan/channel.h"
#include "scan/scan_results.h"
#include "scan/scanner.h"

namespace tb::scan {

using ReportChannel = OneShotChannel<ScanReport>;

// Starts work on a new detached thread; false when no thread could be started.
[[nodiscard]] bool start_detached_thread(std::function<void()> work);

// What a scan needs from the platform; the tests put a fake file system and
// a recording thread starter here.
struct ScanPlatform {
  const fileio::FileSystem* file_system = &fileio::platform_file_system();
  bool (*start_worker)(std::function<void()> work) = &start_detached_thread;
};

struct ScanState {
  // From the start of a scan until its notice is handled.
  bool running = false;
  // The receiving end of the current scan's channel.
  std::optional<ReportChannel::Receiver> receiver;

  // The results pane: results in scan-entry order, the shown page and the
  // results shown by the rows of scan_list (at most kScanPageSize).
  std::vector<ScanResult> results;
  std::uint64_t page = 0;
  std::vector<std::size_t> page_rows;

  ScanPlatform platform;
};

}  // namespace tb::scan
