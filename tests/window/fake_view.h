// An in-memory View that records the state of every control, answers
// questions and file dialogs from queues, and can echo the notifications that
// the real controls send when the program changes them (EN_CHANGE on a text
// change, LVN_ITEMCHANGED on a selected item), so that the dispatcher's
// re-entrancy rule is exercised the way the Win32 controls exercise it.
#pragma once

#include <array>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "window/view.h"
#include "window/win32/controls.h"

namespace tb::window::testing {

class FakeView : public View {
 public:
  struct Row {
    std::vector<std::string> cells;
    bool selected = false;
  };
  struct List {
    std::vector<Row> rows;
    std::map<int, std::string> titles;
    std::map<int, int> widths;
    int clears = 0;  // LVM_DELETEALLITEMS count
  };
  struct Combo {
    std::vector<std::string> items;
    std::optional<std::size_t> selection;
  };
  struct Question {
    std::string caption;
    std::string text;
  };
  struct Dialog {
    FileDialogKind kind;
    std::string title;
  };

  FakeView() {
    enabled_.fill(true);
    visible_.fill(true);
    // Labels and buttons start with their texts as created.
    for (const win32::ControlSpec& control : win32::kControls) {
      if (control.kind == win32::ControlKind::Label || control.kind == win32::ControlKind::Button) {
        texts_[control.id] = std::string(control.text);
      }
    }
    combos_[ControlId::page_size_box] = Combo{{"10 项 / 页", "25 项 / 页", "50 项 / 页", "100 项 / 页", "200 项 / 页"}, 1};
  }

  // Where echoed notifications and events raised during a modal dialog go
  // (normally the dispatcher).  Unset: nothing is echoed.
  std::function<void(const Event&)> sink;
  // Runs while a message box or file dialog is "open", like its modal loop.
  std::function<void()> during_modal;

  std::set<ControlId> undoable;                // edit boxes holding typing they can undo
  std::deque<bool> answers;                   // Yes/No answers, front first; empty: No
  std::deque<FileDialogResult> dialog_results;  // empty: cancelled
  std::vector<Question> questions;
  std::vector<Dialog> dialogs;
  int quits = 0;
  Rect client{0, 0, 1216, 800};
  std::map<ControlId, Rect> placements;

  // The user types into an edit box without the program being involved.
  void type_text(ControlId id, std::string text) {
    texts_[id] = std::move(text);
    if (is_edit_box(id)) undoable.insert(id);
  }
  // The user clicks a list where no row is: the list view takes the
  // selection off its row and tells of it.
  void click_below_rows(ControlId id) {
    List& l = lists_[id];
    for (std::size_t i = 0; i < l.rows.size(); ++i) {
      if (!l.rows[i].selected) continue;
      l.rows[i].selected = false;
      echo(Event{.control = id, .type = EventType::ItemChanged, .item = static_cast<int>(i), .selected = false});
    }
  }
  void choose_combo(ControlId id, std::optional<std::size_t> index) { combos_[id].selection = index; }

  [[nodiscard]] const List& list(ControlId id) const { return lists_.at(id); }
  [[nodiscard]] List& list(ControlId id) { return lists_[id]; }
  [[nodiscard]] bool visible(ControlId id) const override { return visible_[index(id)]; }
  [[nodiscard]] bool read_only(ControlId id) const { return read_only_[index(id)]; }
  [[nodiscard]] int text_sets(ControlId id) const {
    const auto it = text_sets_.find(id);
    return it == text_sets_.end() ? 0 : it->second;
  }

  // View.
  [[nodiscard]] std::string text(ControlId id) const override {
    const auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  void set_text(ControlId id, std::string_view text) override {
    texts_[id] = std::string(text);
    ++text_sets_[id];
    undoable.erase(id);  // a text set by the program empties the box's undo
    if (is_edit_box(id)) echo(Event{.control = id, .type = EventType::TextChanged});
  }
  void set_enabled(ControlId id, bool enabled) override {
    enabled_[index(id)] = enabled;
    if (!enabled) lose_focus(id);
  }
  [[nodiscard]] bool enabled(ControlId id) const override { return enabled_[index(id)]; }
  void set_visible(ControlId id, bool visible) override {
    visible_[index(id)] = visible;
    if (!visible) lose_focus(id);
  }
  void set_read_only(ControlId id, bool read_only) override { read_only_[index(id)] = read_only; }

  void list_clear(ControlId id) override {
    List& l = lists_[id];
    l.rows.clear();
    ++l.clears;
  }
  void list_append(ControlId id, std::span<const std::string> cells, bool selected) override {
    List& l = lists_[id];
    l.rows.push_back(Row{{cells.begin(), cells.end()}, selected});
    if (selected) {
      echo(Event{.control = id, .type = EventType::ItemChanged, .item = static_cast<int>(l.rows.size() - 1),
                 .selected = true});
    }
  }
  void list_set_column_title(ControlId id, int column, std::string_view title) override {
    lists_[id].titles[column] = std::string(title);
  }
  void list_set_column_width(ControlId id, int column, int width) override { lists_[id].widths[column] = width; }

  void combo_set_items(ControlId id, std::span<const std::string> items) override {
    combos_[id] = Combo{{items.begin(), items.end()}, std::nullopt};
  }
  [[nodiscard]] std::optional<std::size_t> combo_selection(ControlId id) const override {
    const auto it = combos_.find(id);
    return it == combos_.end() ? std::nullopt : it->second.selection;
  }
  void combo_select(ControlId id, std::optional<std::size_t> index) override { combos_[id].selection = index; }

  [[nodiscard]] Rect client_size() const override { return client; }
  void move_control(ControlId id, Rect logical) override { placements[id] = logical; }

  bool ask_yes_no(std::string_view caption, std::string_view text) override {
    questions.push_back(Question{std::string(caption), std::string(text)});
    if (during_modal) during_modal();
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  FileDialogResult show_file_dialog(FileDialogKind kind, std::string_view title) override {
    dialogs.push_back(Dialog{kind, std::string(title)});
    if (during_modal) during_modal();
    if (dialog_results.empty()) return DialogCancelled{};
    FileDialogResult r = std::move(dialog_results.front());
    dialog_results.pop_front();
    return r;
  }
  void quit() override { ++quits; }

  // Detail panel.
  std::optional<ControlId> focus;
  void set_focus(ControlId id) override { focus = id; }
  int raises = 0;  // bring_to_front calls
  void bring_to_front() override { ++raises; }
  // A control that is disabled or hidden keeps no focus: here it goes
  // nowhere, and the control is noted.
  std::vector<ControlId> focus_lost_by;
  [[nodiscard]] Combo combo(ControlId id) const {
    const auto it = combos_.find(id);
    return it == combos_.end() ? Combo{} : it->second;
  }

  // ---- Keys, menus and the clipboard ----
  std::vector<ControlId> selected_all;   // every select_all, in order
  std::vector<ControlId> undone;         // every undo_typing that undid something
  struct Menu {
    ControlId list;
    MenuPlace place;
    std::vector<MenuEntry> entries;
  };
  std::vector<Menu> menus;               // every menu shown, in order
  std::deque<std::string> menu_picks;    // the text the user clicks in the next menu; empty: dismissed
  std::optional<std::string> clipboard;  // the text on the clipboard
  std::deque<std::string> clipboard_failures;  // front first; empty: the copy succeeds

  void select_all(ControlId id) override { selected_all.push_back(id); }
  bool undo_typing(ControlId id) override {
    if (undoable.erase(id) == 0) return false;
    undone.push_back(id);
    return true;
  }
  void list_select(ControlId id, int item) override {
    List& l = lists_[id];
    for (std::size_t i = 0; i < l.rows.size(); ++i) l.rows[i].selected = static_cast<int>(i) == item;
    echo(Event{.control = id, .type = EventType::ItemChanged, .item = item, .selected = true});
  }
  std::optional<std::size_t> show_menu(ControlId list, const MenuPlace& place,
                                       std::span<const MenuEntry> entries) override {
    menus.push_back(Menu{list, place, {entries.begin(), entries.end()}});
    if (during_modal) during_modal();
    if (menu_picks.empty()) return std::nullopt;
    const std::string pick = std::move(menu_picks.front());
    menu_picks.pop_front();
    // A user clicks only an item that is there and enabled, in a submenu
    // only under an enabled item, and reads its text without the mark of
    // its access key: "复制值(&V)" is picked as "复制值".
    std::size_t number = 0;
    return find_pick(entries, pick, number);
  }
  static std::string without_access_key(std::string_view text) {
    const std::size_t mark = text.rfind("(&");
    if (mark != std::string_view::npos && mark + 4 == text.size() && text.back() == ')') text = text.substr(0, mark);
    return std::string(text);
  }
  static std::size_t count(std::span<const MenuEntry> entries) {
    std::size_t n = entries.size();
    for (const MenuEntry& entry : entries) n += count(entry.children);
    return n;
  }
  static std::optional<std::size_t> find_pick(std::span<const MenuEntry> entries, const std::string& pick,
                                              std::size_t& number) {
    for (const MenuEntry& entry : entries) {
      const std::size_t own = number++;
      if (entry.separator) continue;
      if (entry.children.empty()) {
        if (entry.enabled && (entry.text == pick || without_access_key(entry.text) == pick)) return own;
        continue;
      }
      std::size_t inner = number;
      const auto found = find_pick(entry.children, pick, inner);
      if (found && entry.enabled) return found;
      number += count(entry.children);
    }
    return std::nullopt;
  }
  std::vector<std::pair<ControlId, int>> items_shown;  // every list_show_item, in order
  void list_show_item(ControlId id, int item) override { items_shown.emplace_back(id, item); }
  std::optional<std::string> copy_to_clipboard(std::string_view text) override {
    if (!clipboard_failures.empty()) {
      std::string failure = std::move(clipboard_failures.front());
      clipboard_failures.pop_front();
      return failure;
    }
    clipboard = std::string(text);
    return std::nullopt;
  }

  // ---- Scan pane ----
  struct Process {
    std::filesystem::path program;
    std::filesystem::path::string_type command_line;
  };
  std::vector<Process> processes;              // every start_process, in order
  std::deque<std::string> process_failures;    // front first; empty: the process starts

  [[nodiscard]] std::optional<int> first_selected_item(ControlId id) const override {
    const auto it = lists_.find(id);
    if (it == lists_.end()) return std::nullopt;
    for (std::size_t i = 0; i < it->second.rows.size(); ++i) {
      if (it->second.rows[i].selected) return static_cast<int>(i);
    }
    return std::nullopt;
  }
  std::optional<std::string> start_process(const std::filesystem::path& program,
                                           const std::filesystem::path::string_type& command_line) override {
    processes.push_back(Process{program, command_line});
    if (process_failures.empty()) return std::nullopt;
    std::string failure = std::move(process_failures.front());
    process_failures.pop_front();
    return failure;
  }

 private:
  static std::size_t index(ControlId id) { return static_cast<std::size_t>(id); }
  static bool is_edit_box(ControlId id) {
    return id == ControlId::search_box || id == ControlId::scan_filter_box || id == ControlId::scan_dir_box ||
           id == ControlId::page_box || id == ControlId::path_box || id == ControlId::value_box;
  }
  void echo(const Event& e) {
    if (sink) sink(e);
  }
  void lose_focus(ControlId id) {
    if (focus != id) return;
    focus.reset();
    focus_lost_by.push_back(id);
  }

  static constexpr std::size_t kSlots = static_cast<std::size_t>(ControlId::scan_notice) + 1;
  std::map<ControlId, std::string> texts_;
  std::map<ControlId, int> text_sets_;
  std::array<bool, kSlots> enabled_{};
  std::array<bool, kSlots> visible_{};
  std::array<bool, kSlots> read_only_{};
  std::map<ControlId, List> lists_;
  std::map<ControlId, Combo> combos_;
};

}  // namespace tb::window::testing
