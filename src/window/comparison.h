// Comparing the open save with another save, in a window of its own beside
// the main window: starting it (Ctrl+D, the variable list's menu), its list
// (filter, sort), going from a row to the field in the main window, and
// keeping it current while the open save changes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "window/editor_state.h"
#include "window/keys.h"
#include "window/tool_view.h"

namespace tb::window {

inline constexpr std::string_view kCompareDialogTitle = "选择要比较的存档";
inline constexpr std::string_view kCompareFilterHint = "筛选字段路径或值";
inline constexpr std::string_view kOnlyInChosen = "此字段只在对比存档中";
inline constexpr std::string_view kNoDifferences = "两个存档没有不同";
inline constexpr std::string_view kNotAField = "根名称和 AMF 版本属于整个存档，不是主窗口中的字段";
inline constexpr std::string_view kChooseAnother = "另选存档…";

// The comparison window as its logic sees it.  The window closes with the
// main window; the Win32 list asks for the texts of the rows it draws
// (comparison_cell), so it holds no item per row.
class ComparisonView : public ToolView {
 public:
  [[nodiscard]] virtual std::string filter_text() const = 0;
  virtual void set_filter_text(std::string_view text) = 0;
  // The keyboard in the list, `row` selected and focused, scrolled into view.
  virtual void focus_row(std::size_t row) = 0;
};

// Ctrl+D and "与另一存档比较…": asks for a save, reads and decodes it as
// opening does (the size cap, the same messages) and shows how the open save
// differs from it.  A failure goes to the status line and changes nothing.
void start_comparison(Editor& editor);
// Ctrl+D: the open comparison to the front; without one, start_comparison.
void comparison_key(Editor& editor);
// Whether the comparison window is open.
[[nodiscard]] bool comparison_shown(const Editor& editor);

// Events of the comparison window.
void comparison_filter_changed(Editor& editor);
void comparison_sort_by(Editor& editor, int column);
// A double-click or Enter on item `item` of the list: the field, selected
// in the main window, or the status line's note for a field the open save
// does not hold.
void comparison_go_to(Editor& editor, int item);
// The user closed the window.
void comparison_closed(Editor& editor);
// The list's context menu (a right-click: item is the row under the mouse;
// from the keyboard, no point: the focused row): "转到字段", and "排序" with
// the columns, the sorted one checked, each sorting as its header does.
void comparison_menu(Editor& editor, const Event& event);
inline constexpr std::string_view kGoToField = "转到字段(&G)";
inline constexpr std::string_view kSortItem = "排序(&O)";
// A key of the tool window's table (keys.h).
void comparison_tool_key(Editor& editor, ToolKeyAction action);

// The open save's document was replaced by an edit or an undo: the rows are
// made again against the same chosen save.
void comparison_after_change(Editor& editor);
// The open save was exported to `destination`: when that is the chosen file,
// it is read again, since it now holds the open save.
void comparison_after_export(Editor& editor, const std::filesystem::path& destination);
// Another save was opened, or the editor closes: the comparison ends.
void end_comparison(Editor& editor);

// The text of one cell of the list: item `item` (as shown, after filter and
// sort), column 0 to 5; empty outside the rows.
[[nodiscard]] std::string comparison_cell(const Editor& editor, std::size_t item, int column);

// "存档差异 — {chosen file name} → {open file name}".
[[nodiscard]] std::string comparison_caption(const Editor& editor);

}  // namespace tb::window
