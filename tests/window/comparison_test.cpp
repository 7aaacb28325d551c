#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fileio/file_io.h"
#include "sol/field_path.h"
#include "window/comparison.h"
#include "window/detail_test_support.h"
#include "window/fake_find_view.h"
#include "window/fake_tool_view.h"
#include "window/keys.h"

namespace tb::window::testing {
namespace {

using Cells = std::array<std::string, kCompareColumnCount>;

// The comparison window as the logic draws it.
class FakeComparisonView final : public FakeToolView<ComparisonView> {
 public:
  [[nodiscard]] std::string filter_text() const override { return filter; }
  void set_filter_text(std::string_view text) override { filter = std::string(text); }
  void focus_row(std::size_t row) override {
    focus = row;
    keyboard_in_list = true;
  }

  std::string filter;
  bool keyboard_in_list = false;
};

// name = "勇者", gold, list = [0, 1, …, 59] with list[55] = coins, and
// bonus = 7 when asked for.  list[55] is node 58, on the third page of 25.
sol::Bytes game(std::uint32_t gold, std::uint32_t coins, bool bonus = false, std::string_view root = "game") {
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("name").amf3_string("勇者").end_variable();
  b.name("gold").amf3_int(gold).end_variable();
  b.name("list").amf3_array(60);
  for (std::uint32_t i = 0; i < 60; ++i) b.amf3_int(i == 55 ? coins : i);
  b.end_variable();
  if (bonus) b.name("bonus").amf3_int(7).end_variable();
  return b.file(root);
}

class ComparisonTest : public PanelTest {
 protected:
  ComparisonTest() { editor.comparison_view = &compare; }

  void press_ctrl_d() {
    const auto row = find_shortcut(KeyChord{'D', kCtrl}, ControlId::var_list);
    ASSERT_TRUE(row.has_value());
    send(Event{.control = ControlId::var_list, .type = EventType::Shortcut, .item = static_cast<int>(*row)});
  }
  // The window's button "另选存档…".
  void choose_another() { send(Event{.control = ControlId::compare_window, .type = EventType::Clicked}); }
  void tool_key(ToolKeyAction action) {
    send(Event{.control = ControlId::compare_window, .type = EventType::ToolKey, .item = static_cast<int>(action)});
  }
  // Opens `open_bytes` as game.sol and compares it with `chosen_bytes` as old.sol through Ctrl+D.
  void compare_with(const sol::Bytes& open_bytes, const sol::Bytes& chosen_bytes) {
    open(open_bytes);
    view.dialog_results.push_back(write_file("old.sol", chosen_bytes));
    press_ctrl_d();
    ASSERT_TRUE(compare.is_shown) << status();
  }
  void type_filter(std::string text) {
    compare.filter = std::move(text);
    send(Event{.control = ControlId::compare_filter, .type = EventType::TextChanged});
  }
  void click_compare_column(int column) {
    send(Event{.control = ControlId::compare_list, .type = EventType::ColumnClick, .column = column});
  }
  void activate(int item) { send(Event{.control = ControlId::compare_list, .type = EventType::ItemActivate, .item = item}); }

  // Every row the list shows, every column.
  [[nodiscard]] std::vector<Cells> rows() const {
    std::vector<Cells> out(compare.rows);
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (int c = 0; c < kCompareColumnCount; ++c) out[i][static_cast<std::size_t>(c)] = comparison_cell(editor, i, c);
    }
    return out;
  }
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Cells& row : rows()) out.push_back(row[1]);
    return out;
  }
  [[nodiscard]] int item_of(std::string_view path) const {
    const std::vector<std::string> all = paths();
    const auto it = std::find(all.begin(), all.end(), path);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }

  FakeComparisonView compare;
};

// ---- Starting ----

TEST_F(ComparisonTest, CtrlDComparesTheChosenSaveWithTheOpenOne) {
  compare_with(game(10, 55), game(5, 1, true));
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].kind, FileDialogKind::OpenFile);
  EXPECT_EQ(view.dialogs[0].title, "选择要比较的存档");
  EXPECT_EQ(compare.caption, "存档差异 — old.sol → game.sol");
  EXPECT_EQ(compare.summary, "old.sol → game.sol · 3 处不同");
  EXPECT_EQ(rows(), (std::vector<Cells>{{"～", "gold", "整数", "5", "整数", "10"},
                                        {"～", "list[55]", "整数", "1", "整数", "55"},
                                        {"－", "bonus", "整数", "7", "", ""}}));
  EXPECT_EQ(compare.titles, (std::map<int, std::string>{
                                {0, "变化"}, {1, "字段路径"}, {2, "原类型"}, {3, "原值"}, {4, "新类型"}, {5, "新值"}}));
  // The open save is the same document, unchanged and clean.
  EXPECT_EQ(doc().bytes(), game(10, 55));
  EXPECT_FALSE(is_dirty(editor.state));

  // The list opens on its first row; the status line says what was found.
  EXPECT_EQ(compare.focus, 0u);
  EXPECT_EQ(status(), "已与 old.sol 比较 · 3 处不同");

  // While it is open, Ctrl+D brings it forward and asks for nothing.
  press_ctrl_d();
  EXPECT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(compare.raises, 1);
  EXPECT_EQ(compare.shows, 1);

  // A second comparison, from the window's button, replaces the first and
  // brings the window forward.
  view.dialog_results.push_back(write_file("same.sol", game(10, 55)));
  choose_another();
  EXPECT_EQ(compare.shows, 2);
  EXPECT_EQ(status(), "已与 same.sol 比较 · 两个存档没有不同");
  EXPECT_EQ(compare.focus, std::nullopt);  // no row to be on
  EXPECT_EQ(compare.caption, "存档差异 — same.sol → game.sol");
  EXPECT_EQ(compare.summary, "same.sol → game.sol · 两个存档没有不同");
  EXPECT_EQ(compare.rows, 0u);
}

TEST_F(ComparisonTest, TheMenuItemStartsItWhileASaveIsOpen) {
  // Without a save: no dialog from the key, the item disabled.
  press_ctrl_d();
  EXPECT_TRUE(view.dialogs.empty());
  open(game(10, 55));
  view.menu_picks.push_back("与另一存档比较…");
  view.dialog_results.push_back(write_file("old.sol", game(10, 55, true)));
  // Below the last row: the item concerns the save, not a row.
  send(Event{.control = ControlId::var_list, .type = EventType::ContextMenu, .item = -1, .point = ScreenPoint{5, 5}});
  ASSERT_EQ(view.menus.size(), 1u);
  const MenuEntry& item = view.menus[0].entries.back();
  EXPECT_EQ(item.text, "与另一存档比较…(&C)");
  EXPECT_TRUE(item.enabled);
  EXPECT_TRUE(compare.is_shown);
  EXPECT_EQ(rows(), (std::vector<Cells>{{"－", "bonus", "整数", "7", "", ""}}));
}

TEST_F(ComparisonTest, AFailedChoiceChangesNothing) {
  compare_with(game(10, 55), game(5, 55));
  const std::filesystem::path missing = folder() / "missing.sol";
  const std::filesystem::path garbage = write_file("garbage.sol", sol::Bytes{'n', 'o', 't', ' ', 's', 'o', 'l'});
  const std::filesystem::path too_big = folder() / "big.sol";
  std::filesystem::resize_file(write_file("big.sol", {}), 33'554'433);
  struct Case {
    const char* name;
    FileDialogResult result;
    std::string status;  // empty: the status line is left alone
  };
  const std::vector<Case> cases = {
      {"missing file", missing, editor.state.files->read_save(missing).error().message},
      {"over the size cap", too_big, editor.state.files->read_save(too_big).error().message},
      {"not a save", garbage, sol::decode_sol(*editor.state.files->read_save(garbage)).error().message},
      {"dialog failed", DialogFailed{"对话框失败"}, "对话框失败"},
      {"cancelled", DialogCancelled{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_status(editor, "之前");
    view.dialog_results.push_back(c.result);
    choose_another();
    EXPECT_EQ(status(), c.status.empty() ? "之前" : c.status);
    // The comparison shown before stays, and so does the open save.
    EXPECT_EQ(compare.caption, "存档差异 — old.sol → game.sol");
    EXPECT_EQ(compare.shows, 1);
    EXPECT_EQ(paths(), (std::vector<std::string>{"gold"}));
    EXPECT_EQ(doc().bytes(), game(10, 55));
    EXPECT_TRUE(editor.state.session.undo_history().empty());
  }
  EXPECT_NE(cases[0].status, cases[2].status);
}

TEST_F(ComparisonTest, RootNameAndVersionComeFirst) {
  SolBuilder amf0(sol::AmfVersion::Amf0);
  amf0.name("gold").amf0_number(10).end_variable();
  compare_with(game(10, 55), amf0.file("other"));
  const std::vector<Cells> all = rows();
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0], (Cells{"～", "根名称", "", "other", "", "game"}));
  EXPECT_EQ(all[1], (Cells{"～", "AMF 版本", "", "0", "", "3"}));
  // Then the fields in the engine's order: name comes only with the open save.
  EXPECT_EQ(all[2], (Cells{"＋", "name", "", "", "字符串", "勇者"}));
  EXPECT_EQ(all[3], (Cells{"～", "gold", "数字", "10", "整数", "10"}));
  // Neither is a field: activating them says so and goes nowhere.
  for (int item : {0, 1}) {
    set_status(editor, "之前");
    activate(item);
    EXPECT_EQ(status(), kNotAField) << item;
    EXPECT_EQ(editor.state.selected, std::nullopt) << item;
  }
}

// ---- Filter and sort ----

TEST_F(ComparisonTest, TheFilterMatchesPathsAndBothValuesAsTheSearchBoxDoes) {
  compare_with(game(10, 55), game(5, 1, true));
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"list", {"list[55]"}},
      {"  GOLD\t", {"gold"}},         // trimmed and lowercased
      {"55", {"list[55]"}},           // the new value (and the path)
      {"7", {"bonus"}},               // the old value only
      {"1", {"gold", "list[55]"}},    // 10 and 1
      {"勇者", {}},
      {"", {"gold", "list[55]", "bonus"}},
  };
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    type_filter(typed);
    EXPECT_EQ(paths(), expected);
  }
  type_filter("gold");
  EXPECT_EQ(compare.summary, "old.sol → game.sol · 3 处不同，筛选后显示 1 处");
}

TEST_F(ComparisonTest, AColumnSortsInNaturalOrderAndASecondClickReverses) {
  compare_with(game(10, 55), game(5, 1, true));
  click_compare_column(1);
  EXPECT_EQ(paths(), (std::vector<std::string>{"bonus", "gold", "list[55]"}));
  EXPECT_EQ(compare.titles[1], "字段路径 ↑");
  click_compare_column(1);
  EXPECT_EQ(paths(), (std::vector<std::string>{"list[55]", "gold", "bonus"}));
  EXPECT_EQ(compare.titles[1], "字段路径 ↓");
  // New values 10 and 55 in numeric order; bonus has none and stays last.
  click_compare_column(5);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold", "list[55]", "bonus"}));
  click_compare_column(5);
  EXPECT_EQ(paths(), (std::vector<std::string>{"list[55]", "gold", "bonus"}));
  EXPECT_EQ(compare.titles[1], "字段路径");
  // The filter keeps the sorted order.
  type_filter("l");
  EXPECT_EQ(paths(), (std::vector<std::string>{"list[55]", "gold"}));
}

TEST_F(ComparisonTest, ValuesSortAsTheVariableListSortsThem) {
  // Old values: numbers (negative and fractional, where a text order
  // fails), a flag and a text; g exists only in the open save.
  SolBuilder chosen(sol::AmfVersion::Amf3);
  chosen.name("a").amf3_double(1.5).end_variable();
  chosen.name("b").amf3_double(-10).end_variable();
  chosen.name("c").amf3_double(1.25).end_variable();
  chosen.name("d").amf3_int(0x1FFFFFFB).end_variable();  // -5 as a 29-bit integer
  chosen.name("e").amf3_string("abc").end_variable();
  chosen.name("f").amf3_bool(true).end_variable();
  SolBuilder open_save(sol::AmfVersion::Amf3);
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) open_save.name(name).amf3_int(0).end_variable();
  open_save.name("g").amf3_int(1).end_variable();
  compare_with(open_save.file("game"), chosen.file("game"));
  ASSERT_EQ(rows()[3][3], "-5");

  click_compare_column(3);
  EXPECT_EQ(paths(), (std::vector<std::string>{"b", "d", "c", "a", "f", "e", "g"}));
  click_compare_column(3);
  EXPECT_EQ(paths(), (std::vector<std::string>{"e", "f", "a", "c", "d", "b", "g"}));
}

// ---- From a row to the field ----

TEST_F(ComparisonTest, ActivatingARowSelectsItsFieldInTheMainWindow) {
  compare_with(game(10, 55), game(5, 1, true));
  // The main window somewhere else: directory mode, a search typed.
  click(ControlId::dir_mode_button);
  type_search("gold");
  view.focus = ControlId::search_box;

  activate(item_of("list[55]"));
  const auto node = sol::find_node_by_path(doc(), "list[55]");
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::List);
  EXPECT_EQ(view.text(ControlId::search_box), "");
  EXPECT_EQ(editor.state.page, *node / 25);
  EXPECT_EQ(view.text(ControlId::page_box), "3");
  EXPECT_EQ(editor.state.selected, *node);
  const int item = static_cast<int>(*node % 25);
  EXPECT_TRUE(view.list(ControlId::var_list).rows.at(static_cast<std::size_t>(item)).selected);
  ASSERT_FALSE(view.items_shown.empty());
  EXPECT_EQ(view.items_shown.back(), std::make_pair(ControlId::var_list, item));
  EXPECT_EQ(view.text(ControlId::path_box), "list[55]");
  EXPECT_EQ(value(), "55");
  EXPECT_EQ(view.focus, ControlId::var_list);

  // A field only in the chosen save: a note, nothing else.
  set_status(editor, "之前");
  activate(item_of("bonus"));
  EXPECT_EQ(status(), "此字段只在对比存档中");
  EXPECT_EQ(editor.state.selected, *node);
}

TEST_F(ComparisonTest, AJumpReplacesAnEarlierFailureInTheStatusLine) {
  compare_with(game(10, 55), game(5, 1, true));
  activate(item_of("bonus"));
  ASSERT_EQ(status(), "此字段只在对比存档中");
  activate(item_of("gold"));
  EXPECT_EQ(status(), kFieldShown);
  EXPECT_EQ(view.text(ControlId::path_box), "gold");

  // A failed choice, then a successful one: the failure goes.
  view.dialog_results.push_back(folder() / "missing.sol");
  choose_another();
  ASSERT_TRUE(status().starts_with("无法读取存档")) << status();
  view.dialog_results.push_back(write_file("same.sol", game(10, 55)));
  choose_another();
  EXPECT_EQ(status(), "已与 same.sol 比较 · 两个存档没有不同");
}

// ---- Keys of the window ----

TEST_F(ComparisonTest, TheFilterBoxsKeysGoIntoTheListClearAndClose) {
  compare_with(game(10, 55), game(5, 1, true));
  compare.focus.reset();
  type_filter("zzz");  // no row
  tool_key(ToolKeyAction::IntoList);
  EXPECT_FALSE(compare.keyboard_in_list);  // nothing to go to: the caret stays
  type_filter("list");
  ASSERT_EQ(paths(), (std::vector<std::string>{"list[55]"}));
  tool_key(ToolKeyAction::IntoList);
  EXPECT_TRUE(compare.keyboard_in_list);
  EXPECT_EQ(compare.focus, 0u);

  // Esc empties a filter with text and shows every row again, keeping the
  // row the user is on; the window stays.
  tool_key(ToolKeyAction::ClearFilterOrClose);
  EXPECT_EQ(compare.filter, "");
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold", "list[55]", "bonus"}));
  EXPECT_EQ(compare.focus, 1u);
  EXPECT_TRUE(compare.is_shown);
  EXPECT_TRUE(editor.state.comparison.has_value());
  // On an empty one it closes the window.
  tool_key(ToolKeyAction::ClearFilterOrClose);
  EXPECT_FALSE(compare.is_shown);
  EXPECT_FALSE(editor.state.comparison.has_value());
}

TEST_F(ComparisonTest, TheListsMenuGoesToTheRowAndSortsByItsColumns) {
  compare_with(game(10, 55), game(5, 1, true));
  const auto sort_items = [&] {
    std::vector<std::string> out;
    for (const MenuEntry& e : compare.menus.back().entries.at(2).children) {
      out.push_back(e.text + (e.checked ? " ✓" : ""));
    }
    return out;
  };
  // From the keyboard, at the focused row (the first as the list opened).
  compare.picks.push_back(std::nullopt);
  tool_key(ToolKeyAction::RowMenu);
  ASSERT_EQ(compare.menus.size(), 1u);
  EXPECT_EQ(compare.menus[0].place, (MenuPlace{std::nullopt, 0}));
  EXPECT_EQ(compare.menus[0].entries.at(0), (MenuEntry{"转到字段(&G)", true}));
  EXPECT_TRUE(compare.menus[0].entries.at(1).separator);
  EXPECT_EQ(compare.menus[0].entries.at(2).text, "排序(&O)");
  EXPECT_EQ(sort_items(), (std::vector<std::string>{"变化", "字段路径", "原类型", "原值", "新类型", "新值"}));

  // 排序 → 字段路径 (number 3 + 1), then again: reversed.
  compare.picks.push_back(4);
  tool_key(ToolKeyAction::RowMenu);
  EXPECT_EQ(paths(), (std::vector<std::string>{"bonus", "gold", "list[55]"}));
  compare.picks.push_back(4);
  tool_key(ToolKeyAction::RowMenu);
  EXPECT_EQ(sort_items()[1], "字段路径 ↑ ✓");
  EXPECT_EQ(paths(), (std::vector<std::string>{"list[55]", "gold", "bonus"}));
  EXPECT_EQ(compare.titles.at(1), "字段路径 ↓");

  // A right-click on a row, then 转到字段: the field in the main window.
  compare.picks.push_back(0);
  send(Event{.control = ControlId::compare_list, .type = EventType::ContextMenu, .item = item_of("gold"),
             .point = ScreenPoint{9, 9}});
  EXPECT_EQ(compare.menus.back().place, (MenuPlace{ScreenPoint{9, 9}, std::nullopt}));
  EXPECT_EQ(view.text(ControlId::path_box), "gold");
  // Below the rows there is no row to go to; the sort is still there.
  compare.picks.push_back(0);
  send(Event{
      .control = ControlId::compare_list, .type = EventType::ContextMenu, .item = -1, .point = ScreenPoint{9, 9}});
  EXPECT_FALSE(compare.menus.back().entries.at(0).enabled);
  EXPECT_TRUE(compare.menus.back().entries.at(2).enabled);
}

TEST_F(ComparisonTest, F6GoesBetweenTheMainWindowAndTheOpenComparison) {
  const auto f6 = find_shortcut(KeyChord{vk::kF6, 0}, ControlId::value_box);
  ASSERT_TRUE(f6.has_value());
  const auto press_f6 = [&] {
    send(Event{.control = ControlId::value_box, .type = EventType::Shortcut, .item = static_cast<int>(*f6)});
  };
  open(game(10, 55));
  press_f6();  // no comparison: nothing
  EXPECT_EQ(compare.raises, 0);
  EXPECT_TRUE(view.dialogs.empty());

  view.dialog_results.push_back(write_file("old.sol", game(5, 55)));
  press_ctrl_d();
  press_f6();
  EXPECT_EQ(compare.raises, 1);
  EXPECT_EQ(view.raises, 0);
  tool_key(ToolKeyAction::ToMainWindow);
  EXPECT_EQ(view.raises, 1);
  EXPECT_EQ(compare.raises, 1);

  tool_key(ToolKeyAction::ClearFilterOrClose);  // closed
  press_f6();
  EXPECT_EQ(compare.raises, 1);
}

// With the find window open too, F6 goes round: the main window, the
// comparison, the find window, and the main window again.
TEST_F(ComparisonTest, F6GoesRoundTheMainWindowAndBothToolWindows) {
  FakeFindView finder;
  editor.find_view = &finder;
  const auto f6 = find_shortcut(KeyChord{vk::kF6, 0}, ControlId::var_list);
  ASSERT_TRUE(f6.has_value());
  const auto in_main = [&] {
    send(Event{.control = ControlId::var_list, .type = EventType::Shortcut, .item = static_cast<int>(*f6)});
  };
  const auto in = [&](ControlId window) {
    send(Event{.control = window, .type = EventType::ToolKey, .item = static_cast<int>(ToolKeyAction::ToMainWindow)});
  };
  compare_with(game(10, 55), game(5, 55));
  const auto ctrl_shift_f = find_shortcut(KeyChord{'F', kCtrl | kShift}, ControlId::var_list);
  ASSERT_TRUE(ctrl_shift_f.has_value());
  send(Event{.control = ControlId::var_list, .type = EventType::Shortcut, .item = static_cast<int>(*ctrl_shift_f)});
  ASSERT_TRUE(finder.is_shown);
  const int compare_before = compare.raises;

  in_main();
  EXPECT_EQ(compare.raises, compare_before + 1);
  EXPECT_EQ(finder.raises, 0);
  in(ControlId::compare_window);
  EXPECT_EQ(finder.raises, 1);
  EXPECT_EQ(view.raises, 0);
  in(ControlId::find_window);
  EXPECT_EQ(view.raises, 1);
  EXPECT_EQ(compare.raises, compare_before + 1);

  // The comparison closed: the main window and the find window alone.
  tool_key(ToolKeyAction::ClearFilterOrClose);
  in_main();
  EXPECT_EQ(finder.raises, 2);
  EXPECT_EQ(compare.raises, compare_before + 1);
  editor.find_view = nullptr;
}

// ---- Staying current ----

// state: an XML value with the fort's food; bag: a byte array that holds
// the AMF3 integer `inside`; gold.
sol::Bytes holding(std::string_view food, std::uint8_t inside, std::uint32_t gold = 1) {
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("state").byte(0x0B).name("<data><fort><food>" + std::string(food) + "</food></fort></data>").end_variable();
  b.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0x04).byte(inside).end_variable();
  b.name("gold").amf3_int(gold).end_variable();
  return b.file("game");
}

TEST_F(ComparisonTest, AChangedByteArrayOrXmlValueNamesTheNestedValuesThatChanged) {
  compare_with(holding("64", 8, 2), holding("63", 7));
  EXPECT_EQ(rows(), (std::vector<Cells>{{"～", "state[>]data.fort.food", "XML 元素", "63", "XML 元素", "64"},
                                        {"～", "bag[>][0]", "整数", "7", "整数", "8"},
                                        {"～", "gold", "整数", "1", "整数", "2"}}));
  EXPECT_EQ(compare.summary, "old.sol → game.sol · 3 处不同");
  // The filter finds a nested row by its path and its values.
  type_filter("food");
  EXPECT_EQ(paths(), (std::vector<std::string>{"state[>]data.fort.food"}));
  type_filter("8");
  EXPECT_EQ(paths(), (std::vector<std::string>{"bag[>][0]"}));
  type_filter("");
  // Sorted by the old value, nested texts among the numbers' texts.
  click_compare_column(1);
  EXPECT_EQ(paths(), (std::vector<std::string>{"bag[>][0]", "gold", "state[>]data.fort.food"}));
  click_compare_column(1);
  // Going to a nested row selects that value inside, its row in the list.
  activate(item_of("state[>]data.fort.food"));
  EXPECT_FALSE(editor.state.selected.has_value());
  EXPECT_EQ(editor.state.selected_nested, "state[>]data.fort.food");
  EXPECT_EQ(view.text(ControlId::path_box), "state[>]data.fort.food");
  EXPECT_EQ(view.text(ControlId::value_box), "64");
  EXPECT_EQ(view.list(ControlId::var_list).rows.at(3).cells.at(0), "state[>]data.fort.food");
  EXPECT_TRUE(view.list(ControlId::var_list).rows.at(3).selected);
  // A plain row goes to its node, as before.
  activate(item_of("gold"));
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "gold"));
  EXPECT_FALSE(view.list(ControlId::var_list).rows.at(3).selected);

  // An element added inside: a row of the new side only; a byte array
  // whose content no longer reads as values is a change of its own.
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("state").byte(0x0B).name("<data><fort><food>63</food><wood>5</wood></fort></data>").end_variable();
  b.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0xFF).byte(0xFE).end_variable();
  b.name("gold").amf3_int(1).end_variable();
  // The open save read again keeps the comparison with old.sol, sorted by
  // path the other way.
  open(b.file("game"));
  ASSERT_TRUE(compare.is_shown) << status();
  const std::vector<Cells> all = rows();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], (Cells{"＋", "state[>]data.fort.wood", "", "", "XML 元素", "5"}));
  EXPECT_EQ(all[1], (Cells{"～", "state[>]data.fort", "XML 元素", "1 项", "XML 元素", "2 项"}));
  EXPECT_EQ(all[2][1], "bag");
  EXPECT_EQ(all[2][2], "字节数组");
  EXPECT_EQ(all[2][4], "字节数组");
}

TEST_F(ComparisonTest, AnEditAndItsUndoRecomputeTheRows) {
  compare_with(game(10, 55), game(5, 1, true));
  type_filter("g");
  click_compare_column(1);
  // The user sets gold back to the chosen save's value: its row goes.
  select_path("gold");
  type_value("5");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(compare.summary, "old.sol → game.sol · 2 处不同，筛选后显示 0 处");
  type_filter("");
  EXPECT_EQ(paths(), (std::vector<std::string>{"bonus", "list[55]"}));  // still sorted by path

  click(ControlId::undo_button);
  EXPECT_EQ(paths(), (std::vector<std::string>{"bonus", "gold", "list[55]"}));
  EXPECT_EQ(rows()[1], (Cells{"～", "gold", "整数", "5", "整数", "10"}));
}

TEST_F(ComparisonTest, TheRowTheUserIsOnStaysTheirsWhileRowsChange) {
  compare_with(game(10, 55), game(5, 1, true));
  ASSERT_EQ(paths(), (std::vector<std::string>{"gold", "list[55]", "bonus"}));
  compare.focus = 1;  // list[55]

  // Sorting by path moves it; the focus moves with it.
  click_compare_column(1);
  ASSERT_EQ(paths(), (std::vector<std::string>{"bonus", "gold", "list[55]"}));
  EXPECT_EQ(compare.focus, 2u);
  // The filter keeps it while it matches, and nothing is focused once it does not.
  type_filter("list");
  EXPECT_EQ(compare.focus, 0u);
  type_filter("");
  EXPECT_EQ(compare.focus, 2u);
  type_filter("gold");
  EXPECT_EQ(compare.focus, std::nullopt);
  type_filter("");

  // An edit elsewhere makes the rows anew; the row is still the one focused.
  compare.focus = 2;
  select_path("gold");
  type_value("5");
  click(ControlId::apply_button);
  ASSERT_EQ(paths(), (std::vector<std::string>{"bonus", "list[55]"}));
  EXPECT_EQ(compare.focus, 1u);
  // Set back, its row goes, and with it the focus.
  select_path("list[55]");
  type_value("1");
  click(ControlId::apply_button);
  EXPECT_EQ(paths(), (std::vector<std::string>{"bonus"}));
  EXPECT_EQ(compare.focus, std::nullopt);
}

TEST_F(ComparisonTest, ExportingOverTheChosenFileComparesWithWhatItNowHolds) {
  compare_with(game(10, 55), game(5, 1, true));
  const std::filesystem::path chosen = folder() / "old.sol";
  // Exported elsewhere: the same rows.
  view.dialog_results.push_back(folder() / "copy.sol");
  click(ControlId::export_button);
  EXPECT_EQ(compare.rows, 3u);
  view.dialog_results.push_back(chosen);
  click(ControlId::export_button);
  EXPECT_EQ(status(), "已导出到 " + fileio::path_to_text(chosen) + "（原文件已备份）");
  EXPECT_EQ(compare.summary, "old.sol → game.sol · 两个存档没有不同");
}

TEST_F(ComparisonTest, ReadingTheOpenSaveAgainKeepsTheComparisonWithItsNewRows) {
  const std::filesystem::path save = open(game(10, 55));
  view.dialog_results.push_back(write_file("old.sol", game(10, 55)));
  press_ctrl_d();
  ASSERT_TRUE(compare.is_shown);
  EXPECT_EQ(compare.summary, "old.sol → game.sol · 两个存档没有不同");

  // The game earns a few coins; Ctrl+R (and opening the same file again) reads them.
  write_file("game.sol", game(10, 56));
  const auto reload = find_shortcut(KeyChord{'R', kCtrl}, ControlId::var_list);
  ASSERT_TRUE(reload.has_value());
  send(Event{.control = ControlId::var_list, .type = EventType::Shortcut, .item = static_cast<int>(*reload)});
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_TRUE(compare.is_shown);
  EXPECT_EQ(compare.closes, 0);
  EXPECT_EQ(rows(), (std::vector<Cells>{{"～", "list[55]", "整数", "55", "整数", "56"}}));
  activate(0);
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "list[55]").value());

  write_file("game.sol", game(11, 56));
  drop({save});
  EXPECT_TRUE(compare.is_shown);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold", "list[55]"}));
}

TEST_F(ComparisonTest, OpeningAnotherSaveOrClosingEndsTheComparison) {
  compare_with(game(10, 55), game(5, 1));
  // A failed open keeps it.
  drop({folder() / "missing.sol"});
  EXPECT_TRUE(compare.is_shown);
  open(game(1, 1), "next.sol");
  EXPECT_FALSE(compare.is_shown);
  EXPECT_FALSE(editor.state.comparison.has_value());

  view.dialog_results.push_back(folder() / "old.sol");
  press_ctrl_d();
  ASSERT_TRUE(compare.is_shown);
  send(Event{.control = ControlId::main_window, .type = EventType::Close});
  EXPECT_EQ(view.quits, 1);
  EXPECT_FALSE(compare.is_shown);

  // The user closes the comparison window itself.
  view.dialog_results.push_back(folder() / "old.sol");
  press_ctrl_d();
  send(Event{.control = ControlId::compare_window, .type = EventType::Close});
  EXPECT_FALSE(compare.is_shown);
  EXPECT_FALSE(editor.state.comparison.has_value());
  EXPECT_EQ(comparison_cell(editor, 0, 1), "");
}

}  // namespace
}  // namespace tb::window::testing
