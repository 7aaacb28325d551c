// The list of found saves as the results pane holds it: text forms computed
// once when the results arrive, the scan-entry order, the filter and the
// paging arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scanner.h"

namespace tb::scan {

inline constexpr std::uint64_t kScanPageSize = 30;

struct ScanResult {
  SaveEntry entry;
  // The whole path as text, lowercased: what the filter searches.  Kept from
  // the arrival of the results, so a keystroke lowercases nothing.
  std::string lowered_path;

  // Text forms (unpaired surrogates as U+FFFD), made when shown.
  [[nodiscard]] std::string name_text() const;
  [[nodiscard]] bool has_directory() const { return entry.directory().has_value(); }
  [[nodiscard]] std::string directory_text() const;  // empty without a directory
};

// Text of a native path piece, lossily: unpaired surrogates (Windows) and
// bytes that are not UTF-8 (POSIX) become U+FFFD.
[[nodiscard]] std::string native_to_text(NativeStringView native);

// The results in scan-entry order: file names lowercased in natural order,
// then the full paths component by component (exact, in code point order,
// as their UTF-8 bytes compare); a stable sort, so entries equal under both
// keep the order they were found in.
[[nodiscard]] std::vector<ScanResult> make_scan_results(std::vector<SaveEntry> entries);

// The filter box text as matched: trimmed of White_Space and lowercased.
[[nodiscard]] std::string filter_text(std::string_view box_text);

// Indices of the results whose lowered path contains the filter (all for an
// empty filter), in results order.
[[nodiscard]] std::vector<std::size_t> matching_results(const std::vector<ScanResult>& results,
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

// "找到 {n} 个 .sol 文件", then " · {m} 个项目无法读取" and
// " · 达到扫描上限，请缩小范围" when they apply.
[[nodiscard]] std::string scan_summary(const ScanReport& report);

}  // namespace tb::scan
