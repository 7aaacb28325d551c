#include "scan/scan_results.h"

#include <algorithm>
#include <numeric>

#include "scan/path_key.h"
#include "text/lowercase.h"
#include "text/natural_compare.h"
#include "text/utf16.h"
#include "text/whitespace.h"

namespace tb::scan {

std::string native_to_text(NativeStringView native) {
#ifdef _WIN32
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
  return std::string(native);
#endif
}

std::vector<ScanResult> make_scan_results(std::vector<SaveEntry> entries) {
  const std::size_t n = entries.size();
  std::vector<ScanResult> unsorted;
  unsorted.reserve(n);
  std::vector<std::string> lowered_names(n);
  std::vector<std::string> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    ScanResult r;
    const std::optional<NativeStringView> directory = entries[i].directory();
    r.name_text = native_to_text(entries[i].file_name());
    r.has_directory = directory.has_value();
    if (directory) r.directory_text = native_to_text(*directory);
    const std::string path_text = native_to_text(entries[i].path.native());
    r.lowered_path = text::to_lower(path_text);
    lowered_names[i] = text::to_lower(r.name_text);
    keys[i] = path_key(std::string_view(path_text));
    r.entry = std::move(entries[i]);
    unsorted.push_back(std::move(r));
  }

  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int by_name = text::natural_compare(lowered_names[a], lowered_names[b]);
    if (by_name != 0) return by_name < 0;
    return keys[a] < keys[b];  // char compares as unsigned bytes in std::string
  });

  std::vector<ScanResult> sorted;
  sorted.reserve(n);
  for (std::size_t i : order) sorted.push_back(std::move(unsorted[i]));
  return sorted;
}

std::string filter_text(std::string_view box_text) { return text::to_lower(text::trim_white_space(box_text)); }

std::vector<std::size_t> matching_results(const std::vector<ScanResult>& results, std::string_view filter) {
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

std::string scan_summary(const ScanReport& report) {
  std::string summary = "找到 " + std::to_string(report.entries.size()) + " 个 .sol 文件";
  if (report.unreadable != 0) summary += " · " + std::to_string(report.unreadable) + " 个项目无法读取";
  if (report.truncated) summary += " · 达到扫描上限，请缩小范围";
  return summary;
}

}  // namespace tb::scan
