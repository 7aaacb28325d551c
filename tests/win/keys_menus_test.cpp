// Shortcuts, context menus, the clipboard and the tips in the real window,
// as a user meets them: keys from the keyboard (SendInput) through the
// program's message loop, right-clicks on rows, menus answered with keys,
// the clipboard read back, the mouse resting on a row.
#include "journey_support.h"

#include <gmock/gmock.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <initializer_list>
#include <memory>
#include <thread>

#include "sol/decode.h"
#include "window/dispatcher.h"
#include "window/edit_actions.h"
#include "window/edit_seam.h"
#include "window/editor_state.h"

namespace tb::win32::testing {
namespace {

using journey::chord;
using journey::column_cells;
using journey::MenuWatcher;
using journey::ModalWatcher;
using journey::press_button;
using journey::put_integer;
using journey::put_object;
using journey::put_text;
using journey::put_variable;
using journey::settle;
using journey::TempFolder;
using window::ControlId;
using Names = std::vector<std::wstring>;

// AMF3, root "keys": gold = 7, hero = {name: "勇者"} (object 0), again =
// hero, note = "line one\nline two".  List mode: gold, hero, hero.name,
// again, note.
sol::Bytes keys_save(std::uint32_t gold = 7) {
  sol::Bytes body;
  put_variable(body, "gold", [gold](sol::Bytes& o) { put_integer(o, gold); });
  put_variable(body, "hero", [](sol::Bytes& o) {
    put_object(o, [](sol::Bytes& m) {
      put_text(m, "name");
      m.push_back(0x06);
      put_text(m, "勇者");
    });
  });
  put_variable(body, "again", [](sol::Bytes& o) { o.insert(o.end(), {0x0A, 0x00}); });
  put_variable(body, "note", [](sol::Bytes& o) {
    o.push_back(0x06);
    put_text(o, "line one\nline two");
  });
  return journey::amf3_file("keys", body);
}

[[nodiscard]] bool enabled(HWND hwnd) { return IsWindowEnabled(hwnd) != FALSE; }

RECT row_rect(HWND list, int item) {
  RECT row{};
  row.left = LVIR_LABEL;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&row));
  return row;
}

POINT row_centre(HWND list, int item) {
  const RECT row = row_rect(list, item);
  return POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
}

void click_row(HWND list, int item) {
  const POINT at = row_centre(list, item);
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  pump();
}

// A right-click as the mouse sends it, with the pointer there (the list view
// names the pointer's position in its WM_CONTEXTMENU); the list view tracks
// the button itself, so both halves wait in the queue.
void right_click_at(HWND list, POINT at) {
  POINT screen = at;
  ClientToScreen(list, &screen);
  SetCursorPos(screen.x, screen.y);
  PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
  PostMessageW(list, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  settle();
}

void right_click_row(HWND list, int item) { right_click_at(list, row_centre(list, item)); }

std::wstring clipboard_text() {
  std::wstring text;
  if (!OpenClipboard(nullptr)) return L"(clipboard closed)";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = chars;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void put_on_clipboard(std::wstring_view text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  auto* chars = static_cast<wchar_t*>(GlobalLock(memory));
  std::copy(text.begin(), text.end(), chars);
  chars[text.size()] = L'\0';
  GlobalUnlock(memory);
  SetClipboardData(CF_UNICODETEXT, memory);
  CloseClipboard();
}

class KeysMenusTest : public MainWindowTest {
 protected:
  static void SetUpTestSuite() {
    MainWindowTest::SetUpTestSuite();
    folder_ = std::make_unique<TempFolder>(L"tallowbrook 快捷键");
  }
  static void TearDownTestSuite() {
    folder_.reset();
    MainWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    MainWindowTest::SetUp();
    // Explorer is recorded, not started.
    recording_ = std::make_unique<journey::ProcessRecordingView>(window_->view());
    editor_ = journey::bind_editor(*window_, recording_.get());
    const std::filesystem::path save = folder_->write(L"快捷键.sol", keys_save());
    window::start_editor(*editor_, save);
    SetForegroundWindow(main());
    pump();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    editor_.reset();
    recording_.reset();
  }

  [[nodiscard]] static std::wstring text(ControlId id) { return window_text(control(id)); }
  [[nodiscard]] static HWND list() { return control(ControlId::var_list); }
  [[nodiscard]] static std::wstring status() { return text(ControlId::status_label); }
  static void click(ControlId id) {
    ASSERT_TRUE(enabled(control(id))) << "nobody can click a disabled button: " << static_cast<int>(id);
    SendMessageW(control(id), BM_CLICK, 0, 0);
    pump();
  }
  // Right-clicks row `row` and chooses item `item` of its menu.
  static void choose_from_row_menu(int row, int item) {
    MenuWatcher menu(item);
    right_click_row(list(), row);
    menu.finish();
    ASSERT_TRUE(menu.seen());
  }
  void commit(sol::Bytes bytes) {
    auto document = sol::decode_sol(std::move(bytes));
    ASSERT_TRUE(document.has_value());
    window::run_held(*editor_, [&] { window::seam::commit_edit(*editor_, std::move(*document), "已应用修改"); });
    pump();
  }

  static inline std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<journey::ProcessRecordingView> recording_;
  std::unique_ptr<window::Editor> editor_;
};

// ---- Shortcuts ----

TEST_F(KeysMenusTest, CtrlZUndoesTheBoxsTypingThereAndTheLastEditElsewhere) {
  commit(keys_save(8));
  ASSERT_TRUE(enabled(control(ControlId::undo_button)));
  HWND search = control(ControlId::search_box);
  SetFocus(search);
  for (wchar_t c : std::wstring_view(L"go")) PostMessageW(search, WM_CHAR, c, 1);
  pump();
  ASSERT_EQ(text(ControlId::search_box), L"go");
  chord({VK_CONTROL}, 'Z');
  EXPECT_EQ(text(ControlId::search_box), L"");  // the box's own undo
  EXPECT_EQ(editor_->state.session.undo_history().size(), 1u);
  EXPECT_EQ(status(), L"已应用修改");

  SetFocus(list());
  chord({VK_CONTROL}, 'Z');
  EXPECT_EQ(status(), L"已撤销上一步");
  EXPECT_TRUE(editor_->state.session.undo_history().empty());
  EXPECT_FALSE(enabled(control(ControlId::undo_button)));
}

TEST_F(KeysMenusTest, DeleteOnTheListAsksAndNoKeepsTheVariable) {
  click_row(list(), 0);
  ASSERT_EQ(text(ControlId::path_box), L"gold");
  SetFocus(list());
  ModalWatcher question(L"删除变量？", press_button(IDNO));
  chord({}, VK_DELETE);
  question.finish();
  ASSERT_TRUE(question.seen());
  EXPECT_EQ(question.owner(), main());
  EXPECT_THAT(question.texts(), ::testing::Contains(std::wstring(L"gold")));
  EXPECT_EQ(column_cells(list(), 0)[0], L"gold");
  EXPECT_EQ(status(), L"存档已打开");

  // In a text box Delete is the box's.
  HWND path = control(ControlId::search_box);
  SetWindowTextW(path, L"ab");
  SetFocus(path);
  SendMessageW(path, EM_SETSEL, 0, 0);
  ModalWatcher none(L"删除变量？", press_button(IDNO));
  chord({}, VK_DELETE);
  none.finish();
  EXPECT_FALSE(none.seen());
  EXPECT_EQ(text(ControlId::search_box), L"b");
}

TEST_F(KeysMenusTest, DeleteAfterARightClickBelowTheRowsAsksNothing) {
  click_row(list(), 0);
  ASSERT_EQ(text(ControlId::path_box), L"gold");
  ASSERT_TRUE(enabled(control(ControlId::delete_button)));
  RECT client{};
  GetClientRect(list(), &client);
  const RECT last = row_rect(list(), 4);
  ASSERT_LT(last.bottom + 10, client.bottom) << "no room below the rows";
  {
    MenuWatcher menu(-1);  // dismissed with Esc
    right_click_at(list(), POINT{(client.left + client.right) / 2, (last.bottom + client.bottom) / 2});
    menu.finish();
    ASSERT_TRUE(menu.seen());
  }
  EXPECT_EQ(journey::selected_item(list()), -1);
  EXPECT_EQ(text(ControlId::path_box), L"");
  EXPECT_FALSE(enabled(control(ControlId::delete_button)));

  SetFocus(list());
  ModalWatcher question(L"删除变量？", press_button(IDNO));
  chord({}, VK_DELETE);
  question.finish();
  EXPECT_FALSE(question.seen());
  EXPECT_EQ(column_cells(list(), 0)[0], L"gold");
}

TEST_F(KeysMenusTest, EnterOrDownInTheSearchBoxGoesToTheFirstRow) {
  for (const WORD key : {WORD{VK_DOWN}, WORD{VK_RETURN}}) {
    SetFocus(list());
    chord({VK_CONTROL}, 'F');
    ASSERT_EQ(GetFocus(), control(ControlId::search_box));
    chord({}, 'N');
    chord({}, 'A');
    ASSERT_EQ(column_cells(list(), 0), (Names{L"hero.name"})) << key;
    chord({}, key);
    EXPECT_EQ(GetFocus(), list()) << key;
    EXPECT_EQ(journey::selected_item(list()), 0) << key;
    EXPECT_EQ(text(ControlId::path_box), L"hero.name") << key;
    // The row is the list's focused one: Down goes on from there.
    EXPECT_EQ(SendMessageW(list(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 0) << key;
  }
}

TEST_F(KeysMenusTest, UndoKeepsTheFieldSelectedWithTheKeyboardInTheList) {
  click_row(list(), 4);  // note
  SetFocus(control(ControlId::value_box));
  chord({VK_CONTROL}, 'A');
  chord({}, 'X');
  chord({VK_CONTROL}, VK_RETURN);
  ASSERT_EQ(status(), L"已应用修改");
  ASSERT_EQ(text(ControlId::value_box), L"x");
  chord({VK_CONTROL}, 'Z');  // the box holds no typing since the program set it
  EXPECT_EQ(status(), L"已撤销上一步");
  EXPECT_EQ(journey::selected_item(list()), 4);
  EXPECT_EQ(text(ControlId::path_box), L"note");
  EXPECT_EQ(text(ControlId::value_box), L"line one\r\nline two");
  EXPECT_EQ(GetFocus(), list());
  // Up reaches the row above it, as from a clicked row.
  chord({}, VK_UP);
  EXPECT_EQ(text(ControlId::path_box), L"again");
}

TEST_F(KeysMenusTest, CtrlFPutsTheCaretInTheSearchBoxWithItsTextSelected) {
  SetWindowTextW(control(ControlId::search_box), L"old");
  pump();
  SetFocus(list());
  chord({VK_CONTROL}, 'F');
  HWND search = control(ControlId::search_box);
  ASSERT_EQ(GetFocus(), search);
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(search, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 3u);
  // Typing replaces the whole search.
  for (wchar_t c : std::wstring_view(L"her")) PostMessageW(search, WM_CHAR, c, 1);
  pump();
  EXPECT_EQ(text(ControlId::search_box), L"her");
  EXPECT_EQ(column_cells(list(), 0), (Names{L"hero", L"hero.name"}));
}

TEST_F(KeysMenusTest, BackspaceAndAltLeftGoUpWithoutOpeningTheMenuBar) {
  click(ControlId::dir_mode_button);
  journey::double_click_row(list(), 1);  // hero
  ASSERT_EQ(text(ControlId::dir_label), L"hero");
  SetFocus(list());
  chord({}, VK_BACK);
  EXPECT_EQ(text(ControlId::dir_label), L"根目录");

  journey::double_click_row(list(), 1);
  ASSERT_EQ(text(ControlId::dir_label), L"hero");
  SetFocus(list());
  chord({VK_MENU}, VK_LEFT);
  EXPECT_EQ(text(ControlId::dir_label), L"根目录");
  // Releasing Alt did not leave the window in menu mode: keys still arrive.
  chord({VK_CONTROL}, 'F');
  EXPECT_EQ(GetFocus(), control(ControlId::search_box));
}

TEST_F(KeysMenusTest, CtrlEnterAppliesFromTheValueBoxWhereEnterMakesALine) {
  click_row(list(), 0);  // gold
  HWND value = control(ControlId::value_box);
  SetFocus(value);
  SendMessageW(value, EM_SETSEL, 0, -1);
  for (wchar_t c : std::wstring_view(L"42")) PostMessageW(value, WM_CHAR, c, 1);
  pump();
  chord({VK_CONTROL}, VK_RETURN);
  EXPECT_EQ(status(), L"已应用修改");
  EXPECT_EQ(column_cells(list(), 2)[0], L"42");
  EXPECT_EQ(text(ControlId::value_box), L"42");  // no line break typed
}

TEST_F(KeysMenusTest, ButtonsShowTheirKeysInTheirTips) {
  const auto tip_of = [](ControlId id) {
    wchar_t buffer[128] = {};
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = main();
    tool.uId = reinterpret_cast<UINT_PTR>(control(id));
    tool.lpszText = buffer;
    SendMessageW(window_->tooltip(), TTM_GETTEXTW, 128, reinterpret_cast<LPARAM>(&tool));
    return std::wstring(buffer);
  };
  ASSERT_NE(window_->tooltip(), nullptr);
  EXPECT_EQ(tip_of(ControlId::undo_button), L"撤销上一步 (Ctrl+Z)");
  EXPECT_EQ(tip_of(ControlId::open_button), L"打开存档… (Ctrl+O)");
  EXPECT_EQ(tip_of(ControlId::up_button), L"上一级 (Backspace / Alt+Left)");
  EXPECT_EQ(tip_of(ControlId::apply_button), L"应用修改 (Ctrl+Enter)");
  click(ControlId::add_button);
  EXPECT_EQ(tip_of(ControlId::apply_button), L"新增变量 (Ctrl+Enter)");  // follows the button's text
  click(ControlId::cancel_add_button);
  EXPECT_EQ(tip_of(ControlId::apply_button), L"应用修改 (Ctrl+Enter)");
  // The tooltip is a popup of its own, not a control of the layout.
  EXPECT_FALSE(IsChild(main(), window_->tooltip()));
  EXPECT_EQ(GetWindow(window_->tooltip(), GW_OWNER), main());
}

// ---- Context menus and the clipboard ----

TEST_F(KeysMenusTest, ARightClickedRowIsSelectedAndItsCopiesReachTheClipboard) {
  put_on_clipboard(L"before");
  ASSERT_NO_FATAL_FAILURE(choose_from_row_menu(2, 1));  // 复制字段路径
  EXPECT_EQ(journey::selected_item(list()), 2);
  EXPECT_EQ(text(ControlId::path_box), L"hero.name");
  EXPECT_EQ(clipboard_text(), L"hero.name");
  EXPECT_EQ(status(), L"已复制到剪贴板");

  ASSERT_NO_FATAL_FAILURE(choose_from_row_menu(4, 3));  // 复制为 JSON 行
  EXPECT_EQ(text(ControlId::path_box), L"note");
  EXPECT_EQ(clipboard_text(), LR"({"path":"note","type":"字符串","kind":"String","value":"line one\nline two"})");

  {
    MenuWatcher menu(2);  // 复制值: the box's line breaks
    right_click_row(list(), 4);
    menu.finish();
  }
  EXPECT_EQ(clipboard_text(), L"line one\r\nline two");
}

// A value inside an XML value: its row's menu copies its own nested path and value.
TEST_F(KeysMenusTest, TheMenuOfAValueInsideCopiesItsNestedPathAndValue) {
  sol::Bytes body;
  put_variable(body, "state", [](sol::Bytes& o) {
    o.push_back(0x0B);
    put_text(o, "<data><food>63</food></data>");
  });
  commit(journey::amf3_file("keys", body));
  ASSERT_EQ(column_cells(list(), 0), (Names{L"state", L"state[>]data", L"state[>]data.food"}));
  put_on_clipboard(L"before");
  ASSERT_NO_FATAL_FAILURE(choose_from_row_menu(2, 1));  // 复制字段路径
  EXPECT_EQ(journey::selected_item(list()), 2);
  EXPECT_EQ(text(ControlId::path_box), L"state[>]data.food");
  EXPECT_EQ(clipboard_text(), L"state[>]data.food");
  EXPECT_EQ(status(), L"已复制到剪贴板");
  ASSERT_NO_FATAL_FAILURE(choose_from_row_menu(2, 2));  // 复制值
  EXPECT_EQ(clipboard_text(), L"63");
}

TEST_F(KeysMenusTest, ShiftF10OpensTheMenuAtTheSelectedRow) {
  click_row(list(), 3);  // again
  SetFocus(list());
  MenuWatcher menu(-1);
  chord({VK_SHIFT}, VK_F10);
  menu.finish();
  ASSERT_TRUE(menu.seen());
  RECT row = row_rect(list(), 3);
  MapWindowPoints(list(), HWND_DESKTOP, reinterpret_cast<POINT*>(&row), 2);
  EXPECT_EQ(menu.rect().left, row.left);
  EXPECT_EQ(menu.rect().top, row.bottom);
  EXPECT_EQ(status(), L"存档已打开");  // dismissed: nothing done
  // The menu key does the same, and its item follows the reference.
  MenuWatcher follow(5);  // 引用目标: the separator is passed over
  chord({}, VK_APPS);
  follow.finish();
  ASSERT_TRUE(follow.seen());
  EXPECT_EQ(status(), L"已定位引用对象");
  EXPECT_EQ(text(ControlId::path_box), L"hero");
}

TEST_F(KeysMenusTest, TheMenusAccessKeysSortAndGoToWhoSharesAnObject) {
  click_row(list(), 1);  // hero, which again shares
  SetFocus(list());
  const auto menu_keys = [](std::vector<WORD> keys) {
    MenuWatcher menu(std::move(keys));
    chord({VK_SHIFT}, VK_F10);
    menu.finish();
    return menu.seen();
  };
  // 排序(&O), its first column.
  ASSERT_TRUE(menu_keys({'O', VK_RETURN}));
  EXPECT_EQ(journey::column_title(list(), 0), L"字段路径 ↑");
  EXPECT_EQ(column_cells(list(), 0), (Names{L"again", L"gold", L"hero", L"hero.name", L"note"}));
  EXPECT_EQ(text(ControlId::path_box), L"hero");  // still the row the user is on
  // The same column again reverses.
  ASSERT_TRUE(menu_keys({'O', VK_RETURN}));
  EXPECT_EQ(column_cells(list(), 0), (Names{L"note", L"hero.name", L"hero", L"gold", L"again"}));

  // 共享此对象的路径(&H): the one reference, a jump to its row; the
  // reference's target (&T) leads back.
  ASSERT_TRUE(menu_keys({'H', VK_RETURN}));
  EXPECT_EQ(text(ControlId::path_box), L"again");
  EXPECT_EQ(status(), L"已定位字段");
  EXPECT_EQ(GetFocus(), list());
  ASSERT_TRUE(menu_keys({'T'}));
  EXPECT_EQ(text(ControlId::path_box), L"hero");
  // 复制字段路径(&P).
  put_on_clipboard(L"before");
  ASSERT_TRUE(menu_keys({'P'}));
  EXPECT_EQ(clipboard_text(), L"hero");
}

TEST_F(KeysMenusTest, CtrlRReadsTheGamesProgressAndTheBackupFolderIsOneKeyOrItemAway) {
  // The game writes its progress while the save is open.
  const std::filesystem::path save = editor_->state.loaded->path;
  journey::write_bytes(save, keys_save(8));
  SetFocus(control(ControlId::search_box));
  chord({VK_CONTROL}, 'R');
  EXPECT_EQ(status(), L"存档已打开");
  EXPECT_EQ(column_cells(list(), 2)[0], L"8");

  wchar_t local[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
  std::wstring backups = std::wstring(local) + L"\\TallowBrook\\Backups";
  std::replace(backups.begin(), backups.end(), L'/', L'\\');
  const auto shown_folder = [this](std::size_t start) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(recording_->starts.at(start).command_line.c_str(), &count);
    std::wstring folder = count == 2 ? args[1] : L"(" + std::to_wstring(count) + L" arguments)";
    LocalFree(args);
    return folder;
  };

  // The open save's own folder in the store: "{file name}-{8 hex digits}".
  const std::wstring own_prefix = backups + L"\\" + save.filename().native() + L"-";
  const auto is_own_folder = [&](const std::wstring& folder) {
    return folder.starts_with(own_prefix) && folder.size() == own_prefix.size() + 8 &&
           std::all_of(folder.begin() + static_cast<std::ptrdiff_t>(own_prefix.size()), folder.end(), iswxdigit);
  };
  chord({VK_CONTROL, VK_SHIFT}, 'B');
  ASSERT_EQ(recording_->starts.size(), 1u);
  const std::wstring own = shown_folder(0);
  EXPECT_TRUE(is_own_folder(own)) << narrow(own);
  EXPECT_TRUE(std::filesystem::is_directory(own));

  // The scan list holds nothing yet: a right-click there still offers the folder.
  {
    // Up from the top wraps to the last item, also when the mouse, resting
    // where the menu opened, has already marked the first.
    MenuWatcher menu(1, VK_UP);
    HWND scan = control(ControlId::scan_list);
    RECT client{};
    GetClientRect(scan, &client);
    right_click_at(scan, POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2});
    menu.finish();
    ASSERT_TRUE(menu.seen());
  }
  ASSERT_EQ(recording_->starts.size(), 2u);
  EXPECT_EQ(shown_folder(1), own);
}

// ---- Tips ----

TEST_F(KeysMenusTest, TheMouseRestingOnARowShowsItsReferrersOrItsTarget) {
  HWND tip = window_->tooltip();
  ASSERT_NE(tip, nullptr);
  const auto rest_on = [&](int item) {
    const POINT at = row_centre(list(), item);
    POINT screen = at;
    ClientToScreen(list(), &screen);
    SetCursorPos(screen.x, screen.y);
    // One move, then the mouse rests: every move restarts the tip's delay.
    SendMessageW(list(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    for (int waited = 0; waited < 3000 && !IsWindowVisible(tip); waited += 50) settle(50);
    return IsWindowVisible(tip) ? window_text(tip) : std::wstring(L"(no tip)");
  };
  EXPECT_EQ(rest_on(1), L"此对象共有 1 处引用：\r\nagain");
  EXPECT_EQ(rest_on(3), L"引用 → hero");
  EXPECT_FALSE(editor_->state.session.document().nodes().empty());
}

// ---- Failures that escape a handler ----

TEST_F(KeysMenusTest, AFailureThatEscapesAHandlerIsShownInTheStatusLine) {
  window_->set_handler([](const window::Event& e) {
    if (e.type == window::EventType::Clicked) throw std::runtime_error("broken");
  });
  SendMessageW(control(ControlId::open_button), BM_CLICK, 0, 0);
  EXPECT_EQ(status(), L"内部错误，操作未完成");
  window_->set_handler([](const window::Event& e) {
    if (e.type == window::EventType::Clicked) throw std::bad_alloc();
  });
  SendMessageW(control(ControlId::open_button), BM_CLICK, 0, 0);
  EXPECT_EQ(status(), L"内存不足，操作未完成");
}

}  // namespace
}  // namespace tb::win32::testing
