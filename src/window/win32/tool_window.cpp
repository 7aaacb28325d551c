#include "window/win32/tool_window.h"

#include <windowsx.h>

#include <algorithm>

#include "window/layout.h"
#include "window/screen_fit.h"
#include "window/win32/main_window.h"
#include "window/win32/platform.h"

namespace tb::win32 {

bool register_tool_class(HINSTANCE instance, const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void apply_tool_font(HWND window, const MainWindow& owner, int dpi, Font& own_font) {
  HFONT font = owner.ui_font();
  Font own;
  if (dpi != owner.dpi()) {
    own.reset(MainWindow::create_default_font(dpi));
    if (own) font = own.get();
  }
  if (font == nullptr) return;
  // Every control of the window; the font they had before goes after them.
  EnumChildWindows(
      window,
      [](HWND child, LPARAM f) -> BOOL {
        SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(f), FALSE);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(font));
  own_font = std::move(own);
}

void limit_tool_tracking(HWND window, MINMAXINFO& info, int min_width, int min_height, int dpi) {
  info.ptMinTrackSize.x = window::to_physical(min_width, dpi);
  info.ptMinTrackSize.y = window::to_physical(min_height, dpi);
  if (const auto area = monitor_area(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST))) {
    info.ptMinTrackSize.x = std::min<LONG>(info.ptMinTrackSize.x, area->work.width);
    info.ptMinTrackSize.y = std::min<LONG>(info.ptMinTrackSize.y, area->work.height);
  }
}

int changed_dpi(WPARAM wparam, int current) { return LOWORD(wparam) > 0 ? LOWORD(wparam) : current; }

void move_for_dpi(HWND window, const RECT& suggested, int min_width, int min_height, int dpi) {
  window::Rect r = to_rect(suggested);
  if (!IsZoomed(window) && !IsIconic(window)) {
    r.width = std::max(r.width, window::to_physical(min_width, dpi));
    r.height = std::max(r.height, window::to_physical(min_height, dpi));
    if (const auto area = monitor_area(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST))) {
      r = window::fit_into(r, area->work);
    }
  }
  SetWindowPos(window, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

window::Rect place_tool_window(const MainWindow& owner, int width, int height, int min_beside, DWORD style) {
  const int dpi = owner.dpi();
  RECT outer{0, 0, window::to_physical(width, dpi), window::to_physical(height, dpi)};
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  const int outer_width = outer.right - outer.left;
  const int outer_height = outer.bottom - outer.top;
  RECT main{};
  GetWindowRect(owner.hwnd(), &main);
  const window::Rect main_rect{main.left, main.top, main.right - main.left, main.bottom - main.top};
  window::Rect work_rect{main.left - outer_width, main.top - outer_height, main_rect.width + 2 * outer_width,
                         main_rect.height + 2 * outer_height};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(owner.hwnd(), MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    work_rect = {work.left, work.top, work.right - work.left, work.bottom - work.top};
  }
  return window::place_beside(main_rect, work_rect, outer_width, outer_height,
                              window::to_physical(min_beside, dpi));
}

void hide_tool_window(HWND window, const MainWindow& owner) {
  if (GetActiveWindow() == window && owner.hwnd() != nullptr && IsWindowVisible(owner.hwnd()) != FALSE) {
    SetForegroundWindow(owner.hwnd());
  }
  ShowWindow(window, SW_HIDE);
}

void fill_list_text(NMLVDISPINFOW& info, const CellTexts& cells, std::wstring& buffer) {
  if ((info.item.mask & LVIF_TEXT) == 0) return;
  // Empty first, in case making the cell fails: the list would draw
  // whatever its buffer holds.
  if (info.item.pszText != nullptr && info.item.cchTextMax > 0) info.item.pszText[0] = L'\0';
  buffer.clear();
  if (cells && info.item.iItem >= 0) buffer = widen(cells(static_cast<std::size_t>(info.item.iItem), info.item.iSubItem));
  if (info.item.pszText != nullptr && info.item.cchTextMax > 0) {
    const std::size_t room = static_cast<std::size_t>(info.item.cchTextMax) - 1;
    const std::size_t n = std::min(room, buffer.size());
    std::copy_n(buffer.data(), n, info.item.pszText);
    info.item.pszText[n] = L'\0';
  }
}

ToolListNotice tool_list_notify(const NMHDR& header, LPARAM lparam, const CellTexts& cells, std::wstring& buffer) {
  ToolListNotice notice;
  switch (header.code) {
    case LVN_GETDISPINFOW:
      fill_list_text(*reinterpret_cast<NMLVDISPINFOW*>(lparam), cells, buffer);
      break;
    case LVN_ODFINDITEM:
      // Typing in a list without items of its own: no row found (0 would
      // mean the first row).
      notice.result = -1;
      break;
    case LVN_ITEMACTIVATE:
      notice.activated = true;
      break;
    case LVN_COLUMNCLICK:
      notice.column_clicked = reinterpret_cast<const NMLISTVIEW*>(lparam)->iSubItem;
      break;
    default:
      break;
  }
  return notice;
}

window::Event list_menu_event(HWND list, window::ControlId control, LPARAM lparam) {
  window::Event event{.control = control, .type = window::EventType::ContextMenu};
  if (lparam == -1) return event;
  POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  event.point = window::ScreenPoint{at.x, at.y};
  ScreenToClient(list, &at);
  LVHITTESTINFO hit{};
  hit.pt = at;
  const auto item = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  event.item = item >= 0 && (hit.flags & LVHT_ONITEM) != 0 ? item : -1;
  return event;
}

}  // namespace tb::win32
