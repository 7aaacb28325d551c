// The shortcut table and the key policies, driven as the message loop drives
// them: a key with the focus somewhere is looked up, and a key of the table
// becomes a Shortcut event for the dispatcher.
#include "window/keys.h"

#include <gtest/gtest.h>

#include "fileio/backup_store.h"

#include <functional>
#include <string>

#include "fileio/file_io.h"
#include "sol/field_path.h"
#include "sol/value_text.h"
#include "window/editor_fixture.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;
using C = ControlId;

bool no_worker(std::function<void()>) { return true; }

// AMF3: gold = 7, hero = {name: "勇者"}.
sol::Bytes key_save(std::uint32_t gold = 7) {
  SolBuilder b(AmfVersion::Amf3);
  b.name("gold").amf3_int(gold).end_variable();
  b.name("hero").amf3_object().name("name").amf3_string("勇者").amf3_object_end().end_variable();
  return b.file("keys");
}

class KeysTest : public EditorTest {
 protected:
  KeysTest() {
    editor.state.scan.platform.start_worker = &no_worker;
    start_editor(editor, std::nullopt);
  }

  // The message loop's part: whether the key is a shortcut with the focus
  // there, and if so its event.
  bool press(KeyChord chord, std::optional<ControlId> focus) {
    view.focus = focus;
    const std::optional<std::size_t> row = find_shortcut(chord, focus);
    if (!row) return false;
    send(Event{.control = focus.value_or(C::main_window), .type = EventType::Shortcut, .item = static_cast<int>(*row)});
    return true;
  }
  void select(std::string_view path) {
    const auto node = sol::find_node_by_path(doc(), path).value();
    const auto& rows = editor.state.page_rows;
    select_item(static_cast<int>(std::find(rows.begin(), rows.end(), node) - rows.begin()));
  }
};

TEST(KeyTable, FindsEachKeyOnlyWhereItsScopeHolds) {
  struct Case {
    KeyChord chord;
    std::optional<ControlId> focus;
    std::optional<ControlId> target;  // none: the key stays with the control
  };
  const Case cases[] = {
      {{'O', kCtrl}, std::nullopt, C::open_button},
      {{'O', kCtrl}, C::value_box, C::open_button},
      {{'S', kCtrl}, C::var_list, C::export_button},
      {{'Z', kCtrl}, C::search_box, C::undo_button},
      {{'F', kCtrl}, C::scan_list, C::search_box},
      {{'N', kCtrl}, C::path_box, C::add_button},
      {{vk::kF5, 0}, C::page_box, C::scan_common_button},
      {{'R', kCtrl}, C::value_box, C::main_window},
      {{'B', kCtrl | kShift}, C::var_list, C::main_window},
      {{'B', kCtrl}, C::var_list, std::nullopt},
      {{vk::kDelete, 0}, C::var_list, C::delete_button},
      {{vk::kDelete, 0}, C::search_box, std::nullopt},  // deletes a character
      {{vk::kDelete, 0}, C::scan_list, std::nullopt},
      {{vk::kBack, 0}, C::var_list, C::up_button},
      {{vk::kBack, 0}, C::path_box, std::nullopt},
      {{vk::kLeft, kAlt}, C::var_list, C::up_button},
      {{vk::kLeft, 0}, C::var_list, std::nullopt},  // moves in the list
      {{vk::kEnter, kCtrl}, C::value_box, C::apply_button},
      {{vk::kEnter, kCtrl}, C::path_box, C::apply_button},
      {{vk::kEnter, kCtrl}, C::search_box, std::nullopt},
      {{vk::kEnter, 0}, C::value_box, std::nullopt},  // a new line
      {{vk::kF10, kShift}, C::var_list, C::main_window},
      {{vk::kApps, 0}, C::scan_list, C::main_window},
      {{vk::kApps, 0}, C::value_box, std::nullopt},  // the box's own menu
      {{vk::kF6, 0}, C::value_box, C::main_window},
      {{vk::kF6, 0}, std::nullopt, C::main_window},
      {{vk::kEnter, 0}, C::search_box, C::search_box},  // into the list
      {{vk::kDown, 0}, C::search_box, C::search_box},
      {{vk::kDown, 0}, C::var_list, std::nullopt},   // moves in the list
      {{vk::kDown, 0}, C::scan_filter_box, std::nullopt},
      {{vk::kEnter, 0}, C::var_list, std::nullopt},  // the list activates its row
      // Exactly these modifiers.
      {{'Z', kCtrl | kShift}, C::var_list, std::nullopt},
      {{'Z', 0}, C::var_list, std::nullopt},
      {{'O', kCtrl | kAlt}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto row = find_shortcut(c.chord, c.focus);
    const std::string where = std::to_string(c.chord.key) + "+" + std::to_string(c.chord.modifiers) + " at " +
                              std::to_string(c.focus ? static_cast<int>(*c.focus) : -1);
    ASSERT_EQ(row.has_value(), c.target.has_value()) << where;
    if (row) {
      EXPECT_EQ(shortcuts()[*row].target, *c.target) << where;
    }
  }
}

TEST(KeyTable, ToolWindowsTakeTheirKeysOnlyWhereTheyMeanSomething) {
  struct Case {
    KeyChord chord;
    ToolPlace focus;
    std::optional<ToolKeyAction> action;  // none: the dialog manager's
  };
  const Case cases[] = {
      {{vk::kEnter, 0}, ToolPlace::Filter, ToolKeyAction::IntoList},
      {{vk::kDown, 0}, ToolPlace::Filter, ToolKeyAction::IntoList},
      {{vk::kEscape, 0}, ToolPlace::Filter, ToolKeyAction::ClearFilterOrClose},
      {{vk::kF6, 0}, ToolPlace::Filter, ToolKeyAction::ToMainWindow},
      {{vk::kF6, 0}, ToolPlace::List, ToolKeyAction::ToMainWindow},
      {{vk::kF6, 0}, ToolPlace::Elsewhere, ToolKeyAction::ToMainWindow},
      {{vk::kEnter, 0}, ToolPlace::List, std::nullopt},   // activates the row
      {{vk::kDown, 0}, ToolPlace::List, std::nullopt},    // moves in the list
      {{vk::kEscape, 0}, ToolPlace::List, std::nullopt},  // closes, as a dialog does
      {{vk::kEnter, kCtrl}, ToolPlace::Filter, std::nullopt},
      {{vk::kF6, kShift}, ToolPlace::List, std::nullopt},
      {{vk::kF10, kShift}, ToolPlace::List, ToolKeyAction::RowMenu},
      {{vk::kApps, 0}, ToolPlace::List, ToolKeyAction::RowMenu},
      {{vk::kApps, 0}, ToolPlace::Filter, std::nullopt},  // the box's own menu
      // The save read again, as the main window's Ctrl+R does, wherever the keyboard is.
      {{'R', kCtrl}, ToolPlace::Filter, ToolKeyAction::ReadAgain},
      {{'R', kCtrl}, ToolPlace::List, ToolKeyAction::ReadAgain},
      {{'R', kCtrl}, ToolPlace::Elsewhere, ToolKeyAction::ReadAgain},
      {{'R', 0}, ToolPlace::List, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_tool_key(c.chord, c.focus), c.action)
        << c.chord.key << "+" << int{c.chord.modifiers} << " at " << static_cast<int>(c.focus);
  }
}

TEST(KeyTable, ButtonsNameTheirKeysInTheirTips) {
  EXPECT_EQ(shortcut_tip(C::undo_button, "撤销上一步"), "撤销上一步 (Ctrl+Z)");
  EXPECT_EQ(shortcut_tip(C::open_button, "打开存档…"), "打开存档… (Ctrl+O)");
  EXPECT_EQ(shortcut_tip(C::up_button, "上一级"), "上一级 (Backspace / Alt+Left)");
  EXPECT_EQ(shortcut_tip(C::apply_button, "新增变量"), "新增变量 (Ctrl+Enter)");
  EXPECT_EQ(shortcut_tip(C::scan_common_button, "扫描常见目录"), "扫描常见目录 (F5)");
  EXPECT_EQ(shortcut_tip(C::delete_button, "删除变量"), "删除变量 (Delete)");
  EXPECT_EQ(shortcut_tip(C::root_button, "根目录"), "");
  EXPECT_EQ(shortcut_tip(C::search_box, "搜索名称或路径"), "");  // a box, not a button
}

TEST(KeyPolicies, OnlyTheControlsThatShareKeysDifferently) {
  int with_policy = 0;
  for (int i = 0; i < kControlCount; ++i) with_policy += key_policy(static_cast<ControlId>(i)) != KeyPolicy{};
  EXPECT_EQ(with_policy, 5);
  EXPECT_TRUE(key_policy(C::page_box).enter_event);
  EXPECT_TRUE(key_policy(C::var_list).enter_is_own);
  EXPECT_FALSE(key_policy(C::var_list).enter_event);  // the list view activates its row itself
  EXPECT_TRUE(key_policy(C::value_box).tab_and_esc_leave);
  EXPECT_FALSE(key_policy(C::search_box).enter_is_own);
}

// ---- Each key does what its button does ----

TEST_F(KeysTest, CtrlOAndCtrlSRunTheirDialogsWhileTheirButtonsAreEnabled) {
  EXPECT_TRUE(press({'S', kCtrl}, C::var_list));  // no save: export is disabled
  EXPECT_TRUE(view.dialogs.empty());
  EXPECT_TRUE(press({'O', kCtrl}, std::nullopt));
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].kind, FileDialogKind::OpenFile);

  open(key_save());
  EXPECT_TRUE(press({'S', kCtrl}, C::search_box));
  ASSERT_EQ(view.dialogs.size(), 2u);
  EXPECT_EQ(view.dialogs[1].kind, FileDialogKind::SaveFile);
}

TEST_F(KeysTest, CtrlZUndoesTypingInABoxFirstThenTheLastEdit) {
  open(key_save());
  commit_bytes(key_save(8));
  view.type_text(C::search_box, "go");  // the box can undo this
  EXPECT_TRUE(press({'Z', kCtrl}, C::search_box));
  EXPECT_EQ(view.undone, std::vector<ControlId>{C::search_box});
  EXPECT_EQ(editor.state.session.undo_history().size(), 1u);  // the edit is still there

  EXPECT_TRUE(press({'Z', kCtrl}, C::search_box));  // nothing left to undo in the box
  EXPECT_EQ(status(), "已撤销上一步");
  EXPECT_TRUE(editor.state.session.undo_history().empty());

  commit_bytes(key_save(9));
  EXPECT_TRUE(press({'Z', kCtrl}, C::var_list));
  EXPECT_EQ(status(), "已撤销上一步");
  view.set_text(C::status_label, "");
  EXPECT_TRUE(press({'Z', kCtrl}, std::nullopt));  // the button is disabled now
  EXPECT_EQ(status(), "");
  EXPECT_EQ(view.undone.size(), 1u);
}

TEST_F(KeysTest, CtrlFFocusesTheSearchBoxWithItsTextSelected) {
  EXPECT_TRUE(press({'F', kCtrl}, C::value_box));  // no save: the box is disabled
  EXPECT_EQ(view.focus, C::value_box);
  EXPECT_TRUE(view.selected_all.empty());
  open(key_save());
  EXPECT_TRUE(press({'F', kCtrl}, C::value_box));
  EXPECT_EQ(view.focus, C::search_box);
  EXPECT_EQ(view.selected_all, std::vector<ControlId>{C::search_box});
}

TEST_F(KeysTest, CtrlRReadsTheOpenSaveAgainAndCtrlShiftBShowsTheBackups) {
  const std::string before = status();
  EXPECT_TRUE(press({'R', kCtrl}, std::nullopt));  // no save: nothing to read again
  EXPECT_EQ(status(), before);
  EXPECT_TRUE(view.dialogs.empty());
  EXPECT_TRUE(view.questions.empty());

  const std::filesystem::path path = open(key_save(7));
  write_file("game.sol", key_save(8));  // the game writes its progress
  EXPECT_TRUE(press({'R', kCtrl}, C::value_box));
  EXPECT_EQ(editor.state.loaded->path, path);
  EXPECT_EQ(std::get<std::int64_t>(doc().nodes()[0].payload), 8);
  EXPECT_EQ(status(), "存档已打开");

  // The open save's own backup folder.
  EXPECT_TRUE(press({'B', kCtrl | kShift}, C::var_list));
  const auto folder = fileio::backup_folder_of(*editor.state.files, path);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->parent_path(), local_app_data() / "TallowBrook" / "Backups");
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  ASSERT_EQ(view.processes.size(), 1u);
  EXPECT_TRUE(fileio::path_to_text(view.processes[0].command_line)
                  .ends_with("TallowBrook\\Backups\\" + fileio::path_to_text(folder->filename()) + "\""))
      << fileio::path_to_text(view.processes[0].command_line);
}

TEST_F(KeysTest, CtrlNAddsAndF5ScansWhileTheyCan) {
  EXPECT_TRUE(press({'N', kCtrl}, std::nullopt));
  EXPECT_FALSE(editor.state.adding);
  open(key_save());
  EXPECT_TRUE(press({'N', kCtrl}, C::var_list));
  EXPECT_TRUE(editor.state.adding);
  EXPECT_EQ(view.focus, C::path_box);

  EXPECT_TRUE(press({vk::kF5, 0}, C::path_box));
  EXPECT_TRUE(editor.state.scan.running);
  EXPECT_EQ(status(), "正在扫描磁盘上的 .sol 文件…");
  view.set_text(C::status_label, "");
  EXPECT_TRUE(press({vk::kF5, 0}, C::path_box));  // the button is disabled while it runs
  EXPECT_EQ(status(), "");
}

TEST_F(KeysTest, DeleteAsksItsQuestionOnlyFromTheList) {
  open(key_save());
  EXPECT_TRUE(press({vk::kDelete, 0}, C::var_list));  // nothing selected: the button is disabled
  EXPECT_TRUE(view.questions.empty());
  select("gold");
  EXPECT_FALSE(press({vk::kDelete, 0}, C::search_box));
  EXPECT_TRUE(view.questions.empty());
  EXPECT_TRUE(press({vk::kDelete, 0}, C::var_list));  // answered No
  ASSERT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(view.questions[0].caption, "删除变量？");
  EXPECT_EQ(view.questions[0].text, "gold");
  EXPECT_TRUE(sol::find_node_by_path(doc(), "gold").has_value());

  view.answers.push_back(true);
  EXPECT_TRUE(press({vk::kDelete, 0}, C::var_list));
  EXPECT_EQ(status(), "已删除变量");
  EXPECT_FALSE(sol::find_node_by_path(doc(), "gold").has_value());
}

TEST_F(KeysTest, EnterOrDownInTheSearchBoxGoesToTheFirstRow) {
  open(key_save());
  for (const std::uint16_t key : {vk::kEnter, vk::kDown}) {
    select("hero.name");
    type_search("e");
    ASSERT_EQ(first_cells(), (std::vector<std::string>{"hero", "hero.name"}));
    EXPECT_TRUE(press({key, 0}, C::search_box)) << key;
    EXPECT_EQ(view.focus, C::var_list) << key;
    EXPECT_TRUE(view.list(C::var_list).rows[0].selected) << key;
    EXPECT_FALSE(view.list(C::var_list).rows[1].selected) << key;
    EXPECT_EQ(view.text(C::path_box), "hero") << key;
    EXPECT_EQ(view.items_shown.back(), (std::pair{C::var_list, 0})) << key;
  }
  // No row: the caret stays in the box.
  type_search("zzz");
  EXPECT_TRUE(press({vk::kDown, 0}, C::search_box));
  EXPECT_EQ(view.focus, C::search_box);
}

TEST_F(KeysTest, BackspaceAndAltLeftGoUpFromTheList) {
  open(key_save());
  enter(sol::find_node_by_path(doc(), "hero").value());
  ASSERT_EQ(view.text(C::dir_label), "hero");
  EXPECT_FALSE(press({vk::kBack, 0}, C::search_box));
  EXPECT_TRUE(press({vk::kBack, 0}, C::var_list));
  EXPECT_EQ(view.text(C::dir_label), "根目录");
  EXPECT_TRUE(press({vk::kBack, 0}, C::var_list));  // at the top: the button is disabled
  EXPECT_EQ(view.text(C::dir_label), "根目录");

  enter(sol::find_node_by_path(doc(), "hero").value());
  EXPECT_TRUE(press({vk::kLeft, kAlt}, C::var_list));
  EXPECT_EQ(view.text(C::dir_label), "根目录");
}

TEST_F(KeysTest, CtrlEnterAppliesFromTheValueAndPathBoxes) {
  open(key_save());
  EXPECT_TRUE(press({vk::kEnter, kCtrl}, C::value_box));  // nothing selected: the button is disabled
  EXPECT_EQ(status(), "存档已打开");
  select("gold");
  view.type_text(C::value_box, "12");
  EXPECT_TRUE(press({vk::kEnter, kCtrl}, C::value_box));
  EXPECT_EQ(status(), "已应用修改");
  EXPECT_EQ(sol::value_text(doc(), sol::find_node_by_path(doc(), "gold").value(), 10), "12");

  // In add mode the button adds.
  click(C::add_button);
  view.type_text(C::path_box, "silver");
  send(Event{.control = C::path_box, .type = EventType::TextChanged});
  EXPECT_TRUE(press({vk::kEnter, kCtrl}, C::path_box));
  EXPECT_EQ(status(), "已新增变量");
  EXPECT_TRUE(sol::find_node_by_path(doc(), "silver").has_value());
}

TEST_F(KeysTest, ShiftF10AndTheMenuKeyOpenTheRowMenuAtTheSelectedRow) {
  open(key_save());
  select("hero");
  EXPECT_TRUE(press({vk::kF10, kShift}, C::var_list));
  EXPECT_TRUE(press({vk::kApps, 0}, C::var_list));
  ASSERT_EQ(view.menus.size(), 2u);
  for (const auto& menu : view.menus) {
    EXPECT_EQ(menu.list, C::var_list);
    EXPECT_EQ(menu.place, (MenuPlace{std::nullopt, 1}));
    EXPECT_TRUE(menu.entries[0].enabled);
  }
}

}  // namespace
}  // namespace tb::window::testing
