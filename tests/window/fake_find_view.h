// The find window as the logic draws it, for the tests of the window logic.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/value_find.h"

namespace tb::window::testing {

// The find window as the logic draws it.
class FakeFindView final : public FindView {
 public:
  void show(std::string_view text) override {
    is_shown = true;
    caption = std::string(text);
    ++shows;
  }
  void close() override {
    is_shown = false;
    rows = 0;
  }
  [[nodiscard]] bool shown() const override { return is_shown; }
  [[nodiscard]] std::string value_text() const override { return value; }
  [[nodiscard]] int mode() const override { return static_cast<int>(chosen); }
  void set_summary(std::string_view text) override { summary = std::string(text); }
  void set_narrow_enabled(bool enabled) override { narrow_enabled = enabled; }
  void set_previous_column(bool shown) override { previous_column = shown; }
  void set_column_title(int column, std::string_view title) override { titles[column] = std::string(title); }
  void set_row_count(std::size_t count, std::optional<std::size_t> row) override {
    rows = count;
    focus = row;
  }
  [[nodiscard]] std::optional<std::size_t> focused_row() const override { return focus; }
  void focus_list() override { ++list_focused; }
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
  std::string caption;
  std::string value;
  FindMode chosen = FindMode::Equals;
  std::string summary;
  bool narrow_enabled = false;
  bool previous_column = false;
  std::map<int, std::string> titles;
  std::size_t rows = 0;
  std::optional<std::size_t> focus;
  int list_focused = 0;
  int raises = 0;  // bring_to_front calls
};

}  // namespace tb::window::testing
