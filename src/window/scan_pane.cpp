#include "window/scan_pane.h"

#include <array>
#include <utility>

#include "window/explorer.h"
#include "window/open_export.h"

namespace tb::window {

namespace {

using fileio::NativeString;
using scan::ScanResult;

void enable_scan_buttons(View& view, bool enabled) {
  view.set_enabled(ControlId::scan_common_button, enabled);
  view.set_enabled(ControlId::scan_folder_button, enabled);
}

void enable_actions(View& view, bool enabled) {
  view.set_enabled(ControlId::edit_selected_button, enabled);
  view.set_enabled(ControlId::open_folder_button, enabled);
}

// The result shown by the first selected row of scan_list, if any.
const ScanResult* selected_result(const Editor& editor) {
  const ScanState& scan = editor.state.scan;
  const std::optional<int> item = editor.view.first_selected_item(ControlId::scan_list);
  if (!item || *item < 0 || static_cast<std::size_t>(*item) >= scan.page_rows.size()) return nullptr;
  return &scan.results[scan.page_rows[static_cast<std::size_t>(*item)]];
}

}  // namespace

void start_scan(Editor& editor, const std::optional<std::filesystem::path>& folder) {
  ScanState& scan = editor.state.scan;
  if (scan.running) return;
  scan.running = true;
  enable_scan_buttons(editor.view, false);
  set_status(editor, kScanningText);

  // Starting allocates (the channel, the work's std::function, the thread's
  // own state); any failure there leaves no worker, and the window must not
  // wait for a notice that will never come.
  bool started = false;
  try {
    auto [sender, receiver] = ReportChannel::open();
    // A receiver of an earlier scan goes, and with it any report left in it.
    scan.receiver.emplace(std::move(receiver));
    std::optional<NativeString> root;
    if (folder) root = folder->native();
    auto work = [sender = std::move(sender), notice = editor.view.notice_sender(ControlId::scan_notice),
                 fs = scan.platform.file_system, root = std::move(root)]() mutable {
      // A walk that fails outright (out of memory) sends nothing; the notice
      // still comes, so the window reports an incomplete scan.
      try {
        sender.send(scan::scan_saves(*fs, root));
      } catch (...) {
      }
      notice();
    };
    started = scan.platform.start_worker(std::move(work));
  } catch (...) {
    // Not started: recovered below.
  }
  if (!started) {
    // Nothing will ever raise the notice: back to idle at once.
    scan.running = false;
    scan.receiver.reset();
    enable_scan_buttons(editor.view, true);
    set_status(editor, kScanNotStarted);
  }
}

void finish_scan(Editor& editor) {
  ScanState& scan = editor.state.scan;
  scan.running = false;
  enable_scan_buttons(editor.view, true);
  std::optional<ReportChannel::Receiver> receiver = std::exchange(scan.receiver, std::nullopt);
  std::optional<scan::ScanReport> report;
  if (receiver) report = receiver->try_receive();
  receiver.reset();
  if (!report) {
    set_status(editor, kScanIncomplete);
    return;
  }
  const std::string summary = scan::scan_summary(*report);
  show_scan_results(editor, std::move(report->entries));
  set_status(editor, summary);
}

void show_scan_results(Editor& editor, std::vector<scan::SaveEntry> entries) {
  ScanState& scan = editor.state.scan;
  scan.results = scan::make_scan_results(std::move(entries));
  scan.page = 0;
  editor.view.set_text(ControlId::scan_filter_box, "");
  refresh_scan_page(editor);
}

void refresh_scan_page(Editor& editor) {
  ScanState& scan = editor.state.scan;
  View& view = editor.view;
  const std::string filter = filter_text(view.text(ControlId::scan_filter_box));
  const std::vector<std::size_t> matching = matching_results(scan.results, filter);
  const PageWindow window = page_window(matching.size(), scan.page);
  scan.page = window.page;
  scan.page_rows.assign(matching.begin() + static_cast<std::ptrdiff_t>(window.first),
                        matching.begin() + static_cast<std::ptrdiff_t>(window.end));

  view.list_clear(ControlId::scan_list);
  for (std::size_t index : scan.page_rows) {
    const ScanResult& r = scan.results[index];
    const std::array<std::string, 2> cells = {r.name_text(), r.directory_text()};
    view.list_append(ControlId::scan_list, cells, false);
  }
  view.set_text(ControlId::scan_page_label, scan_page_label(window, matching.size()));
  view.set_text(ControlId::scan_dir_box, "");
  view.set_enabled(ControlId::scan_prev_button, window.page > 0);
  view.set_enabled(ControlId::scan_next_button, window.page + 1 < window.pages);
  enable_actions(view, false);  // a refilled list has no selection
}

void scan_page_back(Editor& editor) {
  std::uint64_t& page = editor.state.scan.page;
  if (page > 0) --page;
  refresh_scan_page(editor);
}

void scan_page_forward(Editor& editor) {
  ++editor.state.scan.page;  // clamped by the refresh
  refresh_scan_page(editor);
}

void scan_filter_changed(Editor& editor) {
  editor.state.scan.page = 0;
  refresh_scan_page(editor);
}

void scan_selection_changed(Editor& editor) {
  const ScanResult* r = selected_result(editor);
  const bool shown = r != nullptr && r->has_directory();
  editor.view.set_text(ControlId::scan_dir_box, shown ? r->directory_text() : std::string());
  enable_actions(editor.view, shown);
}

void open_scan_result(Editor& editor, int) {
  // The row the event names is the focused one; the selected row decides,
  // as for the button.
  open_selected_scan_result(editor);
}

void open_selected_scan_result(Editor& editor) {
  const ScanResult* r = selected_result(editor);
  if (r == nullptr) return;
  // A copy: opening may ask a question, and nothing may hold into the results meanwhile.
  const std::filesystem::path path(r->entry.path);
  open_save(editor, path);
}

void show_selected_scan_folder(Editor& editor) {
  const ScanResult* r = selected_result(editor);
  if (r == nullptr) return;
  const std::optional<scan::NativeStringView> directory = r->entry.directory();
  if (!directory) return;
  const NativeString folder(*directory);
  const fileio::FileSystem& fs = *editor.state.scan.platform.file_system;
  if (!fs.is_directory_following_links(folder)) {
    set_status(editor, kFolderGone);
    return;
  }
  start_explorer(editor, fs, folder);
}

}  // namespace tb::window
