// The list of found saves as the results pane and `scan` show it: text forms
// computed once when the results arrive, the scan-entry order and the
// summary line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/scanner.h"

namespace tb::scan {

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

// "找到 {n} 个 .sol 文件", then " · {m} 个项目无法读取" and
// " · 达到扫描上限，请缩小范围" when they apply.
[[nodiscard]] std::string scan_summary(const ScanReport& report);

}  // namespace tb::scan
