#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "window/editor_fixture.h"
#include "window/layout.h"

namespace tb::window::testing {
namespace {

using sol::AmfVersion;

// Scan workers handed to the thread starter; never run here, so a scan
// stays in progress until its notice arrives.
int& workers_started() {
  static int count = 0;
  return count;
}

bool count_worker(std::function<void()>) {
  ++workers_started();
  return true;
}

class DispatcherTest : public EditorTest {
 protected:
  DispatcherTest() {
    workers_started() = 0;
    editor.state.scan.platform.start_worker = &count_worker;
  }

  static sol::Bytes save() {
    SolBuilder b(AmfVersion::Amf0);
    b.name("n").amf0_number(1).end_variable();
    return b.file("game");
  }
  void notice() { send(Event{.control = ControlId::scan_notice, .type = EventType::Notice}); }
  [[nodiscard]] int status_sets() const { return view.text_sets(ControlId::status_label); }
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
  EXPECT_EQ(editor.state.session.undo_history().size(), 1u);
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
  std::vector<std::string> seen;
  view.during_modal = [&] {
    seen.push_back(status());
    notice();
    seen.push_back(status());  // not handled while the box is open
  };
  view.answers.push_back(true);
  const int sets = status_sets();
  drop({write_file("other.sol", save())});
  EXPECT_EQ(seen, (std::vector<std::string>{"已应用修改", "已应用修改"}));
  // The open reported first, then the queued notice ended the scan: without
  // a report it is incomplete.
  EXPECT_EQ(view.text(ControlId::info_label), "other.sol · AMF0 · game · 1 个变量");
  EXPECT_EQ(status(), "扫描未完成，请重试");
  EXPECT_EQ(status_sets(), sets + 2);
  EXPECT_EQ(editor.queued_notices, 0u);

  notice();  // nothing queued any more: one notice, one report
  EXPECT_EQ(status_sets(), sets + 3);
}

TEST_F(DispatcherTest, NoticeDuringAFileDialogIsNotLostWhenTheDialogIsCancelled) {
  view.during_modal = [this] { notice(); };
  const int sets = status_sets();
  click(ControlId::open_button);
  EXPECT_EQ(status(), "扫描未完成，请重试");
  EXPECT_EQ(status_sets(), sets + 1);
  EXPECT_FALSE(editor.held);
}

TEST_F(DispatcherTest, EveryQueuedNoticeIsHandled) {
  view.during_modal = [this] {
    notice();
    notice();
  };
  const int sets = status_sets();
  click(ControlId::open_button);
  EXPECT_EQ(status_sets(), sets + 2);
}

// ---- The event table ----

TEST_F(DispatcherTest, RoutesEventsToTheirParts) {
  open(save());
  struct Case {
    Event event;
    std::string status;  // after the event
    bool adding;
  };
  const Case cases[] = {
      {{.control = ControlId::scan_common_button}, "正在扫描磁盘上的 .sol 文件…", false},
      {{.control = ControlId::scan_notice, .type = EventType::Notice}, "扫描未完成，请重试", false},
      {{.control = ControlId::add_button}, "扫描未完成，请重试", true},
      {{.control = ControlId::cancel_add_button}, "扫描未完成，请重试", false},
      {{.control = ControlId::delete_button}, "扫描未完成，请重试", false},  // nothing selected
  };
  for (const Case& c : cases) {
    send(c.event);
    EXPECT_EQ(status(), c.status) << static_cast<int>(c.event.control);
    EXPECT_EQ(editor.state.adding, c.adding) << static_cast<int>(c.event.control);
  }
  EXPECT_EQ(workers_started(), 1);
  EXPECT_TRUE(view.questions.empty());
}

TEST_F(DispatcherTest, EventsWithoutARowDoNothing) {
  open(save());
  const Event events[] = {
      {.control = ControlId::title_label},
      {.control = ControlId::scan_common_button, .type = EventType::TextChanged},
      {.control = ControlId::main_window, .type = EventType::GetMinMaxInfo},
      {.control = ControlId::var_list, .type = EventType::ColumnClick, .column = 3},
      {.control = ControlId::type_box, .type = EventType::Clicked},
      {.control = ControlId::path_box, .type = EventType::TextChanged},  // not adding
      {.control = ControlId::scan_list, .type = EventType::RowTip},
      {.control = ControlId::main_window, .type = EventType::Shortcut, .item = 99},
  };
  const int sets = status_sets();
  for (const Event& e : events) send(e);
  EXPECT_EQ(status_sets(), sets);
  EXPECT_EQ(editor.state.sort_states[0], std::nullopt);
  EXPECT_EQ(workers_started(), 0);
  EXPECT_FALSE(editor.state.adding);
}

// ---- Exceptions end the action and are reported ----

TEST_F(DispatcherTest, AnExceptionInAnActionIsReportedAndReleasesTheState) {
  struct Case {
    std::function<void()> failure;
    std::string status;
  };
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, "内存不足，操作未完成"},
      {[] { throw std::runtime_error("broken"); }, "内部错误，操作未完成"},
      {[] { throw 7; }, "内部错误，操作未完成"},
  };
  for (const Case& c : cases) {
    view.during_modal = c.failure;  // the file dialog fails
    click(ControlId::open_button);
    view.during_modal = nullptr;
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(editor.held);
  }
  // The window still works.
  open(save());
  EXPECT_EQ(status(), "存档已打开");
}

TEST_F(DispatcherTest, ANoticeQueuedBeforeAFailureIsStillHandled) {
  view.during_modal = [this] {
    notice();
    throw std::bad_alloc();
  };
  const int sets = status_sets();
  click(ControlId::open_button);
  EXPECT_EQ(status_sets(), sets + 2);  // the failure, then the scan's end
  EXPECT_EQ(status(), "扫描未完成，请重试");
  EXPECT_EQ(editor.queued_notices, 0u);
  EXPECT_FALSE(editor.held);
}

TEST_F(DispatcherTest, PickFolderStartsAScanOnlyWithAFolder) {
  click(ControlId::scan_folder_button);  // cancelled
  EXPECT_EQ(workers_started(), 0);
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].kind, FileDialogKind::PickFolder);
  EXPECT_EQ(view.dialogs[0].title, "选择存档文件夹");

  view.dialog_results.push_back(DialogFailed{"无法创建对话框"});
  click(ControlId::scan_folder_button);
  EXPECT_EQ(workers_started(), 0);
  EXPECT_EQ(status(), "无法创建对话框");

  view.dialog_results.push_back(std::filesystem::path("/saves/here"));
  click(ControlId::scan_folder_button);
  EXPECT_EQ(workers_started(), 1);
  EXPECT_EQ(status(), "正在扫描磁盘上的 .sol 文件…");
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
  EXPECT_EQ(view.text(ControlId::scan_page_label), "尚未扫描");
  EXPECT_EQ(view.text(ControlId::scan_dir_box), "");
  EXPECT_FALSE(view.enabled(ControlId::edit_selected_button));
  EXPECT_EQ(view.text(ControlId::detail_title_label), "变量详情");
  EXPECT_FALSE(view.enabled(ControlId::apply_button));
  EXPECT_FALSE(view.placements.empty());
  EXPECT_EQ(status(), "单个存档上限 32 MB · AMF0 / AMF3");
  EXPECT_FALSE(view.enabled(ControlId::export_button));
  EXPECT_FALSE(editor.held);
  // Space or Enter opens a save at once.
  EXPECT_EQ(view.focus, ControlId::open_button);
}

TEST_F(DispatcherTest, StartUpWithAMissingPathKeepsTheReadError) {
  start_editor(editor, folder() / "missing.sol");
  EXPECT_TRUE(status().starts_with("无法读取存档：")) << status();
  EXPECT_EQ(view.text(ControlId::info_label), "打开 .sol 文件，或从左侧扫描结果选择存档。也可直接拖入单个文件。");
  EXPECT_FALSE(view.enabled(ControlId::export_button));
  EXPECT_FALSE(view.enabled(ControlId::search_box));
  EXPECT_EQ(view.focus, ControlId::open_button);
}

TEST_F(DispatcherTest, StartUpWithASaveOpensIt) {
  start_editor(editor, write_file("game.sol", save()));
  EXPECT_TRUE(editor.state.loaded);
  EXPECT_EQ(status(), "存档已打开");
  EXPECT_EQ(view.text(ControlId::info_label), "game.sol · AMF0 · 1 个变量");
  EXPECT_TRUE(view.enabled(ControlId::export_button));
  // The arrows move through the rows at once.
  EXPECT_EQ(view.focus, ControlId::var_list);
}

}  // namespace
}  // namespace tb::window::testing
