#include "window/win32/comparison_window.h"

#include <commctrl.h>

#include <algorithm>
#include <array>

#include "window/layout.h"
#include "window/win32/platform.h"

namespace tb::win32 {

using window::ControlId;
using window::Event;
using window::EventType;

namespace {

// Sizes in logical pixels, converted by the window's DPI (its first size by the main window's).
// Narrower than min_beside beside the main window, the six columns would not show.
constexpr ToolWindowShape kShape{.class_name = kComparisonWindowClass,
                                 .initial_width = 980,
                                 .initial_height = 560,
                                 .min_beside = 560,
                                 .min_width = 560,
                                 .min_height = 320,
                                 .window_control = ControlId::compare_window,
                                 .list_control = ControlId::compare_list};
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

ComparisonWindow::ComparisonWindow(MainWindow& owner, HINSTANCE instance) : ToolWindow(owner, instance, kShape) {}

bool ComparisonWindow::make_controls(HWND window) {
  summary_ = make_tool_control(window, instance_, 0, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY,
                               kSummaryId);
  filter_ = make_tool_control(window, instance_, WS_EX_CLIENTEDGE, L"EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL,
                              kFilterId);
  choose_ = make_tool_control(window, instance_, 0, L"BUTTON", window::kChooseAnother, WS_TABSTOP | BS_PUSHBUTTON,
                              kChooseId);
  list_ = make_tool_control(window, instance_, 0, WC_LISTVIEWW, "",
                            WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_OWNERDATA, kListId);
  if (summary_ == nullptr || filter_ == nullptr || choose_ == nullptr || list_ == nullptr) return false;
  const std::wstring hint = widen(window::kCompareFilterHint);
  SendMessageW(filter_, EM_SETCUEBANNER, kCueWhileFocused, reinterpret_cast<LPARAM>(hint.c_str()));
  for (int i = 0; i < window::kCompareColumnCount; ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = 100;
    wchar_t empty[] = L"";
    column.pszText = empty;
    column.iSubItem = i;
    SendMessageW(list_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
  }
  return true;
}

void ComparisonWindow::layout() {
  const auto [width, height] = logical_client();
  const int dpi = dpi_;
  const int inner = std::max(width - 2 * kMargin, 0);
  place_control(summary_, kMargin, kSummaryTop, inner, kSummaryHeight, dpi);
  const int filter = std::min(inner, kFilterWidth);
  place_control(filter_, kMargin, kFilterTop, filter, kFilterHeight, dpi);
  place_control(choose_, kMargin + filter + kButtonGap, kFilterTop, kButtonWidth, kFilterHeight, dpi);
  place_control(list_, kMargin, kListTop, inner, std::max(height - kListTop - kMargin, 0), dpi);

  // The path takes two fifths of what the fixed columns leave, each value
  // three tenths.
  const int rest = std::max(inner - kScrollBarRoom - kChangeColumn - 2 * kTypeColumn, 120);
  const int path = rest * 2 / 5;
  const int value = (rest - path) / 2;
  const std::array<int, window::kCompareColumnCount> widths = {kChangeColumn, path,  kTypeColumn,
                                                               value,         kTypeColumn, rest - path - value};
  set_column_widths(list_, widths, dpi);
}

void ComparisonWindow::show(std::string_view caption) {
  if (present(caption).has_value()) SetFocus(list_);
}

std::string ComparisonWindow::filter_text() const { return filter_ == nullptr ? std::string() : text_of(filter_); }

void ComparisonWindow::set_filter_text(std::string_view text) {
  if (create()) SetWindowTextW(filter_, widen(text).c_str());
}

void ComparisonWindow::focus_row(std::size_t row) {
  if (list_ == nullptr) return;
  select_list_row(list_, row, true);
  SetFocus(list_);
}

bool ComparisonWindow::command(HWND from, WORD code) {
  if (from == filter_ && code == EN_CHANGE) {
    deliver(Event{.control = ControlId::compare_filter, .type = EventType::TextChanged});
    return true;
  }
  if (from == choose_ && code == BN_CLICKED) {
    deliver(Event{.control = ControlId::compare_window, .type = EventType::Clicked});
    return true;
  }
  return false;
}

}  // namespace tb::win32
