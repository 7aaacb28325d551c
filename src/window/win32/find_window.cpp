#include "window/win32/find_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "window/layout.h"
#include "window/win32/main_window.h"
#include "window/win32/platform.h"

namespace tb::win32 {

using window::ControlId;
using window::Event;
using window::EventType;

namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// Sizes in logical pixels, converted by the window's DPI (its first size by the main window's).
constexpr int kInitialWidth = 640;
constexpr int kInitialHeight = 480;
constexpr int kMinBesideWidth = 480;
constexpr int kMinWidth = 560;
constexpr int kMinHeight = 300;
constexpr int kMargin = 12;
constexpr int kRowTop = 10;
constexpr int kRowHeight = 26;
constexpr int kValueWidth = 190;
constexpr int kModeWidth = 120;
constexpr int kFindWidth = 64;
constexpr int kNarrowWidth = 112;
constexpr int kGap = 8;
constexpr int kSummaryTop = 44;
constexpr int kSummaryHeight = 22;
constexpr int kListTop = 72;
constexpr int kScrollBarRoom = 20;
constexpr int kTypeColumn = 70;
constexpr int kDropHeight = 220;

enum ChildId : int { kValueId = 100, kModeId, kFindId, kNarrowId, kSummaryId, kListId };

void insert_column(HWND list, int index) {
  std::wstring title = widen(window::kFindColumnTitles[static_cast<std::size_t>(index)]);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.cx = 100;
  column.pszText = title.data();
  column.iSubItem = index;
  SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

}  // namespace

FindWindow::~FindWindow() {
  handler_ = nullptr;
  cells_ = nullptr;
  // A window without an owner stays until it is destroyed: it goes with
  // the program's main window.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

bool FindWindow::create() {
  if (hwnd_ != nullptr) return true;
  if (!register_tool_class(instance_, kFindWindowClass, &FindWindow::window_proc)) return false;
  const window::Rect placed = place_tool_window(owner_, kInitialWidth, kInitialHeight, kMinBesideWidth, kStyle);
  // No owner, so that the main window can come to the front over it (a
  // result shown, F6); on the taskbar of its own.
  HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, kFindWindowClass, L"", kStyle, placed.x, placed.y, placed.width,
                              placed.height, nullptr, nullptr, instance_, this);
  if (hwnd == nullptr) return false;

  constexpr DWORD child = WS_CHILD | WS_VISIBLE;
  const auto make = [&](DWORD ex, const wchar_t* cls, std::string_view text, DWORD style, int id) {
    return CreateWindowExW(ex, cls, widen(text).c_str(), child | style, 0, 0, 0, 0, hwnd,
                           reinterpret_cast<HMENU>(INT_PTR{id}), instance_, nullptr);
  };
  // In the order Tab goes through them.
  value_ = make(WS_EX_CLIENTEDGE, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, kValueId);
  mode_ = make(0, WC_COMBOBOXW, "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kModeId);
  find_ = make(0, L"BUTTON", window::kFindButtonText, WS_TABSTOP | BS_PUSHBUTTON, kFindId);
  narrow_ = make(0, L"BUTTON", window::kNarrowButtonText, WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, kNarrowId);
  summary_ = make(0, L"EDIT", "", ES_AUTOHSCROLL | ES_READONLY, kSummaryId);
  list_ = make(0, WC_LISTVIEWW, "", WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA,
               kListId);
  if (value_ == nullptr || mode_ == nullptr || find_ == nullptr || narrow_ == nullptr || summary_ == nullptr ||
      list_ == nullptr) {
    DestroyWindow(hwnd);
    return false;
  }
  apply_tool_font(hwnd_, owner_, dpi_, own_font_);
  for (std::string_view text : window::kFindModeTexts) {
    SendMessageW(mode_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
  }
  SendMessageW(mode_, CB_SETCURSEL, 0, 0);
  SetWindowSubclass(value_, &FindWindow::value_proc, kValueId, reinterpret_cast<DWORD_PTR>(this));
  SendMessageW(list_, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (int i = 0; i < 3; ++i) insert_column(list_, i);
  set_key_taker(hwnd, this);
  layout();
  return true;
}

void FindWindow::layout() {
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
  int x = kMargin;
  place(value_, x, kRowTop, kValueWidth, kRowHeight);
  x += kValueWidth + kGap;
  place(mode_, x, kRowTop, kModeWidth, kDropHeight);
  x += kModeWidth + kGap;
  place(find_, x, kRowTop, kFindWidth, kRowHeight);
  x += kFindWidth + kGap;
  place(narrow_, x, kRowTop, kNarrowWidth, kRowHeight);
  place(summary_, kMargin, kSummaryTop, inner, kSummaryHeight);
  place(list_, kMargin, kListTop, inner, std::max(height - kListTop - kMargin, 0));

  // The path takes half of what the type leaves, the values share the rest.
  const int rest = std::max(inner - kScrollBarRoom - kTypeColumn, 120);
  const int values = previous_column_ ? 2 : 1;
  const int path = rest / 2;
  const int value = (rest - path) / values;
  const std::array<int, 4> widths = {path, kTypeColumn, value, rest - path - value};
  for (int i = 0; i < 2 + values; ++i) {
    SendMessageW(list_, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i),
                 MAKELPARAM(window::to_physical(widths[static_cast<std::size_t>(i)], dpi), 0));
  }
}

void FindWindow::show(std::string_view caption) {
  if (!create()) return;
  SetWindowTextW(hwnd_, widen(caption).c_str());
  const bool was_shown = shown();
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  // A new window starts in its value box; one already open keeps its place.
  if (!was_shown || last_focus_ == nullptr) SetFocus(value_);
}

void FindWindow::close() {
  if (hwnd_ == nullptr) return;
  SendMessageW(list_, LVM_SETITEMCOUNT, 0, 0);
  hide_tool_window(hwnd_, owner_);
}

bool FindWindow::shown() const { return hwnd_ != nullptr && IsWindowVisible(hwnd_) != FALSE; }

std::string FindWindow::value_text() const { return value_ == nullptr ? std::string() : text_of(value_); }

int FindWindow::mode() const {
  if (mode_ == nullptr) return 0;
  const LRESULT chosen = SendMessageW(mode_, CB_GETCURSEL, 0, 0);
  return chosen < 0 ? 0 : static_cast<int>(chosen);
}

void FindWindow::set_summary(std::string_view text) {
  if (create()) SetWindowTextW(summary_, widen(text).c_str());
}

void FindWindow::set_narrow_enabled(bool enabled) {
  if (!create()) return;
  // A disabled button that has the focus would leave the keyboard nowhere.
  if (!enabled && GetFocus() == narrow_) SetFocus(value_);
  EnableWindow(narrow_, enabled ? TRUE : FALSE);
}

void FindWindow::set_previous_column(bool shown) {
  if (!create() || shown == previous_column_) return;
  previous_column_ = shown;
  if (shown) {
    insert_column(list_, 3);
  } else {
    SendMessageW(list_, LVM_DELETECOLUMN, 3, 0);
  }
  layout();
}

void FindWindow::set_column_title(int column, std::string_view title) {
  if (!create()) return;
  std::wstring wide = widen(title);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = wide.data();
  SendMessageW(list_, LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

void FindWindow::set_row_count(std::size_t rows, std::optional<std::size_t> focus) {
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

std::optional<std::size_t> FindWindow::focused_row() const {
  if (list_ == nullptr) return std::nullopt;
  const LRESULT item = SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
  if (item < 0) return std::nullopt;
  return static_cast<std::size_t>(item);
}

void FindWindow::focus_list() {
  if (list_ == nullptr) return;
  const LRESULT count = SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0);
  if (count > 0 && !focused_row()) {
    LVITEMW on{};
    on.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    on.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&on));
    SendMessageW(list_, LVM_ENSUREVISIBLE, 0, FALSE);
  }
  SetFocus(list_);
}

void FindWindow::bring_to_front() {
  if (!shown()) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
}

std::optional<std::size_t> FindWindow::show_menu(const window::MenuPlace& place,
                                                 std::span<const window::MenuEntry> entries) {
  if (list_ == nullptr) return std::nullopt;
  return show_list_menu(list_, hwnd_, place, entries);
}

bool FindWindow::take_key(const MSG& message) {
  if (hwnd_ == nullptr || !handler_) return false;
  // No filter box: Enter, Down and Esc in the value box keep their own work.
  return take_tool_key(message, nullptr, list_, swallowed_key_,
                       [](void* self, int action) {
                         static_cast<FindWindow*>(self)->deliver(
                             Event{.control = ControlId::find_window, .type = EventType::ToolKey, .item = action});
                       },
                       this);
}

void FindWindow::deliver(const Event& event) noexcept {
  if (!handler_) return;
  try {
    handler_(event);
  } catch (...) {
    // The dispatcher reports its own failures; nothing else reaches here.
  }
}

void FindWindow::activate_focused_row() {
  const auto focused =
      static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
  if (focused >= 0) deliver(Event{.control = ControlId::find_list, .type = EventType::ItemActivate, .item = focused});
}

LRESULT CALLBACK FindWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* self = static_cast<FindWindow*>(window_object(hwnd, message, lparam));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) self->hwnd_ = hwnd;
  try {
    return self->handle(hwnd, message, wparam, lparam);
  } catch (...) {
    // Nothing is thrown into user32; a cell that could not be made stays empty.
  }
  return 0;
}

// Down in the value box goes into the results, at their first row.
LRESULT CALLBACK FindWindow::value_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR data) noexcept {
  auto* self = reinterpret_cast<FindWindow*>(data);
  if (message == WM_KEYDOWN && wparam == VK_DOWN && self != nullptr &&
      SendMessageW(self->list_, LVM_GETITEMCOUNT, 0, 0) > 0) {
    self->focus_list();
    return 0;
  }
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, &FindWindow::value_proc, id);
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT FindWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      // Beside the main window, on its monitor; per monitor, at that monitor's DPI.
      dpi_ = window_dpi(hwnd);
      break;
    case WM_ACTIVATE:
      note_focus_on_deactivate(hwnd, wparam, last_focus_);
      break;
    case WM_SETFOCUS:
      SetFocus(last_focus_ != nullptr && IsWindow(last_focus_) ? last_focus_ : value_);
      return 0;
    case WM_GETMINMAXINFO:
      limit_tool_tracking(hwnd, *reinterpret_cast<MINMAXINFO*>(lparam), kMinWidth, kMinHeight, dpi_);
      return 0;
    case WM_DPICHANGED:
      dpi_ = changed_dpi(wparam, dpi_);
      apply_tool_font(hwnd, owner_, dpi_, own_font_);
      move_for_dpi(hwnd, *reinterpret_cast<const RECT*>(lparam), kMinWidth, kMinHeight, dpi_);
      layout();
      return 0;
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED) layout();
      return 0;
    case WM_COMMAND: {
      const auto from = reinterpret_cast<HWND>(lparam);
      if (from == find_ && HIWORD(wparam) == BN_CLICKED) {
        deliver(Event{.control = ControlId::find_button, .type = EventType::Clicked});
        return 0;
      }
      if (from == narrow_ && HIWORD(wparam) == BN_CLICKED) {
        deliver(Event{.control = ControlId::find_narrow, .type = EventType::Clicked});
        return 0;
      }
      // The dialog manager turns Enter into IDOK and Esc into IDCANCEL.
      if (lparam == 0 && LOWORD(wparam) == IDOK) {
        const HWND focus = GetFocus();
        if (focus == list_) {
          activate_focused_row();
        } else if (focus == value_) {
          deliver(Event{.control = ControlId::find_value, .type = EventType::EnterKey});
        } else if (focus == mode_) {
          deliver(Event{.control = ControlId::find_mode, .type = EventType::EnterKey});
        }
        return 0;
      }
      if (lparam == 0 && LOWORD(wparam) == IDCANCEL) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    }
    case WM_NOTIFY:
      return notify(*reinterpret_cast<const NMHDR*>(lparam), lparam);
    case WM_CONTEXTMENU: {
      // After a right-click, which has made the row under the mouse the
      // focused one, with the mouse's position; from the keyboard with -1.
      if (reinterpret_cast<HWND>(wparam) != list_) break;
      deliver(list_menu_event(list_, ControlId::find_list, lparam));
      return 0;
    }
    case WM_CLOSE:
      // Hidden by the logic; without it, hidden all the same.
      if (handler_) {
        deliver(Event{.control = ControlId::find_window, .type = EventType::Close});
      } else {
        close();
      }
      return 0;
    case WM_NCDESTROY:
      set_key_taker(hwnd, nullptr);
      hwnd_ = value_ = mode_ = find_ = narrow_ = summary_ = list_ = last_focus_ = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT FindWindow::notify(const NMHDR& header, LPARAM lparam) {
  if (header.hwndFrom != list_) return 0;
  const ToolListNotice notice = tool_list_notify(header, lparam, cells_, cell_);
  if (notice.activated) activate_focused_row();
  if (notice.column_clicked) {
    deliver(Event{.control = ControlId::find_list, .type = EventType::ColumnClick, .column = *notice.column_clicked});
  }
  return notice.result;
}

}  // namespace tb::win32
