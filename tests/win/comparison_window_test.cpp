// The comparison window as a user meets it: Ctrl+D in the main window, the
// real file dialog, the rows of the virtual list, typing into the filter, a
// double-click or Enter that selects the field in the main window, and the
// row that goes when the value is set back.
#include "journey_support.h"

#include <memory>

#include "window/comparison.h"
#include "window/dispatcher.h"
#include "window/editor_state.h"
#include "window/open_export.h"
#include "window/win32/comparison_window.h"

namespace tb::win32::testing {
namespace {

using journey::chord;
using journey::column_cells;
using journey::ModalWatcher;
using journey::put_integer;
using journey::put_object;
using journey::put_text;
using journey::put_variable;
using journey::settle;
using journey::TempFolder;
using window::ControlId;
using Names = std::vector<std::wstring>;

// AMF3, root "compare": gold, hero = {name: "勇者", level}, note = "n".
// List mode: gold, hero, hero.name, hero.level, note.
sol::Bytes compare_save(std::uint32_t gold, std::uint32_t level, std::string_view root = "compare") {
  sol::Bytes body;
  put_variable(body, "gold", [gold](sol::Bytes& o) { put_integer(o, gold); });
  put_variable(body, "hero", [level](sol::Bytes& o) {
    put_object(o, [level](sol::Bytes& m) {
      put_text(m, "name");
      m.push_back(0x06);
      put_text(m, "勇者");
      put_text(m, "level");
      put_integer(m, level);
    });
  });
  put_variable(body, "note", [](sol::Bytes& o) {
    o.push_back(0x06);
    put_text(o, "n");
  });
  return journey::amf3_file(root, body);
}

void type_chars(HWND edit, std::wstring_view text) {
  for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
  settle(50);
}

class ComparisonWindowTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    folder_ = std::make_unique<TempFolder>(L"tallowbrook 比较");
    // Kept to the end of the process, as the main window is.
    comparison_ = new ComparisonWindow(*window_, GetModuleHandleW(nullptr));
  }
  static void TearDownTestSuite() {
    if (comparison_ != nullptr) {
      comparison_->set_handler({});
      comparison_->set_cells({});
    }
    folder_.reset();
    MainWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    MainWindowTest::SetUp();
    editor_ = journey::bind_editor(*window_);
    editor_->comparison_view = comparison_;
    comparison_->set_handler([bound = editor_.get()](const window::Event& e) { window::dispatch(*bound, e); });
    comparison_->set_cells(
        [bound = editor_.get()](std::size_t item, int column) { return window::comparison_cell(*bound, item, column); });
    save_ = folder_->write(L"比较.sol", compare_save(7, 3));
    window::start_editor(*editor_, save_);
    SetForegroundWindow(main());
    pump();
  }
  void TearDown() override {
    comparison_->close();
    comparison_->set_handler({});
    comparison_->set_cells({});
    MainWindowTest::TearDown();
    editor_.reset();
  }

  // Ctrl+D in the variable list, and the copy chosen in the real dialog.
  void compare_with(const std::filesystem::path& copy) {
    SetFocus(control(ControlId::var_list));
    ModalWatcher dialog(L"选择要比较的存档", journey::choose_file(copy), journey::owned_by(main()));
    chord({VK_CONTROL}, 'D');
    dialog.finish();
    ASSERT_TRUE(dialog.seen());
    settle();
    ASSERT_NE(comparison_->hwnd(), nullptr);
    ASSERT_TRUE(IsWindowVisible(comparison_->hwnd()));
  }

  [[nodiscard]] static HWND list() { return comparison_->list(); }
  [[nodiscard]] static std::wstring text(ControlId id) { return window_text(control(id)); }

  static inline std::unique_ptr<TempFolder> folder_;
  static inline ComparisonWindow* comparison_ = nullptr;
  std::unique_ptr<window::Editor> editor_;
  std::filesystem::path save_;
};

TEST_F(ComparisonWindowTest, FindsTheFieldThatMovedAndTakesTheUserThere) {
  const std::filesystem::path copy = folder_->write(L"旧存档.sol", compare_save(5, 1));
  compare_with(copy);

  HWND window = comparison_->hwnd();
  EXPECT_EQ(window_text(window), L"存档差异 — 旧存档.sol → 比较.sol");
  // A window of its own, in Alt+Tab: an owned one would stay above the
  // main window and cover the field a row shows.
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_EQ(GetActiveWindow(), window);
  // A virtual list in the main window's font: no item is stored per row.
  EXPECT_NE(GetWindowLongPtrW(list(), GWL_STYLE) & LVS_OWNERDATA, 0);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(list(), WM_GETFONT, 0, 0)), window_->ui_font());
  EXPECT_EQ(window_text(comparison_->summary()), L"旧存档.sol → 比较.sol · 2 处不同");
  EXPECT_EQ(journey::column_title(list(), 3), L"原值");
  EXPECT_EQ(column_cells(list(), 0), (Names{L"～", L"～"}));
  EXPECT_EQ(column_cells(list(), 1), (Names{L"gold", L"hero.level"}));
  EXPECT_EQ(column_cells(list(), 2), (Names{L"整数", L"整数"}));
  EXPECT_EQ(column_cells(list(), 3), (Names{L"5", L"1"}));
  EXPECT_EQ(column_cells(list(), 5), (Names{L"7", L"3"}));

  // Typing into the filter narrows the rows at each keystroke.
  SetFocus(comparison_->filter());
  type_chars(comparison_->filter(), L"LEV");
  EXPECT_EQ(column_cells(list(), 1), (Names{L"hero.level"}));
  EXPECT_EQ(window_text(comparison_->summary()), L"旧存档.sol → 比较.sol · 2 处不同，筛选后显示 1 处");

  // A double-click selects the field in the main window, ready to edit.
  journey::double_click_row(list(), 0);
  settle();
  EXPECT_EQ(text(ControlId::path_box), L"hero.level");
  EXPECT_EQ(text(ControlId::value_box), L"3");
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
  const int selected = journey::selected_item(control(ControlId::var_list));
  ASSERT_GE(selected, 0);
  EXPECT_EQ(journey::item_text(control(ControlId::var_list), selected, 0), L"hero.level");

  // Setting the value back makes its row go.
  HWND value = control(ControlId::value_box);
  SetFocus(value);
  SendMessageW(value, EM_SETSEL, 0, -1);
  type_chars(value, L"1");
  chord({VK_CONTROL}, VK_RETURN);
  EXPECT_EQ(text(ControlId::status_label), L"已应用修改");
  EXPECT_EQ(column_cells(list(), 1), (Names{}));
  EXPECT_EQ(window_text(comparison_->summary()), L"旧存档.sol → 比较.sol · 1 处不同，筛选后显示 0 处");
}

TEST_F(ComparisonWindowTest, KeysInTheWindowSortGoAndClose) {
  compare_with(folder_->write(L"旧存档.sol", compare_save(5, 1)));
  journey::click_header(list(), 1);
  EXPECT_EQ(column_cells(list(), 1), (Names{L"gold", L"hero.level"}));
  EXPECT_EQ(journey::column_title(list(), 1), L"字段路径 ↑");
  journey::click_header(list(), 1);
  EXPECT_EQ(column_cells(list(), 1), (Names{L"hero.level", L"gold"}));

  // Tab from the filter past the button to the list, Down to the second
  // row, Enter.
  SetFocus(comparison_->filter());
  chord({}, VK_TAB);
  ASSERT_EQ(GetFocus(), comparison_->choose_button());
  chord({}, VK_TAB);
  ASSERT_EQ(GetFocus(), list());
  chord({}, VK_DOWN);
  chord({}, VK_DOWN);
  chord({}, VK_RETURN);
  EXPECT_EQ(text(ControlId::path_box), L"gold");
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
  // Sorting again moves the rows; the row the user was on stays selected.
  journey::click_header(list(), 1);
  ASSERT_EQ(column_cells(list(), 1), (Names{L"gold", L"hero.level"}));
  EXPECT_EQ(SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0);
  EXPECT_EQ(journey::selected_item(list()), 0);

  // Esc in the comparison window closes it; opening another save closes it too.
  SetForegroundWindow(comparison_->hwnd());
  SetFocus(list());
  chord({}, VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(comparison_->hwnd()));
  EXPECT_FALSE(editor_->state.comparison.has_value());

  compare_with(folder_->write(L"旧存档.sol", compare_save(5, 1)));
  // Reading the open save again keeps it; another save closes it.
  window::run_held(*editor_, [&] { window::open_save(*editor_, save_); });
  pump();
  EXPECT_TRUE(IsWindowVisible(comparison_->hwnd()));
  const std::filesystem::path next = folder_->write(L"另一个存档.sol", compare_save(7, 7));
  window::run_held(*editor_, [&] { window::open_save(*editor_, next); });
  pump();
  EXPECT_FALSE(IsWindowVisible(comparison_->hwnd()));
}

// AMF3, root "fort": state, an XML value that holds the fort's food; gold.
sol::Bytes fort_save(std::string_view food) {
  sol::Bytes body;
  put_variable(body, "state", [food](sol::Bytes& o) {
    o.push_back(0x0B);
    put_text(o, "<data><fort><food>" + std::string(food) + "</food></fort></data>");
  });
  put_variable(body, "gold", [](sol::Bytes& o) { put_integer(o, 1); });
  return journey::amf3_file("fort", body);
}

TEST_F(ComparisonWindowTest, AChangedXmlValueIsShownAsTheElementThatChanged) {
  const std::filesystem::path fort = folder_->write(L"要塞.sol", fort_save("64"));
  window::run_held(*editor_, [&] { window::open_save(*editor_, fort); });
  pump();
  compare_with(folder_->write(L"旧要塞.sol", fort_save("63")));
  EXPECT_EQ(window_text(comparison_->summary()), L"旧要塞.sol → 要塞.sol · 1 处不同");
  EXPECT_EQ(column_cells(list(), 1), (Names{L"state[>]data.fort.food"}));
  EXPECT_EQ(column_cells(list(), 2), (Names{L"XML 元素"}));
  EXPECT_EQ(column_cells(list(), 3), (Names{L"63"}));
  EXPECT_EQ(column_cells(list(), 5), (Names{L"64"}));

  // Found by the filter; Enter into the list and Enter on the row show the
  // food element itself in the main window.
  SetFocus(comparison_->filter());
  type_chars(comparison_->filter(), L"food");
  EXPECT_EQ(column_cells(list(), 1), (Names{L"state[>]data.fort.food"}));
  chord({}, VK_RETURN);
  ASSERT_EQ(GetFocus(), list());
  chord({}, VK_RETURN);
  EXPECT_EQ(text(ControlId::path_box), L"state[>]data.fort.food");
  EXPECT_EQ(text(ControlId::value_box), L"64");
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
}

// Whether `upper` is above `lower` in the z-order of top-level windows.
bool above(HWND upper, HWND lower) {
  for (HWND next = GetWindow(upper, GW_HWNDNEXT); next != nullptr; next = GetWindow(next, GW_HWNDNEXT)) {
    if (next == lower) return true;
  }
  return false;
}

bool overlap(HWND a, HWND b) {
  RECT ra{};
  RECT rb{};
  RECT both{};
  GetWindowRect(a, &ra);
  GetWindowRect(b, &rb);
  return IntersectRect(&both, &ra, &rb) != FALSE;
}

int focused_row(HWND list) {
  return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

TEST_F(ComparisonWindowTest, EveryStepByKeyboardAndTheShownFieldStaysInSight) {
  const std::filesystem::path copy = folder_->write(L"旧存档.sol", compare_save(5, 1, "older"));
  compare_with(copy);
  HWND window = comparison_->hwnd();
  // The list opens on its first row, the root name's, ready for the arrows.
  EXPECT_EQ(GetFocus(), list());
  EXPECT_EQ(focused_row(list()), 0);
  EXPECT_EQ(text(ControlId::status_label), L"已与 旧存档.sol 比较 · 3 处不同");
  // Enter on the root name's row says why nothing is shown.
  chord({}, VK_RETURN);
  EXPECT_EQ(text(ControlId::status_label), L"根名称和 AMF 版本属于整个存档，不是主窗口中的字段");
  EXPECT_EQ(GetActiveWindow(), window);

  // Down to gold, Enter: the field in the main window, which comes to the
  // front over the comparison where the two overlap.
  chord({}, VK_DOWN);
  chord({}, VK_RETURN);
  EXPECT_EQ(text(ControlId::path_box), L"gold");
  EXPECT_EQ(text(ControlId::status_label), L"已定位字段");  // the note before it is gone
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
  EXPECT_TRUE(above(main(), window));
  // Moved over the main window, it is still behind it after a jump.
  RECT main_rect{};
  GetWindowRect(main(), &main_rect);
  SetWindowPos(window, nullptr, main_rect.left + 40, main_rect.top + 40, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  pump();
  ASSERT_TRUE(overlap(main(), window));

  // F6 there and back, the keyboard where it was in each.
  chord({}, VK_F6);
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(GetFocus(), list());
  EXPECT_TRUE(above(window, main()));
  chord({}, VK_RETURN);  // gold again
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_TRUE(above(main(), window));
  // As another program sees them: the main window on top where they overlap.
  const std::vector<journey::SeenWindow> seen = journey::seen_from_another_process({main(), window});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_GE(seen[0].z, 0);
  EXPECT_GT(seen[1].z, seen[0].z);
  RECT both{};
  EXPECT_TRUE(IntersectRect(&both, &seen[0].rect, &seen[1].rect));
  EXPECT_EQ(seen[1].rect.left, main_rect.left + 40);
  chord({}, VK_F6);
  chord({}, VK_F6);
  EXPECT_EQ(GetActiveWindow(), main());
  EXPECT_EQ(GetFocus(), control(ControlId::var_list));
  // Ctrl+D brings the open comparison forward; no dialog asks for a save.
  chord({VK_CONTROL}, 'D');
  EXPECT_EQ(GetActiveWindow(), window);
  EXPECT_EQ(window_text(window), L"存档差异 — 旧存档.sol → 比较.sol");

  // Shift+Tab past the button to the filter; typed letters narrow the rows;
  // Down goes into the list at its first row.
  chord({VK_SHIFT}, VK_TAB);
  chord({VK_SHIFT}, VK_TAB);
  ASSERT_EQ(GetFocus(), comparison_->filter());
  chord({}, 'L');
  chord({}, 'E');
  chord({}, 'V');
  ASSERT_EQ(column_cells(list(), 1), (Names{L"hero.level"}));
  chord({}, VK_DOWN);
  EXPECT_EQ(GetFocus(), list());
  EXPECT_EQ(focused_row(list()), 0);
  EXPECT_EQ(journey::selected_item(list()), 0);
  // Enter in the filter does the same.
  SetFocus(comparison_->filter());
  chord({}, VK_RETURN);
  EXPECT_EQ(GetFocus(), list());
  EXPECT_TRUE(IsWindowVisible(window));

  // Esc in the filter empties it first; on the empty filter it closes.
  chord({VK_SHIFT}, VK_TAB);
  chord({VK_SHIFT}, VK_TAB);
  ASSERT_EQ(GetFocus(), comparison_->filter());
  chord({}, VK_ESCAPE);
  EXPECT_EQ(window_text(comparison_->filter()), L"");
  EXPECT_EQ(column_cells(list(), 1), (Names{L"根名称", L"gold", L"hero.level"}));
  EXPECT_TRUE(IsWindowVisible(window));
  chord({}, VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(editor_->state.comparison.has_value());
  // F6 with no tool window open stays in the main window.
  SetForegroundWindow(main());
  pump();
  chord({}, VK_F6);
  EXPECT_EQ(GetActiveWindow(), main());
}

TEST_F(ComparisonWindowTest, TheListsMenuSortsAndGoesByKeyboard) {
  compare_with(folder_->write(L"旧存档.sol", compare_save(5, 1)));
  ASSERT_EQ(GetFocus(), list());
  ASSERT_EQ(column_cells(list(), 1), (Names{L"gold", L"hero.level"}));
  const auto menu_keys = [](std::vector<WORD> keys, std::initializer_list<WORD> held, WORD key) {
    journey::MenuWatcher menu(std::move(keys));
    chord(held, key);
    menu.finish();
    return menu.seen();
  };
  // 排序(&O): its second column, 字段路径, twice: reversed.
  ASSERT_TRUE(menu_keys({'O', VK_DOWN, VK_RETURN}, {VK_SHIFT}, VK_F10));
  EXPECT_EQ(journey::column_title(list(), 1), L"字段路径 ↑");
  ASSERT_TRUE(menu_keys({'O', VK_DOWN, VK_RETURN}, {}, VK_APPS));
  EXPECT_EQ(journey::column_title(list(), 1), L"字段路径 ↓");
  EXPECT_EQ(column_cells(list(), 1), (Names{L"hero.level", L"gold"}));
  // 转到字段(&G) at the focused row: gold, the first row as the list opened,
  // keeps the focus through the sorts.
  EXPECT_EQ(focused_row(list()), 1);
  ASSERT_TRUE(menu_keys({'G'}, {VK_SHIFT}, VK_F10));
  EXPECT_EQ(text(ControlId::path_box), L"gold");
  EXPECT_EQ(GetActiveWindow(), main());
}

}  // namespace
}  // namespace tb::win32::testing
