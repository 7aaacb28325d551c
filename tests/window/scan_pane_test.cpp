// The scan side of the window on a fake view and a fake file system: the
// buttons, the worker hand-over and the results pane, driven through the
// dispatcher as the controls drive it.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "scan/fake_file_system.h"
#include "window/editor_fixture.h"
#include "window/scan_pane.h"

namespace tb::window::testing {
namespace {

using scan::testing::FakeFileSystem;
using C = ControlId;

// Workers handed to the thread starter, not yet run.
std::vector<std::function<void()>>& workers() {
  static std::vector<std::function<void()>> pending;
  return pending;
}

bool queue_worker(std::function<void()> work) {
  workers().push_back(std::move(work));
  return true;
}

bool refuse_worker(std::function<void()>) { return false; }

bool throw_worker(std::function<void()>) { throw std::bad_alloc(); }

class ScanPaneTest : public EditorTest {
 protected:
  ScanPaneTest() {
    workers().clear();
    editor.state.scan.platform.file_system = &fs;
    editor.state.scan.platform.start_worker = &queue_worker;
  }
  ~ScanPaneTest() override { workers().clear(); }

  // The worker runs to its end; then its notice reaches the window.
  void run_workers() {
    std::vector<std::function<void()>> running = std::move(workers());
    workers().clear();
    for (auto& work : running) work();
    for (std::size_t i = 0; i < running.size(); ++i) notice();
  }
  void notice() { send(Event{.control = C::scan_notice, .type = EventType::Notice}); }

  // n saves "save{i}.sol" under one Flash Player folder, scanned and shown.
  void scan_saves_named(std::size_t n, const std::string& folder = "C:/R/Macromedia/Flash Player/#SharedObjects/site") {
    fs.env["APPDATA"] = "C:/R";
    for (std::size_t i = 0; i < n; ++i) fs.file(folder + "/save" + std::to_string(i) + ".sol");
    click(C::scan_common_button);
    run_workers();
  }

  void type_filter(std::string text) {
    view.type_text(C::scan_filter_box, std::move(text));
    send(Event{.control = C::scan_filter_box, .type = EventType::TextChanged});
  }
  // A click on a row: it becomes the only selected one.
  void select_scan_row(int item) {
    auto& rows = view.list(C::scan_list).rows;
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].selected = static_cast<int>(i) == item;
    send(Event{.control = C::scan_list, .type = EventType::ItemChanged, .item = item, .selected = true});
  }
  void activate_scan_row(int item) {
    select_scan_row(item);
    send(Event{.control = C::scan_list, .type = EventType::ItemActivate, .item = item});
  }

  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& row : view.list(C::scan_list).rows) out.push_back(row.cells.at(0));
    return out;
  }
  void expect_buttons(bool prev, bool next, bool actions) {
    EXPECT_EQ(view.enabled(C::scan_prev_button), prev);
    EXPECT_EQ(view.enabled(C::scan_next_button), next);
    EXPECT_EQ(view.enabled(C::edit_selected_button), actions);
    EXPECT_EQ(view.enabled(C::open_folder_button), actions);
  }

  FakeFileSystem fs;
};

TEST_F(ScanPaneTest, StartUpShowsAnEmptyPaneWithEveryPaneButtonDisabled) {
  start_editor(editor, std::nullopt);
  EXPECT_EQ(view.text(C::scan_page_label), "尚未扫描");
  EXPECT_TRUE(view.list(C::scan_list).rows.empty());
  EXPECT_EQ(view.text(C::scan_dir_box), "");
  expect_buttons(false, false, false);
  EXPECT_TRUE(view.enabled(C::scan_common_button));
  EXPECT_TRUE(view.enabled(C::scan_folder_button));
}

TEST_F(ScanPaneTest, CommonScanRunsOnceInTheBackgroundAndReportsItsSummary) {
  fs.env["APPDATA"] = "C:\\R";
  fs.env["LOCALAPPDATA"] = "C:\\L";
  fs.file("C:/R/Macromedia/Flash Player/#SharedObjects/k/save10.sol");
  fs.file("C:/R/Macromedia/Flash Player/#SharedObjects/k/save2.sol");
  fs.file("C:/L/Google/Chrome/User Data/Default/Pepper Data/Shockwave Flash/WritableRoot/#SharedObjects/p/web.sol");
  fs.file("C:/R/Macromedia/Flash Player/#SharedObjects/k/notes.txt");
  fs.dir("C:/R/Macromedia/Flash Player/#SharedObjects/locked").listing_error = fileio::kErrorAccessDenied;
  show_scan_results(editor, {scan::SaveEntry{"X:\\old.sol"}});

  click(C::scan_common_button);
  EXPECT_TRUE(editor.state.scan.running);
  EXPECT_FALSE(view.enabled(C::scan_common_button));
  EXPECT_FALSE(view.enabled(C::scan_folder_button));
  EXPECT_EQ(status(), "正在扫描磁盘上的 .sol 文件…");
  EXPECT_EQ(names(), std::vector<std::string>{"old.sol"});  // the previous results stay meanwhile
  EXPECT_EQ(fs.total_listings(), 0);  // nothing of the walk on the window thread

  // A second press (a click that still arrives) starts nothing.
  start_scan(editor, std::nullopt);
  click(C::scan_common_button);
  EXPECT_EQ(workers().size(), 1u);

  run_workers();
  EXPECT_FALSE(editor.state.scan.running);
  EXPECT_TRUE(view.enabled(C::scan_common_button));
  EXPECT_TRUE(view.enabled(C::scan_folder_button));
  EXPECT_EQ(status(), "找到 3 个 .sol 文件 · 1 个项目无法读取");
  EXPECT_EQ(names(), (std::vector<std::string>{"save2.sol", "save10.sol", "web.sol"}));
  EXPECT_EQ(view.list(C::scan_list).rows[0].cells.at(1), "C:\\R\\Macromedia/Flash Player/#SharedObjects\\k");
  EXPECT_EQ(view.text(C::scan_page_label), "1/1 页 · 3 个");
}

TEST_F(ScanPaneTest, FolderScanFromTheDialog) {
  fs.file("D:/picked/a.sol");
  fs.env["APPDATA"] = "C:/R";
  fs.file("C:/R/Macromedia/Flash Player/#SharedObjects/default.sol");

  click(C::scan_folder_button);  // cancelled
  ASSERT_EQ(view.dialogs.size(), 1u);
  EXPECT_EQ(view.dialogs[0].kind, FileDialogKind::PickFolder);
  EXPECT_EQ(view.dialogs[0].title, "选择存档文件夹");
  EXPECT_TRUE(workers().empty());
  EXPECT_FALSE(editor.state.scan.running);

  view.dialog_results.push_back(DialogFailed{"对话框坏了"});
  click(C::scan_folder_button);
  EXPECT_EQ(status(), "对话框坏了");
  EXPECT_TRUE(workers().empty());

  view.dialog_results.push_back(std::filesystem::path("D:/picked"));
  click(C::scan_folder_button);
  run_workers();
  EXPECT_EQ(names(), std::vector<std::string>{"a.sol"});
  EXPECT_EQ(status(), "找到 1 个 .sol 文件");
}

TEST_F(ScanPaneTest, AWorkerThatCannotStartLeavesThePaneUsable) {
  // The system refuses the thread; or starting it runs out of memory.
  for (auto* start : {&refuse_worker, &throw_worker}) {
    show_scan_results(editor, {scan::SaveEntry{"X:\\old.sol"}});
    editor.state.scan.platform.start_worker = start;
    click(C::scan_common_button);
    EXPECT_FALSE(editor.state.scan.running);
    EXPECT_FALSE(editor.state.scan.receiver.has_value());
    EXPECT_TRUE(view.enabled(C::scan_common_button));
    EXPECT_TRUE(view.enabled(C::scan_folder_button));
    EXPECT_EQ(status(), "无法开始扫描：系统未能启动扫描线程，请重试");
    EXPECT_EQ(names(), std::vector<std::string>{"old.sol"});

    // The next press tries again.
    editor.state.scan.platform.start_worker = &queue_worker;
    scan_saves_named(1);
    EXPECT_EQ(names(), std::vector<std::string>{"save0.sol"});
  }
}

TEST_F(ScanPaneTest, ANoticeWithoutAReportKeepsThePreviousResults) {
  scan_saves_named(2);
  click(C::scan_common_button);
  workers().clear();  // the worker ends without sending: its sending end is gone
  notice();
  EXPECT_EQ(status(), "扫描未完成，请重试");
  EXPECT_EQ(names(), (std::vector<std::string>{"save0.sol", "save1.sol"}));
  EXPECT_FALSE(editor.state.scan.running);
  EXPECT_TRUE(view.enabled(C::scan_common_button));

  // A notice with no scan running at all.
  notice();
  EXPECT_EQ(status(), "扫描未完成，请重试");
  EXPECT_EQ(names().size(), 2u);
}

TEST_F(ScanPaneTest, ANoticeDuringAMessageBoxIsHandledAfterIt) {
  // A scan finishes while the open question of an unexported change is up.
  SolBuilder b(sol::AmfVersion::Amf0);
  b.name("n").amf0_number(1).end_variable();
  open(b.file("game"));
  commit_bytes(b.file("game"));
  scan_saves_named(1);
  click(C::scan_common_button);
  view.during_modal = [this] { run_workers(); };
  select_scan_row(0);
  click(C::edit_selected_button);  // asks; answered No
  EXPECT_EQ(view.questions.size(), 1u);
  EXPECT_EQ(status(), "找到 1 个 .sol 文件");
  EXPECT_FALSE(editor.state.scan.running);
}

TEST_F(ScanPaneTest, PagesOfThirty) {
  scan_saves_named(31);
  EXPECT_EQ(view.text(C::scan_page_label), "1/2 页 · 31 个");
  EXPECT_EQ(names().size(), 30u);
  expect_buttons(false, true, false);

  click(C::scan_next_button);
  EXPECT_EQ(view.text(C::scan_page_label), "2/2 页 · 31 个");
  EXPECT_EQ(names(), std::vector<std::string>{"save30.sol"});
  expect_buttons(true, false, false);

  // Forward past the end is clamped, back from the first stays.
  scan_page_forward(editor);
  EXPECT_EQ(editor.state.scan.page, 1u);
  click(C::scan_prev_button);
  scan_page_back(editor);
  EXPECT_EQ(view.text(C::scan_page_label), "1/2 页 · 31 个");
  EXPECT_EQ(names().front(), "save0.sol");
}

TEST_F(ScanPaneTest, ThirtyFitOnOnePageAndNoneShowOnePageToo) {
  scan_saves_named(30);
  EXPECT_EQ(view.text(C::scan_page_label), "1/1 页 · 30 个");
  expect_buttons(false, false, false);
  type_filter("no such save");
  EXPECT_EQ(view.text(C::scan_page_label), "1/1 页 · 0 个");
  EXPECT_TRUE(names().empty());
  expect_buttons(false, false, false);
}

TEST_F(ScanPaneTest, TypingFiltersFromTheFirstPage) {
  scan_saves_named(70);
  click(C::scan_next_button);
  click(C::scan_next_button);
  EXPECT_EQ(view.text(C::scan_page_label), "3/3 页 · 70 个");
  type_filter(" SAVE1");  // save1, save10 … save19
  EXPECT_EQ(view.text(C::scan_page_label), "1/1 页 · 11 个");
  EXPECT_EQ(names().front(), "save1.sol");
  type_filter("SHAREDOBJECTS\\site\\save6");  // across the separator; save6, save60 … save69
  EXPECT_EQ(view.text(C::scan_page_label), "1/1 页 · 11 个");
  type_filter("   ");
  EXPECT_EQ(view.text(C::scan_page_label), "1/3 页 · 70 个");

  // New results go back to the first page and empty the filter.
  click(C::scan_next_button);
  type_filter("save");
  click(C::scan_next_button);
  scan_saves_named(40, "C:/R/Macromedia/Flash Player/#SharedObjects/other");
  EXPECT_EQ(view.text(C::scan_filter_box), "");
  EXPECT_EQ(view.text(C::scan_page_label), "1/4 页 · 110 个");
}

TEST_F(ScanPaneTest, SelectingARowShowsItsFolderUntilTheNextRefill) {
  scan_saves_named(31);
  select_scan_row(2);
  EXPECT_EQ(view.text(C::scan_dir_box), "C:/R\\Macromedia/Flash Player/#SharedObjects\\site");
  expect_buttons(false, true, true);

  click(C::scan_next_button);
  EXPECT_EQ(view.text(C::scan_dir_box), "");
  expect_buttons(true, false, false);

  select_scan_row(0);
  EXPECT_TRUE(view.enabled(C::open_folder_button));
  type_filter("save");
  EXPECT_EQ(view.text(C::scan_dir_box), "");
  expect_buttons(false, true, false);

  // A selection that went away.
  select_scan_row(1);
  view.list(C::scan_list).rows[1].selected = false;
  send(Event{.control = C::scan_list, .type = EventType::ItemChanged, .item = 1, .selected = false});
  EXPECT_EQ(view.text(C::scan_dir_box), "");
  expect_buttons(false, true, false);
}

TEST_F(ScanPaneTest, ActivatingARowOrTheButtonOpensTheSave) {
  SolBuilder first(sol::AmfVersion::Amf0);
  first.name("gold").amf0_number(7).end_variable();
  SolBuilder second(sol::AmfVersion::Amf0);
  second.name("silver").amf0_number(8).end_variable();
  const std::filesystem::path a = write_file("a.sol", first.file("a"));
  const std::filesystem::path b = write_file("b.sol", second.file("b"));
  show_scan_results(editor, {scan::SaveEntry{b.native()}, scan::SaveEntry{a.native()}});

  // Nothing selected: nothing happens.
  send(Event{.control = C::scan_list, .type = EventType::ItemActivate, .item = 0});
  EXPECT_FALSE(editor.state.loaded.has_value());

  activate_scan_row(0);
  ASSERT_TRUE(editor.state.loaded.has_value());
  EXPECT_EQ(editor.state.loaded->path, a);
  EXPECT_EQ(status(), "存档已打开");

  select_scan_row(1);
  click(C::edit_selected_button);
  EXPECT_EQ(editor.state.loaded->path, b);
  // Opening leaves the results as they were.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.sol", "b.sol"}));
}

TEST_F(ScanPaneTest, ShowFolderStartsExplorerWithTheFolderAsOneArgument) {
  fs.env["SystemRoot"] = "C:\\Windows";
  fs.dir("C:\\Saves Dir");
  fs.dir("C:\\plain");
  show_scan_results(editor, {scan::SaveEntry{"C:\\Saves Dir\\game.sol"}, scan::SaveEntry{"C:\\plain\\more.sol"}});
  const std::string before = status();

  select_scan_row(0);
  click(C::open_folder_button);
  ASSERT_EQ(view.processes.size(), 1u);
  EXPECT_EQ(view.processes[0].program.native(), "C:\\Windows\\explorer.exe");
  EXPECT_EQ(view.processes[0].command_line, "\"C:\\Windows\\explorer.exe\" \"C:\\Saves Dir\"");
  EXPECT_EQ(fs.directory_checks, std::vector<std::string>{"C:\\Saves Dir"});
  EXPECT_EQ(status(), before);

  select_scan_row(1);
  view.process_failures.push_back("拒绝访问。 (os error 5)");
  click(C::open_folder_button);
  ASSERT_EQ(view.processes.size(), 2u);
  EXPECT_EQ(view.processes[1].command_line, "\"C:\\Windows\\explorer.exe\" \"C:\\plain\"");
  EXPECT_EQ(status(), "无法打开目录：拒绝访问。 (os error 5)");
}

TEST_F(ScanPaneTest, ShowFolderRefusals) {
  show_scan_results(editor, {scan::SaveEntry{"C:\\gone\\game.sol"}, scan::SaveEntry{"C:\\here\\x.sol"},
                             scan::SaveEntry{"C:\\a-file\\y.sol"}});
  fs.dir("C:\\here");
  fs.file("C:\\a-file");

  click(C::open_folder_button);  // nothing selected: nothing at all
  EXPECT_TRUE(fs.directory_checks.empty());

  for (int row : {0, 2}) {  // deleted after the scan; not a folder
    set_status(editor, "");
    select_scan_row(row);
    click(C::open_folder_button);
    EXPECT_EQ(status(), "这个文件夹已移动或无法访问，请重新扫描。") << row;
  }
  // SystemRoot not set; set but empty, which would name a relative
  // "explorer.exe" looked up in the current directory.
  for (const bool set : {false, true}) {
    if (set) fs.env["SystemRoot"] = "";
    set_status(editor, "");
    select_scan_row(1);
    click(C::open_folder_button);
    EXPECT_EQ(status(), "无法定位 Windows 文件资源管理器。") << set;
    EXPECT_TRUE(view.processes.empty()) << set;
  }
}

TEST(ExplorerCommandLine, QuotesEveryArgumentSoItParsesBack) {
  struct Case {
    std::string argument;
    std::string line;
  };
  const std::string program = "C:\\Windows\\explorer.exe";
  const Case cases[] = {
      {"C:\\plain", "\"C:\\Windows\\explorer.exe\" \"C:\\plain\""},
      // Explorer splits an unquoted argument at commas.
      {"C:\\Saves\\a,b", "\"C:\\Windows\\explorer.exe\" \"C:\\Saves\\a,b\""},
      {"C:\\with blank", "\"C:\\Windows\\explorer.exe\" \"C:\\with blank\""},
      {"C:\\tab\there", "\"C:\\Windows\\explorer.exe\" \"C:\\tab\there\""},
      {"", "\"C:\\Windows\\explorer.exe\" \"\""},
      {"C:\\", "\"C:\\Windows\\explorer.exe\" \"C:\\\\\""},
      {"D:\\a b\\", "\"C:\\Windows\\explorer.exe\" \"D:\\a b\\\\\""},
      {"\\\\srv\\a b\\\\", "\"C:\\Windows\\explorer.exe\" \"\\\\srv\\a b\\\\\\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(explorer_command_line(program, c.argument), c.line) << c.argument;
}

}  // namespace
}  // namespace tb::window::testing
