// The context menu of a tool window's list (the comparison, the find
// results): "转到字段(&G)", a line, and "排序(&O)" with an entry a column,
// the sorted one checked with its arrow.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "window/comparison_state.h"
#include "window/tool_view.h"
#include "window/view.h"

namespace tb::window {

// The row a list's menu is about among `count` rows: after a right-click
// the row under the mouse, from the keyboard the focused row; none when it
// is no row.
[[nodiscard]] std::optional<std::size_t> menu_row(const Event& event, std::optional<std::size_t> focused,
                                                  std::size_t count);

// What was chosen: the row to go to, or the column to sort by (a second
// choice of the sorted column reverses it); neither when the menu closed.
struct ListMenuChoice {
  std::optional<std::size_t> go_to;
  std::optional<int> sort_by;
  friend bool operator==(const ListMenuChoice&, const ListMenuChoice&) = default;
};

// Shows the menu in `view` for the ContextMenu `event`: at the mouse, or
// from the keyboard below the row; the columns named by `titles`.
[[nodiscard]] ListMenuChoice run_list_menu(ToolView& view, const Event& event, std::size_t count,
                                           std::span<const std::string_view> titles,
                                           const std::optional<CompareSort>& sort);

// The sort after `column` was chosen: ascending, or descending when it was
// the column sorted ascending.
[[nodiscard]] CompareSort next_sort(const std::optional<CompareSort>& sort, int column);

}  // namespace tb::window
