#include "window/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "window/detail_panel.h"
#include "window/keys.h"
#include "window/layout.h"
#include "window/screen_fit.h"
#include "window/win32/controls.h"
#include "window/win32/platform.h"
#include "window/win32/win32_view.h"

namespace tb::win32 {

using window::ControlId;
using window::Event;
using window::EventType;
using window::fail_start;
using window::StartupKind;

namespace {

constexpr wchar_t kTitle[] = L"Flash 存档编辑器 · TallowBrook";
constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN;
constexpr DWORD kMainExStyle = WS_EX_ACCEPTFILES;
// The cue banner stays visible while the box has the focus, as long as it is empty.
constexpr WPARAM kCueWhileFocused = TRUE;
// Tips wrap at this width (logical pixels), so that their line breaks count.
constexpr int kTipWidth = 600;
// The subclass of the controls with a key policy.
constexpr UINT_PTR kControlSubclass = 1;

HFONT create_ui_font(int height, int weight) {
  return CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH, L"Microsoft YaHei UI");
}

// The sunken client edge is the border that visual styles draw themed; an
// edit given WS_BORDER alone drops the bit and paints a flat line itself.
constexpr DWORD kEditBorder = WS_EX_CLIENTEDGE;

struct CreateArgs {
  const wchar_t* class_name;
  DWORD style;
  DWORD ex_style = 0;
};

CreateArgs create_args(ControlKind kind) {
  constexpr DWORD child = WS_CHILD | WS_VISIBLE;
  switch (kind) {
    case ControlKind::Label:
      return {L"STATIC", child | SS_LEFT | SS_NOPREFIX | SS_NOTIFY};
    case ControlKind::Button:
      return {L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON};
    case ControlKind::Edit:
      return {L"EDIT", child | WS_TABSTOP | ES_AUTOHSCROLL, kEditBorder};
    case ControlKind::MultiLineEdit:
      return {L"EDIT",
              child | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                  WS_HSCROLL,
              kEditBorder};
    case ControlKind::Combo:
      return {WC_COMBOBOXW, child | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST};
    case ControlKind::ListView:
      // No border: the column widths of the layout leave exactly the room of
      // a vertical scroll bar, and a client edge would take two pixels more.
      return {WC_LISTVIEWW, child | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS};
  }
  return {L"STATIC", child};
}

bool insert_columns(HWND list, std::span<const std::string_view> titles) {
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  for (std::size_t i = 0; i < titles.size(); ++i) {
    std::wstring title = widen(titles[i]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.cx = 100;
    column.pszText = title.data();
    column.iSubItem = static_cast<int>(i);
    if (SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column)) < 0) return false;
  }
  return true;
}

// Releases a drop handle however the event ends.
class DropHandle {
 public:
  explicit DropHandle(HDROP drop) : drop_(drop) {}
  DropHandle(const DropHandle&) = delete;
  DropHandle& operator=(const DropHandle&) = delete;
  ~DropHandle() { DragFinish(drop_); }
  [[nodiscard]] std::vector<std::filesystem::path> paths() const {
    std::vector<std::filesystem::path> out;
    const UINT count = DragQueryFileW(drop_, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      const UINT length = DragQueryFileW(drop_, i, nullptr, 0);
      std::wstring path(length + 1, L'\0');
      const UINT copied = DragQueryFileW(drop_, i, path.data(), length + 1);
      path.resize(copied);
      out.emplace_back(std::move(path));
    }
    return out;
  }

 private:
  HDROP drop_;
};

// The row of a list view at a point of its client area; -1 for none.
int row_at(HWND list, POINT client) {
  LVHITTESTINFO hit{};
  hit.pt = client;
  const auto item = static_cast<int>(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  return item >= 0 && (hit.flags & LVHT_ONITEM) != 0 ? item : -1;
}

std::uint8_t held_modifiers() {
  std::uint8_t modifiers = 0;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= window::kCtrl;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= window::kShift;
  if (GetKeyState(VK_MENU) < 0) modifiers |= window::kAlt;
  return modifiers;
}

// Tooltips show a line break only as CR LF.
std::wstring tip_text(std::string_view text) { return widen(window::to_box_line_breaks(text)); }

}  // namespace

MainWindow::MainWindow() : view_(std::make_unique<Win32View>(*this)) {}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) {
    handler_ = nullptr;
    quitting_ = true;  // a window torn down by its owner asks for no quit
    DestroyWindow(hwnd_);
  }
  // The fonts go after the window and its controls, which used them.
}

HWND MainWindow::control(ControlId id) const {
  const int index = static_cast<int>(id);
  if (index < 0 || index >= window::kControlCount) return nullptr;
  return controls_[index];
}

std::optional<ControlId> MainWindow::control_of(HWND child) const {
  if (child == nullptr || GetParent(child) != hwnd_) return std::nullopt;
  const int index = GetDlgCtrlID(child) - kFirstControlIdentifier;
  if (index < 0 || index >= window::kControlCount || controls_[index] != child) return std::nullopt;
  return static_cast<ControlId>(index);
}

window::View& MainWindow::view() { return *view_; }

void MainWindow::set_handler(Handler handler) { handler_ = std::move(handler); }

MainWindow* MainWindow::from(HWND root) {
  wchar_t name[64] = {};
  if (root == nullptr || GetClassNameW(root, name, 64) == 0 || std::wstring_view(name) != kMainWindowClass) {
    return nullptr;
  }
  return reinterpret_cast<MainWindow*>(GetWindowLongPtrW(root, GWLP_USERDATA));
}

window::StartupResult<std::unique_ptr<MainWindow>> MainWindow::create(HINSTANCE instance) {
  std::unique_ptr<MainWindow> window(new MainWindow());
  window->dpi_ = screen_dpi();
  const int dpi = window->dpi_;

  const int client_width = window::to_physical(window::kInitialClientWidth, dpi);
  const int client_height = window::to_physical(window::kInitialClientHeight, dpi);
  RECT outer{0, 0, client_width, client_height};
  AdjustWindowRectEx(&outer, kMainStyle, FALSE, kMainExStyle);
  HWND hwnd = CreateWindowExW(kMainExStyle, kMainWindowClass, kTitle, kMainStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                              window.get());
  if (hwnd == nullptr) return fail_start(StartupKind::MainWindow, describe_system_error(GetLastError()));
  // The DPI of the monitor the window is on, where that differs from the screen's.
  window->dpi_ = window_dpi(hwnd);

  // Centred on the nearest monitor by the client size, within its work area.
  if (const auto area = monitor_area(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST))) {
    const window::Rect r = window::initial_window_rect(area->monitor, area->work,
                                                       frame_insets(kMainStyle, kMainExStyle, window->dpi_), window->dpi_);
    SetWindowPos(hwnd, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }

  if (!window->make_fonts()) return fail_start(StartupKind::TitleFont);

  if (auto created = window->create_controls(instance); !created) return std::unexpected(created.error());
  window->create_tooltips(instance);
  return window;
}

HFONT MainWindow::create_default_font(int dpi) {
  HFONT font = create_ui_font(0, FW_DONTCARE);
  // Height 0 is the font mapper's default size, in pixels that do not follow
  // the DPI while every position and size does: above 96 DPI the font is
  // made again at that cell height, converted like them.
  if (const int cell = cell_height(font); cell > 0 && window::to_physical(cell, dpi) != cell) {
    if (HFONT scaled = create_ui_font(window::to_physical(cell, dpi), FW_DONTCARE); scaled != nullptr) {
      DeleteObject(font);
      font = scaled;
    }
  }
  return font;
}

bool MainWindow::make_fonts() {
  // Without the default font the controls keep the system's; that is no failure.
  Font font(create_default_font(dpi_));
  Font title(create_ui_font(window::to_physical(22, dpi_), 650));
  if (!title) return false;
  if (default_font_) retired_fonts_.push_back(std::move(default_font_));
  if (title_font_) retired_fonts_.push_back(std::move(title_font_));
  default_font_ = std::move(font);
  title_font_ = std::move(title);
  return true;
}

window::Rect MainWindow::layout_floor() const {
  const auto area = monitor_area(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
  if (!area) return window::Rect{0, 0, window::kLayoutMinWidth, window::kLayoutMinHeight};
  return window::layout_floor_for(area->work, frame_insets(kMainStyle, kMainExStyle, dpi_), dpi_);
}

void MainWindow::min_max_info(MINMAXINFO& info) const {
  const auto area = monitor_area(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST));
  if (!area) {
    info.ptMinTrackSize.x = window::to_physical(window::kMinTrackWidth, dpi_);
    info.ptMinTrackSize.y = window::to_physical(window::kMinTrackHeight, dpi_);
    return;
  }
  // Never larger than the work area: a larger minimum would also win over
  // the maximised size and put the caption and the status line off screen.
  const window::Rect min = window::min_track_size(area->work, dpi_);
  info.ptMinTrackSize.x = min.width;
  info.ptMinTrackSize.y = min.height;
  // The maximised size and position stay the system's: it gives them for the
  // primary monitor and adjusts them to the monitor the window is on, so a
  // size worked out here for another monitor would be adjusted once more.
}

void MainWindow::dpi_changed(int dpi, const RECT& suggested) {
  if (dpi <= 0 || hwnd_ == nullptr) return;
  dpi_ = dpi;
  if (make_fonts()) {
    for (const ControlSpec& entry : kControls) {
      const Font& font = entry.id == ControlId::title_label ? title_font_ : default_font_;
      if (HWND c = control(entry.id); c != nullptr && font) {
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
      }
    }
    if (tooltip_ != nullptr && default_font_) {
      SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(default_font_.get()), FALSE);
    }
  }
  if (tooltip_ != nullptr) SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, window::to_physical(kTipWidth, dpi_));
  // The system's suggestion, no smaller than the minimum tracking size at
  // the new DPI (which the move would enforce from the same corner) and
  // kept within the work area of its monitor.  A maximised window's is the
  // maximised rectangle at the new DPI, whose sizing border lies beyond the
  // work area by design, and a minimised window's is where the system keeps
  // it: both taken as they are.
  window::Rect r = to_rect(suggested);
  std::optional<MonitorArea> area;
  if (!IsZoomed(hwnd_) && !IsIconic(hwnd_)) area = monitor_area(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST));
  if (area) {
    const window::Rect min = window::min_track_size(area->work, dpi_);
    r.width = std::max(r.width, min.width);
    r.height = std::max(r.height, min.height);
    r = window::fit_into(r, area->work);
  }
  SetWindowPos(hwnd_, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  // Every control takes its place at the new DPI, also where the size stayed.
  if (!IsIconic(hwnd_)) deliver(Event{.control = ControlId::main_window, .type = EventType::Size});
  InvalidateRect(hwnd_, nullptr, TRUE);
}

window::StartupResult<void> MainWindow::create_controls(HINSTANCE instance) {
  for (const ControlSpec& entry : kControls) {
    const int index = static_cast<int>(entry.id);
    const CreateArgs args = create_args(entry.kind);
    const bool has_caption = entry.kind == ControlKind::Label || entry.kind == ControlKind::Button;
    const std::wstring text = widen(entry.text);
    HWND control = CreateWindowExW(args.ex_style, args.class_name, has_caption ? text.c_str() : L"", args.style, 0,
                                   0, 0, 0, hwnd_, reinterpret_cast<HMENU>(INT_PTR{kFirstControlIdentifier + index}),
                                   instance, nullptr);
    if (control == nullptr) return fail_start(StartupKind::Control, describe_system_error(GetLastError()));
    controls_[index] = control;

    const Font& font = entry.id == ControlId::title_label ? title_font_ : default_font_;
    if (font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);

    switch (entry.kind) {
      case ControlKind::Edit:
        // Needs the version 6 controls of the manifest; without them the box
        // simply shows no placeholder.
        SendMessageW(control, EM_SETCUEBANNER, kCueWhileFocused, reinterpret_cast<LPARAM>(text.c_str()));
        if (entry.id == ControlId::path_box) SendMessageW(control, EM_LIMITTEXT, kPathBoxTextLimit, 0);
        break;
      case ControlKind::MultiLineEdit:
        SendMessageW(control, EM_LIMITTEXT, kValueBoxTextLimit, 0);
        break;
      case ControlKind::ListView: {
        const bool ok = entry.id == ControlId::scan_list ? insert_columns(control, kScanColumns)
                                                        : insert_columns(control, kVarColumns);
        if (!ok) return fail_start(StartupKind::ListColumns);
        break;
      }
      default:
        break;
    }
    if (entry.read_only) SendMessageW(control, EM_SETREADONLY, TRUE, 0);

    // Controls with a key policy of their own share the keyboard with the
    // dialog manager through one subclass procedure.
    if (window::key_policy(entry.id) != window::KeyPolicy{} &&
        !SetWindowSubclass(control, &MainWindow::control_proc, kControlSubclass, reinterpret_cast<DWORD_PTR>(this))) {
      return fail_start(StartupKind::Control, describe_system_error(GetLastError()));
    }
  }

  HWND page_sizes = control(ControlId::page_size_box);
  for (std::string_view item : kPageSizeItems) {
    const std::wstring wide = widen(item);
    if (SendMessageW(page_sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())) < 0) {
      return fail_start(StartupKind::PageSizes);
    }
  }
  SendMessageW(page_sizes, CB_SETCURSEL, kInitialPageSizeItem, 0);
  return {};
}

void MainWindow::create_tooltips(HINSTANCE instance) {
  // A popup owned by the window, not a control of its layout.  Without it
  // the window works the same, only without tips.
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance,
                             nullptr);
  if (tooltip_ == nullptr) return;
  // The tip's own font would draw Chinese as boxes where the system font has no CJK glyphs.
  if (default_font_) SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(default_font_.get()), FALSE);
  SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, window::to_physical(kTipWidth, dpi_));

  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  for (const ControlSpec& entry : kControls) {
    const std::wstring tip = widen(window::shortcut_tip(entry.id, entry.text));
    if (tip.empty()) continue;
    tool.uId = reinterpret_cast<UINT_PTR>(control(entry.id));
    tool.lpszText = const_cast<wchar_t*>(tip.c_str());  // copied by the tooltip
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // The variable list: one tool over the whole list, whose text is asked for
  // when it shows (TTN_GETDISPINFOW) for the row under the mouse.
  tool.uId = reinterpret_cast<UINT_PTR>(control(ControlId::var_list));
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::button_text_changed(ControlId id, std::string_view text) {
  if (tooltip_ == nullptr) return;
  const std::wstring tip = widen(window::shortcut_tip(id, text));
  if (tip.empty()) return;
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(control(id));
  tool.lpszText = const_cast<wchar_t*>(tip.c_str());
  SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::report_failure(const wchar_t* text) noexcept {
  if (HWND status = control(ControlId::status_label)) SetWindowTextW(status, text);
}

void MainWindow::deliver(const Event& event) noexcept {
  deliver_reporting(handler_, event, [this](const wchar_t* text) noexcept { report_failure(text); });
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  auto* self = static_cast<MainWindow*>(window_object(hwnd, message, lparam));
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  if (message == WM_NCCREATE) self->hwnd_ = hwnd;
  LRESULT result = 0;
  run_reporting([&] { result = self->handle(hwnd, message, wparam, lparam); },
                [self](const wchar_t* text) noexcept { self->report_failure(text); });
  return result;
}

LRESULT MainWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      // Keyboard focus returns to the control that had it, as in a dialog.
      note_focus_on_deactivate(hwnd, wparam, last_focus_);
      break;
    case WM_ACTIVATEAPP:
      // Another program was active meanwhile and may have written the save.
      if (wparam != FALSE) deliver(Event{.control = ControlId::main_window, .type = EventType::Activated});
      break;
    case WM_SETFOCUS: {
      HWND target = last_focus_;
      if (target == nullptr || !IsWindow(target) || !IsWindowEnabled(target) || !IsWindowVisible(target)) {
        target = GetNextDlgTabItem(hwnd, nullptr, FALSE);
      }
      if (target != nullptr) SetFocus(target);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      // Kept here rather than in the logic: it must hold even while the
      // logic is busy (a message box is open) and drops events.
      min_max_info(*reinterpret_cast<MINMAXINFO*>(lparam));
      deliver(Event{.control = ControlId::main_window, .type = EventType::GetMinMaxInfo});
      return 0;
    }
    case WM_SIZE:
      deliver(Event{.control = ControlId::main_window, .type = EventType::Size, .minimized = wparam == SIZE_MINIMIZED});
      return 0;
    case WM_DPICHANGED:
      dpi_changed(LOWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_COMMAND: {
      const std::optional<ControlId> id = control_of(reinterpret_cast<HWND>(lparam));
      if (!id) break;
      const UINT code = HIWORD(wparam);
      // Notification codes overlap between classes (BN_CLICKED = STN_CLICKED = 0),
      // so each kind of control has its one event.
      switch (kControls[static_cast<int>(*id)].kind) {
        case ControlKind::Button:
          if (code == BN_CLICKED) deliver(Event{.control = *id, .type = EventType::Clicked});
          break;
        case ControlKind::Edit:
        case ControlKind::MultiLineEdit:
          if (code == EN_CHANGE) deliver(Event{.control = *id, .type = EventType::TextChanged});
          if (code == EN_MAXTEXT) deliver(Event{.control = *id, .type = EventType::TextLimited});
          break;
        case ControlKind::Combo:
          if (code == CBN_SELCHANGE) deliver(Event{.control = *id, .type = EventType::SelChange});
          break;
        default:
          break;
      }
      return 0;
    }
    case WM_NOTIFY:
      return notify(*reinterpret_cast<const NMHDR*>(lparam), lparam);
    case WM_CONTEXTMENU: {
      // A list view passes its WM_CONTEXTMENU on: after a right-click (which
      // has selected the row under the mouse) with the mouse's position, from
      // the keyboard with -1.
      HWND source = reinterpret_cast<HWND>(wparam);
      const std::optional<ControlId> id = control_of(source);
      if (!id || kControls[static_cast<int>(*id)].kind != ControlKind::ListView) break;
      Event event{.control = *id, .type = EventType::ContextMenu};
      if (lparam != -1) {
        POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        event.point = window::ScreenPoint{at.x, at.y};
        ScreenToClient(source, &at);
        event.item = row_at(source, at);
      }
      deliver(event);
      return 0;
    }
    case WM_DROPFILES: {
      const DropHandle drop(reinterpret_cast<HDROP>(wparam));
      Event event{.control = ControlId::main_window, .type = EventType::DropFiles};
      event.paths = drop.paths();
      deliver(event);
      return 0;
    }
    case WM_CLOSE:
      if (!handler_) break;
      quitting_ = false;
      deliver(Event{.control = ControlId::main_window, .type = EventType::Close});
      // Default processing (destroying the window) only when the logic quit.
      if (quitting_) break;
      return 0;
    case kNoticeMessage:
      // wparam names the worker (notice_sender); the scan's when it is no other.
      deliver(Event{.control = wparam == static_cast<WPARAM>(ControlId::disk_notice) ? ControlId::disk_notice
                                                                                     : ControlId::scan_notice,
                    .type = EventType::Notice});
      return 0;
    case WM_DESTROY:
      // A window closed without the logic's consent still ends the loop.
      if (!quitting_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      last_focus_ = nullptr;
      tooltip_ = nullptr;
      controls_.fill(nullptr);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT MainWindow::notify(const NMHDR& header, LPARAM lparam) {
  if (header.code == TTN_GETDISPINFOW && tooltip_ != nullptr && header.hwndFrom == tooltip_) {
    // Only the variable list's tool asks: the row under the mouse now.
    HWND list = control(ControlId::var_list);
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lparam);
    info->szText[0] = L'\0';
    info->lpszText = info->szText;
    if (header.idFrom != reinterpret_cast<UINT_PTR>(list)) return 0;
    POINT at{};
    GetCursorPos(&at);
    ScreenToClient(list, &at);
    tip_row_ = row_at(list, at);
    std::string tip;
    if (tip_row_ >= 0) deliver(Event{.control = ControlId::var_list, .type = EventType::RowTip, .item = tip_row_, .tip = &tip});
    tip_text_ = tip_text(tip);
    info->lpszText = tip_text_.data();
    return 0;
  }
  const std::optional<ControlId> id = control_of(header.hwndFrom);
  if (!id || kControls[static_cast<int>(*id)].kind != ControlKind::ListView) return 0;
  switch (header.code) {
    case LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
      deliver(Event{.control = *id,
                    .type = EventType::ItemChanged,
                    .item = change->iItem,
                    .selected = (change->uNewState & LVIS_SELECTED) != 0});
      break;
    }
    case LVN_ITEMACTIVATE: {
      // The focused row: a click focuses the row it activates, and Enter
      // activates the focused one.  Wine sends Enter's notification as a
      // bare NMHDR, so its iItem would be whatever the stack held.
      const auto focused = static_cast<int>(
          SendMessageW(header.hwndFrom, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
      deliver(Event{.control = *id, .type = EventType::ItemActivate, .item = focused});
      break;
    }
    case LVN_COLUMNCLICK: {
      const auto* click = reinterpret_cast<const NMLISTVIEW*>(lparam);
      deliver(Event{.control = *id, .type = EventType::ColumnClick, .column = click->iSubItem});
      break;
    }
    default:
      break;
  }
  return 0;
}

// The tooltip keeps one tool over the whole variable list; when the mouse
// reaches another row the tip of the previous one goes, and the tooltip asks
// again for the text once the mouse rests.
void MainWindow::track_tip_row(HWND list, LPARAM at) {
  if (tooltip_ == nullptr) return;
  const int row = row_at(list, POINT{GET_X_LPARAM(at), GET_Y_LPARAM(at)});
  if (row == tip_row_) return;
  tip_row_ = row;
  SendMessageW(tooltip_, TTM_POP, 0, 0);
}

bool MainWindow::take_key(const MSG& message) {
  switch (message.message) {
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (swallowed_key_ == 0 || message.wParam != swallowed_key_) return false;
      swallowed_key_ = 0;
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      break;
    default:
      return false;
  }
  if (!handler_ || message.wParam > 0xFF) return false;
  const window::KeyChord chord{static_cast<std::uint16_t>(message.wParam), held_modifiers()};
  const std::optional<ControlId> focus = control_of(GetFocus());
  const std::optional<std::size_t> row = window::find_shortcut(chord, focus);
  if (!row) return false;
  swallowed_key_ = message.wParam;
  if ((chord.modifiers & window::kAlt) != 0) {
    // The default procedure enters the menu bar when Alt is released with
    // no other key pressed in between; it must see this one.
    DefWindowProcW(hwnd_, message.message, message.wParam, message.lParam);
  }
  deliver(Event{.control = focus.value_or(ControlId::main_window),
                .type = EventType::Shortcut,
                .item = static_cast<int>(*row)});
  return true;
}

// One subclass procedure for every control with a key policy.
LRESULT CALLBACK MainWindow::control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                          DWORD_PTR data) noexcept {
  auto* self = reinterpret_cast<MainWindow*>(data);
  const std::optional<ControlId> control = self->control_of(hwnd);
  const window::KeyPolicy policy = control ? window::key_policy(*control) : window::KeyPolicy{};
  switch (message) {
    case WM_GETDLGCODE: {
      LRESULT code = DefSubclassProc(hwnd, message, wparam, lparam);
      const auto* msg = reinterpret_cast<const MSG*>(lparam);
      if (msg == nullptr || msg->message != WM_KEYDOWN) return code;
      // The dialog manager would take Enter as IDOK: the control claims it.
      if (policy.enter_is_own && msg->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
      // A multi-line box claims every key; Tab and Esc go back.
      if (policy.tab_and_esc_leave && (msg->wParam == VK_TAB || msg->wParam == VK_ESCAPE)) {
        code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
      }
      return code;
    }
    case WM_KEYDOWN:
      if (policy.enter_event && wparam == VK_RETURN) {
        self->deliver(Event{.control = *control, .type = EventType::EnterKey});
        return 0;
      }
      // Reaches the box only when no dialog manager took it first.
      if (policy.tab_and_esc_leave && wparam == VK_ESCAPE) return 0;
      break;
    case WM_CHAR:
      if (policy.enter_event && wparam == L'\r') return 0;  // a single-line edit would beep at it
      if (policy.tab_and_esc_leave && wparam == VK_ESCAPE) return 0;
      break;
    case WM_MOUSEMOVE:
      if (control == ControlId::var_list) self->track_tip_row(hwnd, lparam);
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &MainWindow::control_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void process_message(MSG& message) {
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr) {
    const bool key = message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST;
    if (key) {
      if (MainWindow* window = MainWindow::from(root); window != nullptr && window->take_key(message)) return;
      if (KeyTaker* taker = key_taker(root); taker != nullptr && taker->take_key(message)) return;
    }
    if (IsDialogMessageW(root, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void run_message_loop() {
  MSG message{};
  // GetMessageW returns -1 on failure, which must end the loop as well.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) process_message(message);
}

}  // namespace tb::win32
