#include "window/value_find.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sol/field_path.h"
#include "window/detail_test_support.h"
#include "window/fake_find_view.h"
#include "window/keys.h"

namespace tb::window::testing {
namespace {

using Row = std::array<std::string, kFindColumnCount>;

// gold (Integer), gems (Number), label (String "150"), big = 1500, and a
// list of 60 integers with list[55] = coins (on the third page of 25).
sol::Bytes game(std::uint32_t gold, double gems, std::uint32_t coins, bool with_label = true) {
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("gold").amf3_int(gold).end_variable();
  b.name("gems").amf3_double(gems).end_variable();
  if (with_label) b.name("label").amf3_string("150").end_variable();
  b.name("big").amf3_int(1500).end_variable();
  b.name("list").amf3_array(60);
  for (std::uint32_t i = 0; i < 60; ++i) b.amf3_int(i == 55 ? coins : i);
  b.end_variable();
  return b.file("game");
}

class ValueFindTest : public PanelTest {
 protected:
  ValueFindTest() { editor.find_view = &finder; }

  void press(KeyChord chord) {
    const auto row = find_shortcut(chord, ControlId::var_list);
    ASSERT_TRUE(row.has_value());
    send(Event{.control = ControlId::var_list, .type = EventType::Shortcut, .item = static_cast<int>(*row)});
  }
  void press_ctrl_shift_f() { press(KeyChord{'F', kCtrl | kShift}); }
  void type_and_enter(std::string text, FindMode mode = FindMode::Equals) {
    finder.value = std::move(text);
    finder.chosen = mode;
    send(Event{.control = ControlId::find_value, .type = EventType::EnterKey});
  }
  // A button of the find window (the main window's fake view keeps no state for it).
  void press_in_find(ControlId button) { send(Event{.control = button, .type = EventType::Clicked}); }
  void narrow_by(FindMode mode) {
    finder.chosen = mode;
    press_in_find(ControlId::find_narrow);
  }
  [[nodiscard]] std::vector<Row> rows() const {
    std::vector<Row> out(finder.rows);
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (int c = 0; c < kFindColumnCount; ++c) out[i][static_cast<std::size_t>(c)] = find_cell(editor, i, c);
    }
    return out;
  }
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const Row& row : rows()) out.push_back(row[0]);
    return out;
  }

  FakeFindView finder;
};

TEST_F(ValueFindTest, CtrlShiftFOpensTheWindowWhileASaveIsOpen) {
  press_ctrl_shift_f();
  EXPECT_FALSE(finder.is_shown);
  open(game(150, 150.0, 55));
  press_ctrl_shift_f();
  ASSERT_TRUE(finder.is_shown);
  EXPECT_EQ(finder.caption, "查找值 — game.sol");
  EXPECT_EQ(finder.rows, 0u);
  EXPECT_FALSE(finder.narrow_enabled);
  EXPECT_EQ(finder.summary, "");

  // The variable list's menu, below the last row too.
  finder.is_shown = false;
  view.menu_picks.push_back("查找值…");
  send(Event{.control = ControlId::var_list, .type = EventType::ContextMenu, .item = -1, .point = ScreenPoint{5, 5}});
  ASSERT_EQ(view.menus.size(), 1u);
  bool listed = false;
  for (const MenuEntry& entry : view.menus[0].entries) {
    if (entry.text == "查找值…(&F)") listed = entry.enabled;
  }
  EXPECT_TRUE(listed);
  EXPECT_TRUE(finder.is_shown);
}

TEST_F(ValueFindTest, ChoicesOfTheFirstSearch) {
  open(game(150, 150.0, 55));
  press_ctrl_shift_f();
  struct Case {
    std::string typed;
    FindMode mode;
    std::vector<std::string> paths;
    std::string summary;
  };
  const Case cases[] = {
      {"150", FindMode::Equals, {"gold", "gems", "label"}, "3 个结果"},
      {"150.0", FindMode::Equals, {"gold", "gems", "label"}, "3 个结果"},
      {"1500", FindMode::Equals, {"big"}, "1 个结果"},
      {"150", FindMode::Contains, {"gold", "gems", "label", "big"}, "4 个结果"},
      {"149 151", FindMode::Between, {"gold", "gems", "label"}, "3 个结果"},
      {"54 56", FindMode::Between, {"list[54]", "list[55]", "list[56]"}, "3 个结果"},
      {"", FindMode::Unknown, {}, "64 个结果"},
      {"7777", FindMode::Equals, {}, "0 个结果"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type_and_enter(c.typed, c.mode);
    EXPECT_EQ(finder.summary, c.summary);
    if (c.mode != FindMode::Unknown) {
      EXPECT_EQ(paths(), c.paths);
    }
    // The list opens at its first row, the keyboard in it.
    EXPECT_EQ(finder.focus, c.paths.empty() && c.mode != FindMode::Unknown ? std::nullopt : std::optional<std::size_t>(0));
    EXPECT_FALSE(finder.previous_column);
  }
  EXPECT_EQ(find_cell(editor, 0, 0), "");  // none found: no cells
  type_and_enter("150");
  EXPECT_EQ(rows(), (std::vector<Row>{{"gold", "整数", "150", ""}, {"gems", "数字", "150", ""}, {"label", "字符串", "150", ""}}));
}

TEST_F(ValueFindTest, WhatCannotBeSearchedIsSaidAndChangesNothing) {
  open(game(150, 150.0, 55));
  press_ctrl_shift_f();
  type_and_enter("150");
  ASSERT_EQ(finder.rows, 3u);
  const int focused = finder.list_focused;
  struct Case {
    std::string typed;
    FindMode mode;
    std::string summary;
  };
  const Case cases[] = {
      {"  ", FindMode::Equals, "请输入要查找的值"},
      {"100", FindMode::Between, "介于需要两个数，例如 100 200"},
      {"a b", FindMode::Between, "请输入有效的数字"},
  };
  for (const Case& c : cases) {
    type_and_enter(c.typed, c.mode);
    EXPECT_EQ(finder.summary, c.summary);
    EXPECT_EQ(paths(), (std::vector<std::string>{"gold", "gems", "label"}));
  }
  // Comparing needs a search first.
  end_find(editor);
  press_ctrl_shift_f();
  finder.chosen = FindMode::Increased;
  press_in_find(ControlId::find_button);
  EXPECT_EQ(finder.summary, "请先查找一次，再在结果中比较");
  type_and_enter("", FindMode::Increased);
  EXPECT_EQ(finder.summary, "请先查找一次，再在结果中比较");
  EXPECT_EQ(finder.rows, 0u);
  EXPECT_EQ(finder.list_focused, focused);  // nothing to move into
}

// The player's journey: 150 gold, the game changes the save, Ctrl+R, the
// results narrowed to the one that increased, Enter shows it.
TEST_F(ValueFindTest, NarrowingAfterTheSaveIsReadAgainFollowsTheGame) {
  const std::filesystem::path save = open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  ASSERT_EQ(paths(), (std::vector<std::string>{"gold", "gems", "label", "list[55]"}));
  EXPECT_TRUE(finder.narrow_enabled);

  // The game: gold up, gems down, the label gone, list[55] the same.
  write_file("game.sol", game(180, 120.5, 150, false));
  press(KeyChord{'R', kCtrl});
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_TRUE(finder.is_shown);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold", "gems", "list[55]"}));
  EXPECT_EQ(finder.summary, "3 个结果，1 个已不存在");
  // The values as they are now; compared with those of the search.
  EXPECT_EQ(rows()[0], (Row{"gold", "整数", "180", ""}));

  // Once more, with Ctrl+R pressed in the find window itself.
  write_file("game.sol", game(181, 120.5, 150, false));
  send(Event{.control = ControlId::find_window,
             .type = EventType::ToolKey,
             .item = static_cast<int>(ToolKeyAction::ReadAgain)});
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_EQ(rows()[0], (Row{"gold", "整数", "181", ""}));
  EXPECT_EQ(finder.summary, "3 个结果，1 个已不存在");

  narrow_by(FindMode::Increased);
  EXPECT_EQ(finder.summary, "1 个结果");
  EXPECT_TRUE(finder.previous_column);
  EXPECT_EQ(rows(), (std::vector<Row>{{"gold", "整数", "181", "150"}}));
  EXPECT_EQ(finder.focus, 0u);

  // Enter on the result: the field in the main window, selected, its value shown.
  send(Event{.control = ControlId::find_list, .type = EventType::ItemActivate, .item = 0});
  const auto gold = sol::find_node_by_path(doc(), "gold");
  EXPECT_EQ(editor.state.selected, gold);
  EXPECT_EQ(view.text(ControlId::value_box), "181");
  EXPECT_EQ(view.focus, ControlId::var_list);
}

TEST_F(ValueFindTest, EachNarrowingComparesWithThePreviousSearch) {
  open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  write_file("game.sol", game(180, 120.5, 150));
  press(KeyChord{'R', kCtrl});
  struct Case {
    FindMode mode;
    std::string typed;
    std::vector<Row> rows;
  };
  const Case cases[] = {
      {FindMode::Decreased, "", {{"gems", "数字", "120.5", "150"}}},
      {FindMode::Changed, "", {{"gold", "整数", "180", "150"}, {"gems", "数字", "120.5", "150"}}},
      {FindMode::Unchanged, "", {{"label", "字符串", "150", "150"}, {"list[55]", "整数", "150", "150"}}},
      {FindMode::Equals, "180", {{"gold", "整数", "180", "150"}}},
      {FindMode::Between, "100 130", {{"gems", "数字", "120.5", "150"}}},
  };
  const sol::SearchResults searched = editor.state.find->results;
  for (const Case& c : cases) {
    SCOPED_TRACE(kFindModeTexts[static_cast<std::size_t>(c.mode)]);
    editor.state.find->results = searched;
    finder.value = c.typed;
    narrow_by(c.mode);
    EXPECT_EQ(rows(), c.rows);
  }
  // Enter with a choice that only compares narrows, and goes into the list.
  editor.state.find->results = searched;
  const int focused = finder.list_focused;
  type_and_enter("", FindMode::Increased);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold"}));
  EXPECT_EQ(finder.list_focused, focused + 1);
  // Narrowed to nothing: nothing more to narrow.
  narrow_by(FindMode::Decreased);
  EXPECT_EQ(finder.summary, "0 个结果");
  EXPECT_FALSE(finder.narrow_enabled);
}

TEST_F(ValueFindTest, ResultsFollowEditsAndUndo) {
  open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  finder.focus = 3;  // list[55], where the user is
  select_path("gold");
  type_value("160");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(rows()[0], (Row{"gold", "整数", "160", ""}));
  EXPECT_EQ(finder.focus, 3u);
  narrow_by(FindMode::Increased);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold"}));
  click(ControlId::undo_button);
  EXPECT_EQ(rows(), (std::vector<Row>{{"gold", "整数", "150", "150"}}));

  // Deleting the field of a result: it goes, counted.
  select_path("gold");
  view.answers.push_back(true);
  click(ControlId::delete_button);
  EXPECT_EQ(finder.rows, 0u);
  EXPECT_EQ(finder.summary, "0 个结果，1 个已不存在");
  // Undone: the field is back, and its result with it, still compared with
  // the value of the last narrowing; nothing is counted as gone.
  click(ControlId::undo_button);
  EXPECT_EQ(rows(), (std::vector<Row>{{"gold", "整数", "150", "150"}}));
  EXPECT_EQ(finder.summary, "1 个结果");
  EXPECT_TRUE(finder.narrow_enabled);
  // Deleted again: counted once, as it is now.
  select_path("gold");
  view.answers.push_back(true);
  click(ControlId::delete_button);
  EXPECT_EQ(finder.summary, "0 个结果，1 个已不存在");
}

TEST_F(ValueFindTest, ExportingKeepsTheResultsAndWhatTheyCompareWith) {
  const std::filesystem::path save = open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  select_path("gold");
  type_value("160");
  click(ControlId::apply_button);
  // Exported over the save itself, then elsewhere: the same results.
  view.dialog_results.push_back(save);
  click(ControlId::export_button);
  ASSERT_EQ(status().rfind("已导出到 ", 0), 0u) << status();
  view.dialog_results.push_back(folder() / "copy.sol");
  click(ControlId::export_button);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold", "gems", "label", "list[55]"}));
  EXPECT_EQ(finder.summary, "4 个结果");
  // The game goes on from the exported save; compared with the search, not the export.
  write_file("game.sol", game(170, 150.0, 150));
  press(KeyChord{'R', kCtrl});
  narrow_by(FindMode::Increased);
  EXPECT_EQ(rows(), (std::vector<Row>{{"gold", "整数", "170", "150"}}));
}

TEST_F(ValueFindTest, OpeningAnotherSaveOrClosingEndsTheSearch) {
  open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  // Ctrl+Shift+F again brings it forward with its results.
  press_ctrl_shift_f();
  EXPECT_EQ(finder.shows, 1);
  EXPECT_EQ(finder.raises, 1);
  EXPECT_EQ(finder.rows, 4u);
  open(game(1, 1, 1), "next.sol");
  EXPECT_FALSE(finder.is_shown);
  EXPECT_FALSE(editor.state.find.has_value());
  EXPECT_EQ(find_cell(editor, 0, 0), "");

  press_ctrl_shift_f();
  EXPECT_EQ(finder.caption, "查找值 — next.sol");
  EXPECT_EQ(finder.rows, 0u);
  send(Event{.control = ControlId::find_window, .type = EventType::Close});
  EXPECT_FALSE(finder.is_shown);
  EXPECT_FALSE(editor.state.find.has_value());
}

TEST_F(ValueFindTest, F6GoesBetweenTheMainWindowAndTheFindWindow) {
  open(game(150, 150.0, 150));
  press(KeyChord{vk::kF6, 0});  // nothing open yet
  EXPECT_EQ(finder.raises, 0);
  EXPECT_EQ(view.raises, 0);
  press_ctrl_shift_f();
  type_and_enter("150");
  press(KeyChord{vk::kF6, 0});
  EXPECT_EQ(finder.raises, 1);
  EXPECT_EQ(view.raises, 0);
  // F6 in the find window: back to the main window, the results kept.
  send(Event{.control = ControlId::find_window,
             .type = EventType::ToolKey,
             .item = static_cast<int>(ToolKeyAction::ToMainWindow)});
  EXPECT_EQ(view.raises, 1);
  EXPECT_EQ(finder.raises, 1);
  EXPECT_TRUE(finder.is_shown);
  EXPECT_EQ(finder.rows, 4u);
  // A closed find window is no stop of F6.
  send(Event{.control = ControlId::find_window, .type = EventType::Close});
  press(KeyChord{vk::kF6, 0});
  EXPECT_EQ(finder.raises, 1);
}

TEST_F(ValueFindTest, AResultShownReplacesAFailureInTheStatusLine) {
  open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  // Opening a save that is not there fails and keeps the open one.
  view.dialog_results.push_back(folder() / "missing.sol");
  click(ControlId::open_button);
  ASSERT_NE(status(), "存档已打开");
  const std::string failure = status();
  send(Event{.control = ControlId::find_list, .type = EventType::ItemActivate, .item = 1});
  EXPECT_NE(status(), failure);
  EXPECT_EQ(status(), kFieldShown);
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "gems"));
}

TEST_F(ValueFindTest, AColumnSortsTheResultsAndTheFocusStaysOnItsResult) {
  // gold 150, gems 150, label "150", list[55] 150; then gold 180, gems 120.5, list[55] 90.
  open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  write_file("game.sol", game(180, 120.5, 90));
  press(KeyChord{'R', kCtrl});
  ASSERT_EQ(paths(), (std::vector<std::string>{"gold", "gems", "label", "list[55]"}));
  finder.focus = 1;  // the user on gems
  const auto click_header = [&](int column) {
    send(Event{.control = ControlId::find_list, .type = EventType::ColumnClick, .column = column});
  };
  struct Case {
    int column;
    std::vector<std::string> paths;  // after the click
  };
  const Case cases[] = {
      // Values as the variable list orders them: numbers by value, then
      // texts; a second click reverses.
      {2, {"list[55]", "gems", "gold", "label"}},
      {2, {"label", "gold", "gems", "list[55]"}},
      {0, {"gems", "gold", "label", "list[55]"}},
      {0, {"list[55]", "label", "gold", "gems"}},
      // Types by their names' text: 字符串, 数字, 整数.
      {1, {"label", "gems", "gold", "list[55]"}},
  };
  EXPECT_EQ(finder.titles, (std::map<int, std::string>{{0, "字段路径"}, {1, "类型"}, {2, "值"}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    click_header(c.column);
    EXPECT_EQ(paths(), c.paths);
    ASSERT_TRUE(finder.focus.has_value());
    EXPECT_EQ(paths()[*finder.focus], "gems");
  }
  // The sorted column's header says so, the one sorted before is plain again.
  EXPECT_EQ(finder.titles, (std::map<int, std::string>{{0, "字段路径"}, {1, "类型 ↑"}, {2, "值"}}));
  // "上次的值" is no column before a narrowing: its header does nothing.
  click_header(3);
  EXPECT_EQ(paths(), cases[4].paths);
  // A result goes to its own field in the sorted order.
  send(Event{.control = ControlId::find_list, .type = EventType::ItemActivate, .item = 0});
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "label"));
  send(Event{.control = ControlId::find_list, .type = EventType::ItemActivate, .item = 2});
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "gold"));
  // The sort holds through a narrowing; the values compared are each result's own.
  narrow_by(FindMode::Changed);
  EXPECT_EQ(rows(), (std::vector<Row>{{"gems", "数字", "120.5", "150"},
                                      {"gold", "整数", "180", "150"},
                                      {"list[55]", "整数", "90", "150"}}));
  // Now "上次的值" sorts too: 150 each, so they keep the order they were found in.
  click_header(3);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gold", "gems", "list[55]"}));
  click_header(2);
  EXPECT_EQ(paths(), (std::vector<std::string>{"list[55]", "gems", "gold"}));
  EXPECT_EQ(finder.titles, (std::map<int, std::string>{{0, "字段路径"}, {1, "类型"}, {2, "值 ↑"}, {3, "上次的值"}}));
}

TEST_F(ValueFindTest, TheListMenuGoesToAResultAndSorts) {
  open(game(150, 150.0, 150));
  press_ctrl_shift_f();
  type_and_enter("150");
  ASSERT_EQ(finder.rows, 4u);
  // A right-click on the third row: the jump enabled, the sort by the three columns.
  finder.picks.push_back(0);
  send(Event{.control = ControlId::find_list, .type = EventType::ContextMenu, .item = 2, .point = ScreenPoint{4, 4}});
  ASSERT_EQ(finder.menus.size(), 1u);
  const auto& entries = finder.menus[0].entries;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].text, "转到字段(&G)");
  EXPECT_TRUE(entries[0].enabled);
  EXPECT_TRUE(entries[1].separator);
  EXPECT_EQ(entries[2].text, "排序(&O)");
  std::vector<std::string> columns;
  for (const MenuEntry& entry : entries[2].children) columns.push_back(entry.text);
  EXPECT_EQ(columns, (std::vector<std::string>{"字段路径", "类型", "值"}));
  EXPECT_EQ(finder.menus[0].place, (MenuPlace{ScreenPoint{4, 4}, std::nullopt}));
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "label"));
  EXPECT_EQ(status(), kFieldShown);

  // Below the last row: no jump; the sort by 字段路径 (number 3), then reversed.
  finder.picks.push_back(3);
  send(Event{.control = ControlId::find_list, .type = EventType::ContextMenu, .item = -1, .point = ScreenPoint{4, 90}});
  EXPECT_FALSE(finder.menus[1].entries[0].enabled);
  EXPECT_EQ(paths(), (std::vector<std::string>{"gems", "gold", "label", "list[55]"}));
  // From the keyboard (Shift+F10): at the focused row, the sorted column checked.
  finder.focus = 1;
  finder.picks.push_back(3);
  send(Event{.control = ControlId::find_window,
             .type = EventType::ToolKey,
             .item = static_cast<int>(ToolKeyAction::RowMenu)});
  ASSERT_EQ(finder.menus.size(), 3u);
  EXPECT_EQ(finder.menus[2].place, (MenuPlace{std::nullopt, 1}));
  EXPECT_TRUE(finder.menus[2].entries[2].children[0].checked);
  EXPECT_EQ(finder.menus[2].entries[2].children[0].text, "字段路径 ↑");
  EXPECT_FALSE(finder.menus[2].entries[2].children[1].checked);
  EXPECT_EQ(paths(), (std::vector<std::string>{"list[55]", "label", "gold", "gems"}));
  EXPECT_EQ(paths()[*finder.focus], "gold");
  // Nothing chosen: nothing done.
  send(Event{.control = ControlId::find_window,
             .type = EventType::ToolKey,
             .item = static_cast<int>(ToolKeyAction::RowMenu)});
  EXPECT_EQ(paths(), (std::vector<std::string>{"list[55]", "label", "gold", "gems"}));
}

// The find window finds values inside byte arrays and XML values too: listed
// after the fields, found again by their nested paths after an edit and an
// undo, narrowed as fields are, and shown in the main window at their row.
TEST_F(ValueFindTest, ValuesInsideAreFoundNarrowedAndShown) {
  SolBuilder b(sol::AmfVersion::Amf3);
  b.name("state").byte(0x0B).name(R"(<data><fort><food>150</food><score id="7"/></fort></data>)").end_variable();
  b.name("gold").amf3_int(150).end_variable();
  open(b.file("fort"));
  press_ctrl_shift_f();
  type_and_enter("150");
  EXPECT_EQ(finder.summary, "2 个结果");
  ASSERT_EQ(rows(), (std::vector<Row>{{"gold", "整数", "150", ""}, {"state[>]data.fort.food", "XML 元素", "150", ""}}));
  // A count is no value: "1" is not found in the "1 项" of <data> (the XML
  // value itself holds it in its text).
  type_and_enter("1", FindMode::Contains);
  EXPECT_EQ(paths(), (std::vector<std::string>{"state", "gold", "state[>]data.fort.food"}));
  type_and_enter("150");

  // Enter on the value inside shows its row in the main window.
  send(Event{.control = ControlId::find_list, .type = EventType::ItemActivate, .item = 1});
  EXPECT_EQ(status(), "已定位字段");
  EXPECT_FALSE(editor.state.selected.has_value());
  EXPECT_EQ(editor.state.selected_nested, "state[>]data.fort.food");
  EXPECT_EQ(view.text(ControlId::path_box), "state[>]data.fort.food");

  // Edited there: the result shows the value now, and narrows by it.
  type_value("170");
  click(ControlId::apply_button);
  ASSERT_EQ(status(), "已应用修改");
  EXPECT_EQ(rows().at(1), (Row{"state[>]data.fort.food", "XML 元素", "170", ""}));
  narrow_by(FindMode::Increased);
  EXPECT_EQ(rows(), (std::vector<Row>{{"state[>]data.fort.food", "XML 元素", "170", "150"}}));
  // Undone: found again with its old value; "没变" since the narrowing drops it.
  click(ControlId::undo_button);
  EXPECT_EQ(rows(), (std::vector<Row>{{"state[>]data.fort.food", "XML 元素", "150", "150"}}));
  narrow_by(FindMode::Unchanged);
  EXPECT_EQ(finder.summary, "0 个结果");

  // A value inside whose path an edit takes away is counted as gone.
  type_and_enter("7");
  EXPECT_EQ(paths(), (std::vector<std::string>{"state[>]data.fort.score.@id"}));
  SolBuilder later(sol::AmfVersion::Amf3);
  later.name("state").byte(0x0B).name("<data><fort><food>150</food></fort></data>").end_variable();
  later.name("gold").amf3_int(150).end_variable();
  commit_bytes(later.file("fort"));
  EXPECT_EQ(finder.summary, "0 个结果，1 个已不存在");
}

}  // namespace
}  // namespace tb::window::testing
