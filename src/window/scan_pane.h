// The scan side of the window: starting a scan on a worker thread, taking its
// report, and the scan results pane (filter, pages of 30, the folder box,
// opening a found save, showing its folder in Explorer).  The handlers bound
// to the controls are declared in hooks.h and installed as the defaults of
// PartHooks.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "scan/scanner.h"
#include "window/editor_state.h"
#include "window/explorer.h"

namespace tb::window {

inline constexpr std::string_view kScanningText = "正在扫描磁盘上的 .sol 文件…";
inline constexpr std::string_view kScanIncomplete = "扫描未完成，请重试";
inline constexpr std::string_view kScanNotStarted = "无法开始扫描：系统未能启动扫描线程，请重试";
inline constexpr std::string_view kFolderGone = "这个文件夹已移动或无法访问，请重新扫描。";

// Installs a new list of found saves: sorted, first page, empty filter.
void show_scan_results(Editor& editor, std::vector<scan::SaveEntry> entries);

}  // namespace tb::window
