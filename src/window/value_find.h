// Finding fields of the open save by value, in a tool window of its own
// beside the main window: Ctrl+Shift+F and "查找值…", a first search, then
// narrowing among the results as the game changes the save (Ctrl+R or the
// changed-on-disk notice reads it again; the results stay), and going from a
// result to the field in the main window as the comparison's rows do.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "window/editor_state.h"
#include "window/keys.h"
#include "window/tool_view.h"
#include "window/view.h"

namespace tb::window {

// The drop-down's choices, in order: the first four start a search (and
// filter the results when narrowing); the last four only compare results
// with their values at the previous search.
enum class FindMode : int { Equals, Contains, Between, Unknown, Increased, Decreased, Changed, Unchanged };
inline constexpr std::array<std::string_view, 8> kFindModeTexts = {
    "等于", "包含文字", "介于", "未知的初始值", "增加了", "减少了", "变了", "没变"};
inline constexpr int kFindColumnCount = 4;  // the last once narrowed
inline constexpr std::array<std::string_view, kFindColumnCount> kFindColumnTitles = {"字段路径", "类型", "值",
                                                                                     "上次的值"};
inline constexpr std::string_view kFindButtonText = "查找";
inline constexpr std::string_view kNarrowButtonText = "在结果中再找";
inline constexpr std::string_view kFirstSearchFirst = "请先查找一次，再在结果中比较";

// The find window as its logic sees it.  The Win32 list asks for the texts
// of the rows it draws (find_cell); the summary line says "{n} 个结果", or
// why nothing was searched.
class FindView : public ToolView {
 public:
  [[nodiscard]] virtual std::string value_text() const = 0;
  [[nodiscard]] virtual int mode() const = 0;  // a FindMode
  virtual void set_narrow_enabled(bool enabled) = 0;
  // Three columns, or four with "上次的值".
  virtual void set_previous_column(bool shown) = 0;
  // The keyboard to the list, at its focused row.
  virtual void focus_list() = 0;
};

// Ctrl+Shift+F and "查找值…": shows the window (its results kept when it is
// open already) while a save is open.
void start_find(Editor& editor);
// Ctrl+Shift+F: the open find window to the front; without one, start_find.
void find_key(Editor& editor);
// Whether the find window is open.
[[nodiscard]] bool find_shown(const Editor& editor);

// Events of the find window.
void find_search(Editor& editor);  // "查找"
void find_narrow(Editor& editor);  // "在结果中再找"
// Enter in the value box or the drop-down: "查找", or "在结果中再找" for a
// choice that only compares; then the keyboard to the list at its first row.
void find_enter(Editor& editor);
// A double-click or Enter on a result: the field, selected in the main window.
void find_go_to(Editor& editor, int item);
void find_closed(Editor& editor);
// A click on a column's header: the results sorted by it, a second click
// reverses; the focused result stays focused.
void find_sort_by(Editor& editor, int column);
// The list's context menu (a right-click: item is the row under the mouse;
// from the keyboard, no point: the focused row): "转到字段", and "排序" with
// the columns shown, the sorted one checked, each sorting as its header does.
void find_menu(Editor& editor, const Event& event);
// A key of the tool window's table (keys.h).
void find_window_key(Editor& editor, ToolKeyAction action);

// The open save's document was replaced (an edit, an undo, the save read
// again): the results are found again by path, those gone are counted.
void find_after_change(Editor& editor);
// Another save was opened, or the editor closes.
void end_find(Editor& editor);

// The text of one cell: item `item`, column 0 to 3; empty outside the rows.
[[nodiscard]] std::string find_cell(const Editor& editor, std::size_t item, int column);
// "查找值 — {file name}".
[[nodiscard]] std::string find_caption(const Editor& editor);

}  // namespace tb::window
