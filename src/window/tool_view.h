// What the logic of a tool window beside the main window (the comparison,
// the find window) sees of it: a window of its own with a summary line and
// a list of rows, whose texts the list asks for as it draws them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "window/view.h"

namespace tb::window {

class ToolView {
 public:
  virtual ~ToolView() = default;
  // Shows the window with this caption and brings it to the front.
  virtual void show(std::string_view caption) = 0;
  // Hides the window and empties its list; nothing when it is hidden.
  virtual void close() = 0;
  [[nodiscard]] virtual bool shown() const = 0;
  // The read-only line above the list.
  virtual void set_summary(std::string_view text) = 0;
  // A column's header: its title, with " ↑" or " ↓" on the sorted one.
  virtual void set_column_title(int column, std::string_view title) = 0;
  // The number of rows; the rows shown are drawn again.  `focus`, when
  // given, becomes the selected and focused row, scrolled into view; no
  // other selection stays.
  virtual void set_row_count(std::size_t rows, std::optional<std::size_t> focus) = 0;
  // The row with the keyboard focus, if any.
  [[nodiscard]] virtual std::optional<std::size_t> focused_row() const = 0;
  // Brings the shown window to the front, the keyboard where it was.
  virtual void bring_to_front() = 0;
  // The list's context menu, as View::show_menu shows one.
  virtual std::optional<std::size_t> show_menu(const MenuPlace& place, std::span<const MenuEntry> entries) = 0;
};

}  // namespace tb::window
