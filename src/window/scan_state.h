// The window's state of scanning and of the scan results pane, kept in the
// editor state and touched only on the window thread, with the pane's filter
// and paging arithmetic.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/file_system.h"
#include "scan/channel.h"
#include "scan/scan_results.h"
#include "scan/scanner.h"
#include "scan/worker.h"

namespace tb::window {

using ReportChannel = scan::OneShotChannel<scan::ScanReport>;

// What a scan needs from the platform; the tests put a fake file system and
// a recording thread starter here.
struct ScanPlatform {
  const fileio::FileSystem* file_system = &fileio::platform_file_system();
  bool (*start_worker)(std::function<void()> work) = &scan::start_detached_thread;
};

inline constexpr std::uint64_t kScanPageSize = 30;

struct ScanState {
  // From the start of a scan until its notice is handled.
  bool running = false;
  // The receiving end of the current scan's channel.
  std::optional<ReportChannel::Receiver> receiver;

  // The results pane: results in scan-entry order, the shown page and the
  // results shown by the rows of scan_list (at most kScanPageSize).
  std::vector<scan::ScanResult> results;
  std::uint64_t page = 0;
  std::vector<std::size_t> page_rows;

  ScanPlatform platform;
};

// The filter box text as matched: trimmed of White_Space and lowercased.
[[nodiscard]] std::string filter_text(std::string_view box_text);

// Indices of the results whose lowered path contains the filter (all for an
// empty filter), in results order.
[[nodiscard]] std::vector<std::size_t> matching_results(const std::vector<scan::ScanResult>& results,
                                                        std::string_view filter);

struct PageWindow {
  std::uint64_t page = 0;   // clamped, 0 for the first
  std::uint64_t pages = 1;  // at least 1
  std::uint64_t first = 0;  // rows [first, end) of the matching entries
  std::uint64_t end = 0;
};
[[nodiscard]] PageWindow page_window(std::uint64_t matching, std::uint64_t page);

// "{page}/{pages} 页 · {n} 个", page counted from 1.
[[nodiscard]] std::string scan_page_label(const PageWindow& window, std::uint64_t matching);

}  // namespace tb::window
