#include "window/win32/find_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <span>

#include "window/layout.h"
#include "window/win32/platform.h"

namespace tb::win32 {

using window::ControlId;
using window::Event;
using window::EventType;

namespace {

// Sizes in logical pixels, converted by the window's DPI (its first size by the main window's).
constexpr ToolWindowShape kShape{.class_name = kFindWindowClass,
                                 .initial_width = 640,
                                 .initial_height = 480,
                                 .min_beside = 480,
                                 .min_width = 560,
                                 .min_height = 300,
                                 .window_control = ControlId::find_window,
                                 .list_control = ControlId::find_list};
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

FindWindow::FindWindow(MainWindow& owner, HINSTANCE instance) : ToolWindow(owner, instance, kShape) {}

bool FindWindow::make_controls(HWND window) {
  const auto make = [&](DWORD ex, const wchar_t* cls, std::string_view text, DWORD style, int id) {
    return make_tool_control(window, instance_, ex, cls, text, style, id);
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
    return false;
  }
  for (std::string_view text : window::kFindModeTexts) {
    SendMessageW(mode_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(text).c_str()));
  }
  SendMessageW(mode_, CB_SETCURSEL, 0, 0);
  SetWindowSubclass(value_, &FindWindow::value_proc, kValueId, reinterpret_cast<DWORD_PTR>(this));
  for (int i = 0; i < 3; ++i) insert_column(list_, i);
  return true;
}

void FindWindow::layout() {
  const auto [width, height] = logical_client();
  const int dpi = dpi_;
  const int inner = std::max(width - 2 * kMargin, 0);
  int x = kMargin;
  place_control(value_, x, kRowTop, kValueWidth, kRowHeight, dpi);
  x += kValueWidth + kGap;
  place_control(mode_, x, kRowTop, kModeWidth, kDropHeight, dpi);
  x += kModeWidth + kGap;
  place_control(find_, x, kRowTop, kFindWidth, kRowHeight, dpi);
  x += kFindWidth + kGap;
  place_control(narrow_, x, kRowTop, kNarrowWidth, kRowHeight, dpi);
  place_control(summary_, kMargin, kSummaryTop, inner, kSummaryHeight, dpi);
  place_control(list_, kMargin, kListTop, inner, std::max(height - kListTop - kMargin, 0), dpi);

  // The path takes half of what the type leaves, the values share the rest.
  const int rest = std::max(inner - kScrollBarRoom - kTypeColumn, 120);
  const int values = previous_column_ ? 2 : 1;
  const int path = rest / 2;
  const int value = (rest - path) / values;
  const std::array<int, 4> widths = {path, kTypeColumn, value, rest - path - value};
  set_column_widths(list_, std::span(widths).first(static_cast<std::size_t>(2 + values)), dpi);
}

void FindWindow::show(std::string_view caption) {
  const std::optional<bool> was_shown = present(caption);
  // A new window starts in its value box; one already open keeps its place.
  if (was_shown && (!*was_shown || last_focus_ == nullptr)) SetFocus(value_);
}

std::string FindWindow::value_text() const { return value_ == nullptr ? std::string() : text_of(value_); }

int FindWindow::mode() const {
  if (mode_ == nullptr) return 0;
  const LRESULT chosen = SendMessageW(mode_, CB_GETCURSEL, 0, 0);
  return chosen < 0 ? 0 : static_cast<int>(chosen);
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

void FindWindow::focus_list() {
  if (list_ == nullptr) return;
  const LRESULT count = SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0);
  if (count > 0 && !focused_row()) select_list_row(list_, 0, false);
  SetFocus(list_);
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

bool FindWindow::command(HWND from, WORD code) {
  if (from == find_ && code == BN_CLICKED) {
    deliver(Event{.control = ControlId::find_button, .type = EventType::Clicked});
    return true;
  }
  if (from == narrow_ && code == BN_CLICKED) {
    deliver(Event{.control = ControlId::find_narrow, .type = EventType::Clicked});
    return true;
  }
  return false;
}

void FindWindow::enter_pressed(HWND focus) {
  if (focus == value_) {
    deliver(Event{.control = ControlId::find_value, .type = EventType::EnterKey});
  } else if (focus == mode_) {
    deliver(Event{.control = ControlId::find_mode, .type = EventType::EnterKey});
  }
}

}  // namespace tb::win32
