// The context menus of both lists on the fake view: a right-click selects its
// row first, the items follow the buttons they stand for, and the copies
// reach the clipboard or say why not.
#include "window/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/file_io.h"
#include "sol/field_path.h"
#include "window/editor_fixture.h"
#include "window/keys.h"
#include "window/browser.h"
#include "window/scan_pane.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;
using C = ControlId;

// AMF3: gold = 7, hero = {name: "勇者"}, again = hero, nul = "a\0b".
sol::Bytes menu_save() {
  SolBuilder b(AmfVersion::Amf3);
  b.name("gold").amf3_int(7).end_variable();
  b.name("hero").amf3_object().name("name").amf3_string("勇者").amf3_object_end().end_variable();
  // Reference 0 means the first object AMF3 meets in the data, here the one stored in hero.
  // Another object or array placed ahead of hero would take index 0 and make again point
  // elsewhere.
  b.name("again").amf3_object_reference(0).end_variable();
  // The explicit length 3 keeps the NUL and the b; built from the bare literal, the view would end
  // after the a.
  b.name("nul").amf3_string(std::string_view("a\0b", 3)).end_variable();
  return b.file("menu");
}

constexpr ScreenPoint kMouse{300, 400};

class ContextMenuTest : public EditorTest {
 protected:
  void right_click(ControlId list, int item) {
    send(Event{.control = list, .type = EventType::ContextMenu, .item = item, .point = kMouse});
  }
  void menu_key(ControlId list) { send(Event{.control = list, .type = EventType::ContextMenu}); }
  int row_of(std::string_view path) {
    const auto node = sol::find_node_by_path(doc(), path).value();
    const auto& rows = editor.state.page_rows;
    return static_cast<int>(std::find(rows.begin(), rows.end(), node) - rows.begin());
  }
  // The row of Delete in the shortcut table.
  static int delete_key() {
    return static_cast<int>(find_shortcut(KeyChord{vk::kDelete, 0}, C::var_list).value());
  }
  [[nodiscard]] const FakeView::Menu& last_menu() const { return view.menus.back(); }
  [[nodiscard]] std::vector<bool> enabled_items() const {
    std::vector<bool> out;
    for (const MenuEntry& e : last_menu().entries) out.push_back(e.enabled);
    return out;
  }
};

std::vector<std::string> texts(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const MenuEntry& e : entries) out.push_back(e.text);
  return out;
}

TEST_F(ContextMenuTest, ARightClickSelectsItsRowAndOffersItsItems) {
  open(menu_save());
  const int hero = row_of("hero");
  right_click(C::var_list, hero);
  // The same effect as a left click: the row is selected and shown.
  EXPECT_EQ(editor.state.selected, editor.state.page_rows[static_cast<std::size_t>(hero)]);
  EXPECT_TRUE(view.list(C::var_list).rows[static_cast<std::size_t>(hero)].selected);
  EXPECT_EQ(view.text(C::path_box), "hero");
  ASSERT_EQ(view.menus.size(), 1u);
  EXPECT_EQ(last_menu().list, C::var_list);
  EXPECT_EQ(last_menu().place, (MenuPlace{kMouse, std::nullopt}));
  EXPECT_EQ(texts(last_menu().entries),
            (std::vector<std::string>{"复制字段路径(&P)", "复制值(&V)", "复制为 JSON 行(&J)", "", "删除变量(&D)",
                                      "进入目录(&E)", "共享此对象的路径(&H)", "引用的目标(&T)", "", "排序(&O)",
                                      "查找值…(&F)", "与另一存档比较…(&C)"}));
  EXPECT_TRUE(last_menu().entries[3].separator);
  // hero is shared by again.
  EXPECT_EQ(enabled_items(), (std::vector<bool>{true, true, true, false, true, true, true, false, false, true, true, true}));

  // A member cannot be deleted and a number not entered: as their buttons.
  right_click(C::var_list, row_of("hero.name"));
  EXPECT_EQ(enabled_items(), (std::vector<bool>{true, true, true, false, true, false, false, false, false, true, true, true}));
  right_click(C::var_list, row_of("again"));
  EXPECT_EQ(texts(last_menu().entries)[5], "引用目标(&E)");
  EXPECT_EQ(texts(last_menu().entries)[7], "引用的目标：hero(&T)");
  EXPECT_EQ(enabled_items(), (std::vector<bool>{true, true, true, false, true, true, false, true, false, true, true, true}));
}

TEST_F(ContextMenuTest, BelowTheLastRowEveryRowItemIsDisabled) {
  open(menu_save());
  right_click(C::var_list, row_of("gold"));
  view.menu_picks.push_back("复制值");
  right_click(C::var_list, -1);
  // The sort and the comparison concern the list and the save, not a row.
  EXPECT_EQ(enabled_items(),
            (std::vector<bool>{false, false, false, false, false, false, false, false, false, true, true, true}));
  EXPECT_EQ(last_menu().place, (MenuPlace{kMouse, std::nullopt}));
  EXPECT_FALSE(view.clipboard.has_value());
  EXPECT_EQ(status(), "存档已打开");
  // The selection stays.
  EXPECT_EQ(view.text(C::path_box), "gold");
}

// The list view takes its selection away on a click below the rows: what
// the list shows is what the keys and the menu act on.
TEST_F(ContextMenuTest, AClickBelowTheRowsThatClearsTheListsSelectionClearsTheProgramsToo) {
  open(menu_save());
  struct Case {
    std::string_view name;
    bool right_click;  // else a left click, then the menu key
  };
  for (const Case c : {Case{"right-click", true}, Case{"left click", false}}) {
    view.list_select(C::var_list, row_of("gold"));  // a click on the row
    ASSERT_TRUE(view.enabled(C::delete_button)) << c.name;
    view.click_below_rows(C::var_list);
    view.menu_picks.push_back("删除变量");
    if (c.right_click) {
      right_click(C::var_list, -1);
    } else {
      menu_key(C::var_list);
    }
    EXPECT_EQ(editor.state.selected, std::nullopt) << c.name;
    EXPECT_FALSE(view.enabled(C::delete_button)) << c.name;
    EXPECT_EQ(enabled_items(),
              (std::vector<bool>{false, false, false, false, false, false, false, false, false, true, true, true}))
        << c.name;
    EXPECT_EQ(view.text(C::path_box), "") << c.name;
    // Delete on the list now has nothing to ask about.
    send(Event{.control = C::var_list, .type = EventType::Shortcut, .item = delete_key()});
    EXPECT_TRUE(view.questions.empty()) << c.name;
    EXPECT_TRUE(sol::find_node_by_path(doc(), "gold").has_value()) << c.name;
  }
}

TEST_F(ContextMenuTest, MovingToAnotherRowAndTypingInAddModeKeepWhatTheyHave) {
  open(menu_save());
  view.list_select(C::var_list, row_of("gold"));
  // The list takes the selection off the old row, then puts it on the new
  // one: the old row's notice finds the new row not yet selected.
  view.click_below_rows(C::var_list);
  view.list_select(C::var_list, row_of("hero"));
  EXPECT_EQ(view.text(C::path_box), "hero");
  EXPECT_TRUE(view.enabled(C::delete_button));

  // In add mode a click below the rows keeps the typed path.
  click(C::add_button);
  view.type_text(C::path_box, "coins");
  send(Event{.control = C::path_box, .type = EventType::TextChanged});
  ASSERT_TRUE(view.first_selected_item(C::var_list).has_value());
  view.click_below_rows(C::var_list);
  EXPECT_TRUE(editor.state.adding);
  EXPECT_EQ(view.text(C::path_box), "coins");
}

TEST_F(ContextMenuTest, SortingFromTheMenuChecksTheColumnAndChoosingItAgainReverses) {
  open(menu_save());
  const auto sort_children = [&] {
    std::vector<std::string> out;
    for (const MenuEntry& e : last_menu().entries.at(9).children) out.push_back(e.text + (e.checked ? " ✓" : ""));
    return out;
  };
  right_click(C::var_list, -1);
  EXPECT_EQ(sort_children(), (std::vector<std::string>{"字段路径", "类型", "当前值"}));

  view.menu_picks.push_back("当前值");
  menu_key(C::var_list);
  EXPECT_EQ(editor.state.sort_state(), (SortState{2, true}));
  EXPECT_EQ(view.list(C::var_list).titles.at(2), "当前值 ↑");
  view.menu_picks.push_back("当前值 ↑");
  menu_key(C::var_list);
  EXPECT_EQ(sort_children(), (std::vector<std::string>{"字段路径", "类型", "当前值 ↑ ✓"}));
  EXPECT_EQ(editor.state.sort_state(), (SortState{2, false}));
  EXPECT_EQ(view.list(C::var_list).titles.at(2), "当前值 ↓");

  // In directory mode the first column is the name.
  click(C::dir_mode_button);
  view.menu_picks.push_back("字段名");
  menu_key(C::var_list);
  EXPECT_EQ(sort_children(), (std::vector<std::string>{"字段名", "类型", "当前值"}));
  EXPECT_EQ(editor.state.sort_state(), (SortState{0, true}));
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"again", "gold", "hero", "nul"}));
}

// a = {x: 1}, then r0 … r11, each a reference to a; "o&p" = {y: 2} and
// "q&r", a reference to it.
sol::Bytes shared_save() {
  SolBuilder b(AmfVersion::Amf3);
  b.name("a").amf3_object().name("x").amf3_int(1).amf3_object_end().end_variable();
  for (int i = 0; i < 12; ++i) b.name("r" + std::to_string(i)).amf3_object_reference(0).end_variable();
  b.name("o&p").amf3_object().name("y").amf3_int(2).amf3_object_end().end_variable();
  b.name("q&r").amf3_object_reference(1).end_variable();
  return b.file("shared");
}

TEST_F(ContextMenuTest, TheMenuNamesWhoSharesAnObjectAndWhereAReferenceLeadsEachAJump) {
  open(shared_save());
  right_click(C::var_list, row_of("a"));
  const MenuEntry& shared = last_menu().entries.at(6);
  EXPECT_TRUE(shared.enabled);
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) expected.push_back("r" + std::to_string(i));
  expected.push_back("… 共 12 处");
  EXPECT_EQ(texts(shared.children), expected);
  EXPECT_FALSE(shared.children.back().enabled);
  EXPECT_FALSE(last_menu().entries.at(7).enabled);  // a is no reference

  set_status(editor, "无法使用剪贴板：拒绝访问");
  view.menu_picks.push_back("r3");
  right_click(C::var_list, row_of("a"));
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "r3"));
  EXPECT_EQ(view.text(C::path_box), "r3");
  EXPECT_EQ(status(), kFieldShown);
  EXPECT_EQ(view.focus, C::var_list);

  // From the reference back to what it denotes, from the keyboard's menu.
  view.menu_picks.push_back("引用的目标：a");
  menu_key(C::var_list);
  EXPECT_EQ(editor.state.selected, sol::find_node_by_path(doc(), "a"));
  EXPECT_EQ(view.text(C::path_box), "a");
  EXPECT_FALSE(last_menu().entries.at(6).enabled);  // no one shares r3
  EXPECT_TRUE(last_menu().entries.at(6).children.empty());
  // A "&" of a path is shown, not taken for an access key.
  right_click(C::var_list, row_of("o&p"));
  EXPECT_EQ(texts(last_menu().entries.at(6).children), (std::vector<std::string>{"q&&r"}));
  right_click(C::var_list, row_of("q&r"));
  EXPECT_EQ(last_menu().entries.at(7).text, "引用的目标：o&&p(&T)");
}

TEST_F(ContextMenuTest, TheCopiesReachTheClipboard) {
  open(menu_save());
  struct Case {
    std::string_view path;
    std::string_view item;
    std::string clipboard;
  };
  // An object is copied as a count, so hero with its single member gives "1 项". The JSON row keeps
  // every value as a string, which is why the integer 7 appears in quotes.
  const Case cases[] = {
      {"hero.name", "复制字段路径", "hero.name"},
      {"hero.name", "复制值", "勇者"},
      {"hero.name", "复制为 JSON 行", R"({"path":"hero.name","type":"字符串","kind":"String","value":"勇者"})"},
      {"hero", "复制值", "1 项"},
      {"gold", "复制为 JSON 行", R"({"path":"gold","type":"整数","kind":"Integer","value":"7"})"},
  };
  for (const Case& c : cases) {
    // Clipboard and status are cleared each round, so no case can pass on what the previous one
    // left behind.
    view.clipboard.reset();
    view.set_text(C::status_label, "");
    view.menu_picks.push_back(std::string(c.item));
    right_click(C::var_list, row_of(c.path));
    EXPECT_EQ(view.clipboard, c.clipboard) << c.path << " " << c.item;
    EXPECT_EQ(status(), "已复制到剪贴板");
  }
}

TEST_F(ContextMenuTest, AValueHoldingNulIsNotCopiedCut) {
  open(menu_save());
  view.menu_picks.push_back("复制值");
  right_click(C::var_list, row_of("nul"));
  EXPECT_FALSE(view.clipboard.has_value());
  // Clipboard text ends at its first NUL, so this value would arrive as just "a". The copy is
  // refused and the status gives the reason.
  EXPECT_EQ(status(), kValueHasNul);

  // Its JSON row escapes the character and arrives whole.
  view.menu_picks.push_back("复制为 JSON 行");
  right_click(C::var_list, row_of("nul"));
  EXPECT_EQ(view.clipboard, R"({"path":"nul","type":"字符串","kind":"String","value":"a\u0000b"})");
}

TEST_F(ContextMenuTest, AClipboardThatCannotBeOpenedIsReported) {
  open(menu_save());
  view.clipboard_failures.push_back("拒绝访问。 (os error 5)");
  view.menu_picks.push_back("复制字段路径");
  right_click(C::var_list, row_of("gold"));
  // The status is a fixed prefix followed by the system's own message, passed on unchanged.
  EXPECT_EQ(status(), "无法使用剪贴板：拒绝访问。 (os error 5)");
  EXPECT_FALSE(view.clipboard.has_value());
}

TEST_F(ContextMenuTest, ButtonItemsDoWhatTheirButtonsDo) {
  open(menu_save());
  view.menu_picks.push_back("删除变量");  // answered No
  right_click(C::var_list, row_of("gold"));
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "删除变量？");
  EXPECT_TRUE(sol::find_node_by_path(doc(), "gold").has_value());

  view.menu_picks.push_back("引用目标");
  right_click(C::var_list, row_of("again"));
  EXPECT_EQ(status(), "已定位引用对象");
  EXPECT_EQ(view.text(C::path_box), "hero");

  view.menu_picks.push_back("进入目录");
  // The row has to be looked up anew here, because the jump above changed which nodes page_rows
  // holds.
  right_click(C::var_list, row_of("hero"));  // now in directory mode at the top level
  EXPECT_EQ(view.text(C::dir_label), "hero");
}

// state: an XML value with a food element and a score with an attribute;
// bag: a byte array of the AMF3 integer 8; gold.
sol::Bytes nested_menu_save() {
  SolBuilder b(AmfVersion::Amf3);
  b.name("state").byte(0x0B).name(R"(<data><fort><food>63</food><score id="a&amp;b"/></fort></data>)").end_variable();
  b.name("bag").byte(0x0C).u29(2 << 1 | 1).byte(0x04).byte(0x08).end_variable();
  b.name("gold").amf3_int(7).end_variable();
  return b.file("menu");
}

// A value inside a byte array or an XML value: the copies are its own, the
// enter item follows the enter button, and what needs a node of the save is
// disabled.
TEST_F(ContextMenuTest, TheItemsOfAValueInsideActOnThatValue) {
  open(nested_menu_save());
  const auto item_of = [this](std::string_view path) {
    const std::vector<std::string> cells = first_cells();
    return static_cast<int>(std::find(cells.begin(), cells.end(), path) - cells.begin());
  };
  struct Case {
    std::string_view path;
    std::string_view item;
    std::string clipboard;
  };
  const Case cases[] = {
      {"state[>]data.fort.food", "复制字段路径", "state[>]data.fort.food"},
      {"state[>]data.fort.food", "复制值", "63"},
      {"state[>]data.fort.food", "复制为 JSON 行",
       R"({"path":"state[>]data.fort.food","type":"XML 元素","kind":"String","value":"63"})"},
      {"state[>]data.fort.score.@id", "复制值", "a&b"},
      {"state[>]data.fort", "复制值", "2 项"},
      {"bag[>][0]", "复制为 JSON 行", R"({"path":"bag[>][0]","type":"整数","kind":"Integer","value":"8"})"},
  };
  for (const Case& c : cases) {
    view.clipboard.reset();
    view.menu_picks.push_back(std::string(c.item));
    right_click(C::var_list, item_of(c.path));
    EXPECT_EQ(view.clipboard, c.clipboard) << c.path << " " << c.item;
    EXPECT_EQ(status(), "已复制到剪贴板");
  }
  // Copies, no delete, no enter (food holds nothing), nothing shared, no target.
  right_click(C::var_list, item_of("state[>]data.fort.food"));
  EXPECT_EQ(enabled_items(),
            (std::vector<bool>{true, true, true, false, false, false, false, false, false, true, true, true}));
  EXPECT_FALSE(editor.state.selected.has_value());
  EXPECT_EQ(editor.state.selected_nested, "state[>]data.fort.food");
  // The keyboard's menu is for the selected value inside, at its row.
  view.menu_picks.push_back("复制字段路径");
  menu_key(C::var_list);
  EXPECT_EQ(last_menu().place, (MenuPlace{std::nullopt, item_of("state[>]data.fort.food")}));
  EXPECT_EQ(view.clipboard, "state[>]data.fort.food");
  // An element that holds rows is entered from the menu.
  view.menu_picks.push_back("进入目录");
  right_click(C::var_list, item_of("state[>]data.fort.score"));
  EXPECT_EQ(view.text(C::dir_label), "state[>]data.fort.score");
  EXPECT_EQ(first_cells(), (std::vector<std::string>{"@id"}));
}

TEST_F(ContextMenuTest, TheKeyboardMenuIsForTheSelectedRowAtThatRow) {
  menu_key(C::var_list);  // no save
  EXPECT_EQ(enabled_items(), std::vector<bool>(12, false));
  EXPECT_EQ(last_menu().place, MenuPlace{});

  open(menu_save());
  select_item(row_of("hero"));
  view.menu_picks.push_back("复制字段路径");
  menu_key(C::var_list);
  EXPECT_EQ(last_menu().place, (MenuPlace{std::nullopt, row_of("hero")}));
  EXPECT_EQ(view.clipboard, "hero");

  // The selected node is not on this page: nothing to act on.
  view.choose_combo(C::page_size_box, 0);
  send(Event{.control = C::page_size_box, .type = EventType::SelChange});
  editor.state.selected = 999;
  menu_key(C::var_list);
  EXPECT_EQ(last_menu().place, MenuPlace{});
  EXPECT_EQ(enabled_items(),
            (std::vector<bool>{false, false, false, false, false, false, false, false, false, true, true, true}));
}

TEST_F(ContextMenuTest, TheScanListOpensShowsTheFolderAndCopiesThePath) {
  const std::filesystem::path save = write_file("found.sol", menu_save());
  const std::filesystem::path other = write_file("other.sol", menu_save());
  run_held(editor, [&] { show_scan_results(editor, {scan::SaveEntry{save.native()}, scan::SaveEntry{other.native()}}); });

  menu_key(C::scan_list);  // nothing selected: only the backup folder, which needs no row
  EXPECT_EQ(texts(last_menu().entries),
            (std::vector<std::string>{"打开(&O)", "打开所在文件夹(&F)", "复制完整路径(&C)", "", "打开备份文件夹(&B)"}));
  EXPECT_EQ(enabled_items(), (std::vector<bool>{false, false, false, false, true}));

  view.menu_picks.push_back("复制完整路径");
  right_click(C::scan_list, 1);
  // Selected as a click selects: its folder is shown and its buttons enabled.
  EXPECT_EQ(view.first_selected_item(C::scan_list), 1);
  EXPECT_EQ(view.text(C::scan_dir_box), fileio::path_to_text(folder()));
  EXPECT_TRUE(view.enabled(C::open_folder_button));
  EXPECT_EQ(enabled_items(), (std::vector<bool>{true, true, true, false, true}));
  EXPECT_EQ(view.clipboard, fileio::path_to_text(other));

  view.menu_picks.push_back("打开");
  right_click(C::scan_list, 0);
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_EQ(editor.state.loaded->path, save);
}

TEST_F(ContextMenuTest, TheBackupFolderOpensFromAnEmptyScanList) {
  view.menu_picks.push_back("打开备份文件夹");
  right_click(C::scan_list, -1);
  const std::filesystem::path backups = local_app_data() / "TallowBrook" / "Backups";
  EXPECT_TRUE(std::filesystem::is_directory(backups));
  ASSERT_EQ(view.processes.size(), 1u);
  // No save is open: the whole store.
  EXPECT_TRUE(fileio::path_to_text(view.processes[0].command_line).ends_with("TallowBrook\\Backups\""))
      << fileio::path_to_text(view.processes[0].command_line);
}

}  // namespace
}  // namespace tb::window::testing
