// The context menus of the two list views, as data: one row per item.  A
// right-click first selects the row under the mouse, as a left click does;
// Shift+F10 and the Menu key open the menu of the selected row, at that row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "window/editor_state.h"

namespace tb::window {

enum class MenuCommand : std::uint8_t {
  Separator,
  Press,           // what a click on `button` does; the item shows the button's text and state
  CopyFieldPath,   // "复制字段路径"
  CopyValue,       // "复制值"
  CopyJsonRow,     // "复制为 JSON 行"
  CopyFullPath,    // "复制完整路径" of the found save
  Run,             // the item's own action on the selected row
  RunOnSave,       // the item's own action on the open save as a whole: enabled while a save is open
  Sort,            // "排序": the columns as a submenu, the sorted one checked; each sorts as its header does
  Referrers,       // "共享此对象的路径": the references that share the row's object, each a jump to its row
  Target,          // a reference row's target, by its path: a jump to its row
};

struct MenuItem {
  MenuCommand command = MenuCommand::Separator;
  std::string_view text;                      // items of their own
  ControlId button = ControlId::main_window;  // Press items
  void (*run)(Editor&) = nullptr;             // Run items
  bool needs_row = true;                      // false: enabled also below the last row and in an empty list
  char access = 0;                            // the access key of a Press item, after the button's text
};

// Paths a "共享此对象的路径" submenu names; more are counted in a last line.
inline constexpr std::size_t kMenuReferrers = 10;

inline constexpr std::string_view kCopied = "已复制到剪贴板";
inline constexpr std::string_view kClipboardFailed = "无法使用剪贴板：";
// The clipboard's Unicode text ends at the first U+0000, so such a value
// would arrive cut; its JSON row escapes the character and arrives whole.
inline constexpr std::string_view kValueHasNul = "这个值含有 U+0000 字符，复制为文本会在那里被截断；请改用“复制为 JSON 行”";

// The menu of a list view (var_list or scan_list).
[[nodiscard]] std::span<const MenuItem> menu_items(ControlId list);

// A chosen item and the row it was chosen for (-1: none).
struct MenuChoice {
  MenuItem item;
  int row = -1;
  int column = -1;                // Sort: the column chosen
  std::optional<NodeIndex> node;  // Referrers and Target: the field to show
};

// The reaction to a ContextMenu event up to the user's choice: selects the
// row under the mouse, shows the menu with the items the row allows and
// returns the chosen item, if any.
[[nodiscard]] std::optional<MenuChoice> choose_from_menu(Editor& editor, const Event& event);

// Runs a chosen item of its own (anything but Press and Separator); the
// row, if the item needs one, was selected when the menu opened.
void run_menu_command(Editor& editor, ControlId list, const MenuChoice& choice);

}  // namespace tb::window
