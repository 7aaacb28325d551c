// A window moved to a monitor of another DPI, in this process: WM_DPICHANGED
// as the system sends it (the new DPI, the suggested rectangle) to the main
// window and to the comparison window, and back again.
#include "win_fixture.h"
#include "journey_support.h"

#include <optional>
#include <vector>

#include "window/screen_fit.h"
#include "window/win32/comparison_window.h"
#include "window/win32/platform.h"

namespace tb::win32::testing {
namespace {

using window::ControlId;

// The rectangle the system suggests: the window's size scaled by the ratio
// of the DPIs, its corner kept.
RECT suggested_for(HWND hwnd, int from, int to) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return RECT{r.left, r.top, r.left + MulDiv(r.right - r.left, to, from), r.top + MulDiv(r.bottom - r.top, to, from)};
}

void send_dpi_changed(HWND hwnd, int dpi, RECT suggested) {
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  pump();
}

RECT work_area_of(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

HFONT font_of(HWND control) { return reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)); }

class DpiChangeTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The window's logic as far as it concerns the layout.
    window_->set_handler([](const window::Event& e) {
      if (e.control == ControlId::main_window && e.type == window::EventType::Size && !e.minimized) {
        window::apply_layout(view());
      }
    });
    window::apply_layout(view());
    pump();
  }

  struct Seen {
    std::vector<RECT> rects;  // client coordinates
    std::vector<int> columns;
    int cell = 0;
    int title_cell = 0;
    RECT window{};
  };
  static Seen seen() {
    Seen s;
    for (int i = 0; i < window::kControlCount; ++i) s.rects.push_back(client_rect_of(control(static_cast<ControlId>(i))));
    for (int i = 0; i < 3; ++i) {
      s.columns.push_back(static_cast<int>(SendMessageW(control(ControlId::var_list), LVM_GETCOLUMNWIDTH, i, 0)));
    }
    for (int i = 0; i < 2; ++i) {
      s.columns.push_back(static_cast<int>(SendMessageW(control(ControlId::scan_list), LVM_GETCOLUMNWIDTH, i, 0)));
    }
    s.cell = cell_height(font_of(control(ControlId::status_label)));
    s.title_cell = cell_height(font_of(control(ControlId::title_label)));
    GetWindowRect(main(), &s.window);
    return s;
  }
};

TEST_F(DpiChangeTest, TheMainWindowFollowsTheNewDpiAndComesBackTheSame) {
  ASSERT_EQ(dpi(), 96);
  const Seen before = seen();
  ASSERT_GT(before.cell, 0);

  const RECT suggested = suggested_for(main(), 96, 192);
  send_dpi_changed(main(), 192, suggested);
  EXPECT_EQ(dpi(), 192);
  const Seen doubled = seen();
  // The suggested rectangle, kept within the work area.
  const RECT work = work_area_of(main());
  EXPECT_EQ(to_rect(doubled.window), window::fit_into(to_rect(suggested), to_rect(work)));
  // Fonts, rows and columns at 192 DPI.
  EXPECT_NEAR(doubled.cell, 2 * before.cell, 2);
  EXPECT_NEAR(doubled.title_cell, 2 * before.title_cell, 2);
  EXPECT_EQ(doubled.columns[1], 190);  // "类型": 95 logical
  const RECT& open = doubled.rects[static_cast<int>(ControlId::open_button)];
  EXPECT_EQ(open.bottom - open.top, 66);
  EXPECT_EQ(open.right - open.left, 214);
  // Every control inside the client area, the status line included.
  RECT client{};
  GetClientRect(main(), &client);
  for (int i = 0; i < window::kControlCount; ++i) {
    const RECT& r = doubled.rects[i];
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom) << "control " << i;
  }
  // The list's rows follow the font.
  const std::string cells[] = {"gold", "数字", "10"};
  view().list_append(ControlId::var_list, cells, false);
  RECT row{};
  row.left = LVIR_BOUNDS;
  SendMessageW(control(ControlId::var_list), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  const int row_at_192 = row.bottom - row.top;

  send_dpi_changed(main(), 96, before.window);
  EXPECT_EQ(dpi(), 96);
  const Seen back = seen();
  EXPECT_EQ(back.columns, before.columns);
  EXPECT_EQ(back.cell, before.cell);
  EXPECT_EQ(back.title_cell, before.title_cell);
  EXPECT_TRUE(EqualRect(&back.window, &before.window));
  for (int i = 0; i < window::kControlCount; ++i) EXPECT_TRUE(EqualRect(&back.rects[i], &before.rects[i])) << i;
  row = RECT{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(control(ControlId::var_list), LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
  EXPECT_NEAR(row_at_192, 2 * (row.bottom - row.top), 4);
  view().list_clear(ControlId::var_list);
}

TEST_F(DpiChangeTest, TheComparisonWindowFollowsItsOwnDpi) {
  // Left to the end of the process with the main window.
  auto* comparison = new ComparisonWindow(*window_, GetModuleHandleW(nullptr));
  comparison->show("存档差异");
  pump();
  const auto measure = [comparison] {
    RECT filter{};
    GetWindowRect(comparison->filter(), &filter);
    return std::vector<int>{filter.bottom - filter.top,
                            static_cast<int>(SendMessageW(comparison->list(), LVM_GETCOLUMNWIDTH, 0, 0)),
                            static_cast<int>(SendMessageW(comparison->list(), LVM_GETCOLUMNWIDTH, 2, 0)),
                            cell_height(font_of(comparison->list()))};
  };
  const std::vector<int> before = measure();
  EXPECT_EQ(font_of(comparison->list()), window_->ui_font());
  RECT outer{};
  GetWindowRect(comparison->hwnd(), &outer);

  // To 192 DPI while the main window stays at 96: a font of its own.
  const RECT suggested = suggested_for(comparison->hwnd(), 96, 192);
  send_dpi_changed(comparison->hwnd(), 192, suggested);
  const std::vector<int> doubled = measure();
  EXPECT_NEAR(doubled[0], 2 * before[0], 2);
  EXPECT_EQ(doubled[1], 2 * before[1]);
  EXPECT_EQ(doubled[2], 2 * before[2]);
  EXPECT_NEAR(doubled[3], 2 * before[3], 2);
  EXPECT_NE(font_of(comparison->list()), window_->ui_font());
  RECT moved{};
  GetWindowRect(comparison->hwnd(), &moved);
  EXPECT_EQ(to_rect(moved), window::fit_into(to_rect(suggested), to_rect(work_area_of(comparison->hwnd()))));

  // Back at the main window's DPI: its font again, and the sizes as before.
  send_dpi_changed(comparison->hwnd(), 96, outer);
  EXPECT_EQ(measure(), before);
  EXPECT_EQ(font_of(comparison->list()), window_->ui_font());
  comparison->close();
  pump();
}

// The system's suggestion for a maximised window is the maximised rectangle
// at the new DPI (the work area with that DPI's sizing border beyond its
// edges): taken as it is, so the window stays maximised edge to edge.  The
// window is maximised by a double click on its caption.
void expect_maximised_through_dpi_changes(HWND hwnd) {
  RECT start{};
  GetWindowRect(hwnd, &start);
  POINT corner{0, 0};
  ClientToScreen(hwnd, &corner);
  SetCursorPos((start.left + start.right) / 2, (start.top + corner.y) / 2);
  INPUT clicks[4] = {};
  for (int i = 0; i < 4; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  SendInput(4, clicks, sizeof(INPUT));
  for (int i = 0; i < 200 && !IsZoomed(hwnd); ++i) journey::settle(25);
  ASSERT_TRUE(IsZoomed(hwnd));

  const auto area = monitor_area(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
  ASSERT_TRUE(area.has_value());
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & ~static_cast<DWORD>(WS_MAXIMIZE);
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  for (const int dpi : {192, 96}) {
    SCOPED_TRACE(dpi);
    const window::Rect r = window::maximized_rect(area->monitor, area->work, frame_insets(style, ex_style, dpi));
    const RECT suggested{area->monitor.x + r.x, area->monitor.y + r.y, area->monitor.x + r.x + r.width,
                         area->monitor.y + r.y + r.height};
    send_dpi_changed(hwnd, dpi, suggested);
    EXPECT_TRUE(IsZoomed(hwnd));
    RECT now{};
    GetWindowRect(hwnd, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested));
    // The client area reaches both sides and the bottom of the work area
    // (looked at at 96 DPI only: on this screen the frame keeps the
    // thickness of 96 DPI whatever the message says).
    if (dpi != 96) continue;
    RECT client{};
    GetClientRect(hwnd, &client);
    corner = POINT{0, 0};
    ClientToScreen(hwnd, &corner);
    EXPECT_EQ(corner.x, area->work.x);
    EXPECT_EQ(corner.x + client.right, area->work.x + area->work.width);
    EXPECT_EQ(corner.y + client.bottom, area->work.y + area->work.height);
  }
  ShowWindow(hwnd, SW_RESTORE);
  pump();
}

TEST_F(DpiChangeTest, AMaximisedWindowFillsTheWorkAreaAtEachDpi) {
  {
    SCOPED_TRACE("main window");
    expect_maximised_through_dpi_changes(main());
  }
  // Left to the end of the process with the main window.
  auto* comparison = new ComparisonWindow(*window_, GetModuleHandleW(nullptr));
  comparison->show("存档差异");
  pump();
  {
    SCOPED_TRACE("comparison window");
    expect_maximised_through_dpi_changes(comparison->hwnd());
  }
  comparison->close();
  pump();
}

// A window minimised by a click on its minimise button stays minimised
// through a change of DPI (the user changes the scale meanwhile): the
// system's suggestion for it is taken as it is, never moved onto the screen.
void expect_minimised_through_dpi_changes(HWND hwnd) {
  // The minimise button: found along the caption as the window tells it.
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  POINT corner{0, 0};
  ClientToScreen(hwnd, &corner);
  std::optional<POINT> button;
  for (POINT p{outer.right - 1, (outer.top + corner.y) / 2}; p.x > outer.left && !button; --p.x) {
    if (SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTMINBUTTON) button = POINT{p.x - 4, p.y};
  }
  ASSERT_TRUE(button.has_value());
  SetCursorPos(button->x, button->y);
  INPUT click[2] = {};
  for (int i = 0; i < 2; ++i) {
    click[i].type = INPUT_MOUSE;
    click[i].mi.dwFlags = i == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  SendInput(2, click, sizeof(INPUT));
  for (int i = 0; i < 200 && !IsIconic(hwnd); ++i) journey::settle(25);
  ASSERT_TRUE(IsIconic(hwnd));
  for (const int dpi : {192, 96}) {
    SCOPED_TRACE(dpi);
    RECT suggested{};
    GetWindowRect(hwnd, &suggested);
    send_dpi_changed(hwnd, dpi, suggested);
    EXPECT_TRUE(IsIconic(hwnd));
    RECT now{};
    GetWindowRect(hwnd, &now);
    EXPECT_TRUE(EqualRect(&now, &suggested)) << now.left << "," << now.top << " for " << suggested.left << ","
                                             << suggested.top;
  }
  ShowWindow(hwnd, SW_RESTORE);
  pump();
}

TEST_F(DpiChangeTest, AMinimisedWindowStaysWhereTheSystemKeepsIt) {
  {
    SCOPED_TRACE("main window");
    expect_minimised_through_dpi_changes(main());
  }
  auto* comparison = new ComparisonWindow(*window_, GetModuleHandleW(nullptr));
  comparison->show("存档差异");
  pump();
  {
    SCOPED_TRACE("comparison window");
    expect_minimised_through_dpi_changes(comparison->hwnd());
  }
  comparison->close();
  pump();
}

}  // namespace
}  // namespace tb::win32::testing
