// The detail panel and the edit actions in the real window, driven as a
// user drives them: row clicks, typed characters, button clicks, keys through
// the program's message loop, and message boxes answered.
#include "journey_support.h"

#include <gmock/gmock.h>

#include <cstring>
#include <memory>

#include "fileio/file_io.h"
#include "sol/field_path.h"
#include "sol/decode.h"
#include "window/dispatcher.h"
#include "window/editor_state.h"

namespace tb::win32::testing {
namespace {

using journey::column_cells;
using journey::double_click_row;
using journey::item_text;
using journey::ModalWatcher;
using journey::press_button;
using journey::put_integer;
using journey::put_object;
using journey::put_text;
using journey::put_u29;
using journey::read_bytes;
using journey::TempFolder;
using ::testing::Contains;
using ::testing::Not;
using window::ControlId;
using Names = std::vector<std::wstring>;

// AMF3, root "detail": gold = gold (integer), score = 2.5, story = "line
// one\nline two", hero = {name: "勇者", level: 3}, knight = Knight {rank: 1},
// again = a reference to hero (object table entry 0), vec = Vector.<int>
// [7, 8], long = 65,537 × "a", nul = "a\0b".  Fourteen rows in list mode.
sol::Bytes detail_save(std::uint32_t gold = 10) {
  sol::Bytes body;
  const auto variable = [&body](std::string_view name, const std::function<void(sol::Bytes&)>& value) {
    put_text(body, name);
    value(body);
    body.push_back(0x00);
  };
  variable("gold", [gold](sol::Bytes& o) { put_integer(o, gold); });
  variable("score", [](sol::Bytes& o) { o.insert(o.end(), {0x05, 0x40, 0x04, 0, 0, 0, 0, 0, 0}); });
  variable("story", [](sol::Bytes& o) {
    o.push_back(0x06);
    put_text(o, "line one\nline two");
  });
  variable("hero", [](sol::Bytes& o) {
    put_object(o, [](sol::Bytes& m) {
      put_text(m, "name");
      m.push_back(0x06);
      put_text(m, "勇者");
      put_text(m, "level");
      put_integer(m, 3);
    });
  });
  variable("knight", [](sol::Bytes& o) {
    o.insert(o.end(), {0x0A, 0x0B});  // inline dynamic traits, no sealed members
    put_text(o, "Knight");
    put_text(o, "rank");
    put_integer(o, 1);
    o.push_back(0x01);
  });
  variable("again", [](sol::Bytes& o) { o.insert(o.end(), {0x0A, 0x00}); });
  variable("vec", [](sol::Bytes& o) {
    o.push_back(0x0D);
    put_u29(o, 2 << 1 | 1);
    o.insert(o.end(), {0x00, 0, 0, 0, 7, 0, 0, 0, 8});  // not fixed, then 7 and 8
  });
  variable("long", [](sol::Bytes& o) {
    o.push_back(0x06);
    put_text(o, std::string(65'537, 'a'));
  });
  variable("nul", [](sol::Bytes& o) {
    o.push_back(0x06);
    put_text(o, std::string_view("a\0b", 3));
  });
  return journey::amf3_file("detail", body);
}

[[nodiscard]] bool enabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }
[[nodiscard]] bool read_only(HWND edit) { return (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) != 0; }
[[nodiscard]] bool visible(HWND hwnd) { return IsWindowVisible(hwnd) != FALSE; }

// A key pressed on the control with the focus, through the program's loop.
void press(HWND target, WPARAM key) {
  SetFocus(target);
  PostMessageW(target, WM_KEYDOWN, key, 1);
  PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  pump();
}

// One click in the middle of a control, as the mouse sends it.
void click_inside(HWND control) {
  RECT r{};
  GetClientRect(control, &r);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(control, WM_LBUTTONUP, 0, at);
  pump();
}

// Replaces the whole text of an edit box by typing it character by character.
void type_into(HWND edit, std::wstring_view text) {
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  PostMessageW(edit, WM_CHAR, VK_BACK, 1);
  for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
  pump();
}

// One click on a row, as the mouse sends it.
void click_row(HWND list, int item) {
  RECT row{};
  row.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
  const LPARAM at = MAKELPARAM((row.left + row.right) / 2, (row.top + row.bottom) / 2);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list, WM_LBUTTONUP, 0, at);
  pump();
}

std::wstring combo_text(HWND combo) {
  const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (index < 0) return L"(none)";
  wchar_t text[64] = {};
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  return text;
}

// The start-up appearance of the panel: nothing to edit, nothing to press.
void expect_empty_panel(const MainWindow& window) {
  EXPECT_EQ(window_text(window.control(ControlId::detail_title_label)), L"变量详情");
  EXPECT_EQ(window_text(window.control(ControlId::path_box)), L"");
  EXPECT_TRUE(read_only(window.control(ControlId::path_box)));
  EXPECT_FALSE(enabled(window.control(ControlId::type_box)));
  EXPECT_EQ(SendMessageW(window.control(ControlId::type_box), CB_GETCOUNT, 0, 0), 0);
  EXPECT_TRUE(read_only(window.control(ControlId::value_box)));
  for (ControlId id : {ControlId::apply_button, ControlId::delete_button, ControlId::enter_button}) {
    EXPECT_FALSE(enabled(window.control(id))) << static_cast<int>(id);
  }
  EXPECT_FALSE(visible(window.control(ControlId::cancel_add_button)));
  EXPECT_EQ(window_text(window.control(ControlId::apply_button)), L"应用修改");
}

// A fresh window per start, as the program has: the start decides the
// controls' first states.
class DetailStartTest : public ::testing::Test {
 protected:
  void start(std::optional<std::filesystem::path> save) {
    ASSERT_TRUE(prepare_platform(GetModuleHandleW(nullptr), &MainWindow::window_proc).has_value());
    auto created = MainWindow::create(GetModuleHandleW(nullptr));
    ASSERT_TRUE(created.has_value());
    window_ = created->release();  // kept to the end of the process
    editor_ = std::make_unique<window::Editor>(window_->view());
    window_->set_handler([this](const window::Event& e) { window::dispatch(*editor_, e); });
    window::start_editor(*editor_, save);
    pump();
  }
  void TearDown() override {
    if (window_ != nullptr) window_->set_handler({});
    take_quit();
  }
  MainWindow* window_ = nullptr;
  std::unique_ptr<window::Editor> editor_;
};

TEST_F(DetailStartTest, WithoutASaveThePanelIsEmptyAndLocked) {
  start(std::nullopt);
  expect_empty_panel(*window_);
}

TEST_F(DetailStartTest, WithASaveAndNothingSelectedThePanelIsEmptyAndLocked) {
  const TempFolder folder(L"tallowbrook 详情 启动");
  start(folder.write(L"detail.sol", detail_save()));
  ASSERT_EQ(window_text(window_->control(ControlId::status_label)), L"存档已打开");
  expect_empty_panel(*window_);
}

// The suite's window with an editor bound as the program binds it.
class DetailTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    folder_ = std::make_unique<TempFolder>(L"tallowbrook 详情");
  }
  static void TearDownTestSuite() {
    folder_.reset();
    MainWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    MainWindowTest::SetUp();
    SendMessageW(control(ControlId::page_size_box), CB_SETCURSEL, 1, 0);
    editor_ = std::make_unique<window::Editor>(view());
    window_->set_handler([this](const window::Event& e) { window::dispatch(*editor_, e); });
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    editor_.reset();
  }

  // Starts with a fresh copy of this save on the command line.
  std::filesystem::path start(const sol::Bytes& bytes) {
    const std::filesystem::path save = folder_->write(L"详情 存档.sol", bytes);
    window::start_editor(*editor_, save);
    pump();
    return save;
  }

  [[nodiscard]] static std::wstring text(ControlId id) { return window_text(control(id)); }
  [[nodiscard]] static HWND list() { return control(ControlId::var_list); }
  [[nodiscard]] static Names names() { return column_cells(list(), 0); }
  [[nodiscard]] static std::wstring status() { return text(ControlId::status_label); }

  static void click(ControlId id) {
    ASSERT_TRUE(enabled(control(id))) << "nobody can click a disabled button: " << static_cast<int>(id);
    SendMessageW(control(id), BM_CLICK, 0, 0);
    pump();
  }
  // Picks an item of type_box from the keyboard: a click into the value box,
  // Tab to the type box, then Down or Up until the item is selected.  The
  // closed drop-down list reports each move with CBN_SELCHANGE itself.
  static void choose_type(std::wstring_view name) {
    HWND types = control(ControlId::type_box);
    ASSERT_TRUE(enabled(types));
    const LRESULT wanted = SendMessageW(types, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(std::wstring(name).c_str()));
    ASSERT_GE(wanted, 0);
    click_inside(control(ControlId::value_box));
    ASSERT_EQ(GetFocus(), control(ControlId::value_box));
    key(VK_TAB);
    ASSERT_EQ(GetFocus(), types);
    const LRESULT count = SendMessageW(types, CB_GETCOUNT, 0, 0);
    for (LRESULT presses = 0; presses < count; ++presses) {
      const LRESULT at = SendMessageW(types, CB_GETCURSEL, 0, 0);
      if (at == wanted) break;
      key(at < wanted ? VK_DOWN : VK_UP);
    }
    ASSERT_EQ(SendMessageW(types, CB_GETCURSEL, 0, 0), wanted);
  }
  // A key pressed and released on the control with the focus.
  static void key(WPARAM vk) {
    HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    PostMessageW(focus, WM_KEYDOWN, vk, 1);
    PostMessageW(focus, WM_KEYUP, vk, 0xC0000001);
    pump();
  }
  // Selects the row of the node at this path by a click on it.
  void select_path(std::string_view path) {
    const auto node = sol::find_node_by_path(editor_->state.session.document(), path);
    ASSERT_TRUE(node.has_value()) << path;
    const auto& rows = editor_->state.page_rows;
    const auto it = std::find(rows.begin(), rows.end(), *node);
    ASSERT_NE(it, rows.end()) << path;
    click_row(list(), static_cast<int>(it - rows.begin()));
    ASSERT_EQ(editor_->state.selected, *node) << path;
  }
  // The row of a name in the list.
  static int row_of(std::wstring_view name) {
    const Names shown = names();
    const auto it = std::find(shown.begin(), shown.end(), name);
    return it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
  }
  static void select(std::wstring_view name) {
    const int row = row_of(name);
    ASSERT_GE(row, 0) << narrow(name);
    click_row(list(), row);
  }

  static inline std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<window::Editor> editor_;
};

TEST_F(DetailTest, ASelectedNumberIsChangedAppliedAndUndone) {
  start(detail_save());
  select(L"gold");
  EXPECT_EQ(text(ControlId::path_box), L"gold");
  EXPECT_EQ(combo_text(control(ControlId::type_box)), L"整数");
  EXPECT_EQ(SendMessageW(control(ControlId::type_box), CB_GETCOUNT, 0, 0), 11);
  EXPECT_EQ(text(ControlId::value_box), L"10");
  EXPECT_FALSE(read_only(control(ControlId::value_box)));
  EXPECT_TRUE(enabled(control(ControlId::delete_button)));
  EXPECT_FALSE(enabled(control(ControlId::enter_button)));

  type_into(control(ControlId::value_box), L"77");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"已应用修改");
  EXPECT_EQ(item_text(list(), row_of(L"gold"), 2), L"77");
  EXPECT_EQ(text(ControlId::value_box), L"77");

  click(ControlId::undo_button);
  EXPECT_EQ(status(), L"已撤销上一步");
  EXPECT_EQ(item_text(list(), row_of(L"gold"), 2), L"10");
}

TEST_F(DetailTest, ANumberConvertedToBooleanShowsFalse) {
  start(detail_save());
  select(L"score");
  choose_type(L"布尔值");
  EXPECT_EQ(combo_text(control(ControlId::type_box)), L"布尔值");
  EXPECT_EQ(text(ControlId::value_box), L"false");
  // Up again to the number: the value comes back; then down to the boolean.
  choose_type(L"数字");
  EXPECT_EQ(text(ControlId::value_box), L"2.5");
  choose_type(L"布尔值");
  EXPECT_EQ(text(ControlId::value_box), L"false");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"已应用修改");
  EXPECT_EQ(item_text(list(), row_of(L"score"), 1), L"布尔值");
  EXPECT_EQ(item_text(list(), row_of(L"score"), 2), L"false");
}

TEST_F(DetailTest, AnUntouchedMultiLineStringIsUnchanged) {
  start(detail_save());
  select(L"story");
  EXPECT_EQ(text(ControlId::value_box), L"line one\r\nline two");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"变量值没有变化");
  EXPECT_TRUE(editor_->state.session.undo_history().empty());

  // Enter makes a new line in the box; the text keeps its LF line breaks.
  HWND value = control(ControlId::value_box);
  SetFocus(value);
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(value));
  SendMessageW(value, EM_SETSEL, end, static_cast<LPARAM>(end));
  press(value, VK_RETURN);
  for (wchar_t c : std::wstring_view(L"three")) PostMessageW(value, WM_CHAR, c, 1);
  pump();
  EXPECT_EQ(text(ControlId::value_box), L"line one\r\nline two\r\nthree");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"已应用修改");
  const auto node = sol::find_node_by_path(editor_->state.session.document(), "story");
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(std::get<std::string_view>(editor_->state.session.document().nodes()[*node].payload),
            "line one\nline two\nthree");
}

TEST_F(DetailTest, ClassNamesReferencesVectorItemsAndUnshowableTextsAppearAsTheyAre) {
  start(detail_save());
  HWND types = control(ControlId::type_box);
  HWND value = control(ControlId::value_box);

  select_path("knight");
  EXPECT_EQ(text(ControlId::detail_title_label), L"变量详情 · Knight");
  EXPECT_EQ(combo_text(types), L"对象");
  EXPECT_TRUE(enabled(control(ControlId::enter_button)));
  EXPECT_EQ(text(ControlId::enter_button), L"进入目录");

  select_path("again");
  EXPECT_EQ(text(ControlId::detail_title_label), L"变量详情");
  EXPECT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 0);
  EXPECT_FALSE(enabled(types));
  EXPECT_EQ(text(ControlId::value_box), L"引用 #0");
  EXPECT_TRUE(read_only(value));
  EXPECT_FALSE(enabled(control(ControlId::apply_button)));
  EXPECT_EQ(text(ControlId::enter_button), L"引用目标");
  EXPECT_TRUE(enabled(control(ControlId::enter_button)));

  select_path("vec[1]");
  EXPECT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(combo_text(types), L"整数");
  EXPECT_TRUE(visible(types));
  EXPECT_NE(GetWindowLongPtrW(types, GWL_STYLE) & WS_DISABLED, 0);
  EXPECT_EQ(text(ControlId::value_box), L"8");
  EXPECT_FALSE(read_only(value));
  EXPECT_TRUE(enabled(control(ControlId::apply_button)));
  EXPECT_FALSE(enabled(control(ControlId::delete_button)));

  // Texts the box cannot hold whole: too long, or cut at U+0000 by the box.
  select_path("long");
  EXPECT_EQ(text(ControlId::value_box), std::wstring(65'536, L'a') + L"…");
  EXPECT_TRUE(read_only(value));
  EXPECT_FALSE(enabled(control(ControlId::apply_button)));
  EXPECT_EQ(text(ControlId::apply_button), L"应用修改");
  EXPECT_TRUE(enabled(types));

  select_path("nul");
  EXPECT_EQ(text(ControlId::value_box), L"a");
  EXPECT_TRUE(read_only(value));
  EXPECT_FALSE(enabled(control(ControlId::apply_button)));
  // Enter in the read-only box changes nothing either.
  press(value, VK_RETURN);
  EXPECT_EQ(status(), L"存档已打开");
  EXPECT_TRUE(editor_->state.session.undo_history().empty());
}

TEST_F(DetailTest, VariablesAreAddedInListModeAndInTheDirectoryShown) {
  start(detail_save());
  click(ControlId::add_button);
  EXPECT_EQ(GetFocus(), control(ControlId::path_box));
  EXPECT_TRUE(visible(control(ControlId::cancel_add_button)));
  EXPECT_EQ(text(ControlId::apply_button), L"新增变量");
  EXPECT_EQ(text(ControlId::value_box), L"0");
  type_into(control(ControlId::path_box), L"gold");
  type_into(control(ControlId::value_box), L"5");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"这个路径已经有变量");  // add mode and the texts stay
  EXPECT_EQ(text(ControlId::path_box), L"gold");
  EXPECT_EQ(text(ControlId::value_box), L"5");

  type_into(control(ControlId::path_box), L"extra");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"已新增变量");
  EXPECT_THAT(names(), Contains(std::wstring(L"extra")));
  EXPECT_FALSE(visible(control(ControlId::cancel_add_button)));
  EXPECT_EQ(text(ControlId::apply_button), L"应用修改");

  click(ControlId::dir_mode_button);
  double_click_row(list(), row_of(L"hero"));
  ASSERT_EQ(text(ControlId::dir_label), L"hero");
  click(ControlId::add_button);
  type_into(control(ControlId::path_box), L"mana");
  type_into(control(ControlId::value_box), L"12");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"已新增变量");
  EXPECT_EQ(names(), (Names{L"name", L"level", L"mana"}));
  EXPECT_EQ(item_text(list(), 2, 2), L"12");
}

TEST_F(DetailTest, DeletingAsksWithThePathAndOnlyYesDeletes) {
  start(detail_save());
  select(L"story");
  {
    ModalWatcher question(L"删除变量？", press_button(IDNO));
    click(ControlId::delete_button);
    question.finish();
    ASSERT_TRUE(question.seen());
    EXPECT_EQ(question.owner(), main());
    EXPECT_THAT(question.texts(), Contains(std::wstring(L"story")));
  }
  EXPECT_THAT(names(), Contains(std::wstring(L"story")));
  EXPECT_EQ(status(), L"存档已打开");
  {
    ModalWatcher question(L"删除变量？", press_button(IDYES));
    click(ControlId::delete_button);
    question.finish();
    ASSERT_TRUE(question.seen());
  }
  EXPECT_EQ(status(), L"已删除变量");
  EXPECT_THAT(names(), Not(Contains(std::wstring(L"story"))));
  EXPECT_EQ(text(ControlId::path_box), L"");
  EXPECT_FALSE(enabled(control(ControlId::apply_button)));
  EXPECT_EQ(journey::selected_item(list()), -1);
}

// The program's own checker, next to the test program in the build tree.
DWORD run_cli_check(const std::filesystem::path& save) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path cli = std::filesystem::path(self).parent_path().parent_path() / L"tallowbrook-cli.exe";
  std::wstring command = L"\"" + cli.native() + L"\" check \"" + save.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(cli.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process)) {
    return 1000 + GetLastError();
  }
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 999;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

TEST_F(DetailTest, AnExportAfterAnEditKeepsEveryUntouchedByte) {
  const TempFolder out(L"tallowbrook 详情 导出");
  start(detail_save());
  select(L"gold");
  type_into(control(ControlId::value_box), L"99");
  click(ControlId::apply_button);
  ASSERT_EQ(status(), L"已应用修改");

  std::filesystem::path written = out.path() / L"edited.sol";
  {
    ModalWatcher dialog(L"另存为 .sol 存档", journey::choose_file(written), journey::owned_by(main()));
    click(ControlId::export_button);
    dialog.finish();
    ASSERT_TRUE(dialog.seen());
  }
  ASSERT_EQ(status(), L"已导出到 " + written.native());
  // The same save built with 99: only the integer's byte differs.
  EXPECT_EQ(read_bytes(written), detail_save(99));
  EXPECT_EQ(run_cli_check(written), 0u);
}

// ---- Keys in the value box and focus on buttons that disable themselves ----

TEST_F(DetailTest, EscAndTabInTheValueBoxGoToTheDialogManager) {
  start(detail_save());
  select(L"gold");
  HWND value = control(ControlId::value_box);
  press(value, VK_ESCAPE);
  EXPECT_FALSE(take_quit());
  EXPECT_TRUE(IsWindow(main()));
  EXPECT_EQ(status(), L"存档已打开");
  EXPECT_EQ(text(ControlId::value_box), L"10");
  EXPECT_EQ(GetFocus(), value);

  press(value, VK_TAB);
  EXPECT_EQ(GetFocus(), control(ControlId::type_box));
  EXPECT_EQ(text(ControlId::value_box), L"10");  // no tab character typed
}

TEST_F(DetailTest, AButtonThatDisablesItselfPassesTheFocusOn) {
  start(journey::journey_save());  // 41 rows: two pages of 25
  ASSERT_TRUE(enabled(control(ControlId::next_button)));
  press(control(ControlId::next_button), VK_SPACE);
  ASSERT_EQ(text(ControlId::page_box), L"2");
  ASSERT_FALSE(enabled(control(ControlId::next_button)));
  HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(IsChild(main(), focus));
  EXPECT_TRUE(enabled(focus));
  // The keyboard still works: Space on the focused "跳转"/"上一页" acts.
  press(focus, VK_TAB);
  EXPECT_NE(GetFocus(), nullptr);

  click(ControlId::dir_mode_button);
  double_click_row(list(), row_of(L"hero"));
  ASSERT_TRUE(enabled(control(ControlId::up_button)));
  press(control(ControlId::up_button), VK_SPACE);
  ASSERT_EQ(text(ControlId::dir_label), L"根目录");
  ASSERT_FALSE(enabled(control(ControlId::up_button)));
  focus = GetFocus();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(enabled(focus));
}

// ---- The focus after "取消新增", and pastes cut at a box's limit ----

TEST_F(DetailTest, SpaceAfterCancellingAddModeDoesNotOpenTheFileDialog) {
  start(detail_save());
  select(L"gold");
  click(ControlId::add_button);
  ASSERT_EQ(GetFocus(), control(ControlId::path_box));
  press(control(ControlId::cancel_add_button), VK_SPACE);
  ASSERT_FALSE(editor_->state.adding);
  EXPECT_FALSE(visible(control(ControlId::cancel_add_button)));
  EXPECT_EQ(GetFocus(), list());

  ModalWatcher dialog(L"打开 Flash 存档", press_button(IDCANCEL), journey::owned_by(main()));
  key(VK_SPACE);
  dialog.finish();
  EXPECT_FALSE(dialog.seen());
  EXPECT_EQ(GetFocus(), list());
}

// Puts text on the clipboard, as copying it in another program does.
void copy_to_clipboard(HWND owner, const std::wstring& text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

// Ctrl+V in the focused box, as TranslateMessage hands it on.
void paste_into(HWND edit) {
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  PostMessageW(edit, WM_CHAR, 0x16, 1);
  pump();
}

TEST_F(DetailTest, APasteCutAtTheBoxLimitIsNotApplied) {
  start(detail_save());
  select(L"story");
  // 200,000 characters in lines of 100, as a copied text would come.
  std::wstring copied;
  while (copied.size() < 200'000) copied += std::wstring(98, L'7') + L"\r\n";
  copy_to_clipboard(main(), copied);
  HWND value = control(ControlId::value_box);
  paste_into(value);
  EXPECT_EQ(GetWindowTextLengthW(value), 0x30000);
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"值太长，输入框已截断粘贴的内容，未应用修改");
  EXPECT_TRUE(editor_->state.session.undo_history().empty());
  EXPECT_FALSE(window::is_dirty(editor_->state));

  // Another row sets the box anew; a short value applies again.
  select(L"gold");
  type_into(value, L"5");
  click(ControlId::apply_button);
  EXPECT_EQ(status(), L"已应用修改");

}

// ---- Export's existence test ----

TEST(SomethingExists, TellsFilesAndFoldersFromMissingNames) {
  const TempFolder folder(L"tallowbrook exists");
  const std::filesystem::path file = folder.write(L"file.sol", sol::Bytes{1});
  EXPECT_TRUE(fileio::something_exists(file));
  EXPECT_TRUE(fileio::something_exists(folder.path()));
  EXPECT_FALSE(fileio::something_exists(folder.path() / L"missing.sol"));
  EXPECT_FALSE(fileio::something_exists(folder.path() / L"missing" / L"x.sol"));
  // A dangling link cannot be shown here: Wine follows its Unix links and
  // reports one to nothing as missing, whatever the program asks.
}

}  // namespace
}  // namespace tb::win32::testing
