// The keyboard of the main window as data: how each control shares keys with
// the dialog manager (its key policy), and the shortcut table, one row per
// key, that the message loop consults before the dialog manager sees a key.
//
// Keys are Windows virtual-key codes, so the Win32 layer passes a key
// message's code through unchanged; nothing here needs <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "window/view.h"

namespace tb::window {

struct Editor;

// Virtual-key codes of the keys in the table.
namespace vk {
inline constexpr std::uint16_t kBack = 0x08;
inline constexpr std::uint16_t kEnter = 0x0D;
inline constexpr std::uint16_t kEscape = 0x1B;
inline constexpr std::uint16_t kDown = 0x28;
inline constexpr std::uint16_t kLeft = 0x25;
inline constexpr std::uint16_t kDelete = 0x2E;
inline constexpr std::uint16_t kApps = 0x5D;  // the Menu key
inline constexpr std::uint16_t kF5 = 0x74;
inline constexpr std::uint16_t kF6 = 0x75;
inline constexpr std::uint16_t kF10 = 0x79;
}  // namespace vk

// Modifier bits of a chord.
inline constexpr std::uint8_t kCtrl = 1;
inline constexpr std::uint8_t kShift = 2;
inline constexpr std::uint8_t kAlt = 4;

struct KeyChord {
  std::uint16_t key = 0;        // virtual-key code; letters are their upper-case ASCII
  std::uint8_t modifiers = 0;  // exactly these are held
  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// How a control shares the keyboard with the dialog manager and the
// shortcut table.  Controls not listed keep their class's behaviour.
struct KeyPolicy {
  bool enter_is_own = false;        // Enter reaches the control instead of the dialog manager
  bool enter_event = false;         // ...and becomes the control's EnterKey event
  bool tab_and_esc_leave = false;   // a multi-line box gives Tab and Esc back to the dialog manager
  bool ctrl_enter_applies = false;  // Ctrl+Enter presses "应用修改"
  bool row_keys = false;            // Delete, Backspace and Alt+Left act on the selected variable
  bool row_menu = false;            // Shift+F10 and the Menu key open the row menu
  friend bool operator==(const KeyPolicy&, const KeyPolicy&) = default;
};

[[nodiscard]] KeyPolicy key_policy(ControlId id);

// What a shortcut does.
enum class ShortcutAction : std::uint8_t {
  Press,            // what a click on the target button does, while the button is enabled and shown
  UndoTypingFirst,  // an edit box that can undo takes it back (EM_UNDO); otherwise Press
  Run,              // the row's own action
  RowMenu,          // the context menu of the focused list, at its selected row
};

// Where the focus must be for a key to be a shortcut; elsewhere the key is
// left to the focused control.
enum class FocusScope : std::uint8_t { Anywhere, RowKeys, CtrlEnterApplies, RowMenu, SearchBox };

struct Shortcut {
  KeyChord chord;
  ShortcutAction action = ShortcutAction::Press;
  ControlId target = ControlId::main_window;
  FocusScope scope = FocusScope::Anywhere;
  std::string_view key_text;      // as a tooltip names the key
  void (*run)(Editor&) = nullptr;  // Run
};

// Ctrl+F: the focus in the search box with its whole text selected, while
// the box is enabled.
void focus_search(Editor& editor);

// F6: the keyboard to the first open tool window, if any.
void to_tool_window(Editor& editor);
// F6 from window `from` (the main window, compare_window or find_window):
// the next open window in the cycle main window, comparison, find window,
// brought to the front with the keyboard where it was.
void to_next_window(Editor& editor, ControlId from);

[[nodiscard]] std::span<const Shortcut> shortcuts();

// The row of the shortcut table for this chord with the focus on `focus`
// (none: on no control of the window).
[[nodiscard]] std::optional<std::size_t> find_shortcut(KeyChord chord, std::optional<ControlId> focus);

// The tooltip of a button with shortcuts: its text and its keys,
// "撤销上一步 (Ctrl+Z)"; empty for a button without one.
[[nodiscard]] std::string shortcut_tip(ControlId button, std::string_view button_text);

// ---- Tool windows ----
// A tool window (the comparison, and any list window of its kind) has a
// filter box above its list.  These keys reach its logic before the dialog
// manager sees them; every other key is the dialog manager's (Tab, Enter on
// the list, Esc on the list closes).
enum class ToolPlace : std::uint8_t { Filter, List, Elsewhere };
// The last is ReadAgain: the dispatcher takes the actions up to it.
enum class ToolKeyAction : std::uint8_t {
  IntoList,            // the keyboard in the list at its first row
  ClearFilterOrClose,  // a filter with text is emptied; an empty one closes the window
  ToMainWindow,        // F6: the next open window (to_next_window), the main window after the last
  RowMenu,             // Shift+F10 and the Menu key: the list's menu at its focused row
  ReadAgain,           // Ctrl+R: the open save read again from its file, as in the main window
};
struct ToolKey {
  KeyChord chord;
  std::optional<ToolPlace> place;  // none: anywhere in the window
  ToolKeyAction action = ToolKeyAction::IntoList;
};
[[nodiscard]] std::span<const ToolKey> tool_keys();
[[nodiscard]] std::optional<ToolKeyAction> find_tool_key(KeyChord chord, ToolPlace focus);

}  // namespace tb::window
