#include "window/context_menu.h"

#include <algorithm>
#include <array>
#include <string>

#include "scan/scan_results.h"
#include "window/browser.h"
#include "window/comparison.h"
#include "window/open_export.h"
#include "window/row_texts.h"
#include "window/scan_pane.h"

namespace tb::window {

namespace {

using M = MenuCommand;

constexpr std::array kVariableMenu = {
    MenuItem{M::CopyFieldPath, "复制字段路径"},
    MenuItem{M::CopyValue, "复制值"},
    MenuItem{M::CopyJsonRow, "复制为 JSON 行"},
    MenuItem{},
    MenuItem{M::Press, {}, ControlId::delete_button},
    MenuItem{M::Press, {}, ControlId::enter_button},
    MenuItem{},
    MenuItem{M::RunOnSave, "与另一存档比较…", ControlId::main_window, &start_comparison, false},
};

constexpr std::array kScanMenu = {
    MenuItem{M::Run, "打开", ControlId::main_window, &open_selected_scan_result},
    MenuItem{M::Press, {}, ControlId::open_folder_button},
    MenuItem{M::CopyFullPath, "复制完整路径"},
    MenuItem{},
    MenuItem{M::Run, "打开备份文件夹", ControlId::main_window, &show_backup_folder, false},
};

// The number of rows the list shows now.
std::size_t row_count(const Editor& editor, ControlId list) {
  return list == ControlId::var_list ? editor.state.page_rows.size() : editor.state.scan.page_rows.size();
}

bool is_row(const Editor& editor, ControlId list, int item) {
  return item >= 0 && static_cast<std::size_t>(item) < row_count(editor, list);
}

// The row that the keyboard's menu is for: the selected one.
std::optional<int> selected_row(const Editor& editor, ControlId list) {
  if (list == ControlId::var_list) {
    const auto& rows = editor.state.page_rows;
    if (!editor.state.selected) return std::nullopt;
    const auto it = std::find(rows.begin(), rows.end(), *editor.state.selected);
    if (it == rows.end()) return std::nullopt;
    return static_cast<int>(it - rows.begin());
  }
  const std::optional<int> item = editor.view.first_selected_item(list);
  if (!item || !is_row(editor, list, *item)) return std::nullopt;
  return item;
}

// A right-click on a row that is not the selected one selects it, with what
// a left click on it would do.  The list's own notification of the change
// arrives while the state is held and is dropped, so the handler runs here.
void select_as_clicked(Editor& editor, ControlId list, int item) {
  if (editor.view.first_selected_item(list) == item) return;
  editor.view.list_select(list, item);
  if (list == ControlId::var_list) {
    select_row(editor, item);
  } else {
    scan_selection_changed(editor);
  }
}

void copy(Editor& editor, std::string_view text) {
  if (auto failed = editor.view.copy_to_clipboard(text)) {
    set_status(editor, std::string(kClipboardFailed) + *failed);
    return;
  }
  set_status(editor, kCopied);
}

}  // namespace

std::span<const MenuItem> menu_items(ControlId list) {
  if (list == ControlId::var_list) return kVariableMenu;
  if (list == ControlId::scan_list) return kScanMenu;
  return {};
}

std::optional<MenuChoice> choose_from_menu(Editor& editor, const Event& event) {
  const ControlId list = event.control;
  const std::span<const MenuItem> items = menu_items(list);
  if (items.empty()) return std::nullopt;

  std::optional<int> row;
  if (event.point) {
    if (is_row(editor, list, event.item)) {
      row = event.item;
      select_as_clicked(editor, list, event.item);
    } else if (list == ControlId::var_list) {
      // The click below the rows has cleared the list's selection.
      list_selection_cleared(editor);
    }
  } else {
    row = selected_row(editor, list);
  }
  // Below the last row the menu still opens, with nothing to act on.
  const bool on_row = row.has_value() && (list != ControlId::var_list || editor.state.loaded);

  std::vector<MenuEntry> entries;
  entries.reserve(items.size());
  for (const MenuItem& item : items) {
    switch (item.command) {
      case M::Separator:
        entries.push_back(MenuEntry{.separator = true});
        break;
      case M::Press:
        entries.push_back(MenuEntry{editor.view.text(item.button),
                                    on_row && editor.view.enabled(item.button) && editor.view.visible(item.button)});
        break;
      case M::RunOnSave:
        entries.push_back(MenuEntry{std::string(item.text), editor.state.loaded.has_value()});
        break;
      default:
        entries.push_back(MenuEntry{std::string(item.text), on_row || !item.needs_row});
        break;
    }
  }
  const MenuPlace place{event.point, event.point ? std::nullopt : row};
  const std::optional<std::size_t> chosen = editor.view.show_menu(list, place, entries);
  if (!chosen || *chosen >= items.size() || !entries[*chosen].enabled) return std::nullopt;
  return MenuChoice{items[*chosen], row.value_or(-1)};
}

void run_menu_command(Editor& editor, ControlId list, const MenuChoice& choice) {
  if (!choice.item.needs_row) {
    if (choice.item.run != nullptr) choice.item.run(editor);
    return;
  }
  if (!is_row(editor, list, choice.row)) return;
  const auto row = static_cast<std::size_t>(choice.row);
  if (choice.item.command == M::Run) {
    if (choice.item.run != nullptr) choice.item.run(editor);
    return;
  }
  if (list == ControlId::scan_list) {
    const scan::ScanResult& result = editor.state.scan.results[editor.state.scan.page_rows[row]];
    if (choice.item.command == M::CopyFullPath) copy(editor, scan::native_to_text(result.entry.path));
    return;
  }
  if (!editor.state.loaded) return;
  const sol::SolDocument& doc = editor.state.loaded->document;
  const NodeIndex node = editor.state.page_rows[row];
  switch (choice.item.command) {
    case M::CopyFieldPath:
      copy(editor, field_path_copy(doc, node));
      break;
    case M::CopyValue: {
      const CopyText value = value_copy(doc, node);
      if (value.text().find('\0') != std::string_view::npos) {
        set_status(editor, kValueHasNul);
      } else {
        copy(editor, value.text());
      }
      break;
    }
    case M::CopyJsonRow:
      copy(editor, json_row_copy(doc, node));
      break;
    default:
      break;
  }
}

}  // namespace tb::window
