// Start-up as the program runs it: the command line, then the editor bound to
// the real window, opening the save named there.
#include "win_fixture.h"

#include <filesystem>

#include "window/dispatcher.h"
#include "window/editor_state.h"

namespace tb::win32::testing {
namespace {

using window::ControlId;

TEST(StartupPath, TakesTheFirstArgumentByTheWindowsRules) {
  struct Case {
    const wchar_t* command_line;
    std::optional<std::wstring> path;
  };
  const Case cases[] = {
      {L"tallowbrook.exe", std::nullopt},
      {L"\"C:\\Program Files\\TallowBrook\\tallowbrook.exe\"", std::nullopt},
      {L"tallowbrook.exe   ", std::nullopt},
      {L"tallowbrook.exe save.sol", L"save.sol"},
      {L"tallowbrook.exe \"C:\\my saves\\存档 1.sol\" second.sol", L"C:\\my saves\\存档 1.sol"},
      {L"\"C:\\a b\\tallowbrook.exe\"\tfirst.sol\tsecond.sol", L"first.sol"},
      {L"tallowbrook.exe \"\"", L""},
      {L"tallowbrook.exe a\\\"b.sol", L"a\"b.sol"},          // backslash escapes a quote
      {L"tallowbrook.exe C:\\dir\\\\ x", L"C:\\dir\\\\"},        // backslashes before no quote stay
      {L"tallowbrook.exe \"C:\\dir\\\\\" x", L"C:\\dir\\"},      // 2n backslashes before a quote: n
  };
  for (const Case& c : cases) {
    const std::optional<std::filesystem::path> got = startup_path(c.command_line);
    ASSERT_EQ(got.has_value(), c.path.has_value()) << narrow(c.command_line);
    if (got) {
      EXPECT_EQ(got->native(), *c.path) << narrow(c.command_line);
    }
  }
}

// A fresh window for every start (a start changes what the controls show);
// the windows stay until the process ends, since destroying one costs seconds.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prepare_platform(GetModuleHandleW(nullptr), &MainWindow::window_proc).has_value());
    auto created = MainWindow::create(GetModuleHandleW(nullptr));
    ASSERT_TRUE(created.has_value());
    window_ = created->release();
    editor_ = std::make_unique<window::Editor>(window_->view());
    window_->set_handler([this](const window::Event& e) { window::dispatch(*editor_, e); });
  }
  void TearDown() override {
    if (window_ != nullptr) window_->set_handler({});
    take_quit();
  }

  void start(const std::wstring& command_line) {
    window::start_editor(*editor_, startup_path(command_line.c_str()));
    pump();
  }
  [[nodiscard]] std::wstring text(ControlId id) const { return window_text(window_->control(id)); }
  [[nodiscard]] int rows() const {
    return static_cast<int>(SendMessageW(window_->control(ControlId::var_list), LVM_GETITEMCOUNT, 0, 0));
  }

  MainWindow* window_ = nullptr;
  std::unique_ptr<window::Editor> editor_;
};

// The corpus files are read-only, and so are their copies.
void remove_folder(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(folder, ignored);
}

const std::wstring kHint = L"打开 .sol 文件，或从左侧扫描结果选择存档。也可直接拖入单个文件。";

TEST_F(StartupTest, WithoutAPathTheEditorIsEmpty) {
  start(L"tallowbrook.exe");
  EXPECT_EQ(text(ControlId::scan_page_label), L"尚未扫描");
  EXPECT_EQ(text(ControlId::info_label), kHint);
  EXPECT_EQ(text(ControlId::status_label), L"单个存档上限 32 MB · AMF0 / AMF3");
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(IsWindowEnabled(window_->control(ControlId::export_button)));
  EXPECT_EQ(SendMessageW(window_->control(ControlId::page_size_box), CB_GETCURSEL, 0, 0), 1);
  // The keyboard starts on "打开存档…".
  EXPECT_EQ(GetFocus(), window_->control(ControlId::open_button));
  // Laid out for the window's client area.
  RECT list{};
  GetWindowRect(window_->control(ControlId::var_list), &list);
  EXPECT_EQ(list.right - list.left, window::to_physical(812, window_->dpi()));
}

TEST_F(StartupTest, AMissingPathLeavesItsReadErrorInTheStatusLine) {
  start(L"tallowbrook.exe \"C:\\no such folder\\missing.sol\"");
  EXPECT_EQ(text(ControlId::status_label).rfind(L"无法读取存档：", 0), 0u) << narrow(text(ControlId::status_label));
  EXPECT_EQ(text(ControlId::info_label), kHint);
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(IsWindowEnabled(window_->control(ControlId::export_button)));
}

TEST_F(StartupTest, AQuotedPathWithBlanksOpensThatSave) {
  // The corpus lives on the Linux side, which Wine shows as drive Z:.
  const std::filesystem::path source = std::filesystem::path("Z:" TB_CORPUS_DIR) / "flash-lso" / "Space.sol";
  ASSERT_TRUE(std::filesystem::exists(source)) << "no corpus at " << TB_CORPUS_DIR;
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  const std::filesystem::path folder = std::filesystem::path(temp) / L"tallowbrook start 启动";
  const std::filesystem::path save = folder / L"my save.sol";
  remove_folder(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(source, save);

  start(L"\"C:\\Program Files\\tallowbrook.exe\" \"" + save.native() + L"\" ignored.sol");
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  EXPECT_EQ(text(ControlId::info_label).rfind(L"my save.sol · AMF", 0), 0u) << narrow(text(ControlId::info_label));
  EXPECT_GT(rows(), 0);
  EXPECT_TRUE(IsWindowEnabled(window_->control(ControlId::export_button)));
  // The keyboard starts in the rows: Down selects the first one.
  HWND list = window_->control(ControlId::var_list);
  EXPECT_EQ(GetFocus(), list);
  INPUT down[2] = {};
  for (INPUT& i : down) {
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = VK_DOWN;
  }
  down[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, down, sizeof(INPUT));
  for (int i = 0; i < 15; ++i) {
    Sleep(10);
    pump();
  }
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);

  remove_folder(folder);
}

}  // namespace
}  // namespace tb::win32::testing
