#include "scan/scan_results.h"

#include <algorithm>
#include <numeric>

#include "scan/path_key.h"
#include "text/lowercase.h"
#include "text/natural_compare.h"
#include "text/utf16.h"
#include "text/utf8.h"

namespace tb::scan {

std::string native_to_text(NativeStringView native) {
#ifdef _WIN32
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(native.data()), native.size()));
#else
  // POSIX names are bytes; shown, filtered and sorted as text.
  return text::lossy_utf8(native);
#endif
}

std::string ScanResult::name_text() const { return native_to_text(entry.file_name()); }

std::string ScanResult::directory_text() const {
  const std::optional<NativeStringView> directory = entry.directory();
  return directory ? native_to_text(*directory) : std::string();
}

std::vector<ScanResult> make_scan_results(std::vector<SaveEntry> entries) {
  const std::size_t n = entries.size();
  std::vector<ScanResult> results(n);
  // Where the lowercased file name starts in the lowercased path: the mapping
  // goes code point by code point and keeps both separators, so the name of
  // the lowered path is the lowered name.
  std::vector<std::uint32_t> name_starts(n);
  for (std::size_t i = 0; i < n; ++i) {
    ScanResult& r = results[i];
    r.lowered_path = text::to_lower(native_to_text(entries[i].path));
    name_starts[i] = static_cast<std::uint32_t>(split_final(std::string_view(r.lowered_path)).name_start);
    r.entry = std::move(entries[i]);
  }
  const auto lowered_name = [&](std::size_t i) {
    return std::string_view(results[i].lowered_path).substr(name_starts[i]);
  };

  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int by_name = text::natural_compare(lowered_name(a), lowered_name(b));
    if (by_name != 0) return by_name < 0;
    return compare_components(NativeStringView(results[a].entry.path), NativeStringView(results[b].entry.path)) < 0;
  });

  // Into that order in place, one cycle of the permutation at a time: no
  // second array of results.
  for (std::size_t start = 0; start < n; ++start) {
    if (order[start] == start) continue;
    ScanResult held = std::move(results[start]);
    std::size_t to = start;
    while (order[to] != start) {
      const std::size_t from = order[to];
      results[to] = std::move(results[from]);
      order[to] = to;
      to = from;
    }
    results[to] = std::move(held);
    order[to] = to;
  }
  return results;
}

std::string scan_summary(const ScanReport& report) {
  std::string summary = "找到 " + std::to_string(report.entries.size()) + " 个 .sol 文件";
  if (report.unreadable != 0) summary += " · " + std::to_string(report.unreadable) + " 个项目无法读取";
  if (report.truncated) summary += " · 达到扫描上限，请缩小范围";
  return summary;
}

}  // namespace tb::scan
