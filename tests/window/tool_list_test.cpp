// The context menu of a tool window's list: which row it is about, what it
// offers, what a choice means, and how a second choice of a column sorts.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "window/tool_list.h"

namespace tb::window {
namespace {

// An event without a point comes from the keyboard; item -1 means no row was hit.
Event menu_at(std::optional<ScreenPoint> point, int item) {
  return Event{.control = ControlId::compare_list, .type = EventType::ContextMenu, .item = item, .point = point};
}

TEST(ToolListTest, TheMenuIsAboutTheRowUnderTheMouseOrFromTheKeyboardTheFocusedOne) {
  const ScreenPoint at{40, 50};
  struct Case {
    const char* what;
    Event event;
    std::optional<std::size_t> focused;
    std::optional<std::size_t> row;
  };
  // Three rows are in the list, so 0 to 2 are valid and 3 is a row that is gone. A mouse click
  // never falls back to the focused row: below the rows it gives no row although row 1 has the
  // focus.
  const Case cases[] = {
      {"the row clicked, not the focused", menu_at(at, 2), 0, 2},
      {"a click below the rows", menu_at(at, -1), 1, std::nullopt},
      {"a click on a row that is gone", menu_at(at, 3), 1, std::nullopt},
      {"the keyboard: the focused row", menu_at(std::nullopt, -1), 1, 1},
      {"the keyboard, no focused row", menu_at(std::nullopt, -1), std::nullopt, std::nullopt},
      {"the keyboard, a focused row that is gone", menu_at(std::nullopt, -1), 3, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(menu_row(c.event, c.focused, 3), c.row) << c.what;
}

// A tool window whose menu answers with `chosen` and notes what it showed.
class MenuOnlyView final : public ToolView {
 public:
  explicit MenuOnlyView(std::optional<std::size_t> chosen) : chosen_(chosen) {}
  void show(std::string_view) override {}
  void close() override {}
  [[nodiscard]] bool shown() const override { return true; }
  void set_summary(std::string_view) override {}
  void set_column_title(int, std::string_view) override {}
  void set_row_count(std::size_t, std::optional<std::size_t>) override {}
  // Fixed at row 1, so each keyboard case below jumps to row 1 and opens its menu there.
  [[nodiscard]] std::optional<std::size_t> focused_row() const override { return 1; }
  void bring_to_front() override {}
  std::optional<std::size_t> show_menu(const MenuPlace& p, std::span<const MenuEntry> entries) override {
    place = p;
    // The span does not own its entries, and the test reads them after run_list_menu has returned,
    // so they are copied.
    shown_entries.assign(entries.begin(), entries.end());
    return chosen_;
  }
  MenuPlace place;
  std::vector<MenuEntry> shown_entries;

 private:
  std::optional<std::size_t> chosen_;
};

TEST(ToolListTest, TheMenuOffersTheJumpAndTheColumnsAndSaysWhatWasChosen) {
  constexpr std::array<std::string_view, 2> titles = {"路径", "值"};
  struct Case {
    const char* what;
    Event event;
    std::optional<std::size_t> chosen;
    ListMenuChoice choice;
    std::optional<int> at;  // the row the menu opens below
  };
  // The chosen number counts through the menu: the jump is 0, and the columns start at 3, after
  // the three top-level entries. So 4 is column 4 - 3 = 1, and 5 would be column 2, which two
  // titles don't have, so the choice stays empty. A 0 without a row is also empty: the disabled
  // jump yields nothing even if the view returns its number.
  const Case cases[] = {
      {"the jump from the keyboard", menu_at(std::nullopt, -1), 0, {.go_to = 1}, 1},
      {"the jump at the mouse", menu_at(ScreenPoint{1, 2}, 2), 0, {.go_to = 2}, std::nullopt},
      {"a column", menu_at(std::nullopt, -1), 4, {.sort_by = 1}, 1},
      {"the first column", menu_at(std::nullopt, -1), 3, {.sort_by = 0}, 1},
      {"closed", menu_at(std::nullopt, -1), std::nullopt, {}, 1},
      {"the jump without a row", menu_at(ScreenPoint{1, 2}, -1), 0, {}, std::nullopt},
      {"past the columns", menu_at(std::nullopt, -1), 5, {}, 1},
  };
  for (const Case& c : cases) {
    // Three rows, the second focused; sorted down by the second column.
    MenuOnlyView view(c.chosen);
    const ListMenuChoice choice = run_list_menu(view, c.event, 3, titles, CompareSort{1, false});
    const MenuPlace& place = view.place;
    const std::vector<MenuEntry>& shown = view.shown_entries;
    EXPECT_EQ(choice, c.choice) << c.what;
    // Only a keyboard menu is placed by its row; one opened by the mouse keeps the point of the
    // click and names no row.
    EXPECT_EQ(place.item, c.at) << c.what;
    EXPECT_EQ(place.point, c.event.point) << c.what;
    // Stops the test here on a wrong count, since the checks below index the entries directly.
    ASSERT_EQ(shown.size(), 3u) << c.what;
    EXPECT_EQ(shown[0].text, "转到字段(&G)");
    // In these cases a row exists when the click hit one or the event came from the keyboard,
    // where row 1 is focused.
    EXPECT_EQ(shown[0].enabled, c.event.item >= 0 || !c.event.point) << c.what;
    EXPECT_TRUE(shown[1].separator);
    EXPECT_EQ(shown[2].text, "排序(&O)");
    // The sort passed in is column 1 descending, so only the second title has the down arrow and
    // the last flag set.
    const std::vector<MenuEntry> columns = {MenuEntry{"路径", true}, MenuEntry{"值 ↓", true, false, true}};
    EXPECT_EQ(shown[2].children, columns) << c.what;
  }
}

TEST(ToolListTest, AColumnChosenAgainReversesItsSortAndAnotherStartsAscending) {
  struct Case {
    std::optional<CompareSort> sort;
    int column;
    CompareSort next;
  };
  // Only the same column flips its direction: {2, true} becomes {2, false} and then {2, true}
  // again. Moving from a descending column 1 to column 2 gives {2, true}, so the old direction is
  // not carried over.
  const Case cases[] = {
      {std::nullopt, 2, {2, true}},
      {CompareSort{2, true}, 2, {2, false}},
      {CompareSort{2, false}, 2, {2, true}},
      {CompareSort{1, true}, 2, {2, true}},
      {CompareSort{1, false}, 2, {2, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(next_sort(c.sort, c.column), c.next) << c.column;
}

}  // namespace
}  // namespace tb::window
