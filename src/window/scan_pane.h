// The scan side of the window: starting a scan on a worker thread, taking its
// report, and the scan results pane (filter, pages of 30, the folder box,
// opening a found save, showing its folder in Explorer).
#pragma once

#include <filesystem>
#include <optional>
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

// Starts a scan of folder, or of the well-known save folders without one,
// on a worker thread; nothing while a scan runs.
void start_scan(Editor& editor, const std::optional<std::filesystem::path>& folder);
// Takes the worker's report, if one is waiting, and shows it.
void finish_scan(Editor& editor);

// The handlers of the results pane.
void refresh_scan_page(Editor& editor);
void scan_page_back(Editor& editor);     // page − 1, not below 0
void scan_page_forward(Editor& editor);  // page + 1
void scan_filter_changed(Editor& editor);
void scan_selection_changed(Editor& editor);
void open_scan_result(Editor& editor, int item);
void open_selected_scan_result(Editor& editor);
void show_selected_scan_folder(Editor& editor);

// Installs a new list of found saves: sorted, first page, empty filter.
void show_scan_results(Editor& editor, std::vector<scan::SaveEntry> entries);

}  // namespace tb::window
