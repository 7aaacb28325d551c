// The scan pane in the real window under Wine: a tree of saves made under
// the roaming and local application-data folders that this Wine prefix
// reports, scanned on the worker thread, paged, filtered, selected and
// opened with the mouse and the keyboard.
#include "journey_support.h"

#include <shellapi.h>

#include <algorithm>
#include <memory>

#include "fileio/file_system.h"
#include "window/dispatcher.h"
#include "window/editor_state.h"

namespace tb::win32::testing {
namespace {

using journey::column_cells;
using journey::double_click_row;
using journey::journey_save;
using journey::write_bytes;
using window::ControlId;
using Names = std::vector<std::wstring>;

std::filesystem::path environment_folder(const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::filesystem::path(value) : std::filesystem::path();
}

class ScanTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    roaming_ = environment_folder(L"APPDATA");
    local_ = environment_folder(L"LOCALAPPDATA");
  }

  void SetUp() override {
    MainWindowTest::SetUp();
    ASSERT_FALSE(roaming_.empty());
    ASSERT_FALSE(local_.empty());
    remove_tree();
    recording_ = std::make_unique<journey::ProcessRecordingView>(view());
    editor_ = std::make_unique<window::Editor>(*recording_);
    window_->set_handler([this](const window::Event& e) { window::dispatch(*editor_, e); });
    window::start_editor(*editor_, std::nullopt);
    pump();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    editor_.reset();
    remove_tree();
  }

  // Only what this test makes: the save folders of Flash Player, Ruffle and
  // Chrome in this prefix.
  void remove_tree() {
    std::error_code ignored;
    std::filesystem::remove_all(roaming_ / L"Macromedia", ignored);
    std::filesystem::remove_all(local_ / L"ruffle", ignored);
    std::filesystem::remove_all(local_ / L"Google", ignored);
  }
  // The default roots as the walk spells them, slashes of the fragments kept.
  static std::wstring flash_root() { return fileio::join_path(roaming_.native(), L"Macromedia/Flash Player/#SharedObjects"); }
  static std::wstring ruffle_root() { return fileio::join_path(local_.native(), L"ruffle/SharedObjects"); }
  static std::wstring chrome_root(const std::wstring& profile) {
    const std::wstring user_data = fileio::join_path(local_.native(), L"Google/Chrome/User Data");
    return fileio::join_path(fileio::join_path(fileio::join_path(user_data, profile), L"Pepper Data/Shockwave Flash/WritableRoot"),
                             L"#SharedObjects");
  }

  static void put(const std::filesystem::path& file, const sol::Bytes& bytes = {0x00, 0xBF}) {
    std::filesystem::create_directories(file.parent_path());
    write_bytes(file, bytes);
  }

  [[nodiscard]] static std::wstring text(ControlId id) { return window_text(control(id)); }
  [[nodiscard]] static bool enabled(ControlId id) { return IsWindowEnabled(control(id)) != FALSE; }
  [[nodiscard]] static HWND list() { return control(ControlId::scan_list); }
  [[nodiscard]] static Names names() { return column_cells(list(), 0); }

  static void click(ControlId id) {
    EXPECT_TRUE(enabled(id)) << "nobody can click a disabled button: " << static_cast<int>(id);
    SendMessageW(control(id), BM_CLICK, 0, 0);
    pump();
  }
  // Runs the message loop until the scan's notice has been handled.
  void wait_for_scan() {
    for (int waited = 0; waited < 30000 && editor_->state.scan.running; waited += 10) {
      pump();
      Sleep(10);
    }
    pump();
    ASSERT_FALSE(editor_->state.scan.running) << "no notice from the scan worker";
  }
  // Keys into the focused filter box, each one a change.
  static void type(HWND edit, std::wstring_view keys) {
    SetFocus(edit);
    for (wchar_t c : keys) PostMessageW(edit, WM_CHAR, c, 1);
    pump();
  }
  static void clear_by_keys(HWND edit) {
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    PostMessageW(edit, WM_CHAR, VK_BACK, 1);
    pump();
  }
  // A single click on a row.
  static void click_row(int item) {
    RECT row{};
    row.left = LVIR_LABEL;
    SendMessageW(list(), LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
    const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
    SendMessageW(list(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list(), WM_LBUTTONUP, 0, at);
    pump();
  }
  static int row_named(const std::wstring& name) {
    const Names shown = names();
    const auto it = std::find(shown.begin(), shown.end(), name);
    return it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
  }

  static inline std::filesystem::path roaming_;
  static inline std::filesystem::path local_;
  std::unique_ptr<journey::ProcessRecordingView> recording_;
  std::unique_ptr<window::Editor> editor_;
};

TEST_F(ScanTest, StartUpLeavesThePaneEmptyAndItsButtonsDisabled) {
  EXPECT_EQ(text(ControlId::scan_page_label), L"尚未扫描");
  EXPECT_EQ(SendMessageW(list(), LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(text(ControlId::scan_dir_box), L"");
  for (ControlId id : {ControlId::scan_prev_button, ControlId::scan_next_button, ControlId::edit_selected_button,
                       ControlId::open_folder_button}) {
    EXPECT_FALSE(enabled(id)) << static_cast<int>(id);
  }
  EXPECT_TRUE(enabled(ControlId::scan_common_button));
  EXPECT_TRUE(enabled(ControlId::scan_folder_button));
}

TEST_F(ScanTest, CommonFoldersAreScannedFilteredPagedAndOpened) {
  const std::wstring flash = flash_root() + L"\\K3J9Q2";
  Names expected;
  for (int i = 1; i <= 30; ++i) {
    const std::wstring name = L"slot" + std::to_wstring(i) + L".sol";
    put(flash + L"\\localhost\\games\\" + name);
    expected.push_back(name);
  }
  put(flash + L"\\localhost\\notes.txt");
  put(flash + L"\\localhost\\old.sol.bak");
  const std::wstring opened = flash + L"\\www.example.com\\存档 game.sol";
  put(opened, journey_save());
  expected.push_back(L"存档 game.sol");
  put(ruffle_root() + L"\\localhost\\ruffle.sol");
  expected.push_back(L"ruffle.sol");
  const std::wstring chrome_folder = chrome_root(L"Profile 1") + L"\\P7Z\\site with blank";
  put(chrome_folder + L"\\chrome.sol");
  expected.push_back(L"chrome.sol");
  put(local_ / L"Google" / L"Chrome" / L"User Data" / L"Local State");  // a file among the profiles

  // The press only starts the scan: the buttons are off until the notice.
  SendMessageW(control(ControlId::scan_common_button), BM_CLICK, 0, 0);
  EXPECT_FALSE(enabled(ControlId::scan_common_button));
  EXPECT_FALSE(enabled(ControlId::scan_folder_button));
  EXPECT_EQ(text(ControlId::status_label), L"正在扫描磁盘上的 .sol 文件…");
  wait_for_scan();
  EXPECT_TRUE(enabled(ControlId::scan_common_button));
  EXPECT_EQ(text(ControlId::status_label), L"找到 33 个 .sol 文件");
  EXPECT_EQ(text(ControlId::scan_page_label), L"1/2 页 · 33 个");
  EXPECT_TRUE(enabled(ControlId::scan_next_button));
  EXPECT_FALSE(enabled(ControlId::scan_prev_button));

  Names found = names();
  ASSERT_EQ(found.size(), 30u);
  click(ControlId::scan_next_button);
  EXPECT_EQ(text(ControlId::scan_page_label), L"2/2 页 · 33 个");
  const Names second = names();
  found.insert(found.end(), second.begin(), second.end());
  // Natural order of the lowercased names.
  Names sorted = {L"chrome.sol", L"ruffle.sol"};
  for (int i = 1; i <= 30; ++i) sorted.push_back(L"slot" + std::to_wstring(i) + L".sol");
  sorted.push_back(L"存档 game.sol");
  EXPECT_EQ(found, sorted);
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);

  // Typing narrows from the first page; the Chrome profile's save is there.
  HWND filter = control(ControlId::scan_filter_box);
  type(filter, L"PEPPER");
  EXPECT_EQ(names(), Names{L"chrome.sol"});
  EXPECT_EQ(text(ControlId::scan_page_label), L"1/1 页 · 1 个");
  EXPECT_EQ(column_cells(list(), 1), Names{chrome_folder});

  // A click on the row shows its folder; "打开所在文件夹" hands it to
  // Explorer as one quoted argument, its "/" written as "\", which is all
  // Explorer takes.
  click_row(0);
  EXPECT_EQ(text(ControlId::scan_dir_box), chrome_folder);
  EXPECT_TRUE(enabled(ControlId::open_folder_button));
  EXPECT_TRUE(enabled(ControlId::edit_selected_button));
  click(ControlId::open_folder_button);
  ASSERT_EQ(recording_->starts.size(), 1u);
  const std::wstring system_root = environment_folder(L"SystemRoot").native();
  const std::wstring explorer = system_root + (system_root.ends_with(L'\\') ? L"" : L"\\") + L"explorer.exe";
  EXPECT_EQ(recording_->starts[0].program, explorer);
  std::wstring explorer_folder = chrome_folder;
  std::replace(explorer_folder.begin(), explorer_folder.end(), L'/', L'\\');
  EXPECT_EQ(recording_->starts[0].command_line, L"\"" + explorer + L"\" \"" + explorer_folder + L"\"");
  int count = 0;
  wchar_t** args = CommandLineToArgvW(recording_->starts[0].command_line.c_str(), &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::wstring(args[1]), explorer_folder);
  LocalFree(args);

  // Once the folder is gone, Explorer is not asked.
  std::filesystem::remove_all(chrome_folder);
  click(ControlId::open_folder_button);
  EXPECT_EQ(text(ControlId::status_label), L"这个文件夹已移动或无法访问，请重新扫描。");
  EXPECT_EQ(recording_->starts.size(), 1u);

  // Emptying the filter shows everything again; a double click opens a save.
  clear_by_keys(filter);
  EXPECT_EQ(text(ControlId::scan_page_label), L"1/2 页 · 33 个");
  EXPECT_EQ(text(ControlId::scan_dir_box), L"");
  click(ControlId::scan_next_button);
  const int row = row_named(L"存档 game.sol");
  ASSERT_GE(row, 0);
  double_click_row(list(), row);
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  ASSERT_TRUE(editor_->state.loaded.has_value());
  EXPECT_EQ(editor_->state.loaded->path.native(), opened);
  EXPECT_EQ(text(ControlId::info_label), L"存档 game.sol · AMF3 · journey · 41 个变量");
}

TEST_F(ScanTest, EnterOnASelectedRowOpensItAndTheButtonToo) {
  const std::wstring folder = flash_root() + L"\\A";
  put(folder + L"\\a.sol", journey_save());
  put(folder + L"\\b.sol", journey_save(11));
  click(ControlId::scan_common_button);
  wait_for_scan();
  ASSERT_EQ(names(), (Names{L"a.sol", L"b.sol"}));

  click_row(1);
  SetFocus(list());
  PostMessageW(list(), WM_KEYDOWN, VK_RETURN, 1);
  PostMessageW(list(), WM_KEYUP, VK_RETURN, 0xC0000001);
  pump();
  ASSERT_TRUE(editor_->state.loaded.has_value());
  EXPECT_EQ(editor_->state.loaded->path.native(), folder + L"\\b.sol");

  // The up arrow moves the selection; the button opens what is selected.
  PostMessageW(list(), WM_KEYDOWN, VK_UP, 1);
  PostMessageW(list(), WM_KEYUP, VK_UP, 0xC0000001);
  pump();
  EXPECT_EQ(text(ControlId::scan_dir_box), folder);
  click(ControlId::edit_selected_button);
  EXPECT_EQ(editor_->state.loaded->path.native(), folder + L"\\a.sol");
}

TEST_F(ScanTest, AChosenFolderIsScannedAlone) {
  journey::TempFolder picked(L"tallowbrook scan");
  put(picked.path() / L"deep" / L"x.sol");
  put(roaming_ / L"Macromedia" / L"Flash Player" / L"#SharedObjects" / L"A" / L"common.sol");
  journey::ModalWatcher watcher(L"选择存档文件夹", journey::choose_file(picked.path()), journey::owned_by(main()));
  click(ControlId::scan_folder_button);
  watcher.finish();
  ASSERT_TRUE(watcher.seen());
  wait_for_scan();
  EXPECT_EQ(names(), Names{L"x.sol"});
  EXPECT_EQ(text(ControlId::status_label), L"找到 1 个 .sol 文件");
}

// The Win32 twins under the pane: process start and the file system.
TEST_F(ScanTest, TheRealViewStartsAProcessOrSaysWhyNot) {
  const std::wstring cmd = environment_folder(L"SystemRoot").native() + L"\\system32\\cmd.exe";
  const std::optional<std::string> started = view().start_process(cmd, L"\"" + cmd + L"\" /c exit 0");
  EXPECT_FALSE(started.has_value()) << *started;
  const std::optional<std::string> failure =
      view().start_process(L"C:\\no such folder\\explorer.exe", L"\"C:\\no such folder\\explorer.exe\" C:\\");
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("(os error "), std::string::npos) << *failure;
}

TEST(ScanFileSystem, AttributesListingsAndTheEnvironment) {
  const fileio::FileSystem& fs = fileio::platform_file_system();
  journey::TempFolder folder(L"tallowbrook fs");
  write_bytes(folder.path() / L"b.sol", {0x00, 0xBF});
  std::filesystem::create_directories(folder.path() / L"sub");

  const auto dir = fs.own_attributes(folder.path().native());
  ASSERT_TRUE(dir.has_value());
  EXPECT_NE(*dir & fileio::kAttributeDirectory, 0u);
  const auto listing = fs.list_directory(folder.path().native());
  ASSERT_TRUE(listing.has_value());
  Names listed;
  for (const auto& entry : *listing) {
    ASSERT_TRUE(entry.has_value());
    listed.push_back(*entry);
  }
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Names{L"b.sol", L"sub"}));

  const auto missing = fs.own_attributes(folder.path().native() + L"\\nothing\\here");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(fileio::is_missing_path_error(missing.error())) << missing.error();
  EXPECT_FALSE(fs.list_directory(folder.path().native() + L"\\nothing").has_value());
  EXPECT_TRUE(fs.is_directory_following_links(folder.path().native() + L"/sub/"));
  EXPECT_FALSE(fs.is_directory_following_links(folder.path().native() + L"\\b.sol"));
  EXPECT_FALSE(fs.is_directory_following_links(folder.path().native() + L"\\gone"));

  EXPECT_FALSE(fs.environment("TB_SURELY_NOT_SET").has_value());
  SetEnvironmentVariableW(L"TB_SCAN_TEST_VALUE", L"C:\\值");
  EXPECT_EQ(fs.environment("TB_SCAN_TEST_VALUE"), std::wstring(L"C:\\值"));
  SetEnvironmentVariableW(L"TB_SCAN_TEST_VALUE", nullptr);
}

}  // namespace
}  // namespace tb::win32::testing
