#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/editor_fixture.h"
#include "window/layout.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;

// What the recording hooks saw, in order.
std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}

class DispatcherTest : public EditorTest {
 protected:
  DispatcherTest() {
    calls().clear();
    PartHooks& h = editor.hooks;
    h.refresh_detail = [](Editor&) { calls().push_back("refresh_detail"); };
    h.begin_adding = [](Editor&) { calls().push_back("begin_adding"); };
    h.type_choice_changed = [](Editor&) { calls().push_back("type_choice_changed"); };
    h.path_text_changed = [](Editor&) { calls().push_back("path_text_changed"); };
    h.delete_variable = [](Editor&) { calls().push_back("delete_variable"); };
    h.start_scan = [](Editor&, const std::optional<std::filesystem::path>& folder) {
      calls().push_back("start_scan " + (folder ? folder->string() : std::string("(common)")));
    };
    h.finish_scan = [](Editor& ed) {
      calls().push_back("finish_scan, status " + ed.view.text(ControlId::status_label));
    };
    h.refresh_scan_page = [](Editor&) { calls().push_back("refresh_scan_page"); };
    h.scan_page_back = [](Editor&) { calls().push_back("scan_page_back"); };
    h.scan_page_forward = [](Editor&) { calls().push_back("scan_page_forward"); };
    h.scan_filter_changed = [](Editor&) { calls().push_back("scan_filter_changed"); };
    h.scan_selection_changed = [](Editor&) { calls().push_back("scan_selection_changed"); };
    h.open_scan_result = [](Editor&, int item) { calls().push_back("open_scan_result " + std::to_string(item)); };
    h.open_selected_scan_result = [](Editor&) { calls().push_back("open_selected_scan_result"); };
    h.show_selected_scan_folder = [](Editor&) { calls().push_back("show_selected_scan_folder"); };
  }

  static sol::Bytes save() {
    SolBuilder b(AmfVersion::Amf0);
    b.name("n").amf0_number(1).end_variable();
    return b.file("game");
  }
  void notice() { send(Event{.control = ControlId::scan_notice, .type = EventType::Notice}); }
};

// ---- Re-entrancy ----

TEST_F(DispatcherTest, EventsDuringAnActionAreDropped) {
  open(save());
  commit_bytes(save());
  view.during_modal = [this] {
    click(ControlId::dir_mode_button);
    click(ControlId::undo_button);
    drop({folder() / "game.sol"});
    send(Event{.control = ControlId::main_window, .type = EventType::Close});
  };
  const std::string before = status();
  drop({folder() / "game.sol"});  // asks about the unexported change; answered No
  EXPECT_EQ(view.questions.size(), 1u);  // the nested drop asked nothing
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::List);
  EXPECT_EQ(editor.state.undo_history.size(), 1u);
  EXPECT_EQ(view.quits, 0);
  EXPECT_EQ(status(), before);

  // Once the action is over, events run again.
  view.during_modal = nullptr;
  click(ControlId::dir_mode_button);
  EXPECT_EQ(editor.state.browse_mode, BrowseMode::Directory);
}

TEST_F(DispatcherTest, NoticeDuringAMessageBoxRunsWhenTheActionEnds) {
  open(save());
  commit_bytes(save());
  view.during_modal = [this] {
    calls().push_back("message box");
    notice();
  };
  view.answers.push_back(true);
  calls().clear();
  drop({write_file("other.sol", save())});
  EXPECT_EQ(calls(), (std::vector<std::string>{"message box", "refresh_detail", "finish_scan, status 存档已打开"}));
  EXPECT_EQ(editor.queued_notices, 0u);

  calls().clear();
  notice();  // nothing queued any more: one notice, one finish_scan
  EXPECT_EQ(calls(), (std::vector<std::string>{"finish_scan, status 存档已打开"}));
}

TEST_F(DispatcherTest, NoticeDuringAFileDialogIsNotLostWhenTheDialogIsCancelled) {
  view.during_modal = [this] { notice(); };
  click(ControlId::open_button);
  EXPECT_EQ(calls().size(), 1u);
  EXPECT_TRUE(calls()[0].starts_with("finish_scan"));
  EXPECT_FALSE(editor.held);
}

TEST_F(DispatcherTest, EveryQueuedNoticeIsHandled) {
  view.during_modal = [this] {
    notice();
    notice();
  };
  click(ControlId::open_button);
  EXPECT_EQ(calls().size(), 2u);
}

// ---- The event table ----

TEST_F(DispatcherTest, RoutesEventsOfTheOtherPartsToTheirHooks) {
  open(save());
  calls().clear();
  struct Case {
    Event event;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{.control = ControlId::scan_common_button}, {"start_scan (common)"}},
      {{.control = ControlId::edit_selected_button}, {"open_selected_scan_result"}},
      {{.control = ControlId::open_folder_button}, {"show_selected_scan_folder"}},
      {{.control = ControlId::scan_prev_button}, {"scan_page_back"}},
      {{.control = ControlId::scan_next_button}, {"scan_page_forward"}},
      {{.control = ControlId::scan_filter_box, .type = EventType::TextChanged}, {"scan_filter_changed"}},
      {{.control = ControlId::scan_list, .type = EventType::ItemActivate, .item = 4}, {"open_scan_result 4"}},
      {{.control = ControlId::scan_list, .type = EventType::ItemChanged, .item = 2}, {"scan_selection_changed"}},
      {{.control = ControlId::add_button}, {"begin_adding"}},
      {{.control = ControlId::cancel_add_button}, {"refresh_detail"}},
      {{.control = ControlId::delete_button}, {"delete_variable"}},
      {{.control = ControlId::type_box, .type = EventType::SelChange}, {"type_choice_changed"}},
      {{.control = ControlId::path_box, .type = EventType::TextChanged}, {}},  // not adding
      {{.control = ControlId::scan_notice, .type = EventType::Notice}, {"finish_scan, status 存档已打开"}},
      // Combinations without a row.
      {{.control = ControlId::title_label}, {}},
      {{.control = ControlId::scan_common_button, .type = EventType::TextChanged}, {}},
      {{.control = ControlId::main_window, .type = EventType::GetMinMaxInfo}, {}},
      {{.control = ControlId::var_list, .type = EventType::ColumnClick, .column = 3}, {}},
      {{.control = ControlId::type_box, .type = EventType::Clicked}, {}},
  };
  for (const Case& c : cases) {
    calls().clear();
    send(c.event);
    EXPECT_EQ(calls(), c.calls) << static_cast<int>(c.event.control);
  }
  EXPECT_EQ(editor.state.sort_states[0], std::nullopt);
}

TEST_F(DispatcherTest, PathBoxChangesCountOnlyWhileAddingWithASave) {
  const Event changed{.control = ControlId::path_box, .type = EventType::TextChanged};
  editor.state.adding = true;
  send(changed);  // no save
  EXPECT_TRUE(calls().empty());
  open(save());
  editor.state.adding = true;
  calls().clear();
  send(changed);
  EXPECT_EQ(calls(), (std::vector<std::string>{"path_text_changed"}));

  click(ControlId::cancel_add_button);
  EXPECT_FALSE(editor.state.adding);
}

TEST_F(DispatcherTest, PickFolderStartsAScanOnlyWithAFolder) {
  click(ControlId::scan_folder_button);  // cancelled
  EXPECT_TRUE(calls().empty());
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].kind, FileDialogKind::PickFolder);
  EXPECT_EQ(view.dialogs[0].title, "选择存档文件夹");

  view.dialog_results.push_back(DialogFailed{"无法创建对话框"});
  click(ControlId::scan_folder_button);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(status(), "无法创建对话框");

  view.dialog_results.push_back(std::filesystem::path("/saves/here"));
  click(ControlId::scan_folder_button);
  EXPECT_EQ(calls(), (std::vector<std::string>{"start_scan /saves/here"}));
}

TEST_F(DispatcherTest, OpenButtonRunsTheOpenDialog) {
  const std::string initial = status();
  click(ControlId::open_button);  // cancelled
  EXPECT_EQ(status(), initial);
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].kind, FileDialogKind::OpenFile);
  EXPECT_EQ(view.dialogs[0].title, "打开 Flash 存档");

  view.dialog_results.push_back(DialogFailed{"对话框失败"});
  click(ControlId::open_button);
  EXPECT_EQ(status(), "对话框失败");
  EXPECT_FALSE(editor.state.loaded);

  view.dialog_results.push_back(write_file("game.sol", save()));
  click(ControlId::open_button);
  EXPECT_TRUE(editor.state.loaded);
  EXPECT_EQ(status(), "存档已打开");
}

TEST_F(DispatcherTest, DropOpensExactlyOneFile) {
  const auto path = write_file("game.sol", save());
  drop({});
  EXPECT_EQ(status(), "请一次拖入一个 .sol 文件");
  drop({path, path});
  EXPECT_EQ(status(), "请一次拖入一个 .sol 文件");
  EXPECT_FALSE(editor.state.loaded);

  drop({path});
  EXPECT_TRUE(editor.state.loaded);
  EXPECT_EQ(status(), "存档已打开");

  // Any name is tried; the decoder refuses what is not a save.
  drop({write_file("notes.txt", {'n', 'o', 't', 'e', 's'})});
  EXPECT_EQ(status(), "这不是 Flash SOL 存档（位置 0x2）");
}

TEST_F(DispatcherTest, SizeLaysOutUnlessMinimized) {
  send(Event{.control = ControlId::main_window, .type = EventType::Size, .minimized = true});
  EXPECT_TRUE(view.placements.empty());
  view.client = Rect{0, 0, 1216, 800};
  send(Event{.control = ControlId::main_window, .type = EventType::Size});
  EXPECT_EQ(view.placements[ControlId::var_list], compute_layout(1216, 800)[ControlId::var_list]);
}

// ---- Start-up ----

TEST_F(DispatcherTest, StartUpWithoutAPathShowsTheEmptyEditor) {
  start_editor(editor, std::nullopt);
  EXPECT_EQ(calls(), (std::vector<std::string>{"refresh_scan_page", "refresh_detail"}));
  EXPECT_EQ(view.text(ControlId::scan_page_label), "尚未扫描");
  EXPECT_FALSE(view.placements.empty());
  EXPECT_EQ(status(), "单个存档上限 32 MB · AMF0 / AMF3");
  EXPECT_FALSE(view.enabled(ControlId::export_button));
  EXPECT_FALSE(editor.held);
}

TEST_F(DispatcherTest, StartUpWithAMissingPathKeepsTheReadError) {
  start_editor(editor, folder() / "missing.sol");
  EXPECT_TRUE(status().starts_with("无法读取存档：")) << status();
  EXPECT_EQ(view.text(ControlId::info_label), "打开 .sol 文件，或从左侧扫描结果选择存档。也可直接拖入单个文件。");
  EXPECT_FALSE(view.enabled(ControlId::export_button));
  EXPECT_FALSE(view.enabled(ControlId::search_box));
}

TEST_F(DispatcherTest, StartUpWithASaveOpensIt) {
  start_editor(editor, write_file("game.sol", save()));
  EXPECT_TRUE(editor.state.loaded);
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_EQ(view.text(ControlId::info_label), "game.sol · AMF0 · 1 个变量");
  EXPECT_TRUE(view.enabled(ControlId::export_button));
}

}  // namespace
}  // namespace tb::window::testing
