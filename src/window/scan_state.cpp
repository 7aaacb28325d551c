#include "window/scan_state.h"

#include <algorithm>

#include "text/lowercase.h"
#include "text/whitespace.h"

namespace tb::window {

std::string filter_text(std::string_view box_text) { return text::to_lower(text::trim_white_space(box_text)); }

std::vector<std::size_t> matching_results(const std::vector<scan::ScanResult>& results, std::string_view filter) {
  std::vector<std::size_t> matching;
  matching.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (filter.empty() || results[i].lowered_path.find(filter) != std::string::npos) matching.push_back(i);
  }
  return matching;
}

PageWindow page_window(std::uint64_t matching, std::uint64_t page) {
  PageWindow w;
  w.pages = std::max<std::uint64_t>(1, matching / kScanPageSize + (matching % kScanPageSize != 0 ? 1 : 0));
  w.page = std::min(page, w.pages - 1);
  w.first = std::min(matching, w.page * kScanPageSize);
  w.end = std::min(matching, w.first + kScanPageSize);
  return w;
}

std::string scan_page_label(const PageWindow& window, std::uint64_t matching) {
  return std::to_string(window.page + 1) + "/" + std::to_string(window.pages) + " 页 · " + std::to_string(matching) +
         " 个";
}

}  // namespace tb::window
