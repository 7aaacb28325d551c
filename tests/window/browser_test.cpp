#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sol/field_path.h"
#include "window/editor_fixture.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;
using Names = std::vector<std::string>;

class BrowserTest : public EditorTest {
 protected:
  void enter_page_text(std::string text) {
    view.type_text(ControlId::page_box, std::move(text));
    send(Event{.control = ControlId::page_box, .type = EventType::EnterKey});
  }
  [[nodiscard]] bool enabled(ControlId id) const { return view.enabled(id); }
  [[nodiscard]] std::string titles() const {
    const auto& t = view.list(ControlId::var_list).titles;
    return t.at(0) + "|" + t.at(1) + "|" + t.at(2);
  }
};

// ---- Filtering ----

// progress {gold, silver}, golden {a}, other {x}, Öl.
sol::Bytes search_save() {
  SolBuilder b(AmfVersion::Amf3);
  b.name("progress").amf3_object().name("gold").amf3_int(5).name("silver").amf3_int(3).amf3_object_end().end_variable();
  b.name("golden").amf3_object().name("a").amf3_int(1).amf3_object_end().end_variable();
  b.name("other").amf3_object().name("x").amf3_int(1).amf3_object_end().end_variable();
  b.name("Öl").amf3_int(1).end_variable();
  return b.file("game");
}

TEST_F(BrowserTest, ListModeSearchMatchesNamesAndFullPaths) {
  open(search_save());
  EXPECT_EQ(first_cells().size(), 8u);

  type_search("  GOLD\t");  // trimmed and lowercased
  EXPECT_EQ(first_cells(), (Names{"progress.gold", "golden", "golden.a"}));
  EXPECT_EQ(view.text(ControlId::page_label), "/ 1 页 · 3 项");

  type_search("öL");
  EXPECT_EQ(first_cells(), (Names{"Öl"}));

  type_search("ss.s");  // only in a path: "progress.silver"
  EXPECT_EQ(first_cells(), (Names{"progress.silver"}));
}

TEST_F(BrowserTest, DirectoryModeSearchesOnlyTheCurrentContainer) {
  open(search_save());
  click(ControlId::dir_mode_button);
  type_search("gold");
  EXPECT_EQ(first_cells(), (Names{"golden"}));

  enter(0);  // progress; entering clears the search
  EXPECT_EQ(view.text(ControlId::search_box), "");
  EXPECT_EQ(first_cells(), (Names{"gold", "silver"}));
  type_search("gold");
  EXPECT_EQ(first_cells(), (Names{"gold"}));
}

TEST_F(BrowserTest, SearchWithoutMatchesShowsOneEmptyPage) {
  open(search_save());
  type_search("zzz");
  EXPECT_TRUE(view.list(ControlId::var_list).rows.empty());
  EXPECT_EQ(view.text(ControlId::page_label), "/ 1 页 · 0 项");
  EXPECT_EQ(view.text(ControlId::page_box), "1");
  EXPECT_FALSE(enabled(ControlId::prev_button));
  EXPECT_FALSE(enabled(ControlId::next_button));
}

// ---- Sorting ----

// v10 = 10, vabc = "abc", vtrue = true, vnull = null, v25 = 2.5.
sol::Bytes mixed_values() {
  SolBuilder b(AmfVersion::Amf0);
  b.name("v10").amf0_number(10).end_variable();
  b.name("vabc").amf0_string("abc").end_variable();
  b.name("vtrue").amf0_bool(true).end_variable();
  b.name("vnull").amf0_null().end_variable();
  b.name("v25").amf0_number(2.5).end_variable();
  return b.file("game");
}

TEST_F(BrowserTest, ValueColumnSortsByKindRankAndKeepsKeylessRowsLast) {
  open(mixed_values());
  click_column(2);
  EXPECT_EQ(first_cells(), (Names{"v25", "v10", "vtrue", "vabc", "vnull"}));
  EXPECT_EQ(titles(), "字段路径|类型|当前值 ↑");
  click_column(2);
  EXPECT_EQ(first_cells(), (Names{"vabc", "vtrue", "v10", "v25", "vnull"}));
  EXPECT_EQ(titles(), "字段路径|类型|当前值 ↓");
  click_column(2);  // a third click starts ascending again
  EXPECT_EQ(first_cells(), (Names{"v25", "v10", "vtrue", "vabc", "vnull"}));
}

TEST_F(BrowserTest, ValueColumnKeysForContainersReferencesAndNumbers) {
  // Containers sort by member count, references by their index, −0 before +0.
  SolBuilder b(AmfVersion::Amf3);
  b.name("three").amf3_object().name("a").amf3_int(1).name("b").amf3_int(1).name("c").amf3_int(1).amf3_object_end().end_variable();
  b.name("ref0").amf3_object_reference(0).end_variable();
  b.name("pzero").amf3_double(0.0).end_variable();
  b.name("nzero").amf3_double(-0.0).end_variable();
  b.name("neg").amf3_int(0x1FFFFFFF).end_variable();  // −1
  open(b.file("game"));
  click(ControlId::dir_mode_button);
  click_column(2);
  EXPECT_EQ(first_cells(), (Names{"neg", "nzero", "ref0", "pzero", "three"}));
}

TEST_F(BrowserTest, NamesSortInNaturalOrderWithoutCaseAndTiesKeepDocumentOrder) {
  SolBuilder b(AmfVersion::Amf0);
  for (const char* name : {"Item2", "item10", "x1", "item9", "X1", "x01"}) b.name(name).amf0_null().end_variable();
  open(b.file("game"));
  click_column(0);
  EXPECT_EQ(first_cells(), (Names{"Item2", "item9", "item10", "x1", "X1", "x01"}));
  click_column(0);
  EXPECT_EQ(first_cells(), (Names{"x1", "X1", "x01", "item10", "item9", "Item2"}));
}

TEST_F(BrowserTest, TypeColumnSortsDisplayNamesByTheirBytes) {
  SolBuilder b(AmfVersion::Amf0);
  b.name("num").amf0_number(1).end_variable();
  b.name("str").amf0_string("s").end_variable();
  b.name("flag").amf0_bool(false).end_variable();
  b.name("nul").amf0_null().end_variable();
  b.name("und").byte(0x06).end_variable();
  b.name("xml").byte(0x0F).u32(3).raw("<a/").end_variable();
  open(b.file("game"));
  click_column(1);
  EXPECT_EQ(column(1), (Names{"XML", "null", "undefined", "字符串", "布尔值", "数字"}));
  click_column(1);
  EXPECT_EQ(column(1), (Names{"数字", "布尔值", "字符串", "undefined", "null", "XML"}));
}

TEST_F(BrowserTest, EachModeKeepsItsOwnSort) {
  open(mixed_values());
  click_column(2);
  click(ControlId::dir_mode_button);
  EXPECT_EQ(titles(), "字段名|类型|当前值");
  EXPECT_EQ(first_cells(), (Names{"v10", "vabc", "vtrue", "vnull", "v25"}));
  click_column(0);
  EXPECT_EQ(titles(), "字段名 ↑|类型|当前值");
  click(ControlId::list_mode_button);
  EXPECT_EQ(titles(), "字段路径|类型|当前值 ↑");
  EXPECT_EQ(first_cells(), (Names{"v25", "v10", "vtrue", "vabc", "vnull"}));
}

// ---- Paging ----

sol::Bytes numbered(int count) {
  SolBuilder b(AmfVersion::Amf0);
  for (int i = 0; i < count; ++i) b.name("n" + std::to_string(i)).amf0_number(i).end_variable();
  return b.file("game");
}

TEST_F(BrowserTest, TwentySixRowsMakeTwoPages) {
  open(numbered(26));
  EXPECT_EQ(view.text(ControlId::page_label), "/ 2 页 · 26 项");
  EXPECT_EQ(first_cells().size(), 25u);
  EXPECT_FALSE(enabled(ControlId::prev_button));
  EXPECT_TRUE(enabled(ControlId::next_button));

  click(ControlId::next_button);
  EXPECT_EQ(first_cells(), (Names{"n25"}));
  EXPECT_EQ(view.text(ControlId::page_box), "2");
  EXPECT_TRUE(enabled(ControlId::prev_button));
  EXPECT_FALSE(enabled(ControlId::next_button));

  click(ControlId::next_button);  // clamped to the last page
  EXPECT_EQ(editor.state.page, 1u);
  click(ControlId::prev_button);
  click(ControlId::prev_button);  // not below 0
  EXPECT_EQ(editor.state.page, 0u);
  EXPECT_EQ(first_cells().front(), "n0");
}

TEST_F(BrowserTest, PageBoxTextChoosesThePage) {
  open(numbered(100));  // four pages of 25
  struct Case {
    const char* text;
    std::uint64_t page;
  };
  const Case cases[] = {
      {"3", 2}, {"0", 0}, {"4", 3}, {"99", 3}, {"+2", 1}, {"abc", 0}, {"", 0}, {"-1", 0}, {" 2", 0},
      {"2 ", 0}, {"+", 0}, {"++2", 0}, {"003", 2}, {"18446744073709551615", 3}, {"18446744073709551616", 0},
  };
  for (const Case& c : cases) {
    enter_page_text("4");
    enter_page_text(c.text);
    EXPECT_EQ(editor.state.page, c.page) << '"' << c.text << '"';
    EXPECT_EQ(view.text(ControlId::page_box), std::to_string(c.page + 1));
  }
  view.type_text(ControlId::page_box, "2");
  click(ControlId::jump_button);
  EXPECT_EQ(first_cells().front(), "n25");
}

TEST_F(BrowserTest, PageSizeComesFromTheComboAndRestartsAtTheFirstPage) {
  open(numbered(26));
  click(ControlId::next_button);
  view.choose_combo(ControlId::page_size_box, 0);
  send(Event{.control = ControlId::page_size_box, .type = EventType::SelChange});
  EXPECT_EQ(editor.state.page, 0u);
  EXPECT_EQ(first_cells().size(), 10u);
  EXPECT_EQ(view.text(ControlId::page_label), "/ 3 页 · 26 项");

  view.choose_combo(ControlId::page_size_box, std::nullopt);  // nothing selected: 25
  send(Event{.control = ControlId::page_size_box, .type = EventType::SelChange});
  EXPECT_EQ(first_cells().size(), 25u);
  view.choose_combo(ControlId::page_size_box, 4);
  send(Event{.control = ControlId::page_size_box, .type = EventType::SelChange});
  EXPECT_EQ(first_cells().size(), 26u);
}

TEST_F(BrowserTest, SelectionSurvivesPagingAway) {
  open(numbered(26));
  select_item(3);
  EXPECT_EQ(editor.state.selected, 3u);
  click(ControlId::next_button);
  EXPECT_EQ(editor.state.selected, 3u);
  click(ControlId::prev_button);
  const auto& rows = view.list(ControlId::var_list).rows;
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].selected, i == 3) << i;

  // A deselection is ignored; an item beyond the page clears the selection.
  send(Event{.control = ControlId::var_list, .type = EventType::ItemChanged, .item = 3, .selected = false});
  EXPECT_EQ(editor.state.selected, 3u);
  select_item(40);
  EXPECT_EQ(editor.state.selected, std::nullopt);
}

TEST(PageNumber, ParsesAnOptionalPlusAndDigitsOnly) {
  EXPECT_EQ(parse_page_number("42"), 42u);
  EXPECT_EQ(parse_page_number("+0"), 0u);
  EXPECT_EQ(parse_page_number("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "1a", "0x10", "18446744073709551616", "１"}) {
    EXPECT_EQ(parse_page_number(bad), std::nullopt) << bad;
  }
}

// ---- Cells ----

TEST_F(BrowserTest, CellsAreOneLineAndCut) {
  const std::string long_name(300, 'n');
  SolBuilder b(AmfVersion::Amf0);
  b.name("lines").amf0_string("a\r\nb\nc\rd").end_variable();
  b.name("long").amf0_string(std::string(100, 'v')).end_variable();
  b.name(long_name).amf0_number(1).end_variable();
  open(b.file("game"));
  const auto& rows = view.list(ControlId::var_list).rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].cells, (Names{"lines", "字符串", "a  b c d"}));
  EXPECT_EQ(rows[1].cells[2], std::string(96, 'v') + "…");
  EXPECT_EQ(rows[2].cells[0], std::string(240, 'n') + "…");
  EXPECT_EQ(rows[2].cells[1], "数字");
}

// ---- Directory navigation ----

// progress {inner {deep}, gold}, score = 1.
sol::Bytes nested_save() {
  SolBuilder b(AmfVersion::Amf3);
  b.name("progress").amf3_object();
  b.name("inner").amf3_object().name("deep").amf3_int(1).amf3_object_end();
  b.name("gold").amf3_int(2).amf3_object_end().end_variable();
  b.name("score").amf3_int(1).end_variable();
  return b.file("game");
}

TEST_F(BrowserTest, DirectoryModeEntersContainersAndGoesUp) {
  open(nested_save());
  EXPECT_TRUE(enabled(ControlId::dir_mode_button));
  EXPECT_FALSE(enabled(ControlId::list_mode_button));
  type_search("deep");

  click(ControlId::dir_mode_button);
  EXPECT_EQ(view.text(ControlId::search_box), "");
  EXPECT_EQ(first_cells(), (Names{"progress", "score"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "根目录");
  EXPECT_FALSE(enabled(ControlId::root_button));
  EXPECT_FALSE(enabled(ControlId::up_button));
  EXPECT_TRUE(enabled(ControlId::list_mode_button));
  EXPECT_FALSE(enabled(ControlId::dir_mode_button));

  // Entering clears the search box; its change notification is dropped, so
  // the list is filled exactly once.
  const int clears = view.list(ControlId::var_list).clears;
  select_item(0);
  click(ControlId::enter_button);
  EXPECT_EQ(view.list(ControlId::var_list).clears, clears + 1);
  EXPECT_EQ(first_cells(), (Names{"inner", "gold"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "progress");
  EXPECT_TRUE(enabled(ControlId::root_button));
  EXPECT_TRUE(enabled(ControlId::up_button));
  EXPECT_EQ(editor.state.selected, std::nullopt);

  send(Event{.control = ControlId::var_list, .type = EventType::ItemChanged, .item = 0, .selected = true});
  send(Event{.control = ControlId::var_list, .type = EventType::ItemActivate, .item = 0});
  EXPECT_EQ(first_cells(), (Names{"deep"}));
  EXPECT_EQ(view.text(ControlId::dir_label), "progress.inner");

  click(ControlId::up_button);
  EXPECT_EQ(first_cells(), (Names{"inner", "gold"}));
  click(ControlId::up_button);  // from a top-level container to the top level
  EXPECT_EQ(first_cells(), (Names{"progress", "score"}));
  EXPECT_FALSE(enabled(ControlId::up_button));
  EXPECT_FALSE(enabled(ControlId::root_button));

  enter(1);  // inner
  click(ControlId::root_button);
  EXPECT_EQ(editor.state.current_dir, std::nullopt);
  EXPECT_EQ(first_cells(), (Names{"progress", "score"}));
}

TEST_F(BrowserTest, ActivatingAContainerInListModeEntersIt) {
  open(nested_save());
  select_item(1);  // progress.inner
  send(Event{.control = ControlId::var_list, .type = EventType::ItemActivate, .item = 1});
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::Directory);
  EXPECT_EQ(editor.state.current_dir, 1u);
  EXPECT_EQ(first_cells(), (Names{"deep"}));

  click(ControlId::list_mode_button);
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::List);
  EXPECT_EQ(editor.state.current_dir, std::nullopt);
  EXPECT_EQ(view.text(ControlId::dir_label), "根目录");
  EXPECT_EQ(first_cells().size(), 5u);
}

TEST_F(BrowserTest, OpeningAScalarOrNothingDoesNothing) {
  open(nested_save());
  click(ControlId::enter_button);  // nothing selected
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::List);
  const std::string before = status();
  select_item(4);  // score
  click(ControlId::enter_button);
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::List);
  EXPECT_EQ(editor.state.selected, 4u);
  EXPECT_EQ(status(), before);
}

TEST_F(BrowserTest, AddButtonFollowsWhetherTheDirectoryCanTakeAMember) {
  // An AMF3 object with sealed members only has no member terminator.
  SolBuilder b(AmfVersion::Amf3);
  b.name("sealed").byte(0x0A).byte(0x13).byte(0x01).name("k").amf3_int(1).end_variable();
  b.name("dyn").amf3_object().amf3_object_end().end_variable();
  b.name("arr").amf3_array(0).end_variable();
  open(b.file("game"));
  EXPECT_TRUE(enabled(ControlId::add_button));
  enter(0);
  EXPECT_FALSE(enabled(ControlId::add_button));
  enter(2);
  EXPECT_TRUE(enabled(ControlId::add_button));
  enter(3);
  EXPECT_TRUE(enabled(ControlId::add_button));
}

// ---- Reference jumps ----

TEST_F(BrowserTest, ActivatingAReferenceShowsItsTargetOnItsPage) {
  // list: 100 elements, element 60 an object (object table: list 0, element 1);
  // ref: a reference to object 1.
  SolBuilder b(AmfVersion::Amf3);
  b.name("list").amf3_array(100);
  for (std::uint32_t i = 0; i < 100; ++i) {
    if (i == 60) {
      b.amf3_object().amf3_object_end();
    } else {
      b.amf3_int(i);
    }
  }
  b.end_variable();
  b.name("ref").amf3_object_reference(1).end_variable();
  open(b.file("game"));
  ASSERT_EQ(doc().nodes().size(), 102u);

  enter_page_text("5");
  ASSERT_EQ(first_cells(), (Names{"list[99]", "ref"}));
  EXPECT_EQ(column(2)[1], "引用 #1");
  select_item(1);
  send(Event{.control = ControlId::var_list, .type = EventType::ItemActivate, .item = 1});

  EXPECT_EQ(editor.state.browse_mode, BrowseMode::Directory);
  EXPECT_EQ(editor.state.current_dir, 0u);
  EXPECT_EQ(editor.state.selected, 61u);
  EXPECT_EQ(editor.state.page, 2u);
  EXPECT_EQ(view.text(ControlId::page_box), "3");
  EXPECT_EQ(status(), "已定位引用对象");
  const auto& rows = view.list(ControlId::var_list).rows;
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[10].cells[0], "60");
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].selected, i == 10) << i;
}

TEST_F(BrowserTest, ActivatingAReferenceToATopLevelObjectShowsTheTopLevel) {
  SolBuilder b(AmfVersion::Amf3);
  b.name("obj").amf3_object().amf3_object_end().end_variable();
  b.name("ref").amf3_object_reference(0).end_variable();
  open(b.file("game"));
  select_item(1);
  click(ControlId::enter_button);
  EXPECT_EQ(editor.state.current_dir, std::nullopt);
  EXPECT_EQ(editor.state.selected, 0u);
  EXPECT_EQ(first_cells(), (Names{"obj", "ref"}));
  EXPECT_TRUE(view.list(ControlId::var_list).rows[0].selected);
}

// ---- No save ----

TEST_F(BrowserTest, WithoutASaveTheBrowserIsEmptyAndDisabled) {
  start_editor(editor, std::nullopt);
  EXPECT_TRUE(view.list(ControlId::var_list).rows.empty());
  EXPECT_EQ(view.text(ControlId::page_box), "1");
  EXPECT_EQ(view.text(ControlId::page_label), "/ 1 页 · 0 项");
  EXPECT_EQ(view.text(ControlId::dir_label), "根目录");
  EXPECT_EQ(titles(), "字段路径|类型|当前值");
  for (ControlId id : {ControlId::list_mode_button, ControlId::dir_mode_button, ControlId::add_button,
                       ControlId::export_button, ControlId::search_box, ControlId::undo_button,
                       ControlId::prev_button, ControlId::next_button, ControlId::root_button,
                       ControlId::up_button}) {
    EXPECT_FALSE(enabled(id)) << static_cast<int>(id);
  }
  click(ControlId::dir_mode_button);  // still works on the state, lists nothing
  EXPECT_TRUE(view.list(ControlId::var_list).rows.empty());
}

// ---- Values inside byte arrays and XML values ----

// state: an XML value with the fort's food; bag: a byte array that holds
// the AMF3 integer `inside`; gold.
sol::Bytes holding_save(std::string_view food, std::uint8_t inside = 8) {
  SolBuilder b(AmfVersion::Amf3);
  b.name("state").byte(0x0B).name("<data><fort><food>" + std::string(food) + "</food></fort></data>").end_variable();
  b.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0x04).byte(inside).end_variable();
  b.name("gold").amf3_int(1).end_variable();
  return b.file("game");
}

TEST_F(BrowserTest, ListModeShowsTheValuesInsideAByteArrayOrXmlValueAfterIt) {
  open(holding_save("63"));
  EXPECT_EQ(first_cells(), (Names{"state", "state[>]data", "state[>]data.fort", "state[>]data.fort.food", "bag",
                                  "bag[>][0]", "gold"}));
  EXPECT_EQ(column(1).at(3), "XML 元素");
  EXPECT_EQ(column(2).at(3), "63");
  EXPECT_EQ(column(1).at(5), "整数");
  EXPECT_EQ(column(2).at(5), "8");
  EXPECT_EQ(column(2).at(2), "1 项");
  EXPECT_EQ(view.text(ControlId::page_label), "/ 1 页 · 7 项");

  // Directory mode lists the nodes of the save only.
  click(ControlId::dir_mode_button);
  EXPECT_EQ(first_cells(), (Names{"state", "bag", "gold"}));
  click(ControlId::list_mode_button);
  EXPECT_EQ(first_cells().size(), 7u);

  // A sort orders the nodes; each holder's values stay after it.
  click_column(0);
  EXPECT_EQ(first_cells(), (Names{"bag", "bag[>][0]", "gold", "state", "state[>]data", "state[>]data.fort",
                                  "state[>]data.fort.food"}));
  click_column(0);
  EXPECT_EQ(first_cells(), (Names{"state", "state[>]data", "state[>]data.fort", "state[>]data.fort.food", "gold",
                                  "bag", "bag[>][0]"}));
}

TEST_F(BrowserTest, TheSearchFindsValuesInsideByTheirPaths) {
  open(holding_save("63"));
  struct Case {
    const char* needle;
    Names rows;
  };
  const Case cases[] = {
      {"food", {"state[>]data.fort.food"}},
      {"FORT", {"state[>]data.fort", "state[>]data.fort.food"}},
      {"bag", {"bag", "bag[>][0]"}},
      {"[>][0]", {"bag[>][0]"}},
      {"gold", {"gold"}},
      {"wood", {}},
  };
  for (const Case& c : cases) {
    type_search(c.needle);
    EXPECT_EQ(first_cells(), c.rows) << c.needle;
  }
  // Unsorted, a value whose holder does not match stands where the holder
  // would; sorted, after the nodes that match.
  type_search("[>]");
  EXPECT_EQ(first_cells(), (Names{"state[>]data", "state[>]data.fort", "state[>]data.fort.food", "bag[>][0]"}));
  type_search("o");
  EXPECT_EQ(first_cells(), (Names{"state[>]data.fort", "state[>]data.fort.food", "gold"}));
  click_column(0);
  EXPECT_EQ(first_cells(), (Names{"gold", "state[>]data.fort", "state[>]data.fort.food"}));

  // Enter in the search box goes to the first row: a value inside selects
  // no node, so nothing acts on the XML value that holds it.
  type_search("food");
  send(Event{.control = ControlId::search_box, .type = EventType::EnterKey});
  EXPECT_FALSE(editor.state.selected.has_value());
  EXPECT_FALSE(view.enabled(ControlId::delete_button));
  EXPECT_FALSE(is_nested_item(editor.state, -1));
  EXPECT_TRUE(is_nested_item(editor.state, 0));
}

TEST_F(BrowserTest, SelectingAValueInsideLeavesItsHolderAlone) {
  const sol::Bytes bytes = holding_save("63");
  open(bytes);
  select_item(4);  // bag
  ASSERT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "bag"));
  select_item(5);  // bag[>][0]
  EXPECT_FALSE(editor.state.selected.has_value());
  EXPECT_FALSE(view.enabled(ControlId::delete_button));
  click(ControlId::delete_button);
  EXPECT_EQ(doc().bytes(), bytes);
}

TEST_F(BrowserTest, TheValuesInsideAreReadAgainAfterAnEditAndAnUndo) {
  open(holding_save("63"));
  commit_bytes(holding_save("99", 7));
  EXPECT_EQ(column(2).at(3), "99");
  EXPECT_EQ(column(2).at(5), "7");
  click(ControlId::undo_button);
  EXPECT_EQ(column(2).at(3), "63");
  EXPECT_EQ(column(2).at(5), "8");
  // A save without such values lists its nodes alone.
  open(search_save());
  EXPECT_EQ(first_cells(), (Names{"progress", "progress.gold", "progress.silver", "golden", "golden.a", "other",
                                  "other.x", "Öl"}));
}

}  // namespace
}  // namespace tb::window::testing
