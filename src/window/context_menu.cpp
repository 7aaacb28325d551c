#include "window/context_menu.h"

#include <algorithm>
#include <array>
#include <string>

#include "scan/scan_results.h"
#include "window/browser.h"
#include "window/comparison.h"
#include "window/value_find.h"
#include "window/open_export.h"
#include "window/row_texts.h"
#include "window/scan_pane.h"

namespace tb::window {

namespace {

using M = MenuCommand;

constexpr auto C0 = ControlId::main_window;

constexpr std::array kVariableMenu = {
    MenuItem{M::CopyFieldPath, "复制字段路径(&P)"},
    MenuItem{M::CopyValue, "复制值(&V)"},
    MenuItem{M::CopyJsonRow, "复制为 JSON 行(&J)"},
    MenuItem{},
    MenuItem{M::Press, {}, ControlId::delete_button, nullptr, true, 'D'},
    MenuItem{M::Press, {}, ControlId::enter_button, nullptr, true, 'E'},
    MenuItem{M::Referrers, "共享此对象的路径(&H)"},
    MenuItem{M::Target, "引用的目标"},
    MenuItem{},
    MenuItem{M::Sort, "排序(&O)", C0, nullptr, false},
    MenuItem{M::RunOnSave, "查找值…(&F)", C0, &start_find, false},
    MenuItem{M::RunOnSave, "与另一存档比较…(&C)", C0, &start_comparison, false},
};

constexpr std::array kScanMenu = {
    MenuItem{M::Run, "打开(&O)", C0, &open_selected_scan_result},
    MenuItem{M::Press, {}, ControlId::open_folder_button, nullptr, true, 'F'},
    MenuItem{M::CopyFullPath, "复制完整路径(&C)"},
    MenuItem{},
    MenuItem{M::Run, "打开备份文件夹(&B)", C0, &show_backup_folder, false},
};

// What a numbered entry of the shown menu stands for.
struct Slot {
  std::size_t item = 0;  // in the menu's table
  int column = -1;
  std::optional<NodeIndex> node;
};

std::string with_access(std::string text, char access) {
  if (access == 0) return text;
  text.append("(&");
  text.push_back(access);
  text.push_back(')');
  return text;
}

// A text shown as it is: "&" alone would mark an access key.
std::string literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') out.push_back('&');
    out.push_back(c);
  }
  return out;
}

// The columns of var_list as its header names them now, the sorted one
// checked with its direction.
std::vector<MenuEntry> sort_entries(const Editor& editor) {
  const std::optional<SortState>& sort = editor.state.sort_state();
  const bool list_mode = editor.state.browse_mode == BrowseMode::List;
  const std::array<std::string_view, 3> names = {list_mode ? "字段路径" : "字段名", "类型", "当前值"};
  std::vector<MenuEntry> out;
  for (std::size_t column = 0; column < names.size(); ++column) {
    const std::optional<bool> direction = sort_direction(sort, std::uint64_t{column});
    MenuEntry entry{with_sort_arrow(names[column], direction), true};
    entry.checked = direction.has_value();
    out.push_back(std::move(entry));
  }
  return out;
}

// The referrers of the row's object; empty when none shares it.
std::vector<NodeIndex> shared_by(Editor& editor, NodeIndex node) {
  LoadedSave& loaded = *editor.state.loaded;
  if (!loaded.referrers) loaded.referrers = sol::ReferrerIndex::build(editor.state.session.document());
  const auto found = loaded.referrers->referrers(node);
  return {found.begin(), found.end()};
}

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
    const EditorState& state = editor.state;
    const auto& rows = state.page_rows;
    if (state.selected) {
      const auto it = std::find(rows.begin(), rows.end(), *state.selected);
      if (it == rows.end()) return std::nullopt;
      return static_cast<int>(it - rows.begin());
    }
    // The row of the selected value inside, when this page shows it.
    if (!state.selected_nested || !state.loaded || !state.loaded->nested_rows) return std::nullopt;
    const std::vector<NestedRow>& nested = *state.loaded->nested_rows;
    for (std::size_t i = 0; i < state.page_nested.size(); ++i) {
      const std::uint32_t n = state.page_nested[i];
      if (n < nested.size() && nested[n].text.path == *state.selected_nested) return static_cast<int>(i);
    }
    return std::nullopt;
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

  // The node of the row the menu is for, in var_list.  A value inside a byte
  // array or an XML value has none: nothing shares it and it leads nowhere,
  // and its copies are its own.
  std::optional<NodeIndex> node;
  if (on_row && list == ControlId::var_list && !is_nested_item(editor.state, *row)) {
    node = editor.state.page_rows[static_cast<std::size_t>(*row)];
  }

  std::vector<MenuEntry> entries;
  std::vector<Slot> slots;  // one per numbered entry, children included
  entries.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    slots.push_back(Slot{i});
    switch (item.command) {
      case M::Separator:
        entries.push_back(MenuEntry{.separator = true});
        break;
      case M::Press:
        entries.push_back(MenuEntry{with_access(editor.view.text(item.button), item.access),
                                    on_row && editor.view.enabled(item.button) && editor.view.visible(item.button)});
        break;
      case M::RunOnSave:
        entries.push_back(MenuEntry{std::string(item.text), editor.state.loaded.has_value()});
        break;
      case M::Sort: {
        MenuEntry entry{std::string(item.text), editor.state.loaded.has_value()};
        if (entry.enabled) entry.children = sort_entries(editor);
        for (std::size_t column = 0; column < entry.children.size(); ++column) {
          slots.push_back(Slot{i, static_cast<int>(column)});
        }
        entries.push_back(std::move(entry));
        break;
      }
      case M::Referrers: {
        MenuEntry entry{std::string(item.text), false};
        if (node) {
          const sol::SolDocument& doc = editor.state.session.document();
          const std::vector<NodeIndex> referrers = shared_by(editor, *node);
          for (std::size_t r = 0; r < referrers.size() && r < kMenuReferrers; ++r) {
            entry.children.push_back(MenuEntry{literal(path_cell(doc, referrers[r])), true});
            slots.push_back(Slot{i, -1, referrers[r]});
          }
          if (referrers.size() > kMenuReferrers) {
            entry.children.push_back(MenuEntry{"… 共 " + std::to_string(referrers.size()) + " 处", false});
            slots.push_back(Slot{i});
          }
          entry.enabled = !entry.children.empty();
        }
        entries.push_back(std::move(entry));
        break;
      }
      case M::Target: {
        MenuEntry entry{std::string(item.text) + "(&T)", false};
        if (node) {
          const sol::SolDocument& doc = editor.state.session.document();
          const sol::ValuePayload payload = doc.nodes().payload(*node);
          const auto* reference = std::get_if<sol::Amf3Reference>(&payload);
          if (reference != nullptr && reference->target < doc.nodes().size()) {
            entry.text = std::string(item.text) + "：" + literal(path_cell(doc, reference->target)) + "(&T)";
            entry.enabled = true;
            slots.back().node = reference->target;
          }
        }
        entries.push_back(std::move(entry));
        break;
      }
      default:
        entries.push_back(MenuEntry{std::string(item.text), on_row || !item.needs_row});
        break;
    }
  }
  const MenuPlace place{event.point, event.point ? std::nullopt : row};
  const std::optional<std::size_t> chosen = editor.view.show_menu(list, place, entries);
  if (!chosen || *chosen >= slots.size()) return std::nullopt;
  const Slot& slot = slots[*chosen];
  const MenuItem& item = items[slot.item];
  // Only an item with nothing under it acts; a submenu's own line does not.
  const bool leaf = item.command == M::Sort || item.command == M::Referrers ? slot.column >= 0 || slot.node
                                                                            : entries[slot.item].enabled;
  if (!leaf) return std::nullopt;
  return MenuChoice{item, row.value_or(-1), slot.column, slot.node};
}

void run_menu_command(Editor& editor, ControlId list, const MenuChoice& choice) {
  if (choice.item.command == M::Sort) {
    if (list == ControlId::var_list && choice.column >= 0 && editor.state.loaded) {
      sort_by_column(editor, static_cast<std::uint64_t>(choice.column));
    }
    return;
  }
  if (choice.item.command == M::Referrers || choice.item.command == M::Target) {
    if (choice.node) show_field(editor, *choice.node);
    return;
  }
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
  const sol::SolDocument& doc = editor.state.session.document();
  const NestedRow* nested = nullptr;
  if (is_nested_item(editor.state, static_cast<int>(row))) {
    const std::vector<NestedRow>& rows = nested_rows(editor.state);
    const std::uint32_t n = editor.state.page_nested[row];
    if (n >= rows.size()) return;
    nested = &rows[n];
  }
  const NodeIndex node = editor.state.page_rows[row];
  switch (choice.item.command) {
    case M::CopyFieldPath:
      copy(editor, nested != nullptr ? nested->text.path : field_path_copy(doc, node));
      break;
    case M::CopyValue: {
      const CopyText value = nested != nullptr ? nested_value_copy(editor.state, *nested) : value_copy(doc, node);
      if (value.text().find('\0') != std::string_view::npos) {
        set_status(editor, kValueHasNul);
      } else {
        copy(editor, value.text());
      }
      break;
    }
    case M::CopyJsonRow:
      copy(editor, nested != nullptr ? nested_json_row_copy(editor.state, *nested) : json_row_copy(doc, node));
      break;
    default:
      break;
  }
}

}  // namespace tb::window
