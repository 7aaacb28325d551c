#include "window/keys.h"

#include <algorithm>
#include <array>

#include "window/browser.h"
#include "window/comparison.h"
#include "window/value_find.h"
#include "window/editor_state.h"
#include "window/open_export.h"

namespace tb::window {

namespace {

using C = ControlId;
using A = ShortcutAction;
using S = FocusScope;

// One row per key.  A key whose scope does not hold is the focused
// control's: Delete and Backspace edit text in a box, Enter alone makes a
// new line in the value box.
constexpr std::array kShortcuts = {
    Shortcut{{'O', kCtrl}, A::Press, C::open_button, S::Anywhere, "Ctrl+O"},
    Shortcut{{'S', kCtrl}, A::Press, C::export_button, S::Anywhere, "Ctrl+S"},
    Shortcut{{'Z', kCtrl}, A::UndoTypingFirst, C::undo_button, S::Anywhere, "Ctrl+Z"},
    Shortcut{{'F', kCtrl}, A::Run, C::search_box, S::Anywhere, "Ctrl+F", &focus_search},
    Shortcut{{'N', kCtrl}, A::Press, C::add_button, S::Anywhere, "Ctrl+N"},
    Shortcut{{'D', kCtrl}, A::Run, C::main_window, S::Anywhere, "Ctrl+D", &comparison_key},
    Shortcut{{'F', kCtrl | kShift}, A::Run, C::main_window, S::Anywhere, "Ctrl+Shift+F", &find_key},
    Shortcut{{vk::kF6, 0}, A::Run, C::main_window, S::Anywhere, "F6", &to_tool_window},
    Shortcut{{vk::kEnter, 0}, A::Run, C::search_box, S::SearchBox, "Enter", &focus_first_row},
    Shortcut{{vk::kDown, 0}, A::Run, C::search_box, S::SearchBox, "Down", &focus_first_row},
    Shortcut{{vk::kF5, 0}, A::Press, C::scan_common_button, S::Anywhere, "F5"},
    Shortcut{{'R', kCtrl}, A::Run, C::main_window, S::Anywhere, "Ctrl+R", &reload_save},
    Shortcut{{'B', kCtrl | kShift}, A::Run, C::main_window, S::Anywhere, "Ctrl+Shift+B", &show_backup_folder},
    Shortcut{{vk::kDelete, 0}, A::Press, C::delete_button, S::RowKeys, "Delete"},
    Shortcut{{vk::kBack, 0}, A::Press, C::up_button, S::RowKeys, "Backspace"},
    Shortcut{{vk::kLeft, kAlt}, A::Press, C::up_button, S::RowKeys, "Alt+Left"},
    Shortcut{{vk::kEnter, kCtrl}, A::Press, C::apply_button, S::CtrlEnterApplies, "Ctrl+Enter"},
    Shortcut{{vk::kF10, kShift}, A::RowMenu, C::main_window, S::RowMenu, "Shift+F10"},
    Shortcut{{vk::kApps, 0}, A::RowMenu, C::main_window, S::RowMenu, "Menu"},
};

bool in_scope(FocusScope scope, std::optional<ControlId> focus) {
  if (scope == S::Anywhere) return true;
  if (!focus) return false;
  const KeyPolicy policy = key_policy(*focus);
  switch (scope) {
    case S::RowKeys:
      return policy.row_keys;
    case S::CtrlEnterApplies:
      return policy.ctrl_enter_applies;
    case S::RowMenu:
      return policy.row_menu;
    case S::SearchBox:
      return *focus == C::search_box;
    case S::Anywhere:
      break;
  }
  return true;
}

using P = ToolPlace;
using K = ToolKeyAction;

constexpr std::array kToolKeys = {
    ToolKey{{vk::kEnter, 0}, P::Filter, K::IntoList},
    ToolKey{{vk::kDown, 0}, P::Filter, K::IntoList},
    ToolKey{{vk::kEscape, 0}, P::Filter, K::ClearFilterOrClose},
    ToolKey{{vk::kF6, 0}, std::nullopt, K::ToMainWindow},
    ToolKey{{vk::kF10, kShift}, P::List, K::RowMenu},
    ToolKey{{vk::kApps, 0}, P::List, K::RowMenu},
    ToolKey{{'R', kCtrl}, std::nullopt, K::ReadAgain},
};

}  // namespace

KeyPolicy key_policy(ControlId id) {
  switch (id) {
    case C::var_list:
      // Enter activates the focused row (LVN_ITEMACTIVATE).
      return {.enter_is_own = true, .row_keys = true, .row_menu = true};
    case C::scan_list:
      return {.enter_is_own = true, .row_menu = true};
    case C::page_box:
      return {.enter_is_own = true, .enter_event = true};
    case C::value_box:
      // A multi-line box claims every key; seeing itself in a dialog it
      // would answer Esc by closing the parent and Tab by a message that a
      // plain window ignores.
      return {.tab_and_esc_leave = true, .ctrl_enter_applies = true};
    case C::path_box:
      return {.ctrl_enter_applies = true};
    default:
      return {};
  }
}

std::span<const Shortcut> shortcuts() { return kShortcuts; }

std::span<const ToolKey> tool_keys() { return kToolKeys; }

std::optional<ToolKeyAction> find_tool_key(KeyChord chord, ToolPlace focus) {
  for (const ToolKey& key : kToolKeys) {
    if (key.chord == chord && (!key.place || *key.place == focus)) return key.action;
  }
  return std::nullopt;
}

void to_tool_window(Editor& editor) { to_next_window(editor, C::main_window); }

void to_next_window(Editor& editor, ControlId from) {
  // The tool windows in their order of the cycle.
  const std::array<ControlId, 2> cycle = {C::compare_window, C::find_window};
  const auto after = std::find(cycle.begin(), cycle.end(), from);
  for (auto it = after == cycle.end() ? cycle.begin() : after + 1; it != cycle.end(); ++it) {
    if (*it == C::compare_window && comparison_shown(editor)) {
      editor.comparison_view->bring_to_front();
      return;
    }
    if (*it == C::find_window && find_shown(editor)) {
      editor.find_view->bring_to_front();
      return;
    }
  }
  if (from != C::main_window) editor.view.bring_to_front();
}

void focus_search(Editor& editor) {
  if (!editor.view.enabled(C::search_box)) return;
  editor.view.set_focus(C::search_box);
  editor.view.select_all(C::search_box);
}

std::optional<std::size_t> find_shortcut(KeyChord chord, std::optional<ControlId> focus) {
  for (std::size_t i = 0; i < kShortcuts.size(); ++i) {
    if (kShortcuts[i].chord == chord && in_scope(kShortcuts[i].scope, focus)) return i;
  }
  return std::nullopt;
}

std::string shortcut_tip(ControlId button, std::string_view button_text) {
  std::string keys;
  for (const Shortcut& s : kShortcuts) {
    if (s.target != button || s.action == A::Run) continue;
    if (!keys.empty()) keys.append(" / ");
    keys.append(s.key_text);
  }
  if (keys.empty()) return {};
  std::string tip(button_text);
  tip.append(" (");
  tip.append(keys);
  tip.push_back(')');
  return tip;
}

}  // namespace tb::window
