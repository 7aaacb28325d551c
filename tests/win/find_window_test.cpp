// The find window as a player meets it, by keyboard: Ctrl+Shift+F in the
// main window, the gold typed and Enter, the save changed by another program
// as a game changes it, Ctrl+R, narrowing with "增加了", and Enter on the one
// result left, which shows the field in the main window.
#include "journey_support.h"

#include <memory>

#include "window/dispatcher.h"
#include "window/editor_state.h"
#include "window/value_find.h"
#include "window/win32/find_window.h"

namespace tb::win32::testing {
namespace {

using journey::chord;
using journey::column_cells;
using journey::put_integer;
using journey::put_text;
using journey::put_variable;
using journey::settle;
using journey::TempFolder;
using window::ControlId;
using Names = std::vector<std::wstring>;

// AMF3, root "gold": gold and silver (Integers), note = "150 金币".
sol::Bytes gold_save(std::uint32_t gold, std::uint32_t silver) {
  sol::Bytes body;
  put_variable(body, "gold", [gold](sol::Bytes& o) { put_integer(o, gold); });
  put_variable(body, "silver", [silver](sol::Bytes& o) { put_integer(o, silver); });
  put_variable(body, "note", [](sol::Bytes& o) {
    o.push_back(0x06);
    put_text(o, "150 金币");
  });
  return journey::amf3_file("gold", body);
}

class FindWindowTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    folder_ = std::make_unique<TempFolder>(L"tallowbrook 查找");
    // Kept to the end of the process, as the main window is.
    finder_ = new FindWindow(*window_, GetModuleHandleW(nullptr));
  }
  static void TearDownTestSuite() {
    if (finder_ != nullptr) {
      finder_->set_handler({});
      finder_->set_cells({});
    }
    folder_.reset();
    MainWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    MainWindowTest::SetUp();
    editor_ = journey::bind_editor(*window_);
    editor_->find_view = finder_;
    finder_->set_handler([bound = editor_.get()](const window::Event& e) { window::dispatch(*bound, e); });
    finder_->set_cells(
        [bound = editor_.get()](std::size_t item, int column) { return window::find_cell(*bound, item, column); });
    save_ = folder_->write(L"金币.sol", gold_save(150, 150));
    window::start_editor(*editor_, save_);
    SetForegroundWindow(main());
    pump();
  }
  void TearDown() override {
    finder_->close();
    // The window is kept for the next test: its boxes as a new window has them.
    if (finder_->value_box() != nullptr) SetWindowTextW(finder_->value_box(), L"");
    if (finder_->mode_box() != nullptr) SendMessageW(finder_->mode_box(), CB_SETCURSEL, 0, 0);
    finder_->set_handler({});
    finder_->set_cells({});
    MainWindowTest::TearDown();
    editor_.reset();
  }

  static void type_keys(std::wstring_view digits) {
    for (wchar_t c : digits) chord({}, static_cast<WORD>(c));
  }
  [[nodiscard]] static HWND list() { return finder_->list(); }
  [[nodiscard]] static std::wstring text(ControlId id) { return window_text(control(id)); }
  [[nodiscard]] static LRESULT focused_item() {
    return SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
  }

  static inline std::unique_ptr<TempFolder> folder_;
  static inline FindWindow* finder_ = nullptr;
  std::unique_ptr<window::Editor> editor_;
  std::filesystem::path save_;
};

TEST_F(FindWindowTest, ThePlayerFindsTheGoldByKeyboardAlone) {
  SetFocus(control(ControlId::var_list));
  chord({VK_CONTROL, VK_SHIFT}, 'F');
  HWND window = finder_->hwnd();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(window_text(window), L"查找值 — 金币.sol");
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), finder_->value_box());
  EXPECT_NE(GetWindowLongPtrW(list(), GWL_STYLE) & LVS_OWNERDATA, 0);

  // 150 and Enter: the numbers equal to it, not the text that holds it; the
  // keyboard in the list at its first row.
  type_keys(L"150");
  chord({}, VK_RETURN);
  EXPECT_EQ(window_text(finder_->summary()), L"2 个结果");
  EXPECT_EQ(column_cells(list(), 0), (Names{L"gold", L"silver"}));
  EXPECT_EQ(column_cells(list(), 2), (Names{L"150", L"150"}));
  EXPECT_EQ(journey::column_title(list(), 1), L"类型");
  EXPECT_EQ(GetFocus(), list());
  EXPECT_EQ(focused_item(), 0);

  // The game earns gold and writes the save; Ctrl+R in the main window reads it.
  ASSERT_TRUE(journey::python_writes(save_, gold_save(180, 150)));
  SetForegroundWindow(main());
  SetFocus(control(ControlId::var_list));
  chord({VK_CONTROL}, 'R');
  settle();
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  ASSERT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(column_cells(list(), 2), (Names{L"180", L"150"}));

  // Back in the find window: Tab from the list to the box, Down into the
  // list again, then Tab, Tab to the drop-down, "增加了" and Enter.
  SetForegroundWindow(window);
  settle();
  ASSERT_EQ(GetFocus(), list());
  chord({}, VK_TAB);
  ASSERT_EQ(GetFocus(), finder_->value_box());
  chord({}, VK_DOWN);
  EXPECT_EQ(GetFocus(), list());
  chord({}, VK_TAB);
  chord({}, VK_TAB);
  ASSERT_EQ(GetFocus(), finder_->mode_box());
  for (int i = 0; i < 4; ++i) chord({}, VK_DOWN);
  EXPECT_EQ(window_text(finder_->mode_box()), L"增加了");
  chord({}, VK_RETURN);
  EXPECT_EQ(window_text(finder_->summary()), L"1 个结果");
  EXPECT_EQ(column_cells(list(), 0), (Names{L"gold"}));
  EXPECT_EQ(journey::column_title(list(), 3), L"上次的值");
  EXPECT_EQ(column_cells(list(), 3), (Names{L"150"}));
  ASSERT_EQ(GetFocus(), list());

  // Enter on the result: the field in the main window, selected, ready to change.
  chord({}, VK_RETURN);
  EXPECT_EQ(text(ControlId::path_box), L"gold");
  EXPECT_EQ(text(ControlId::value_box), L"180");
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
  const int selected = journey::selected_item(control(ControlId::var_list));
  ASSERT_GE(selected, 0);
  EXPECT_EQ(journey::item_text(control(ControlId::var_list), selected, 0), L"gold");

  // Esc in the find window closes it and ends the search.
  SetForegroundWindow(window);
  settle();
  chord({}, VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(editor_->state.find.has_value());
}

// F6 between the main window and the find window, the keyboard where it was
// in each; Ctrl+Shift+F brings the open window forward with its results; its
// list's menu by keyboard sorts and goes to a field.
TEST_F(FindWindowTest, F6AndCtrlShiftFGoBetweenTheWindowsByKeyboard) {
  SetFocus(control(ControlId::var_list));
  chord({VK_CONTROL, VK_SHIFT}, 'F');
  HWND window = finder_->hwnd();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(GetActiveWindow(), window);
  // A window of its own on the taskbar, which the main window can cover.
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  type_keys(L"150");
  chord({}, VK_RETURN);
  ASSERT_EQ(GetFocus(), list());
  ASSERT_EQ(focused_item(), 0);

  chord({}, VK_F6);
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
  EXPECT_TRUE(IsWindowVisible(window));
  chord({}, VK_F6);
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), list());
  // F6 from the value box as well.
  chord({}, VK_TAB);
  ASSERT_EQ(GetFocus(), finder_->value_box());
  chord({}, VK_F6);
  EXPECT_EQ(GetActiveWindow(), main());

  // Ctrl+Shift+F: the same window in front, its results and the keyboard kept.
  chord({VK_CONTROL, VK_SHIFT}, 'F');
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), finder_->value_box());
  EXPECT_EQ(window_text(finder_->summary()), L"2 个结果");
  EXPECT_EQ(column_cells(list(), 0), (Names{L"gold", L"silver"}));

  // The list's menu: 排序(&O), its first column twice, reversed; then
  // 转到字段(&G) at the focused row, gold still.
  chord({}, VK_DOWN);
  ASSERT_EQ(GetFocus(), list());
  const auto menu_keys = [](std::vector<WORD> keys, std::initializer_list<WORD> held, WORD key) {
    journey::MenuWatcher menu(std::move(keys));
    chord(held, key);
    menu.finish();
    return menu.seen();
  };
  ASSERT_TRUE(menu_keys({'O', VK_RETURN}, {VK_SHIFT}, VK_F10));
  EXPECT_EQ(column_cells(list(), 0), (Names{L"gold", L"silver"}));
  EXPECT_EQ(journey::column_title(list(), 0), L"字段路径 ↑");
  ASSERT_TRUE(menu_keys({'O', VK_RETURN}, {}, VK_APPS));
  EXPECT_EQ(column_cells(list(), 0), (Names{L"silver", L"gold"}));
  EXPECT_EQ(journey::column_title(list(), 0), L"字段路径 ↓");
  EXPECT_EQ(focused_item(), 1);
  ASSERT_TRUE(menu_keys({'G'}, {VK_SHIFT}, VK_F10));
  EXPECT_EQ(text(ControlId::path_box), L"gold");
  EXPECT_EQ(text(ControlId::status_label), L"已定位字段");
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
}

// Esc closes the find window while another program's window (the game) lies
// between it and the main window: the keyboard goes back to the main window,
// where it was, not to the game.
TEST_F(FindWindowTest, EscGivesTheKeyboardBackToTheMainWindow) {
  SetFocus(control(ControlId::var_list));
  chord({VK_CONTROL, VK_SHIFT}, 'F');
  HWND window = finder_->hwnd();
  ASSERT_NE(window, nullptr);
  HWND game = CreateWindowExW(0, L"STATIC", L"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(game, nullptr);
  SetForegroundWindow(game);
  settle();
  SetForegroundWindow(window);
  settle();
  ASSERT_EQ(GetActiveWindow(), window);
  chord({}, VK_ESCAPE);
  settle();
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
  DestroyWindow(game);
}

TEST_F(FindWindowTest, CtrlRInTheFindWindowReadsTheSaveAgain) {
  SetFocus(control(ControlId::var_list));
  chord({VK_CONTROL, VK_SHIFT}, 'F');
  type_keys(L"150");
  chord({}, VK_RETURN);
  ASSERT_EQ(GetFocus(), list());
  ASSERT_TRUE(journey::python_writes(save_, gold_save(180, 150)));
  chord({VK_CONTROL}, 'R');
  settle();
  EXPECT_EQ(text(ControlId::status_label), L"存档已打开");
  EXPECT_EQ(column_cells(list(), 2), (Names{L"180", L"150"}));
  EXPECT_EQ(GetActiveWindow(), finder_->hwnd());
  EXPECT_EQ(GetFocus(), list());
}

}  // namespace
}  // namespace tb::win32::testing
