#include "window/win32/main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "window/layout.h"
#include "window/win32/controls.h"
#include "window/win32/platform.h"
#include "window/win32/win32_view.h"

namespace tb::win32 {

using window::ControlId;
using window::Event;
using window::EventType;

namespace {

constexpr wchar_t kTitle[] = L"Flash 存档编辑器 · TallowBrook";
constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN;
constexpr DWORD kMainExStyle = WS_EX_ACCEPTFILES;
// The cue banner stays visible while the box has the focus, as long as it is empty.
constexpr WPARAM kCueWhileFocused = TRUE;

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

// Detail panel.  A multi-line edit claims every key from the dialog manager
// and, seeing itself in a dialog, answers Esc by posting WM_CLOSE to its
// parent (here: closing the program) and Tab by WM_NEXTDLGCTL, which a plain
// window ignores.  The value box therefore gives up Tab and Esc, so that Tab
// moves the focus and Esc does nothing; Enter still makes a new line.
bool is_tab_or_escape(WPARAM key) { return key == VK_TAB || key == VK_ESCAPE; }

LRESULT CALLBACK value_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE: {
      LRESULT code = DefSubclassProc(hwnd, message, wparam, lparam);
      const auto* msg = reinterpret_cast<const MSG*>(lparam);
      if (msg != nullptr && msg->message == WM_KEYDOWN && is_tab_or_escape(msg->wParam)) {
        code &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
      }
      return code;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
      // Reaches the box only when no dialog manager took it first.
      if (wparam == VK_ESCAPE) return 0;
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &value_box_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

}  // namespace

MainWindow::MainWindow() : view_(std::make_unique<Win32View>(*this)) {}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr) {
    handler_ = nullptr;
    quitting_ = true;  // a window torn down by its owner asks for no quit
    DestroyWindow(hwnd_);
  }
  if (title_font_ != nullptr) DeleteObject(title_font_);
  if (default_font_ != nullptr) DeleteObject(default_font_);
}

HWND MainWindow::control(ControlId id) const {
  const int index = static_cast<int>(id);
  if (index < 0 || index >= window::kControlCount) return nullptr;
  return controls_[index];
}

window::View& MainWindow::view() { return *view_; }

void MainWindow::set_handler(Handler handler) { handler_ = std::move(handler); }

sol::Result<std::unique_ptr<MainWindow>> MainWindow::create(HINSTANCE instance) {
  std::unique_ptr<MainWindow> window(new MainWindow());
  window->dpi_ = screen_dpi();
  const int dpi = window->dpi_;

  // Without the default font the controls keep the system's; that is no failure.
  window->default_font_ = create_ui_font(0, FW_DONTCARE);
  // Height 0 is the font mapper's default size, in pixels that do not follow
  // the DPI while every position and size does: above 96 DPI the font is
  // made again at that cell height, converted like them.
  if (const int cell = cell_height(window->default_font_); cell > 0 && window::to_physical(cell, dpi) != cell) {
    if (HFONT scaled = create_ui_font(window::to_physical(cell, dpi), FW_DONTCARE); scaled != nullptr) {
      DeleteObject(window->default_font_);
      window->default_font_ = scaled;
    }
  }

  const int client_width = window::to_physical(window::kInitialClientWidth, dpi);
  const int client_height = window::to_physical(window::kInitialClientHeight, dpi);
  RECT outer{0, 0, client_width, client_height};
  AdjustWindowRectEx(&outer, kMainStyle, FALSE, kMainExStyle);
  HWND hwnd = CreateWindowExW(kMainExStyle, kMainWindowClass, kTitle, kMainStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance,
                              window.get());
  if (hwnd == nullptr) return sol::fail(sol::ErrorKind::MainWindow, describe_system_error(GetLastError()));

  // Centred on the nearest monitor's full rectangle by the client size.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& m = monitor.rcMonitor;
    const int left = m.left + (m.right - m.left - client_width) / 2;
    const int top = m.top + (m.bottom - m.top - client_height) / 2;
    SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }

  window->title_font_ = create_ui_font(window::to_physical(22, dpi), 650);
  if (window->title_font_ == nullptr) return sol::fail(sol::ErrorKind::TitleFont);

  if (auto created = window->create_controls(instance); !created) return std::unexpected(created.error());
  return window;
}

sol::Result<void> MainWindow::create_controls(HINSTANCE instance) {
  for (const ControlSpec& entry : kControls) {
    const int index = static_cast<int>(entry.id);
    const CreateArgs args = create_args(entry.kind);
    const bool has_caption = entry.kind == ControlKind::Label || entry.kind == ControlKind::Button;
    const std::wstring text = widen(entry.text);
    HWND control = CreateWindowExW(args.ex_style, args.class_name, has_caption ? text.c_str() : L"", args.style, 0,
                                   0, 0, 0, hwnd_, reinterpret_cast<HMENU>(INT_PTR{kFirstControlIdentifier + index}),
                                   instance, nullptr);
    if (control == nullptr) return sol::fail(sol::ErrorKind::Control, describe_system_error(GetLastError()));
    controls_[index] = control;

    HFONT font = entry.id == ControlId::title_label ? title_font_ : default_font_;
    if (font != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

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
        if (!ok) return sol::fail(sol::ErrorKind::ListColumns);
        break;
      }
      default:
        break;
    }
    if (entry.read_only) SendMessageW(control, EM_SETREADONLY, TRUE, 0);
  }

  HWND page_sizes = control(ControlId::page_size_box);
  for (std::string_view item : kPageSizeItems) {
    const std::wstring wide = widen(item);
    if (SendMessageW(page_sizes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())) < 0) {
      return sol::fail(sol::ErrorKind::PageSizes);
    }
  }
  SendMessageW(page_sizes, CB_SETCURSEL, kInitialPageSizeItem, 0);

  // page_box takes Enter itself (jump to the page) although the dialog
  // manager sees every key first.
  if (!SetWindowSubclass(control(ControlId::page_box), &MainWindow::page_box_proc, 1,
                         reinterpret_cast<DWORD_PTR>(this))) {
    return sol::fail(sol::ErrorKind::Control, "页码框");
  }
  // The list views take Enter too: it activates the focused row
  // (LVN_ITEMACTIVATE) instead of reaching the dialog manager as IDOK.
  for (ControlId list : {ControlId::var_list, ControlId::scan_list}) {
    if (!SetWindowSubclass(control(list), &MainWindow::list_view_proc, 2, 0)) {
      return sol::fail(sol::ErrorKind::Control, "列表");
    }
  }
  // Detail panel: Tab and Esc leave the value box to the dialog manager.
  if (!SetWindowSubclass(control(ControlId::value_box), &value_box_proc, 3, 0)) {
    return sol::fail(sol::ErrorKind::Control, "变量值框");
  }
  return {};
}

std::optional<ControlId> MainWindow::control_of(HWND child) const {
  if (child == nullptr) return std::nullopt;
  for (int i = 0; i < window::kControlCount; ++i) {
    if (controls_[i] == child) return static_cast<ControlId>(i);
  }
  return std::nullopt;
}

void MainWindow::deliver(const Event& event) {
  if (!handler_) return;
  // A copy, so the handler may rebind itself; and nothing may throw through
  // the window procedure into user32.
  const Handler handler = handler_;
  try {
    handler(event);
  } catch (...) {
  }
}

LRESULT CALLBACK MainWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MainWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    self = static_cast<MainWindow*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(hwnd, message, wparam, lparam);
}

LRESULT MainWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      // Keyboard focus returns to the control that had it, as in a dialog.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(hwnd, focus)) last_focus_ = focus;
      }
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
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      info->ptMinTrackSize.x = window::to_physical(window::kMinTrackWidth, dpi_);
      info->ptMinTrackSize.y = window::to_physical(window::kMinTrackHeight, dpi_);
      deliver(Event{.control = ControlId::main_window, .type = EventType::GetMinMaxInfo});
      return 0;
    }
    case WM_SIZE:
      deliver(Event{.control = ControlId::main_window, .type = EventType::Size, .minimized = wparam == SIZE_MINIMIZED});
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
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lparam);
      const std::optional<ControlId> id = control_of(header->hwndFrom);
      if (!id || kControls[static_cast<int>(*id)].kind != ControlKind::ListView) break;
      switch (header->code) {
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
              SendMessageW(header->hwndFrom, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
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
      deliver(Event{.control = ControlId::scan_notice, .type = EventType::Notice});
      return 0;
    case WM_DESTROY:
      // A window closed without the logic's consent still ends the loop.
      if (!quitting_) PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      hwnd_ = nullptr;
      last_focus_ = nullptr;
      controls_.fill(nullptr);
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

namespace {
// The control's own dialog code, plus a claim on Enter so that the dialog
// manager (IsDialogMessageW) hands the key to the control instead of IDOK.
LRESULT dialog_code_with_enter(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  LRESULT code = DefSubclassProc(hwnd, WM_GETDLGCODE, wparam, lparam);
  const auto* msg = reinterpret_cast<const MSG*>(lparam);
  if (msg != nullptr && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
  return code;
}
}  // namespace

LRESULT CALLBACK MainWindow::page_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                           DWORD_PTR data) {
  auto* self = reinterpret_cast<MainWindow*>(data);
  switch (message) {
    case WM_GETDLGCODE:
      return dialog_code_with_enter(hwnd, wparam, lparam);
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) {
        self->deliver(Event{.control = ControlId::page_box, .type = EventType::EnterKey});
        return 0;
      }
      break;
    case WM_CHAR:
      if (wparam == L'\r') return 0;  // a single-line edit would beep at it
      break;
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &MainWindow::page_box_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::list_view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                            DWORD_PTR) {
  switch (message) {
    case WM_GETDLGCODE:
      return dialog_code_with_enter(hwnd, wparam, lparam);
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &MainWindow::list_view_proc, id);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

void process_message(MSG& message) {
  HWND root = message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  if (root != nullptr && IsDialogMessageW(root, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void run_message_loop() {
  MSG message{};
  // GetMessageW returns -1 on failure, which must end the loop as well.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) process_message(message);
}

}  // namespace tb::win32
