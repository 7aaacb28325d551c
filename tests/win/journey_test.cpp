// Journeys through the real window with the real editor bound to it as the
// program binds it, driven by the messages that buttons, the mouse, the
// keyboard, the shell and the modal windows send.
#include "journey_support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "fileio/backup_store.h"
#include "fileio/file_store.h"
#include "fileio/long_path.h"
#include "sol/decode.h"
#include "sol/nested_path.h"
#include "window/dispatcher.h"
#include "window/edit_actions.h"
#include "window/edit_seam.h"
#include "window/editor_state.h"

namespace tb::win32::testing {
namespace {

using journey::click_header;
using journey::column_cells;
using journey::column_title;
using journey::double_click_row;
using journey::item_text;
using journey::journey_save;
using journey::ModalWatcher;
using journey::numbers;
using journey::OtherProgram;
using journey::press_button;
using journey::python_writes;
using journey::read_bytes;
using journey::selected_item;
using journey::TempFolder;
using journey::type_and_enter;
using ::testing::Contains;
using window::ControlId;
using Names = std::vector<std::wstring>;

// The top-level variables of the journey save in file order, and sorted.
const Names kTopLevel = {L"Item2", L"item10", L"item9", L"flag", L"nothing", L"list", L"hero", L"again"};
const Names kByNameDescending = {L"nothing", L"list", L"item10", L"item9", L"Item2", L"hero", L"flag", L"again"};
const Names kByValue = {L"again", L"hero", L"item9", L"item10", L"list", L"flag", L"Item2", L"nothing"};
const Names kByValueDescending = {L"Item2", L"flag", L"list", L"item10", L"item9", L"hero", L"again", L"nothing"};

const std::wstring kJourneyInfo = L"旅程 存档.sol · AMF3 · journey · 41 个变量";
const std::wstring kSaveTitle = L"另存为 .sol 存档";
const std::wstring kChanged = L"磁盘上的存档已被其他程序修改（例如游戏写入了新进度）；按 Ctrl+R 重新载入";

// The close box: its system command becomes WM_CLOSE in the default window
// procedure.
void close_window(HWND hwnd) { SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); }

// The suite's window with an editor bound as the program binds it (a fresh
// editor for every test), and the journey save in a temporary folder.
class JourneyTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    folder_ = std::make_unique<TempFolder>(L"tallowbrook 旅程");
    save_ = folder_->write(L"旅程 存档.sol", journey_save());
  }
  static void TearDownTestSuite() {
    folder_.reset();
    MainWindowTest::TearDownTestSuite();
  }

  void SetUp() override {
    MainWindowTest::SetUp();
    // The page size lives in its control, not in the editor: back to 25.
    SendMessageW(control(ControlId::page_size_box), CB_SETCURSEL, 1, 0);
    editor_ = std::make_unique<window::Editor>(view());
    window_->set_handler([this](const window::Event& e) { window::dispatch(*editor_, e); });
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    editor_.reset();
  }

  // The program's start with this command line argument.
  void start(const std::filesystem::path& save) {
    const std::wstring command_line = L"tallowbrook.exe \"" + save.native() + L"\"";
    window::start_editor(*editor_, startup_path(command_line.c_str()));
    pump();
  }

  // The decoded document of edited bytes of the open save, committed as an
  // edit action commits it.
  void commit(sol::Bytes bytes) {
    auto document = sol::decode_sol(std::move(bytes));
    ASSERT_TRUE(document.has_value()) << document.error().message;
    window::seam::commit_edit(*editor_, std::move(*document), "已应用修改");
    pump();
  }

  [[nodiscard]] bool dirty() const { return window::is_dirty(editor_->state); }

  [[nodiscard]] static std::wstring text(ControlId id) { return window_text(control(id)); }
  [[nodiscard]] static bool enabled(ControlId id) { return IsWindowEnabled(control(id)) != FALSE; }
  [[nodiscard]] static HWND list() { return control(ControlId::var_list); }
  [[nodiscard]] static Names names() { return column_cells(list(), 0); }

  static void click(ControlId id) {
    EXPECT_TRUE(enabled(id)) << "nobody can click a disabled button: " << static_cast<int>(id);
    SendMessageW(control(id), BM_CLICK, 0, 0);
    pump();
  }

  // Chooses an item of page_size_box; the combo box tells its parent with
  // CBN_SELCHANGE, which CB_SETCURSEL alone does not send.
  static void choose_page_size(int item) {
    HWND sizes = control(ControlId::page_size_box);
    SendMessageW(sizes, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    SendMessageW(main(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(sizes), CBN_SELCHANGE), reinterpret_cast<LPARAM>(sizes));
    pump();
  }

  static void drop(const std::vector<std::filesystem::path>& paths) {
    PostMessageW(main(), WM_DROPFILES, reinterpret_cast<WPARAM>(journey::make_drop(paths)), 0);
    pump();
  }

  static void expect_paging(const wchar_t* page, const wchar_t* label, bool previous, bool next) {
    EXPECT_EQ(text(ControlId::page_box), page);
    EXPECT_EQ(text(ControlId::page_label), label);
    EXPECT_EQ(enabled(ControlId::prev_button), previous);
    EXPECT_EQ(enabled(ControlId::next_button), next);
  }
  // Starts the program on a copy of the corpus's first fort save in `out`.
  // Written, not copied: a copy would keep the corpus file's read-only flag.
  void start_fort(const TempFolder& out) {
    const std::filesystem::path source =
        std::filesystem::path("Z:" TB_CORPUS_DIR) / "minerva" / "Rebuild2_Fort_0.sol";
    ASSERT_TRUE(std::filesystem::exists(source)) << "no corpus at " << TB_CORPUS_DIR;
    start(out.write(L"要塞.sol", read_bytes(source)));
  }
  // Types `digits` into the value box, replacing its text, and applies with Ctrl+Enter.
  static void type_value_and_apply(std::wstring_view digits) {
    HWND value = control(ControlId::value_box);
    SetFocus(value);
    SendMessageW(value, EM_SETSEL, 0, -1);
    for (const wchar_t digit : digits) journey::chord({}, static_cast<WORD>(digit));
    journey::chord({VK_CONTROL}, VK_RETURN);
    ASSERT_EQ(text(ControlId::status_label), L"已应用修改");
  }
  // Exports with Ctrl+S to `written` and reads the fort's food from that file.
  static void export_and_read_food(const std::filesystem::path& written, std::string& food) {
    {
      ModalWatcher dialog(kSaveTitle, journey::choose_file(written), journey::owned_by(main()));
      journey::chord({VK_CONTROL}, 'S');
      dialog.finish();
      ASSERT_TRUE(dialog.seen());
    }
    ASSERT_EQ(text(ControlId::status_label), L"已导出到 " + written.native());
    const auto exported = sol::decode_sol(read_bytes(written));
    ASSERT_TRUE(exported.has_value());
    const auto row = sol::nested_row(*exported, "xml[>][0][>]data.fort.food", 100);
    ASSERT_TRUE(row.has_value());
    food = row->value;
  }
  static void expect_directory_buttons(bool enabled_state) {
    EXPECT_EQ(enabled(ControlId::root_button), enabled_state);
    EXPECT_EQ(enabled(ControlId::up_button), enabled_state);
  }

  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::filesystem::path save_;
  std::unique_ptr<window::Editor> editor_;
};

TEST_F(JourneyTest, AStartWithASavePathFillsTheList) {
  start(save_);
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  // The root name is not the file's stem, so the line names it.
  EXPECT_EQ(text(ControlId::info_label), kJourneyInfo);
  EXPECT_EQ(text(ControlId::scan_page_label), L"尚未扫描");
  EXPECT_EQ(text(ControlId::dir_label), L"根目录");
  expect_paging(L"1", L"/ 2 页 · 41 项", false, true);

  // List mode: the first 25 nodes in document order with their full paths.
  Names paths = {L"Item2", L"item10", L"item9", L"flag", L"nothing", L"list"};
  for (int i = 0; i <= 18; ++i) paths.push_back(L"list[" + std::to_wstring(i) + L"]");
  EXPECT_EQ(names(), paths);
  struct Row {
    int item;
    const wchar_t* type;
    const wchar_t* value;
  };
  const Row rows[] = {{0, L"字符串", L"abc"}, {1, L"整数", L"10"},     {2, L"数字", L"2.5"},
                      {3, L"布尔值", L"true"}, {4, L"null", L""},      {5, L"数组", L"30 项"},
                      {24, L"整数", L"18"}};
  for (const Row& r : rows) {
    EXPECT_EQ(item_text(list(), r.item, 1), r.type) << r.item;
    EXPECT_EQ(item_text(list(), r.item, 2), r.value) << r.item;
  }
  EXPECT_EQ(column_title(list(), 0), L"字段路径");
  EXPECT_EQ(column_title(list(), 1), L"类型");
  EXPECT_EQ(column_title(list(), 2), L"当前值");

  EXPECT_TRUE(enabled(ControlId::export_button));
  EXPECT_FALSE(enabled(ControlId::undo_button));
  EXPECT_TRUE(enabled(ControlId::dir_mode_button));
  EXPECT_FALSE(enabled(ControlId::list_mode_button));
  EXPECT_TRUE(enabled(ControlId::search_box));
  EXPECT_TRUE(enabled(ControlId::add_button));
  expect_directory_buttons(false);

  // The second page ends with the last nodes.
  click(ControlId::next_button);
  expect_paging(L"2", L"/ 2 页 · 41 项", true, false);
  const Names second = column_cells(list(), 0);
  ASSERT_EQ(second.size(), 16u);
  EXPECT_EQ(second.front(), L"list[19]");
  EXPECT_EQ(std::vector(second.end() - 4, second.end()), (Names{L"hero", L"hero.name", L"hero.level", L"again"}));
  EXPECT_EQ(item_text(list(), 13, 2), L"勇者");
  EXPECT_EQ(item_text(list(), 15, 1), L"引用");
  EXPECT_EQ(item_text(list(), 15, 2), L"引用 #1");
}

TEST_F(JourneyTest, ModesSortingAndPagingFollowTheClicks) {
  start(save_);
  {
    SCOPED_TRACE("目录模式");
    click(ControlId::dir_mode_button);
    EXPECT_EQ(names(), kTopLevel);
    EXPECT_EQ(column_title(list(), 0), L"字段名");
    EXPECT_EQ(text(ControlId::dir_label), L"根目录");
    expect_paging(L"1", L"/ 1 页 · 8 项", false, false);
    EXPECT_TRUE(enabled(ControlId::list_mode_button));
    EXPECT_FALSE(enabled(ControlId::dir_mode_button));
    expect_directory_buttons(false);
  }
  {
    SCOPED_TRACE("into list");
    double_click_row(list(), 5);
    EXPECT_EQ(text(ControlId::dir_label), L"list");
    EXPECT_EQ(names(), numbers(0, 24));
    EXPECT_EQ(column_cells(list(), 2), numbers(0, 24));
    expect_paging(L"1", L"/ 2 页 · 30 项", false, true);
    expect_directory_buttons(true);
  }
  {
    SCOPED_TRACE("下一页");
    click(ControlId::next_button);
    EXPECT_EQ(names(), numbers(25, 29));
    EXPECT_EQ(item_text(list(), 3, 1), L"对象");
    EXPECT_EQ(item_text(list(), 3, 2), L"1 项");
    expect_paging(L"2", L"/ 2 页 · 30 项", true, false);
  }
  {
    SCOPED_TRACE("上一页");
    click(ControlId::prev_button);
    EXPECT_EQ(names(), numbers(0, 24));
    expect_paging(L"1", L"/ 2 页 · 30 项", false, true);
  }
  {
    SCOPED_TRACE("10 项 / 页");
    choose_page_size(0);
    EXPECT_EQ(names(), numbers(0, 9));
    expect_paging(L"1", L"/ 3 页 · 30 项", false, true);
  }
  struct Jump {
    const wchar_t* typed;
    const wchar_t* page;
    int first;
  };
  const Jump jumps[] = {{L"3", L"3", 20}, {L"abc", L"1", 0}, {L"+2", L"2", 10},
                        {L"99", L"3", 20}, {L"0", L"1", 0},   {L"2", L"2", 10}};
  for (const Jump& j : jumps) {
    SCOPED_TRACE(narrow(j.typed));
    type_and_enter(control(ControlId::page_box), j.typed);
    EXPECT_EQ(text(ControlId::page_box), j.page);
    EXPECT_EQ(names(), numbers(j.first, j.first + 9));
  }
  {
    SCOPED_TRACE("sort by name");
    click_header(list(), 0);
    EXPECT_EQ(column_title(list(), 0), L"字段名 ↑");
    EXPECT_EQ(names(), numbers(0, 9));
    expect_paging(L"1", L"/ 3 页 · 30 项", false, true);
    click_header(list(), 0);
    EXPECT_EQ(column_title(list(), 0), L"字段名 ↓");
    // Digit runs by value: 29 … 20, where bytes alone would put 9 first.
    EXPECT_EQ(names(), numbers(29, 20));
  }
  {
    SCOPED_TRACE("上一级");
    click(ControlId::up_button);
    // One sort for every directory.
    EXPECT_EQ(names(), kByNameDescending);
    EXPECT_EQ(text(ControlId::dir_label), L"根目录");
    expect_directory_buttons(false);
  }
  {
    SCOPED_TRACE("sort by value");
    click_header(list(), 2);
    EXPECT_EQ(column_title(list(), 0), L"字段名");
    EXPECT_EQ(column_title(list(), 2), L"当前值 ↑");
    EXPECT_EQ(names(), kByValue);
    click_header(list(), 2);
    EXPECT_EQ(column_title(list(), 2), L"当前值 ↓");
    // Reversed, except that the null without a key stays last.
    EXPECT_EQ(names(), kByValueDescending);
  }
  {
    SCOPED_TRACE("列表模式");
    click(ControlId::list_mode_button);
    // List mode keeps its own sort: none so far.
    EXPECT_EQ(column_title(list(), 0), L"字段路径");
    EXPECT_EQ(column_title(list(), 2), L"当前值");
    EXPECT_EQ(names(), (Names{L"Item2", L"item10", L"item9", L"flag", L"nothing", L"list", L"list[0]", L"list[1]",
                              L"list[2]", L"list[3]"}));
    expect_paging(L"1", L"/ 5 页 · 41 项", false, true);
    EXPECT_FALSE(enabled(ControlId::list_mode_button));
    EXPECT_TRUE(enabled(ControlId::dir_mode_button));
  }
  {
    SCOPED_TRACE("目录模式 again");
    click(ControlId::dir_mode_button);
    EXPECT_EQ(column_title(list(), 2), L"当前值 ↓");
    EXPECT_EQ(names(), kByValueDescending);
  }
}

TEST_F(JourneyTest, ActivatingRowsEntersContainersAndFollowsReferences) {
  start(save_);
  choose_page_size(0);
  // hero is node 37: list mode, page 4, row 7.
  type_and_enter(control(ControlId::page_box), L"4");
  ASSERT_EQ(item_text(list(), 7, 0), L"hero");
  double_click_row(list(), 7);
  EXPECT_EQ(text(ControlId::dir_label), L"hero");
  EXPECT_EQ(column_title(list(), 0), L"字段名");
  EXPECT_EQ(names(), (Names{L"name", L"level"}));
  EXPECT_EQ(column_cells(list(), 2), (Names{L"勇者", L"3"}));
  expect_paging(L"1", L"/ 1 页 · 2 项", false, false);
  expect_directory_buttons(true);
  EXPECT_TRUE(enabled(ControlId::list_mode_button));

  click(ControlId::root_button);
  EXPECT_EQ(names(), kTopLevel);
  EXPECT_EQ(text(ControlId::dir_label), L"根目录");
  expect_directory_buttons(false);

  // A number has nothing to enter.
  double_click_row(list(), 1);
  EXPECT_EQ(names(), kTopLevel);
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");

  // again refers to list[28]: its container opens at the page that holds it,
  // with its row selected.
  ASSERT_EQ(item_text(list(), 7, 0), L"again");
  double_click_row(list(), 7);
  EXPECT_EQ(text(ControlId::status_label), L"已定位引用对象");
  EXPECT_EQ(text(ControlId::dir_label), L"list");
  expect_paging(L"3", L"/ 3 页 · 30 项", true, false);
  EXPECT_EQ(names(), numbers(20, 29));
  EXPECT_EQ(selected_item(list()), 8);

  click(ControlId::up_button);
  EXPECT_EQ(names(), kTopLevel);
}

TEST_F(JourneyTest, ExportWritesTheOpenBytesAndLeavesNoTemporaryFile) {
  const TempFolder out(L"tallowbrook 导出");
  start(save_);
  // Typed without an extension, saved with ".sol": Wine's save dialog adds
  // the extension of its one file type itself, Windows' leaves it to the
  // program.
  const std::filesystem::path typed = out.path() / L"导出 结果";
  std::filesystem::path written = typed;
  written += L".sol";
  // The backups of this file go to a folder of their own in the store, which
  // an earlier run with the same folder name may have left.
  const std::filesystem::path own_folder = *fileio::backup_folder_of(fileio::platform_file_store(), written);
  std::error_code ignored;
  std::filesystem::remove_all(own_folder, ignored);
  {
    ModalWatcher dialog(kSaveTitle, journey::choose_file(typed), journey::owned_by(main()));
    click(ControlId::export_button);
    dialog.finish();
    ASSERT_TRUE(dialog.seen());
  }
  EXPECT_EQ(text(ControlId::status_label), L"已导出到 " + written.native());
  EXPECT_EQ(read_bytes(written), read_bytes(save_));
  EXPECT_EQ(out.names(), Names{L"导出 结果.sol"});
  EXPECT_FALSE(dirty());
  // The editor stays with the file it opened.
  ASSERT_TRUE(editor_->state.loaded.has_value());
  EXPECT_EQ(editor_->state.loaded->path, save_);
  EXPECT_EQ(text(ControlId::info_label), kJourneyInfo);

  // After an edit, the same name again: now the file exists, and the user is
  // asked once whether to replace it, by the dialog when it added ".sol",
  // by the program when it did.
  commit(journey_save(11));
  ASSERT_TRUE(dirty());
  {
    ModalWatcher dialog(kSaveTitle, journey::choose_file(typed), journey::owned_by(main()));
    ModalWatcher dialog_prompt(kSaveTitle, press_button(IDYES), journey::owned_by_a_dialog);
    ModalWatcher question(L"替换文件？", press_button(IDYES));
    click(ControlId::export_button);
    dialog.finish();
    dialog_prompt.finish();
    question.finish();
    ASSERT_TRUE(dialog.seen());
    EXPECT_NE(dialog_prompt.seen(), question.seen());
    if (question.seen()) {
      EXPECT_EQ(question.owner(), main());
      EXPECT_THAT(question.texts(), Contains(written.native()));
    }
  }
  EXPECT_EQ(read_bytes(written), journey_save(11));
  // The replaced file was copied to the backup folder first.
  EXPECT_EQ(text(ControlId::status_label), L"已导出到 " + written.native() + L"（原文件已备份）");
  EXPECT_EQ(out.names(), Names{L"导出 结果.sol"});
  EXPECT_FALSE(dirty());
  // In the folder of the original's own backups.
  ASSERT_TRUE(own_folder.filename().native().starts_with(L"导出 结果.sol-"));
  std::vector<std::filesystem::path> made;
  for (const auto& e : std::filesystem::directory_iterator(own_folder)) {
    if (e.path().filename().native().starts_with(L"导出 结果.sol.")) made.push_back(e.path());
  }
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(read_bytes(made[0]), read_bytes(save_));
  std::filesystem::remove_all(own_folder, ignored);
}

// Directory mode walks into the fort's byte array as into a container, by
// keyboard: Enter goes into a row, Backspace comes back out; the food is
// changed at its level, which stays, and exported.
TEST_F(JourneyTest, DirectoryModeWalksIntoTheFortsByteArrayDownToItsFood) {
  using journey::chord;
  const TempFolder out(L"tallowbrook 要塞目录");
  ASSERT_NO_FATAL_FAILURE(start_fort(out));
  click(ControlId::dir_mode_button);
  ASSERT_EQ(names(), Names{L"xml"});
  // The row named `name` selected with Home and Down, then entered with Enter.
  const auto enter_row = [this](const wchar_t* name) {
    const Names rows = names();
    const auto at = std::find(rows.begin(), rows.end(), name);
    ASSERT_NE(at, rows.end()) << name;
    SetFocus(list());
    chord({}, VK_HOME);
    for (auto i = rows.begin(); i != at; ++i) chord({}, VK_DOWN);
    ASSERT_EQ(journey::selected_item(list()), static_cast<int>(at - rows.begin()));
    chord({}, VK_RETURN);
  };
  enter_row(L"xml");
  EXPECT_EQ(text(ControlId::dir_label), L"xml");
  EXPECT_EQ(names(), Names{L"[0]"});
  EXPECT_EQ(column_cells(list(), 1), Names{L"XML"});
  enter_row(L"[0]");
  EXPECT_EQ(names(), Names{L"data"});
  enter_row(L"data");
  EXPECT_EQ(text(ControlId::dir_label), L"xml[>][0][>]data");
  enter_row(L"fort");
  EXPECT_EQ(text(ControlId::dir_label), L"xml[>][0][>]data.fort");
  ASSERT_FALSE(names().empty());
  EXPECT_EQ(names().front(), L"food");

  SetFocus(list());
  chord({}, VK_HOME);
  EXPECT_EQ(text(ControlId::path_box), L"xml[>][0][>]data.fort.food");
  EXPECT_EQ(text(ControlId::value_box), L"63");
  EXPECT_FALSE(enabled(ControlId::enter_button));
  type_value_and_apply(L"80");
  EXPECT_EQ(text(ControlId::dir_label), L"xml[>][0][>]data.fort");
  EXPECT_EQ(names().front(), L"food");
  EXPECT_EQ(column_cells(list(), 2).front(), L"80");

  // Backspace in the list: one level up each time.
  SetFocus(list());
  chord({}, VK_BACK);
  EXPECT_EQ(text(ControlId::dir_label), L"xml[>][0][>]data");
  chord({}, VK_BACK);
  chord({}, VK_BACK);
  EXPECT_EQ(text(ControlId::dir_label), L"xml");
  chord({}, VK_BACK);
  EXPECT_EQ(text(ControlId::dir_label), L"根目录");
  EXPECT_EQ(names(), Names{L"xml"});

  std::string exported;
  export_and_read_food(out.path() / L"要塞 导出.sol", exported);
  EXPECT_EQ(exported, "80");
}

// The fort's food lives in an XML text inside a zlib byte array: found by the
// search box, changed, exported and read again, all by keyboard.
TEST_F(JourneyTest, TheFortsFoodIsFoundChangedExportedAndReadAgain) {
  using journey::chord;
  const TempFolder out(L"tallowbrook 要塞");
  ASSERT_NO_FATAL_FAILURE(start_fort(out));
  const std::wstring food = L"xml[>][0][>]data.fort.food";
  const auto find_food = [this] {
    chord({VK_CONTROL}, 'F');
    ASSERT_EQ(GetFocus(), control(ControlId::search_box));
    SendMessageW(control(ControlId::search_box), EM_SETSEL, 0, -1);
    for (const WORD key : {'F', 'O', 'O', 'D'}) chord({}, key);
    ASSERT_EQ(text(ControlId::search_box), L"food");
    chord({}, VK_DOWN);
    ASSERT_EQ(GetFocus(), list());
  };
  find_food();
  ASSERT_FALSE(names().empty());
  EXPECT_EQ(names().front(), food);
  EXPECT_EQ(text(ControlId::path_box), food);
  EXPECT_EQ(text(ControlId::value_box), L"63");

  type_value_and_apply(L"99");
  EXPECT_EQ(column_cells(list(), 2).front(), L"99");

  const std::filesystem::path written = out.path() / L"要塞 导出.sol";
  // The file itself holds the new food.
  std::string exported;
  export_and_read_food(written, exported);
  EXPECT_EQ(exported, "99");

  {
    ModalWatcher dialog(L"打开 Flash 存档", journey::choose_file(written), journey::owned_by(main()));
    chord({VK_CONTROL}, 'O');
    dialog.finish();
    ASSERT_TRUE(dialog.seen());
  }
  ASSERT_EQ(editor_->state.loaded->path, written);
  find_food();
  EXPECT_EQ(names().front(), food);
  EXPECT_EQ(text(ControlId::value_box), L"99");
}

TEST_F(JourneyTest, ADroppedFileOpensAndOtherDropsAreRefused) {
  const TempFolder drops(L"tallowbrook 拖放");
  const sol::Bytes demo_bytes = read_bytes(std::filesystem::path("Z:" TB_TEST_DATA_DIR) / "demo.sol");
  ASSERT_FALSE(demo_bytes.empty());
  const std::filesystem::path demo = drops.write(L"demo.sol", demo_bytes);
  const sol::Bytes note = {'r', 'e', 'm', 'e', 'm', 'b', 'e', 'r', '\r', '\n'};
  const std::filesystem::path notes = drops.write(L"notes.txt", note);
  start(save_);

  drop({demo});
  const std::wstring demo_info = L"demo.sol · AMF3 · 8 个变量";
  const Names demo_paths = {L"gold",  L"hero",     L"hero.name", L"hero.level",
                            L"items", L"items[0]", L"items[1]",  L"again"};
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  EXPECT_EQ(text(ControlId::info_label), demo_info);
  EXPECT_EQ(names(), demo_paths);

  // More than one file is refused; the open save stays.  (A drop of no file
  // at all is left out: Wine's DragQueryFileW reads past an empty list.)
  for (const auto& paths : {std::vector{demo, notes}, std::vector{save_, demo, notes}}) {
    SCOPED_TRACE(paths.size());
    view().set_text(ControlId::status_label, "");
    drop(paths);
    EXPECT_EQ(text(ControlId::status_label), L"请一次拖入一个 .sol 文件");
    EXPECT_EQ(text(ControlId::info_label), demo_info);
    EXPECT_EQ(names(), demo_paths);
  }

  // A text file is opened like any file, and the decoder refuses it.
  const auto refusal = sol::decode_sol(note);
  ASSERT_FALSE(refusal.has_value());
  drop({notes});
  EXPECT_EQ(text(ControlId::status_label), widen(refusal.error().message));
  EXPECT_EQ(text(ControlId::info_label), demo_info);
  EXPECT_EQ(names(), demo_paths);

  // With unexported changes a drop asks first; No keeps the edited save.
  sol::Bytes edited = demo_bytes;
  const std::uint8_t gold[] = {0x09, 'g', 'o', 'l', 'd', 0x04};
  const auto at = std::search(edited.begin(), edited.end(), std::begin(gold), std::end(gold));
  ASSERT_NE(at, edited.end());
  at[std::size(gold)] = 121;
  commit(edited);
  ASSERT_EQ(item_text(list(), 0, 2), L"121");
  {
    ModalWatcher question(L"放弃未保存修改？", press_button(IDNO));
    drop({save_});
    question.finish();
    ASSERT_TRUE(question.seen());
    EXPECT_EQ(question.owner(), main());
    EXPECT_THAT(question.texts(), Contains(std::wstring(L"当前存档还有未导出的修改。要打开另一个存档吗？")));
  }
  EXPECT_EQ(text(ControlId::status_label), L"已应用修改");
  EXPECT_EQ(text(ControlId::info_label), demo_info);
  EXPECT_EQ(item_text(list(), 0, 2), L"121");
  EXPECT_TRUE(dirty());
}

// ---- Saves that another program writes, backups and long paths ----

// The journeys' window and editor, with %LOCALAPPDATA% in a folder of the
// suite's own, so that backups land there.
class DiskJourneyTest : public JourneyTest {
 protected:
  static void SetUpTestSuite() {
    JourneyTest::SetUpTestSuite();
    wchar_t previous[32768] = {};
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", previous, 32768);
    previous_local_ = length > 0 && length < 32768 ? std::optional<std::wstring>(previous) : std::nullopt;
    local_ = std::make_unique<TempFolder>(L"tallowbrook 本地");
    SetEnvironmentVariableW(L"LOCALAPPDATA", local_->path().c_str());
  }
  static void TearDownTestSuite() {
    SetEnvironmentVariableW(L"LOCALAPPDATA", previous_local_ ? previous_local_->c_str() : nullptr);
    local_.reset();
    JourneyTest::TearDownTestSuite();
  }
  void TearDown() override {
    JourneyTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(backups(), ignored);
  }

  // Exports through the save dialog to a file that exists: the dialog's own
  // overwrite prompt is answered Yes; `newer` answers "覆盖较新的存档？"
  // when it comes.  Whether that question came.
  bool export_over(const std::filesystem::path& file, int newer = IDYES) {
    ModalWatcher dialog(kSaveTitle, journey::choose_file(file), journey::owned_by(main()));
    ModalWatcher dialog_prompt(kSaveTitle, press_button(IDYES), journey::owned_by_a_dialog);
    ModalWatcher question(L"覆盖较新的存档？", press_button(newer), journey::owned_by(main()));
    SendMessageW(control(ControlId::export_button), BM_CLICK, 0, 0);
    pump();
    dialog.finish();
    dialog_prompt.finish();
    question.finish();
    EXPECT_TRUE(dialog.seen());
    if (question.seen()) {
      const std::wstring asked = L"磁盘上的存档在打开后已被其他程序修改。覆盖它会丢失那些修改。仍要覆盖吗？";
      EXPECT_THAT(question.texts(), Contains(asked));
    }
    return question.seen();
  }

  [[nodiscard]] static std::filesystem::path backups() { return local_->path() / L"TallowBrook" / L"Backups"; }
  // The names in a folder of any path length, sorted.
  [[nodiscard]] static Names names_in(const std::filesystem::path& folder) {
    Names names;
    if (const auto listing = fileio::platform_file_store().list_directory(folder.native())) {
      for (const auto& entry : *listing) names.push_back(entry.value_or(L"?"));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The backups in the store, each as "{original's folder}\\{backup}", sorted;
  // every original's folder also holds the record of its original's path.
  [[nodiscard]] static Names backup_names() {
    Names names;
    std::error_code ec;
    for (const auto& folder : std::filesystem::directory_iterator(backups(), ec)) {
      if (!folder.is_directory()) {
        names.push_back(folder.path().filename());
        continue;
      }
      for (const auto& e : std::filesystem::directory_iterator(folder.path(), ec)) {
        if (e.path().filename() != fileio::original_record_name()) {
          names.push_back(folder.path().filename() / e.path().filename());
        }
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // The user switches to another program and back; the look at the save's
  // file that this starts ends on a worker, whose answer comes as a notice
  // through the message loop (waited for here, as the user would glance at
  // the status line).
  void switch_programs() {
    OtherProgram::switch_to_it_and_back(main());
    for (int waited = 0; editor_->state.disk_check.running && waited < 10000; waited += 5) {
      Sleep(5);
      pump();
    }
    EXPECT_FALSE(editor_->state.disk_check.running);
  }

  static inline std::unique_ptr<TempFolder> local_;
  static inline std::optional<std::wstring> previous_local_;
};

TEST_F(DiskJourneyTest, AGameWritingTheSameProgressAgainIsNoChange) {
  const TempFolder folder(L"tallowbrook-again");
  const std::filesystem::path save = folder.write(L"game.sol", journey_save());
  // Written an hour ago, so that the game's write surely gives another time.
  std::filesystem::last_write_time(save, std::filesystem::last_write_time(save) - std::chrono::hours(1));
  start(save);
  const auto written_at = std::filesystem::last_write_time(save);
  // The game writes the very same bytes: only the file's time moves on.
  ASSERT_TRUE(python_writes(save, journey_save()));
  for (int waited = 0; std::filesystem::last_write_time(save) == written_at && waited < 30000; waited += 20) Sleep(20);
  ASSERT_NE(std::filesystem::last_write_time(save), written_at);
  switch_programs();
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  // Exporting over it asks nothing: nothing of the game's would be lost.
  commit(journey_save(11));
  EXPECT_FALSE(export_over(save));
  EXPECT_EQ(read_bytes(save), journey_save(11));

  // Other bytes of the same size: told once the worker has read them.
  ASSERT_TRUE(python_writes(save, journey_save(77)));
  ASSERT_EQ(journey_save(77).size(), journey_save(11).size());
  switch_programs();
  EXPECT_EQ(text(ControlId::status_label), kChanged);
}

TEST_F(DiskJourneyTest, AGameWritingTheSaveIsToldAskedAboutAndBackedUp) {
  const TempFolder folder(L"tallowbrook-game");
  const std::filesystem::path save = folder.write(L"game.sol", journey_save());
  start(save);
  ASSERT_EQ(text(ControlId::status_label), L"存档已打开");
  switch_programs();
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");

  // The game writes its progress while the player edits.
  ASSERT_TRUE(python_writes(save, journey_save(99)));
  ASSERT_EQ(read_bytes(save), journey_save(99));
  commit(journey_save(11));
  switch_programs();
  EXPECT_EQ(text(ControlId::status_label), kChanged);
  EXPECT_TRUE(window::is_dirty(editor_->state));

  // Exporting over it asks; No keeps the game's progress on disk.
  EXPECT_TRUE(export_over(save, IDNO));
  EXPECT_EQ(read_bytes(save), journey_save(99));
  EXPECT_TRUE(window::is_dirty(editor_->state));
  EXPECT_TRUE(backup_names().empty());

  // Yes replaces it, after a copy of the game's bytes went to the backups.
  EXPECT_TRUE(export_over(save, IDYES));
  EXPECT_EQ(read_bytes(save), journey_save(11));
  EXPECT_FALSE(window::is_dirty(editor_->state));
  EXPECT_EQ(text(ControlId::status_label), L"已导出到 " + save.native() + L"（原文件已备份）");
  const Names made = backup_names();
  ASSERT_EQ(made.size(), 1u);
  const std::filesystem::path made_path(made[0]);
  EXPECT_TRUE(made_path.parent_path().native().starts_with(L"game.sol-")) << narrow(made[0]);
  EXPECT_TRUE(made_path.filename().native().starts_with(L"game.sol.")) << narrow(made[0]);
  EXPECT_TRUE(made[0].ends_with(L".sol")) << narrow(made[0]);
  // The folder says whose backups it holds.
  const sol::Bytes record = read_bytes(backups() / made_path.parent_path() / fileio::original_record_name());
  const std::string recorded(record.begin(), record.end());
  EXPECT_TRUE(recorded.ends_with("\\game.sol\r\n") && recorded.find("\\tallowbrook-game ") != std::string::npos)
      << recorded;
  EXPECT_EQ(read_bytes(backups() / made[0]), journey_save(99));
  EXPECT_EQ(folder.names(), Names{L"game.sol"});

  // What was written is now the known file: no word on activation, no
  // question at the next export over it.
  switch_programs();
  EXPECT_EQ(text(ControlId::status_label), L"已导出到 " + save.native() + L"（原文件已备份）");
  commit(journey_save(12));
  EXPECT_FALSE(export_over(save));
  EXPECT_EQ(read_bytes(save), journey_save(12));
  EXPECT_EQ(backup_names().size(), 2u);
}

TEST_F(DiskJourneyTest, TheOwnFileIsKnownThroughAnotherSpellingAndAMissingFileIsAChange) {
  const TempFolder folder(L"tallowbrook-spelling");
  const std::filesystem::path save = folder.write(L"game.sol", journey_save());
  start(save);
  ASSERT_TRUE(python_writes(save, journey_save(98)));
  commit(journey_save(11));
  // Its folder in upper case: the same file to Windows.  (The name keeps
  // its ".sol": Wine's dialog would add another to ".SOL".)
  std::wstring other_spelling = save.parent_path().native();
  std::transform(other_spelling.begin(), other_spelling.end(), other_spelling.begin(), towupper);
  other_spelling += L"\\game.sol";
  EXPECT_TRUE(export_over(other_spelling, IDNO)) << narrow(text(ControlId::status_label));
  EXPECT_EQ(read_bytes(save), journey_save(98));

  std::filesystem::remove(save);
  view().set_text(ControlId::status_label, "");
  switch_programs();
  EXPECT_EQ(text(ControlId::status_label), kChanged);
}

// ---- Long paths ----

// Answers the save dialog with a path of the test's choosing: Wine's own
// dialog cannot take a path past MAX_PATH.  Everything else is the real view.
class SaveDialogAnswer final : public journey::ForwardingView {
 public:
  SaveDialogAnswer(window::View& real, std::filesystem::path answer)
      : ForwardingView(real), answer_(std::move(answer)) {}
  window::FileDialogResult show_file_dialog(window::FileDialogKind kind, std::string_view title) override {
    if (kind == window::FileDialogKind::SaveFile) return answer_;
    return ForwardingView::show_file_dialog(kind, title);
  }

 private:
  std::filesystem::path answer_;
};

TEST_F(DiskJourneyTest, ASaveNestedPast300CharactersOpensExportsAndIsFound) {
  // The runtime of this test program keeps to MAX_PATH: the tree is made,
  // read and removed through the file store, which the fileio tests check
  // on long paths, and plain Win32 calls in the extended form.
  fileio::FileStore& store = fileio::platform_file_store();
  const TempFolder top(L"tallowbrook-long");
  std::filesystem::path deep = top.path();
  while (deep.native().size() < 310) deep /= L"一个很长的文件夹名称 with a long name";
  const std::filesystem::path save = deep / L"game.sol";
  struct RemoveTree {
    const std::filesystem::path& top;
    const std::filesystem::path& deep;
    ~RemoveTree() {
      for (const auto& name : names_in(deep)) DeleteFileW(fileio::api_path((deep / name).native()).c_str());
      for (auto p = deep; p != top; p = p.parent_path()) RemoveDirectoryW(fileio::api_path(p.native()).c_str());
    }
  } const remove_tree{top.path(), deep};
  ASSERT_TRUE(store.create_directories(deep).has_value());
  ASSERT_TRUE(store.write_atomically(save, journey_save()).has_value());
  ASSERT_GT(save.native().size(), 300u);

  SaveDialogAnswer answering(view(), save);
  editor_ = std::make_unique<window::Editor>(answering);
  window_->set_handler([this](const window::Event& e) { window::dispatch(*editor_, e); });
  start(save);
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  EXPECT_EQ(text(ControlId::info_label), L"game.sol · AMF3 · journey · 41 个变量");

  commit(journey_save(11));
  SendMessageW(control(ControlId::export_button), BM_CLICK, 0, 0);
  pump();
  const auto written = store.read_save(save);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, journey_save(11));
  // Shown as the user knows it, without the extended-length prefix of the calls.
  EXPECT_EQ(text(ControlId::status_label), L"已导出到 " + save.native() + L"（原文件已备份）");
  ASSERT_EQ(backup_names().size(), 1u);
  EXPECT_EQ(read_bytes(backups() / backup_names()[0]), journey_save());
  EXPECT_EQ(names_in(deep), Names{L"game.sol"});  // no temporary file left

  // "自选文件夹…" on the top folder walks down to it.
  ModalWatcher picker(L"选择存档文件夹", journey::choose_file(top.path()), journey::owned_by(main()));
  SendMessageW(control(ControlId::scan_folder_button), BM_CLICK, 0, 0);
  pump();
  picker.finish();
  ASSERT_TRUE(picker.seen());
  for (int waited = 0; waited < 30000 && editor_->state.scan.running; waited += 10) {
    pump();
    Sleep(10);
  }
  pump();
  EXPECT_EQ(text(ControlId::status_label), L"找到 1 个 .sol 文件");
  EXPECT_EQ(journey::column_cells(control(ControlId::scan_list), 0), Names{L"game.sol"});
  EXPECT_EQ(journey::column_cells(control(ControlId::scan_list), 1), Names{deep.native()});

  window_->set_handler({});
  editor_.reset();
}

TEST(Manifest, DeclaresLongPathAwareness) {
  // The manifest travels with the window's library into every program that
  // shows the window, this test program included.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_NE(found, nullptr);
  const auto* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  const std::string manifest(data, SizeofResource(nullptr, found));
  EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true"
                          "</longPathAware>"),
            std::string::npos);
}

// Closing destroys the window, so each of these tests has a window of its own
// with the journey save open.
class JourneyCloseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempFolder>(L"tallowbrook 关闭");
    save_ = folder_->write(L"close.sol", journey_save());
  }
  static void TearDownTestSuite() { folder_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(prepare_platform(GetModuleHandleW(nullptr), &MainWindow::window_proc).has_value());
    auto created = MainWindow::create(GetModuleHandleW(nullptr));
    ASSERT_TRUE(created.has_value());
    window_ = std::move(*created);
    editor_ = std::make_unique<window::Editor>(window_->view());
    window_->set_handler([this](const window::Event& e) { window::dispatch(*editor_, e); });
    window::start_editor(*editor_, save_);
    pump();
    ASSERT_TRUE(editor_->state.loaded.has_value());
    ASSERT_FALSE(take_quit());
  }
  void TearDown() override {
    if (window_ != nullptr && window_->hwnd() != nullptr) window_->set_handler({});
    take_quit();
  }

  static inline std::unique_ptr<TempFolder> folder_;
  static inline std::filesystem::path save_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<window::Editor> editor_;  // after the window: gone before it
};

TEST_F(JourneyCloseTest, WithoutChangesTheWindowClosesWithoutAsking) {
  HWND hwnd = window_->hwnd();
  ModalWatcher question(L"关闭编辑器？", press_button(IDNO));
  close_window(hwnd);
  question.finish();
  EXPECT_FALSE(question.seen());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(take_quit());
}

TEST_F(JourneyCloseTest, UnexportedChangesAskAndOnlyYesCloses) {
  auto edited = sol::decode_sol(journey_save(11));
  ASSERT_TRUE(edited.has_value());
  window::seam::commit_edit(*editor_, std::move(*edited), "已应用修改");
  pump();
  HWND hwnd = window_->hwnd();
  {
    ModalWatcher question(L"关闭编辑器？", press_button(IDNO));
    close_window(hwnd);
    question.finish();
    ASSERT_TRUE(question.seen());
    EXPECT_EQ(question.owner(), hwnd);
    EXPECT_THAT(question.texts(), Contains(std::wstring(L"当前存档还有未导出的修改。要关闭编辑器吗？")));
  }
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(take_quit());
  EXPECT_TRUE(window::is_dirty(editor_->state));
  EXPECT_EQ(window_text(window_->control(ControlId::status_label)), L"已应用修改");

  {
    ModalWatcher question(L"关闭编辑器？", press_button(IDYES));
    close_window(hwnd);
    question.finish();
    EXPECT_TRUE(question.seen());
  }
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(take_quit());
}

}  // namespace
}  // namespace tb::win32::testing
