// The main window and its controls as created, and their layout.
#include "win_fixture.h"

#include <array>
#include <string_view>

#include "window/win32/controls.h"

namespace tb::win32::testing {
namespace {

using window::ControlId;

TEST_F(MainWindowTest, MainWindowHasItsTitleStylesAndCentredClientArea) {
  EXPECT_EQ(window_text(main()), L"Flash 存档编辑器 · TallowBrook");
  EXPECT_EQ(class_name(main()), kMainWindowClass);
  const LONG_PTR style = GetWindowLongPtrW(main(), GWL_STYLE);
  EXPECT_EQ(style & (WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN),
            WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN);
  EXPECT_TRUE(GetWindowLongPtrW(main(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  const ULONG_PTR class_style = GetClassLongPtrW(main(), GCL_STYLE);
  EXPECT_EQ(class_style & (CS_HREDRAW | CS_VREDRAW), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(main(), GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_ARROW));

  RECT client{};
  GetClientRect(main(), &client);
  EXPECT_EQ(client.right, px(1216));
  EXPECT_EQ(client.bottom, px(800));

  // Centred on the monitor by the client size, not the outer size.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(main(), MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& m = monitor.rcMonitor;
  RECT outer{};
  GetWindowRect(main(), &outer);
  EXPECT_EQ(outer.left, m.left + (m.right - m.left - px(1216)) / 2);
  EXPECT_EQ(outer.top, m.top + (m.bottom - m.top - px(800)) / 2);
}

struct Expected {
  ControlId id;
  const wchar_t* class_name;
  const wchar_t* text;  // window text of labels and buttons, cue banner of single-line edits
  LONG_PTR styles;      // must all be set
};

constexpr LONG_PTR kLabel = SS_NOPREFIX | SS_NOTIFY;
constexpr LONG_PTR kEdit = WS_TABSTOP | ES_AUTOHSCROLL;
constexpr LONG_PTR kList = WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

const Expected kExpected[] = {
    {ControlId::title_label, L"Static", L"Flash 存档编辑器", kLabel},
    {ControlId::info_label, L"Static", L"打开 .sol 文件，或从左侧扫描结果选择存档。也可直接拖入单个文件。", kLabel},
    {ControlId::status_label, L"Static", L"单个存档上限 32 MB · AMF0 / AMF3", kLabel},
    {ControlId::open_button, L"Button", L"打开存档…", 0},
    {ControlId::export_button, L"Button", L"另存为 .sol…", 0},
    {ControlId::undo_button, L"Button", L"撤销上一步", 0},
    {ControlId::scan_title_label, L"Static", L"存档扫描", kLabel},
    {ControlId::scan_hint_label, L"Static", L"Flash Player、Ruffle 和旧版浏览器", kLabel},
    {ControlId::scan_common_button, L"Button", L"扫描常见目录", 0},
    {ControlId::scan_folder_button, L"Button", L"自选文件夹…", 0},
    {ControlId::scan_filter_box, L"Edit", L"筛选文件名或所在目录", kEdit},
    {ControlId::scan_dir_box, L"Edit", L"选中文件的完整目录", kEdit | ES_READONLY},
    {ControlId::edit_selected_button, L"Button", L"编辑选中文件", 0},
    {ControlId::open_folder_button, L"Button", L"打开所在文件夹", 0},
    {ControlId::scan_prev_button, L"Button", L"上一页", 0},
    {ControlId::scan_next_button, L"Button", L"下一页", 0},
    {ControlId::scan_page_label, L"Static", L"尚未扫描", kLabel},
    {ControlId::vars_title_label, L"Static", L"存档变量", kLabel},
    {ControlId::list_mode_button, L"Button", L"列表模式", 0},
    {ControlId::dir_mode_button, L"Button", L"目录模式", 0},
    {ControlId::add_button, L"Button", L"\uFF0B 新增变量", 0},
    {ControlId::search_box, L"Edit", L"搜索名称或路径", kEdit},
    {ControlId::dir_label, L"Static", L"根目录", kLabel},
    {ControlId::root_button, L"Button", L"根目录", 0},
    {ControlId::up_button, L"Button", L"上一级", 0},
    {ControlId::prev_button, L"Button", L"上一页", 0},
    {ControlId::next_button, L"Button", L"下一页", 0},
    {ControlId::page_box, L"Edit", L"页码", kEdit},
    {ControlId::jump_button, L"Button", L"跳转", 0},
    {ControlId::page_label, L"Static", L"", kLabel},
    {ControlId::detail_title_label, L"Static", L"变量详情", kLabel},
    {ControlId::path_box, L"Edit", L"字段路径", kEdit},
    {ControlId::apply_button, L"Button", L"应用修改", 0},
    {ControlId::delete_button, L"Button", L"删除变量", 0},
    {ControlId::enter_button, L"Button", L"进入目录", 0},
    {ControlId::cancel_add_button, L"Button", L"取消新增", 0},
    {ControlId::value_box, L"Edit", L"",
     WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
         WS_HSCROLL | ES_READONLY},
    {ControlId::type_box, L"ComboBox", L"", WS_TABSTOP | CBS_DROPDOWNLIST},
    {ControlId::page_size_box, L"ComboBox", L"", WS_TABSTOP | CBS_DROPDOWNLIST},
    {ControlId::scan_list, L"SysListView32", L"", kList},
    {ControlId::var_list, L"SysListView32", L"", kList},
};
static_assert(std::size(kExpected) == window::kControlCount);

TEST_F(MainWindowTest, ControlsAreCreatedInOrderWithClassesTextsAndStyles) {
  // Sibling order is creation order, which is also the Tab order.
  HWND child = GetWindow(main(), GW_CHILD);
  for (const Expected& e : kExpected) {
    const int index = static_cast<int>(e.id);
    SCOPED_TRACE(index);
    HWND hwnd = control(e.id);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(child, hwnd);
    child = GetWindow(child, GW_HWNDNEXT);

    EXPECT_EQ(class_name(hwnd), e.class_name);
    EXPECT_EQ(GetParent(hwnd), main());
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(IsWindowEnabled(hwnd));
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    EXPECT_EQ(style & e.styles, e.styles) << std::hex << style;

    const std::wstring_view name = e.class_name;
    if (name == L"Button") {
      EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
      EXPECT_EQ(window_text(hwnd), e.text);
    } else if (name == L"Static") {
      EXPECT_EQ(style & SS_TYPEMASK, SS_LEFT);
      EXPECT_EQ(window_text(hwnd), e.text);
    } else if (name == L"Edit") {
      EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
      EXPECT_EQ(window_text(hwnd), L"");
      wchar_t cue[128] = {};
      const bool has_cue = SendMessageW(hwnd, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 128) != 0;
      if (e.id == ControlId::value_box) {
        EXPECT_FALSE(has_cue && cue[0] != 0);
      } else {
        EXPECT_TRUE(has_cue);
        EXPECT_STREQ(cue, e.text);
      }
    }
  }
  EXPECT_EQ(child, nullptr) << "no further child windows";
}

TEST_F(MainWindowTest, ValueBoxTakesUpTo196608Characters) {
  EXPECT_EQ(SendMessageW(control(ControlId::value_box), EM_GETLIMITTEXT, 0, 0), 0x30000);
}

TEST_F(MainWindowTest, PageSizeBoxOffersFiveSizesWith25Selected) {
  HWND combo = control(ControlId::page_size_box);
  const wchar_t* items[] = {L"10 项 / 页", L"25 项 / 页", L"50 项 / 页", L"100 项 / 页", L"200 项 / 页"};
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 5);
  for (int i = 0; i < 5; ++i) {
    wchar_t text[64] = {};
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, items[i]);
  }
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(control(ControlId::type_box), CB_GETCOUNT, 0, 0), 0);
}

std::vector<std::wstring> column_titles(HWND list) {
  std::vector<std::wstring> titles;
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t text[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = text;
    column.cchTextMax = 64;
    SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    titles.emplace_back(text);
  }
  return titles;
}

TEST_F(MainWindowTest, ListViewsHaveTheirColumnsAndFullRowSelection) {
  EXPECT_EQ(column_titles(control(ControlId::scan_list)), (std::vector<std::wstring>{L"文件名", L"所在目录"}));
  EXPECT_EQ(column_titles(control(ControlId::var_list)),
            (std::vector<std::wstring>{L"字段路径", L"类型", L"当前值"}));
  for (ControlId id : {ControlId::scan_list, ControlId::var_list}) {
    const LRESULT ex = SendMessageW(control(id), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
    EXPECT_TRUE(ex & LVS_EX_FULLROWSELECT);
    // Before any layout every column is 100 wide.
    EXPECT_EQ(SendMessageW(control(id), LVM_GETCOLUMNWIDTH, 0, 0), 100);
    EXPECT_EQ(SendMessageW(control(id), LVM_GETCOLUMNWIDTH, 1, 0), 100);
  }
}

LOGFONTW font_of(HWND hwnd) {
  LOGFONTW font{};
  HFONT handle = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  GetObjectW(handle, sizeof font, &font);
  return font;
}

TEST_F(MainWindowTest, ControlsUseTheUiFontAndTheTitleItsLargerOne) {
  const LOGFONTW title = font_of(control(ControlId::title_label));
  EXPECT_STREQ(title.lfFaceName, L"Microsoft YaHei UI");
  EXPECT_EQ(title.lfHeight, px(22));
  EXPECT_EQ(title.lfWeight, 650);
  EXPECT_EQ(title.lfQuality, CLEARTYPE_QUALITY);
  EXPECT_EQ(title.lfCharSet, DEFAULT_CHARSET);

  HFONT shared = reinterpret_cast<HFONT>(SendMessageW(control(ControlId::info_label), WM_GETFONT, 0, 0));
  ASSERT_NE(shared, nullptr);
  for (int i = 1; i < window::kControlCount; ++i) {
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control(static_cast<ControlId>(i)), WM_GETFONT, 0, 0)), shared)
        << i;
  }
  const LOGFONTW ui = font_of(control(ControlId::var_list));
  EXPECT_STREQ(ui.lfFaceName, L"Microsoft YaHei UI");
  EXPECT_EQ(ui.lfHeight, 0);
  EXPECT_EQ(ui.lfWeight, FW_DONTCARE);
  EXPECT_EQ(ui.lfPitchAndFamily & 3, VARIABLE_PITCH);
}

// Lays the window out the way the dispatcher does on WM_SIZE.
class LayoutTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    window_->set_handler([](const window::Event& e) {
      if (e.type == window::EventType::Size && !e.minimized) window::apply_layout(view());
    });
    window::apply_layout(view());
  }

  // Every control sits where the layout of the logical client size puts it.
  void expect_layout(int logical_width, int logical_height) {
    const window::Layout layout = window::compute_layout(logical_width, logical_height);
    for (int i = 0; i < window::kControlCount; ++i) {
      const auto id = static_cast<ControlId>(i);
      const window::Rect& want = layout.rects[i];
      const RECT got = client_rect_of(control(id));
      SCOPED_TRACE(i);
      EXPECT_EQ(got.left, px(want.x));
      EXPECT_EQ(got.top, px(want.y));
      EXPECT_EQ(got.right - got.left, px(want.width));
      if (kControls[i].kind == ControlKind::Combo) {
        // A drop-down list keeps the height its font gives it; the rest of
        // the height it was given is the size of its list.
        RECT dropped{};
        SendMessageW(control(id), CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        MapWindowPoints(HWND_DESKTOP, main(), reinterpret_cast<POINT*>(&dropped), 2);
        EXPECT_EQ(dropped.left, px(want.x));
        EXPECT_EQ(dropped.right - dropped.left, px(want.width));
        EXPECT_EQ(dropped.top, got.top);
        EXPECT_EQ((got.bottom - got.top) + (dropped.bottom - dropped.top), px(want.height));
      } else {
        EXPECT_EQ(got.bottom - got.top, px(want.height));
      }
    }
    for (int c = 0; c < 2; ++c) {
      EXPECT_EQ(SendMessageW(control(ControlId::scan_list), LVM_GETCOLUMNWIDTH, c, 0), px(layout.scan_columns[c]));
    }
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(SendMessageW(control(ControlId::var_list), LVM_GETCOLUMNWIDTH, c, 0), px(layout.var_columns[c]));
    }
  }
};

TEST_F(LayoutTest, InitialSizeMatchesTheTable) {
  expect_layout(1216, 800);
  // Spot checks of the placement itself, independent of compute_layout.
  EXPECT_EQ(client_rect_of(control(ControlId::var_list)).left, px(387));
  EXPECT_EQ(client_rect_of(control(ControlId::open_button)).left, px(856));
  EXPECT_EQ(client_rect_of(control(ControlId::type_box)).left, px(1068));
  EXPECT_EQ(client_rect_of(control(ControlId::status_label)).top, px(772));
  EXPECT_EQ(SendMessageW(control(ControlId::var_list), LVM_GETCOLUMNWIDTH, 0, 0), px(397));
}

TEST_F(LayoutTest, FollowsEveryResize) {
  set_client_size(px(1500), px(900));
  expect_layout(1500, 900);
  // The scan pane stops growing at 375.
  EXPECT_EQ(client_rect_of(control(ControlId::scan_title_label)).right -
                client_rect_of(control(ControlId::scan_title_label)).left,
            px(375));
  set_client_size(px(1000), px(700));
  expect_layout(1000, 700);
}

TEST_F(LayoutTest, BelowTheSmallestLayoutControlsKeepTheir810By630Places) {
  set_client_size(px(700), px(500), /*below_minimum=*/true);
  RECT client{};
  GetClientRect(main(), &client);
  ASSERT_LT(client.right, px(810));
  ASSERT_LT(client.bottom, px(630));
  expect_layout(810, 630);
}

TEST_F(LayoutTest, MinimizingKeepsTheLayoutAndRestoringRedoesIt) {
  ShowWindow(main(), SW_MINIMIZE);
  pump();
  expect_layout(1216, 800);
  ShowWindow(main(), SW_MAXIMIZE);
  pump();
  RECT client{};
  GetClientRect(main(), &client);
  expect_layout(window::to_logical(client.right, dpi()), window::to_logical(client.bottom, dpi()));
  ShowWindow(main(), SW_RESTORE);
  pump();
  expect_layout(1216, 800);
}

TEST_F(MainWindowTest, MinimumTrackingSizeIs850By660) {
  MINMAXINFO info{};
  info.ptMaxSize = {1234, 567};
  info.ptMaxPosition = {-1, -2};
  info.ptMaxTrackSize = {4321, 765};
  SendMessageW(main(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, px(850));
  EXPECT_EQ(info.ptMinTrackSize.y, px(660));
  // The maximised size and position stay the system's (they are given for
  // the primary monitor and adjusted by the system to the window's own);
  // the screen tests maximise the window and find it within the work area.
  EXPECT_EQ(info.ptMaxSize.x, 1234);
  EXPECT_EQ(info.ptMaxSize.y, 567);
  EXPECT_EQ(info.ptMaxPosition.x, -1);
  EXPECT_EQ(info.ptMaxTrackSize.x, 4321);

  // Sizing the frame stops there.
  SetWindowPos(main(), nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT outer{};
  GetWindowRect(main(), &outer);
  EXPECT_EQ(outer.right - outer.left, px(850));
  EXPECT_EQ(outer.bottom - outer.top, px(660));
}

}  // namespace
}  // namespace tb::win32::testing
