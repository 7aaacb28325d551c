#include "window/dispatcher.h"

#include <new>
#include <utility>
#include <variant>

#include "window/browser.h"
#include "window/comparison.h"
#include "window/value_find.h"
#include "window/context_menu.h"
#include "window/detail_panel.h"
#include "window/edit_actions.h"
#include "window/keys.h"
#include "window/layout.h"
#include "window/open_export.h"
#include "window/row_texts.h"
#include "window/scan_pane.h"

namespace tb::window {

namespace {

constexpr std::string_view kDropOneFile = "请一次拖入一个 .sol 文件";

using C = ControlId;
using T = EventType;
using Action = void (*)(Editor&, const Event&);

struct Route {
  ControlId control;
  EventType type;
  Action action;
};

// Runs a file dialog; a failure goes to the status line, a cancel does nothing.
std::optional<std::filesystem::path> choose(Editor& editor, FileDialogKind kind, std::string_view title) {
  FileDialogResult result = editor.view.show_file_dialog(kind, title);
  if (auto* path = std::get_if<std::filesystem::path>(&result)) return std::move(*path);
  if (const auto* failed = std::get_if<DialogFailed>(&result)) set_status(editor, failed->description);
  return std::nullopt;
}

void on_drop(Editor& editor, const Event& e) {
  if (e.paths.size() == 1) {
    open_save(editor, e.paths.front());
  } else {
    set_status(editor, kDropOneFile);
  }
}

void on_open(Editor& editor, const Event&) {
  if (auto path = choose(editor, FileDialogKind::OpenFile, "打开 Flash 存档")) open_save(editor, *path);
}

void on_pick_folder(Editor& editor, const Event&) {
  if (auto folder = choose(editor, FileDialogKind::PickFolder, "选择存档文件夹")) start_scan(editor, *folder);
}

void on_column_click(Editor& editor, const Event& e) {
  if (e.column >= 0 && e.column <= 2) sort_by_column(editor, static_cast<std::uint64_t>(e.column));
}

void on_path_changed(Editor& editor, const Event&) {
  if (editor.state.adding && editor.state.loaded) path_text_changed(editor);
}

void on_row_changed(Editor& editor, const Event& e) {
  if (e.selected) {
    select_row(editor, e.item);
  } else {
    list_selection_cleared(editor);
  }
}

void on_comparison_key(Editor& editor, const Event& e) {
  if (e.item >= 0 && e.item <= static_cast<int>(ToolKeyAction::ReadAgain)) {
    comparison_tool_key(editor, static_cast<ToolKeyAction>(e.item));
  }
}

void on_find_key(Editor& editor, const Event& e) {
  if (e.item >= 0 && e.item <= static_cast<int>(ToolKeyAction::ReadAgain)) {
    find_window_key(editor, static_cast<ToolKeyAction>(e.item));
  }
}

void on_context_menu(Editor& editor, const Event& e);
void on_shortcut(Editor& editor, const Event& e);

void on_row_tip(Editor& editor, const Event& e) {
  if (e.tip != nullptr) *e.tip = row_tip(editor, e.item);
}

// The event table: the first row that matches control and event type runs.
// Size and ItemChanged rows check the event's details themselves.
// WM_GETMINMAXINFO has no row: it asks for data rather than starting an
// action, and the Win32 layer answers it with kMinTrackWidth/kMinTrackHeight.
constexpr Route kRoutes[] = {
    {C::main_window, T::Size, [](Editor& ed, const Event& e) { if (!e.minimized) apply_layout(ed.view); }},
    {C::main_window, T::DropFiles, on_drop},
    {C::main_window, T::Close, [](Editor& ed, const Event&) { request_close(ed); }},
    {C::main_window, T::Activated, [](Editor& ed, const Event&) { check_disk_change(ed); }},
    {C::scan_notice, T::Notice, [](Editor& ed, const Event&) { finish_scan(ed); }},
    {C::disk_notice, T::Notice, [](Editor& ed, const Event&) { finish_disk_check(ed); }},
    {C::open_button, T::Clicked, on_open},
    {C::export_button, T::Clicked, [](Editor& ed, const Event&) { export_save(ed); }},
    {C::undo_button, T::Clicked, [](Editor& ed, const Event&) { undo(ed); }},
    {C::scan_common_button, T::Clicked, [](Editor& ed, const Event&) { start_scan(ed, std::nullopt); }},
    {C::scan_folder_button, T::Clicked, on_pick_folder},
    {C::edit_selected_button, T::Clicked, [](Editor& ed, const Event&) { open_selected_scan_result(ed); }},
    {C::open_folder_button, T::Clicked, [](Editor& ed, const Event&) { show_selected_scan_folder(ed); }},
    {C::scan_prev_button, T::Clicked, [](Editor& ed, const Event&) { scan_page_back(ed); }},
    {C::scan_next_button, T::Clicked, [](Editor& ed, const Event&) { scan_page_forward(ed); }},
    {C::scan_filter_box, T::TextChanged, [](Editor& ed, const Event&) { scan_filter_changed(ed); }},
    {C::scan_list, T::ItemActivate, [](Editor& ed, const Event& e) { open_scan_result(ed, e.item); }},
    {C::scan_list, T::ItemChanged, [](Editor& ed, const Event&) { scan_selection_changed(ed); }},
    {C::scan_list, T::ContextMenu, on_context_menu},
    {C::list_mode_button, T::Clicked, [](Editor& ed, const Event&) { show_list_mode(ed); }},
    {C::dir_mode_button, T::Clicked, [](Editor& ed, const Event&) { enter_directory(ed, std::nullopt); }},
    {C::root_button, T::Clicked, [](Editor& ed, const Event&) { enter_directory(ed, std::nullopt); }},
    {C::up_button, T::Clicked, [](Editor& ed, const Event&) { go_up(ed); }},
    {C::prev_button, T::Clicked, [](Editor& ed, const Event&) { previous_page(ed); }},
    {C::next_button, T::Clicked, [](Editor& ed, const Event&) { next_page(ed); }},
    {C::jump_button, T::Clicked, [](Editor& ed, const Event&) { jump_to_page(ed); }},
    {C::page_box, T::EnterKey, [](Editor& ed, const Event&) { jump_to_page(ed); }},
    {C::page_size_box, T::SelChange, [](Editor& ed, const Event&) { page_size_changed(ed); }},
    {C::search_box, T::TextChanged, [](Editor& ed, const Event&) { search_changed(ed); }},
    {C::var_list, T::ColumnClick, on_column_click},
    {C::var_list, T::ItemChanged, on_row_changed},
    {C::var_list, T::ItemActivate, [](Editor& ed, const Event&) { open_row(ed); }},
    {C::var_list, T::ContextMenu, on_context_menu},
    {C::var_list, T::RowTip, on_row_tip},
    {C::enter_button, T::Clicked, [](Editor& ed, const Event&) { open_row(ed); }},
    {C::add_button, T::Clicked, [](Editor& ed, const Event&) { begin_adding(ed); }},
    {C::cancel_add_button, T::Clicked, [](Editor& ed, const Event&) { cancel_adding(ed); }},
    {C::apply_button, T::Clicked, [](Editor& ed, const Event&) { apply_changes(ed); }},
    {C::delete_button, T::Clicked, [](Editor& ed, const Event&) { delete_variable(ed); }},
    {C::type_box, T::SelChange, [](Editor& ed, const Event&) { type_choice_changed(ed); }},
    {C::path_box, T::TextChanged, on_path_changed},
    {C::compare_filter, T::TextChanged, [](Editor& ed, const Event&) { comparison_filter_changed(ed); }},
    {C::compare_list, T::ColumnClick, [](Editor& ed, const Event& e) { comparison_sort_by(ed, e.column); }},
    {C::compare_list, T::ItemActivate, [](Editor& ed, const Event& e) { comparison_go_to(ed, e.item); }},
    {C::compare_list, T::ContextMenu, [](Editor& ed, const Event& e) { comparison_menu(ed, e); }},
    {C::compare_window, T::Close, [](Editor& ed, const Event&) { comparison_closed(ed); }},
    {C::compare_window, T::ToolKey, on_comparison_key},
    // The window's button "另选存档…": a new choice, as the menu item makes it.
    {C::compare_window, T::Clicked, [](Editor& ed, const Event&) { start_comparison(ed); }},
    {C::find_button, T::Clicked, [](Editor& ed, const Event&) { find_search(ed); }},
    {C::find_narrow, T::Clicked, [](Editor& ed, const Event&) { find_narrow(ed); }},
    {C::find_value, T::EnterKey, [](Editor& ed, const Event&) { find_enter(ed); }},
    {C::find_mode, T::EnterKey, [](Editor& ed, const Event&) { find_enter(ed); }},
    {C::find_list, T::ItemActivate, [](Editor& ed, const Event& e) { find_go_to(ed, e.item); }},
    {C::find_list, T::ColumnClick, [](Editor& ed, const Event& e) { find_sort_by(ed, e.column); }},
    {C::find_list, T::ContextMenu, [](Editor& ed, const Event& e) { find_menu(ed, e); }},
    {C::find_window, T::ToolKey, on_find_key},
    {C::find_window, T::Close, [](Editor& ed, const Event&) { find_closed(ed); }},
    {C::value_box, T::TextLimited, [](Editor& ed, const Event&) { note_text_cut(ed, C::value_box); }},
    {C::path_box, T::TextLimited, [](Editor& ed, const Event&) { note_text_cut(ed, C::path_box); }},
};

void route(Editor& editor, const Event& event) {
  if (event.type == T::Shortcut) {
    on_shortcut(editor, event);
    return;
  }
  for (const Route& r : kRoutes) {
    if (r.control == event.control && r.type == event.type) {
      r.action(editor, event);
      return;
    }
  }
}

// A key or a menu item that stands for a button does what a click on it
// does, and nothing while nobody could click it.
void press(Editor& editor, ControlId button) {
  if (!editor.view.enabled(button) || !editor.view.visible(button)) return;
  route(editor, Event{.control = button, .type = T::Clicked});
}

void on_context_menu(Editor& editor, const Event& e) {
  const std::optional<MenuChoice> choice = choose_from_menu(editor, e);
  if (!choice) return;
  if (choice->item.command == MenuCommand::Press) {
    press(editor, choice->item.button);
  } else {
    run_menu_command(editor, e.control, *choice);
  }
}

// e.control is the control with the focus (main_window for none); e.item the
// row of the shortcut table.
void on_shortcut(Editor& editor, const Event& e) {
  const auto table = shortcuts();
  if (e.item < 0 || static_cast<std::size_t>(e.item) >= table.size()) return;
  const Shortcut& shortcut = table[static_cast<std::size_t>(e.item)];
  switch (shortcut.action) {
    case ShortcutAction::UndoTypingFirst:
      if (e.control != C::main_window && editor.view.undo_typing(e.control)) return;
      press(editor, shortcut.target);
      return;
    case ShortcutAction::Press:
      press(editor, shortcut.target);
      return;
    case ShortcutAction::Run:
      if (shortcut.run != nullptr) shortcut.run(editor);
      return;
    case ShortcutAction::RowMenu:
      on_context_menu(editor, Event{.control = e.control, .type = T::ContextMenu});
      return;
  }
}

// Marks the state as held for one action and releases it afterwards, also
// when the action is left by an exception.
class Hold {
 public:
  explicit Hold(Editor& editor) : editor_(editor) { editor_.held = true; }
  ~Hold() { editor_.held = false; }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Editor& editor_;
};

bool is_scan_notice(const Event& event) {
  return event.control == C::scan_notice && event.type == T::Notice;
}

// Shows what ended an action; an exception from the status line itself (no
// memory even for its text) leaves the line as it is.
void report(Editor& editor, std::string_view text) noexcept {
  try {
    set_status(editor, text);
  } catch (...) {
  }
}

template <typename Run>
void guarded(Editor& editor, Run&& run) noexcept {
  try {
    run();
  } catch (const std::bad_alloc&) {
    report(editor, kOutOfMemory);
  } catch (...) {
    report(editor, kInternalError);
  }
}

template <typename Run>
void run_action(Editor& editor, Run&& run) noexcept {
  const Hold hold(editor);
  guarded(editor, run);
  // Notices that arrived during the action, in particular while a message
  // box or file dialog ran its own loop, are not raised again by the worker.
  while (editor.queued_notices > 0) {
    --editor.queued_notices;
    guarded(editor, [&] { finish_scan(editor); });
  }
  if (std::exchange(editor.queued_disk_notice, false)) guarded(editor, [&] { finish_disk_check(editor); });
}

}  // namespace

void dispatch(Editor& editor, const Event& event) noexcept {
  if (editor.held) {
    if (is_scan_notice(event)) ++editor.queued_notices;
    if (event.control == C::disk_notice && event.type == T::Notice) editor.queued_disk_notice = true;
    return;
  }
  run_action(editor, [&] { route(editor, event); });
}

void run_held(Editor& editor, const std::function<void()>& action) noexcept {
  run_action(editor, action);
}

void start_editor(Editor& editor, const std::optional<std::filesystem::path>& startup_path) {
  run_action(editor, [&] {
    apply_layout(editor.view);
    refresh_scan_page(editor);
    editor.view.set_text(C::scan_page_label, "尚未扫描");
    if (startup_path) open_save(editor, *startup_path);
    // Without a loaded save this sets the enabled states for the empty
    // editor and keeps the status line, so a failed open's message stays.
    if (!editor.state.loaded) refresh_all(editor, "");
    // The keyboard starts where the first step is: the rows of the save,
    // or the button that opens one.
    editor.view.set_focus(editor.state.loaded ? C::var_list : C::open_button);
  });
}

void request_close(Editor& editor) {
  if (is_dirty(editor.state) &&
      !editor.view.ask_yes_no("关闭编辑器？", "当前存档还有未导出的修改。要关闭编辑器吗？")) {
    return;
  }
  end_comparison(editor);
  end_find(editor);
  editor.view.quit();
}

}  // namespace tb::window
