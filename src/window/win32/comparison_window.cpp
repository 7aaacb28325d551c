#include "window/win32/comparison_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <new>

#include "window/layout.h"
#include "window/win32/main_window.h"
#include "window/win32/platform.h"
#include "window/win32/tool_window.h"

namespace tb::win32 {

using window::ControlId;
using window::Event;
using window::EventType;

namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Sizes in logical pixels, converted by the window's DPI (its first size by the main window's).
constexpr int kInitialWidth = 980;
constexpr int kInitialHeight = 560;
// Narrower than this beside the main window, the six columns would not show.
constexpr int kMinBesideWidth = 560;
constexpr int kMinWidth = 560;
constexpr int kMinHeight = 320;
constexpr int kMargin = 12;
constexpr int kSummaryTop = 10;
constexpr int kSummaryHeight = 22;
constexpr int kFilterTop = 38;
constexpr int kFilterHeight = 26;
constexpr int kFilterWidth = 400;
constexpr int kButtonGap = 8;
constexpr int kButtonWidth = 110;
constexpr int kListTop = 74;
constexpr int kScrollBarRoom = 20;
constexpr int kChangeColumn = 44;
constexpr int kTypeColumn = 70;
constexpr WPARAM kCueWhileFocused = TRUE;

enum ChildId : int { kSummaryId = 100, kFilterId, kListId, kChooseId };

}  // namespace

ComparisonWindow::~ComparisonWindow() {
  handler_ = nullptr;
  cells_ = nullptr;
  // A window without an owner stays until it is destroyed: it goes with
  // the program's main window.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

bool ComparisonWindow::create() {
  if (hwnd_ != nullptr) return true;
  if (!register_tool_class(instance_, kComparisonWindowClass, &ComparisonWindow::window_proc)) return false;
  // Beside the main window when its monitor has room there, so that a field
  // shown from a row stays in sight beside it; otherwise centred on it, and
  // the main window comes to the front over it when a row is shown.
  const window::Rect placed = place_tool_window(owner_, kInitialWidth, kInitialHeight, kMinBesideWidth, kStyle);
  const int left = placed.x;
  const int top = placed.y;
  const int width = placed.width;
  const int height = placed.height;
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, kComparisonWindowClass, L"", kStyle, left, top, width, height, nullptr,
                              nullptr, instance_, this);
  if (hwnd == nullptr) return false;

  constexpr DWORD child = WS_CHILD | WS_VISIBLE;
  summary_ = CreateWindowExW(0, L"EDIT", L"", child | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY, 0, 0, 0, 0, hwnd,
                             reinterpret_cast<HMENU>(INT_PTR{kSummaryId}), instance_, nullptr);
  filter_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", child | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, hwnd,
                            reinterpret_cast<HMENU>(INT_PTR{kFilterId}), instance_, nullptr);
  const std::wstring choose = widen(window::kChooseAnother);
  choose_ = CreateWindowExW(0, L"BUTTON", choose.c_str(), child | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0, hwnd,
                            reinterpret_cast<HMENU>(INT_PTR{kChooseId}), instance_, nullptr);
  list_ = CreateWindowExW(0, WC_LISTVIEWW, L"",
                          child | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, 0, 0,
                          0, 0, hwnd, reinterpret_cast<HMENU>(INT_PTR{kListId}), instance_, nullptr);
  if (summary_ == nullptr || filter_ == nullptr || choose_ == nullptr || list_ == nullptr) {
    DestroyWindow(hwnd);
    return false;
  }
  apply_font();
  const std::wstring hint = widen(window::kCompareFilterHint);
  SendMessageW(filter_, EM_SETCUEBANNER, kCueWhileFocused, reinterpret_cast<LPARAM>(hint.c_str()));
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (int i = 0; i < window::kCompareColumnCount; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = 100;
    wchar_t empty[] = L"";
    column.pszText = empty;
    column.iSubItem = i;
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  set_key_taker(hwnd, this);
  layout();
  return true;
}

void ComparisonWindow::apply_font() { apply_tool_font(hwnd_, owner_, dpi_, own_font_); }

void ComparisonWindow::layout() {
  if (hwnd_ == nullptr || list_ == nullptr) return;
  const int dpi = dpi_;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int width = window::to_logical(client.right, dpi);
  const int height = window::to_logical(client.bottom, dpi);
  const int inner = std::max(width - 2 * kMargin, 0);
  const auto place = [dpi](HWND control, int x, int y, int w, int h) {
    MoveWindow(control, window::to_physical(x, dpi), window::to_physical(y, dpi), window::to_physical(w, dpi),
               window::to_physical(h, dpi), TRUE);
  };
  place(summary_, kMargin, kSummaryTop, inner, kSummaryHeight);
  const int filter = std::min(inner, kFilterWidth);
  place(filter_, kMargin, kFilterTop, filter, kFilterHeight);
  place(choose_, kMargin + filter + kButtonGap, kFilterTop, kButtonWidth, kFilterHeight);
  place(list_, kMargin, kListTop, inner, std::max(height - kListTop - kMargin, 0));

  // The path takes two fifths of what the fixed columns leave, each value
  // three tenths.
  const int rest = std::max(inner - kScrollBarRoom - kChangeColumn - 2 * kTypeColumn, 120);
  const int path = rest * 2 / 5;
  const int value = (rest - path) / 2;
  const std::array<int, window::kCompareColumnCount> widths = {kChangeColumn, path,  kTypeColumn,
                                                               value,         kTypeColumn, rest - path - value};
  for (int i = 0; i < window::kCompareColumnCount; ++i) {
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i),
                 MAKELPARAM(window::to_physical(widths[static_cast<std::size_t>(i)], dpi), 0));
  }
}

void ComparisonWindow::show(std::string_view caption) {
  if (!create()) return;
  SetWindowTextW(hwnd_, widen(caption).c_str());
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  SetFocus(list_);
}

void ComparisonWindow::close() {
  if (hwnd_ == nullptr) return;
  SendMessageW(list_, LVM_SETITEMCOUNT, 0, 0);
  hide_tool_window(hwnd_, owner_);
}

bool ComparisonWindow::shown() const { return hwnd_ != nullptr && IsWindowVisible(hwnd_) != FALSE; }

void ComparisonWindow::set_summary(std::string_view text) {
  if (create()) SetWindowTextW(summary_, widen(text).c_str());
}

std::string ComparisonWindow::filter_text() const { return filter_ == nullptr ? std::string() : text_of(filter_); }

void ComparisonWindow::set_filter_text(std::string_view text) {
  if (create()) SetWindowTextW(filter_, widen(text).c_str());
}

void ComparisonWindow::set_column_title(int column, std::string_view title) {
  if (!create()) return;
  std::wstring wide = widen(title);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = wide.data();
  SendMessageW(list_, LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

void ComparisonWindow::set_row_count(std::size_t rows, std::optional<std::size_t> focus) {
  if (!create()) return;
  // A new set of rows: the old selection would name another row.
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  const auto count = static_cast<WPARAM>(std::min<std::size_t>(rows, 0x7FFFFFFF));
  SendMessageW(list_, LVM_SETITEMCOUNT, count, LVSICF_NOSCROLL);
  if (focus && *focus < count) {
    LVITEMW on{};
    on.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    on.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(*focus), reinterpret_cast<LPARAM>(&on));
    SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*focus), FALSE);
  }
  InvalidateRect(list_, nullptr, TRUE);
}

void ComparisonWindow::focus_row(std::size_t row) {
  if (list_ == nullptr) return;
  LVITEMW none{};
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  LVITEMW on{};
  on.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  on.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&on));
  SendMessageW(list_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
  SetFocus(list_);
}

void ComparisonWindow::bring_to_front() {
  if (!shown()) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
}

std::optional<std::size_t> ComparisonWindow::show_menu(const window::MenuPlace& place,
                                                       std::span<const window::MenuEntry> entries) {
  if (list_ == nullptr) return std::nullopt;
  return show_list_menu(list_, hwnd_, place, entries);
}

bool ComparisonWindow::take_key(const MSG& message) {
  if (hwnd_ == nullptr || !handler_) return false;
  return take_tool_key(message, filter_, list_, swallowed_key_,
                       [](void* self, int action) {
                         static_cast<ComparisonWindow*>(self)->deliver(
                             Event{.control = ControlId::compare_window, .type = EventType::ToolKey, .item = action});
                       },
                       this);
}

std::optional<std::size_t> ComparisonWindow::focused_row() const {
  if (list_ == nullptr) return std::nullopt;
  const LRESULT item = SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
  if (item < 0) return std::nullopt;
  return static_cast<std::size_t>(item);
}

void ComparisonWindow::deliver(const Event& event) noexcept {
  if (!handler_) return;
  try {
    handler_(event);
  } catch (...) {
    // The dispatcher reports its own failures; nothing else reaches here.
  }
}

void ComparisonWindow::activate_focused_row() {
  const auto focused =
      static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
  if (focused >= 0) deliver(Event{.control = ControlId::compare_list, .type = EventType::ItemActivate, .item = focused});
}

LRESULT CALLBACK ComparisonWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* self = static_cast<ComparisonWindow*>(window_object(hwnd, message, lparam));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) self->hwnd_ = hwnd;
  try {
    return self->handle(hwnd, message, wparam, lparam);
  } catch (...) {
    // Nothing is thrown into user32; a cell that could not be made stays empty.
  }
  return 0;
}

LRESULT ComparisonWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      // Beside the main window, on its monitor; per monitor, at that monitor's DPI.
      dpi_ = window_dpi(hwnd);
      break;
    case WM_ACTIVATE:
      note_focus_on_deactivate(hwnd, wparam, last_focus_);
      break;
    case WM_SETFOCUS:
      SetFocus(last_focus_ != nullptr && IsWindow(last_focus_) ? last_focus_ : list_);
      return 0;
    case WM_GETMINMAXINFO:
      limit_tool_tracking(hwnd, *reinterpret_cast<MINMAXINFO*>(lparam), kMinWidth, kMinHeight, dpi_);
      return 0;
    case WM_DPICHANGED:
      dpi_ = changed_dpi(wparam, dpi_);
      apply_font();
      move_for_dpi(hwnd, *reinterpret_cast<const RECT*>(lparam), kMinWidth, kMinHeight, dpi_);
      layout();
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) layout();
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lparam) == filter_ && HIWORD(wparam) == EN_CHANGE) {
        deliver(Event{.control = ControlId::compare_filter, .type = EventType::TextChanged});
        return 0;
      }
      if (reinterpret_cast<HWND>(lparam) == choose_ && HIWORD(wparam) == BN_CLICKED) {
        deliver(Event{.control = ControlId::compare_window, .type = EventType::Clicked});
        return 0;
      }
      // The dialog manager turns Enter into IDOK and Esc into IDCANCEL.
      if (lparam == 0 && LOWORD(wparam) == IDOK) {
        if (GetFocus() == list_) activate_focused_row();
        return 0;
      }
      if (lparam == 0 && LOWORD(wparam) == IDCANCEL) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case WM_NOTIFY:
      return notify(*reinterpret_cast<const NMHDR*>(lparam), lparam);
    case WM_CONTEXTMENU: {
      // After a right-click, which has made the row under the mouse the
      // focused one, with the mouse's position; from the keyboard with -1.
      if (reinterpret_cast<HWND>(wparam) != list_) break;
      deliver(list_menu_event(list_, ControlId::compare_list, lparam));
      return 0;
    }
    case WM_CLOSE:
      // Hidden by the logic; without it, hidden all the same.
      if (handler_) {
        deliver(Event{.control = ControlId::compare_window, .type = EventType::Close});
      } else {
        close();
      }
      return 0;
    case WM_NCDESTROY:
      set_key_taker(hwnd, nullptr);
      hwnd_ = summary_ = filter_ = choose_ = list_ = last_focus_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT ComparisonWindow::notify(const NMHDR& header, LPARAM lparam) {
  if (header.hwndFrom != list_) return 0;
  const ToolListNotice notice = tool_list_notify(header, lparam, cells_, cell_);
  if (notice.activated) activate_focused_row();
  if (notice.column_clicked) {
    deliver(Event{.control = ControlId::compare_list, .type = EventType::ColumnClick, .column = *notice.column_clicked});
  }
  return notice.result;
}

}  // namespace tb::win32
