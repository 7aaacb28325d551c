// Entry points of the window parts that the dispatcher and the editor state
// call but that are built separately: the detail panel, the edit actions and
// the scan pane.
//
// They are reached through a table of function pointers held by the Editor,
// so that each part installs its functions in one place (the defaults below)
// and the dispatcher's routing can be checked against recording functions
// (tests swap single entries).
#pragma once

#include <filesystem>
#include <optional>

namespace tb::window {

struct Editor;

// Detail panel (detail_panel.cpp) and edit actions (edit_actions.cpp).
void refresh_detail(Editor&);
void begin_adding(Editor&);
void type_choice_changed(Editor&);
void path_text_changed(Editor&);
void apply_changes(Editor&);
void delete_variable(Editor&);

// Scan pane (scan_pane.cpp).
void start_scan(Editor&, const std::optional<std::filesystem::path>& folder);
void finish_scan(Editor&);
void refresh_scan_page(Editor&);
void scan_page_back(Editor&);
void scan_page_forward(Editor&);
void scan_filter_changed(Editor&);
void scan_selection_changed(Editor&);
void open_scan_result(Editor&, int item);
void open_selected_scan_result(Editor&);
void show_selected_scan_folder(Editor&);

struct PartHooks {
  // Detail panel: redraws it from `selected` and `adding`.
  void (*refresh_detail)(Editor&) = &window::refresh_detail;
  // Detail panel and edit actions, bound to their controls.
  void (*begin_adding)(Editor&) = &window::begin_adding;
  void (*type_choice_changed)(Editor&) = &window::type_choice_changed;
  void (*path_text_changed)(Editor&) = &window::path_text_changed;
  void (*apply_changes)(Editor&) = &window::apply_changes;
  void (*delete_variable)(Editor&) = &window::delete_variable;

  // Scan pane.  folder: none for the well-known save folders.
  void (*start_scan)(Editor&, const std::optional<std::filesystem::path>& folder) = &window::start_scan;
  // Takes the worker's report, if one is waiting, and shows it.
  void (*finish_scan)(Editor&) = &window::finish_scan;
  void (*refresh_scan_page)(Editor&) = &window::refresh_scan_page;
  void (*scan_page_back)(Editor&) = &window::scan_page_back;        // page − 1, not below 0
  void (*scan_page_forward)(Editor&) = &window::scan_page_forward;  // page + 1
  void (*scan_filter_changed)(Editor&) = &window::scan_filter_changed;
  void (*scan_selection_changed)(Editor&) = &window::scan_selection_changed;
  void (*open_scan_result)(Editor&, int item) = &window::open_scan_result;
  void (*open_selected_scan_result)(Editor&) = &window::open_selected_scan_result;
  void (*show_selected_scan_folder)(Editor&) = &window::show_selected_scan_folder;
};

}  // namespace tb::window
