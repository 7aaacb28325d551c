// What the comparison and the find window share, as the logic draws it, for
// the tests of the window logic: each fake adds its window's own parts.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/tool_view.h"

namespace tb::window::testing {

template <typename ViewBase>
class FakeToolView : public ViewBase {
 public:
  void show(std::string_view text) override {
    is_shown = true;
    caption = std::string(text);
    ++shows;
  }
  void close() override {
    is_shown = false;
    rows = 0;
    ++closes;
  }
  [[nodiscard]] bool shown() const override { return is_shown; }
  void set_summary(std::string_view text) override { summary = std::string(text); }
  void set_column_title(int column, std::string_view title) override { titles[column] = std::string(title); }
  void set_row_count(std::size_t count, std::optional<std::size_t> row) override {
    rows = count;
    focus = row;
  }
  [[nodiscard]] std::optional<std::size_t> focused_row() const override { return focus; }
  void bring_to_front() override { ++raises; }
  std::optional<std::size_t> show_menu(const MenuPlace& place, std::span<const MenuEntry> entries) override {
    menus.push_back({place, {entries.begin(), entries.end()}});
    if (picks.empty()) return std::nullopt;
    const std::optional<std::size_t> pick = picks.front();
    picks.erase(picks.begin());
    return pick;
  }

  struct Menu {
    MenuPlace place;
    std::vector<MenuEntry> entries;
  };
  std::vector<Menu> menus;
  std::vector<std::optional<std::size_t>> picks;  // the numbers the user chooses, front first

  bool is_shown = false;
  int shows = 0;
  int closes = 0;
  std::string caption;
  std::string summary;
  std::map<int, std::string> titles;
  std::size_t rows = 0;
  std::optional<std::size_t> focus;  // the list's focused row, as the user left it
  int raises = 0;                    // bring_to_front calls
};

}  // namespace tb::window::testing
