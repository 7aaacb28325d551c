#include "window/win32/tool_window.h"

#include <windowsx.h>

#include <algorithm>
#include <array>

#include "window/comparison.h"
#include "window/layout.h"
#include "window/screen_fit.h"
#include "window/value_find.h"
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

HWND make_tool_control(HWND window, HINSTANCE instance, DWORD ex_style, const wchar_t* class_name,
                       std::string_view text, DWORD style, int id) {
  return CreateWindowExW(ex_style, class_name, widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                         window, reinterpret_cast<HMENU>(INT_PTR{id}), instance, nullptr);
}

void place_control(HWND control, int x, int y, int width, int height, int dpi) {
  MoveWindow(control, window::to_physical(x, dpi), window::to_physical(y, dpi), window::to_physical(width, dpi),
             window::to_physical(height, dpi), TRUE);
}

void set_column_widths(HWND list, std::span<const int> widths, int dpi) {
  for (std::size_t i = 0; i < widths.size(); ++i) {
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM(window::to_physical(widths[i], dpi), 0));
  }
}

void select_list_row(HWND list, std::size_t row, bool only) {
  if (only) {
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  }
  LVITEMW on{};
  on.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  on.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&on));
  SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// ---- ToolWindow ----

namespace {

constexpr DWORD kToolStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

}  // namespace

template <class View>
ToolWindow<View>::~ToolWindow() {
  handler_ = nullptr;
  cells_ = nullptr;
  // A window without an owner stays until it is destroyed: it goes with
  // its object, no longer asking it (it is half gone) on the way.
  if (HWND hwnd = window_.get()) {
    set_key_taker(hwnd, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  }
  window_.reset();
}

template <class View>
bool ToolWindow<View>::create() {
  if (window_) return true;
  if (!register_tool_class(instance_, shape_.class_name, &ToolWindow::window_proc)) return false;
  // Beside the main window when its monitor has room there, so that a field
  // shown from a row stays in sight beside it; otherwise centred on it, and
  // the main window comes to the front over it when a row is shown.
  const window::Rect placed =
      place_tool_window(owner_, shape_.initial_width, shape_.initial_height, shape_.min_beside, kToolStyle);
  // Kept in window_ from WM_NCCREATE on.
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, shape_.class_name, L"", kToolStyle, placed.x, placed.y, placed.width,
                              placed.height, nullptr, nullptr, instance_, this);
  if (hwnd == nullptr) return false;
  if (!make_controls(hwnd) || summary_ == nullptr || list_ == nullptr) {
    window_.reset();
    return false;
  }
  apply_tool_font(hwnd, owner_, dpi_, own_font_);
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  set_key_taker(hwnd, this);
  layout();
  return true;
}

template <class View>
std::optional<bool> ToolWindow<View>::present(std::string_view caption) {
  if (!create()) return std::nullopt;
  HWND hwnd = window_.get();
  SetWindowTextW(hwnd, widen(caption).c_str());
  const bool was_shown = shown();
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  return was_shown;
}

template <class View>
void ToolWindow<View>::close() {
  if (!window_) return;
  SendMessageW(list_, LVM_SETITEMCOUNT, 0, 0);
  hide_tool_window(window_.get(), owner_);
}

template <class View>
bool ToolWindow<View>::shown() const {
  return window_ && IsWindowVisible(window_.get()) != FALSE;
}

template <class View>
void ToolWindow<View>::set_summary(std::string_view text) {
  if (create()) SetWindowTextW(summary_, widen(text).c_str());
}

template <class View>
void ToolWindow<View>::set_column_title(int column, std::string_view title) {
  if (!create()) return;
  std::wstring wide = widen(title);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = wide.data();
  SendMessageW(list_, LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

template <class View>
void ToolWindow<View>::set_row_count(std::size_t rows, std::optional<std::size_t> focus) {
  if (!create()) return;
  // A new set of rows: the old selection would name another row.
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  const auto count = static_cast<WPARAM>(std::min<std::size_t>(rows, 0x7FFFFFFF));
  SendMessageW(list_, LVM_SETITEMCOUNT, count, LVSICF_NOSCROLL);
  if (focus && *focus < count) select_list_row(list_, *focus, false);
  InvalidateRect(list_, nullptr, TRUE);
}

template <class View>
std::optional<std::size_t> ToolWindow<View>::focused_row() const {
  if (list_ == nullptr) return std::nullopt;
  const LRESULT item = SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
  if (item < 0) return std::nullopt;
  return static_cast<std::size_t>(item);
}

template <class View>
void ToolWindow<View>::bring_to_front() {
  if (!shown()) return;
  HWND hwnd = window_.get();
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
}

template <class View>
std::optional<std::size_t> ToolWindow<View>::show_menu(const window::MenuPlace& place,
                                                       std::span<const window::MenuEntry> entries) {
  if (list_ == nullptr) return std::nullopt;
  return show_list_menu(list_, window_.get(), place, entries);
}

template <class View>
bool ToolWindow<View>::take_key(const MSG& message) {
  if (!window_ || !handler_) return false;
  return take_tool_key(message, key_filter(), list_, swallowed_key_,
                       [](void* self, int action) {
                         auto* tool = static_cast<ToolWindow*>(self);
                         tool->deliver(window::Event{.control = tool->shape_.window_control,
                                                     .type = window::EventType::ToolKey,
                                                     .item = action});
                       },
                       this);
}

template <class View>
void ToolWindow<View>::report(const wchar_t* text) noexcept {
  owner_.report_failure(text);
}

template <class View>
void ToolWindow<View>::deliver(const window::Event& event) noexcept {
  deliver_reporting(handler_, event, [this](const wchar_t* text) noexcept { report(text); });
}

template <class View>
void ToolWindow<View>::activate_focused_row() {
  const auto focused =
      static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
  if (focused >= 0) {
    deliver(window::Event{.control = shape_.list_control, .type = window::EventType::ItemActivate, .item = focused});
  }
}

template <class View>
std::pair<int, int> ToolWindow<View>::logical_client() const {
  RECT client{};
  GetClientRect(window_.get(), &client);
  return {window::to_logical(client.right, dpi_), window::to_logical(client.bottom, dpi_)};
}

template <class View>
LRESULT CALLBACK ToolWindow<View>::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* self = static_cast<ToolWindow*>(window_object(hwnd, message, lparam));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) self->window_.reset(hwnd);
  LRESULT result = 0;
  // A cell that could not be made stays empty, and the status line says why.
  run_reporting([&] { result = self->handle(hwnd, message, wparam, lparam); },
                [self](const wchar_t* text) noexcept { self->report(text); });
  return result;
}

template <class View>
LRESULT ToolWindow<View>::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      // Beside the main window, on its monitor; per monitor, at that monitor's DPI.
      dpi_ = window_dpi(hwnd);
      break;
    case WM_ACTIVATE:
      note_focus_on_deactivate(hwnd, wparam, last_focus_);
      break;
    case WM_SETFOCUS:
      SetFocus(last_focus_ != nullptr && IsWindow(last_focus_) ? last_focus_ : first_focus());
      return 0;
    case WM_GETMINMAXINFO:
      limit_tool_tracking(hwnd, *reinterpret_cast<MINMAXINFO*>(lparam), shape_.min_width, shape_.min_height, dpi_);
      return 0;
    case WM_DPICHANGED:
      dpi_ = changed_dpi(wparam, dpi_);
      apply_tool_font(hwnd, owner_, dpi_, own_font_);
      move_for_dpi(hwnd, *reinterpret_cast<const RECT*>(lparam), shape_.min_width, shape_.min_height, dpi_);
      if (list_ != nullptr) layout();
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED && list_ != nullptr) layout();
      return 0;
    case WM_COMMAND:
      if (lparam != 0 && command(reinterpret_cast<HWND>(lparam), HIWORD(wparam))) return 0;
      // The dialog manager turns Enter into IDOK and Esc into IDCANCEL.
      if (lparam == 0 && LOWORD(wparam) == IDOK) {
        const HWND focus = GetFocus();
        if (focus == list_) {
          activate_focused_row();
        } else {
          enter_pressed(focus);
        }
        return 0;
      }
      if (lparam == 0 && LOWORD(wparam) == IDCANCEL) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_NOTIFY:
      return notify(*reinterpret_cast<const NMHDR*>(lparam), lparam);
    case WM_CONTEXTMENU:
      // After a right-click, which has made the row under the mouse the
      // focused one, with the mouse's position; from the keyboard with -1.
      if (reinterpret_cast<HWND>(wparam) != list_) break;
      deliver(list_menu_event(list_, shape_.list_control, lparam));
      return 0;
    case WM_CLOSE:
      // Hidden by the logic; without it, hidden all the same.
      if (handler_) {
        deliver(window::Event{.control = shape_.window_control, .type = window::EventType::Close});
      } else {
        close();
      }
      return 0;
    case WM_NCDESTROY:
      set_key_taker(hwnd, nullptr);
      // Destroyed by the system: nothing left to destroy.
      window_.release();
      summary_ = list_ = last_focus_ = nullptr;
      forget_controls();
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

template <class View>
LRESULT ToolWindow<View>::notify(const NMHDR& header, LPARAM lparam) {
  if (header.hwndFrom != list_) return 0;
  const ToolListNotice notice = tool_list_notify(header, lparam, cells_, cell_);
  if (notice.activated) activate_focused_row();
  if (notice.column_clicked) {
    deliver(window::Event{
        .control = shape_.list_control, .type = window::EventType::ColumnClick, .column = *notice.column_clicked});
  }
  return notice.result;
}

template class ToolWindow<window::ComparisonView>;
template class ToolWindow<window::FindView>;

}  // namespace tb::win32
