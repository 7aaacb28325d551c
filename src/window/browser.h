// The variable browser: the rows of var_list in list or directory mode,
// filtered by the search box, sorted by a column and shown one page at a time.
//
// Rows are computed in two stages: rebuild_rows decides which nodes are
// listed and in which order (visible_rows); fill_page cuts out the current
// page and formats only its nodes, so a page costs the page, not the document.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sol/nested_path.h"
#include "window/editor_state.h"
#include "window/sort_key.h"

namespace tb::window {

// Rows per page for the items of page_size_box, in order.
inline constexpr std::array<std::uint64_t, 5> kPageSizes = {10, 25, 50, 100, 200};
inline constexpr std::uint64_t kDefaultPageSize = 25;

// The page size chosen in page_size_box (25 when nothing is selected).
[[nodiscard]] std::uint64_t page_size(const View& view);

// "3" → 3; "+2" → 2; anything that is not an optional "+" and digits, or
// that exceeds 64 bits, → none.
[[nodiscard]] std::optional<std::uint64_t> parse_page_number(std::string_view text);

// The first and third cells of a row in list mode: the field path cut to 240
// code points, and the value text on one line (CR and LF as blanks) cut to 96.
[[nodiscard]] std::string path_cell(const sol::SolDocument& doc, NodeIndex node);
[[nodiscard]] std::string value_cell(const sol::SolDocument& doc, NodeIndex node);
// The same cells of a row that is no node of the save (a value inside a
// byte array or an XML value), from its path and value texts.
[[nodiscard]] std::string path_text_cell(std::string_view path);
[[nodiscard]] std::string value_text_cell(std::string_view value);

// How the value column orders a node (sort_key.h ranks the kinds).
struct ValueKey {
  ValueKeyKind kind = ValueKeyKind::None;
  std::uint64_t number = 0;  // Number: the double in an unsigned total order (-0 before +0)
  bool flag = false;
};
// The key of a node's value; a Text key's text is the node's string, which
// the caller compares (lowercased, in natural order).
[[nodiscard]] ValueKey value_sort_key(const sol::SolDocument& doc, NodeIndex node);

void rebuild_rows(Editor& editor);
void fill_page(Editor& editor);

// Brings the window up to date after the open save or the browsing position
// changed: information line, status line (when message is not empty), the
// variable rows and the detail panel, in this order.
void refresh_all(Editor& editor, std::string_view message);

void show_list_mode(Editor& editor);
void enter_directory(Editor& editor, std::optional<NodeIndex> dir);
void go_up(Editor& editor);
void open_row(Editor& editor);
void select_row(Editor& editor, int item);
// Whether item `item` of var_list shows a value inside a byte array or an
// XML value rather than a node of the save.  Such a row selects no node, so
// Delete, the detail panel and the menu's row items do not act on its holder.
[[nodiscard]] bool is_nested_item(const EditorState& state, int item);
// The rows of what the open save's byte arrays and XML values hold, read on
// first use and kept until the document changes.
const std::vector<NestedRow>& nested_rows(EditorState& state);
// Whether node holds values that nested_rows lists: in directory mode it is
// entered as a container is.  Only a byte array or an XML value is read.
[[nodiscard]] bool holds_nested(EditorState& state, NodeIndex node);
// The row of a value inside that is selected; none while a node is.
[[nodiscard]] const NestedRow* selected_nested_row(Editor& editor);
// What a row's path names in the open save.
[[nodiscard]] sol::Result<sol::NestedTarget> nested_target(EditorState& state, const NestedRow& row);
// The user's click left var_list without a selected row (a click or a
// right-click below the last row): the program acts on no row either, so
// Delete and the row items of the menu have nothing to act on.  Add mode
// and what is typed there stay.
void list_selection_cleared(Editor& editor);
// A jump to a field from a tool window: `node` of the open save selected in
// the main window in list mode without a search, on the page that holds it,
// its row in view, its detail shown, the keyboard in the list, and the
// status line saying so.
// With `nested_path`, the row of that value inside `node` when node holds
// it, otherwise node's own row.
void show_field(Editor& editor, NodeIndex node, std::optional<std::string_view> nested_path = std::nullopt);
inline constexpr std::string_view kFieldShown = "已定位字段";
// The keyboard in var_list, on the selected row when this page shows it.
void show_selected_row(Editor& editor);
// Enter or Down in the search box: the keyboard in the list at its first
// row, selected as a click selects it; nothing without rows.
void focus_first_row(Editor& editor);
void sort_by_column(Editor& editor, std::uint64_t column);
void jump_to_page(Editor& editor);
void previous_page(Editor& editor);
void next_page(Editor& editor);
void page_size_changed(Editor& editor);
void search_changed(Editor& editor);

}  // namespace tb::window
