#include "window/tool_list.h"

#include <string>
#include <utility>
#include <vector>

#include "window/comparison.h"
#include "window/sort_key.h"

namespace tb::window {

std::optional<std::size_t> menu_row(const Event& event, std::optional<std::size_t> focused, std::size_t count) {
  if (event.point) {
    if (event.item >= 0 && static_cast<std::size_t>(event.item) < count) return static_cast<std::size_t>(event.item);
    return std::nullopt;
  }
  if (focused && *focused < count) return focused;
  return std::nullopt;
}

ListMenuChoice run_list_menu(ToolView& view, const Event& event, std::size_t count,
                             std::span<const std::string_view> titles, const std::optional<CompareSort>& sort) {
  const std::optional<std::size_t> row = menu_row(event, view.focused_row(), count);
  // Numbered as shown: 0 the jump, 1 the line, 2 the sort, 3 on its columns.
  constexpr std::size_t kFirstColumn = 3;
  std::vector<MenuEntry> entries = {MenuEntry{std::string(kGoToField), row.has_value()},
                                    MenuEntry{.separator = true}, MenuEntry{std::string(kSortItem), true}};
  for (std::size_t column = 0; column < titles.size(); ++column) {
    const std::optional<bool> direction = sort_direction(sort, static_cast<int>(column));
    MenuEntry entry{with_sort_arrow(titles[column], direction), true};
    entry.checked = direction.has_value();
    entries[2].children.push_back(std::move(entry));
  }
  std::optional<int> at;
  if (row && !event.point) at = static_cast<int>(*row);
  const std::optional<std::size_t> chosen = view.show_menu(MenuPlace{event.point, at}, entries);
  ListMenuChoice choice;
  if (!chosen) return choice;
  if (*chosen == 0 && row) {
    choice.go_to = row;
  } else if (*chosen >= kFirstColumn && *chosen < kFirstColumn + titles.size()) {
    choice.sort_by = static_cast<int>(*chosen - kFirstColumn);
  }
  return choice;
}

CompareSort next_sort(const std::optional<CompareSort>& sort, int column) {
  return CompareSort{column, !(sort && sort->column == column && sort->ascending)};
}

}  // namespace tb::window
