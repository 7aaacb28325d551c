#include "window/win32/win32_view.h"

#include <windows.h>
#include <commctrl.h>

#include "text/utf16.h"
#include "window/layout.h"
#include "window/win32/controls.h"
#include "window/win32/file_dialog.h"
#include "window/win32/handles.h"
#include "window/win32/main_window.h"
#include "window/win32/platform.h"

namespace tb::win32 {

using window::ControlId;

std::string Win32View::text(ControlId id) const { return text_of(window_.control(id)); }

void Win32View::set_text(ControlId id, std::string_view text) {
  SetWindowTextW(window_.control(id), widen(text).c_str());
  if (kControls[static_cast<int>(id)].kind == ControlKind::Button) window_.button_text_changed(id, text);
}

namespace {
// A disabled or hidden control keeps no focus, and nothing would take it
// over: Tab, Enter and Space would go to the main window until a click.  The
// next tab stop takes it first.
void pass_focus_on(HWND main, HWND hwnd) {
  if (GetFocus() != hwnd) return;
  HWND next = GetNextDlgTabItem(main, hwnd, FALSE);
  if (next != nullptr && next != hwnd) SetFocus(next);
}
}  // namespace

void Win32View::set_enabled(ControlId id, bool enabled) {
  HWND hwnd = window_.control(id);
  if (!enabled) pass_focus_on(window_.hwnd(), hwnd);
  if (id != ControlId::search_box && id != ControlId::type_box) {
    EnableWindow(hwnd, enabled ? TRUE : FALSE);
    return;
  }
  // The search box and the type box are switched through their style and
  // redrawn at once, so that they send no WM_ENABLE.
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const LONG_PTR wanted = enabled ? (style & ~static_cast<LONG_PTR>(WS_DISABLED)) : (style | WS_DISABLED);
  if (wanted != style) {
    SetWindowLongPtrW(hwnd, GWL_STYLE, wanted);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
  }
}

bool Win32View::enabled(ControlId id) const { return IsWindowEnabled(window_.control(id)) != FALSE; }

void Win32View::set_visible(ControlId id, bool visible) {
  HWND hwnd = window_.control(id);
  if (!visible) pass_focus_on(window_.hwnd(), hwnd);
  ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32View::visible(ControlId id) const { return IsWindowVisible(window_.control(id)) != FALSE; }

void Win32View::set_read_only(ControlId id, bool read_only) {
  SendMessageW(window_.control(id), EM_SETREADONLY, read_only ? TRUE : FALSE, 0);
}

void Win32View::list_clear(ControlId id) { SendMessageW(window_.control(id), LVM_DELETEALLITEMS, 0, 0); }

void Win32View::list_append(ControlId id, std::span<const std::string> cells, bool selected) {
  HWND list = window_.control(id);
  std::wstring cell = cells.empty() ? std::wstring() : widen(cells[0]);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = cell.data();
  const int index = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (index < 0) return;
  for (std::size_t column = 1; column < cells.size(); ++column) {
    cell = widen(cells[column]);
    LVITEMW sub{};
    sub.iSubItem = static_cast<int>(column);
    sub.pszText = cell.data();
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&sub));
  }
  if (selected) {
    // Selected only: the list is not scrolled to the row.
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
  }
}

void Win32View::list_set_column_title(ControlId id, int column, std::string_view title) {
  std::wstring wide = widen(title);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = wide.data();
  SendMessageW(window_.control(id), LVM_SETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

void Win32View::list_set_column_width(ControlId id, int column, int width) {
  // Converted like every other size, so the columns fill the list at any DPI.
  SendMessageW(window_.control(id), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
               MAKELPARAM(window::to_physical(width, window_.dpi()), 0));
}

void Win32View::combo_set_items(ControlId id, std::span<const std::string> items) {
  HWND combo = window_.control(id);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& item : items) {
    const std::wstring wide = widen(item);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  }
}

std::optional<std::size_t> Win32View::combo_selection(ControlId id) const {
  const LRESULT index = SendMessageW(window_.control(id), CB_GETCURSEL, 0, 0);
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

void Win32View::combo_select(ControlId id, std::optional<std::size_t> index) {
  const WPARAM item = index ? static_cast<WPARAM>(*index) : static_cast<WPARAM>(-1);
  SendMessageW(window_.control(id), CB_SETCURSEL, item, 0);
}

window::Rect Win32View::client_size() const {
  RECT client{};
  GetClientRect(window_.hwnd(), &client);
  const int dpi = window_.dpi();
  return window::Rect{0, 0, window::to_logical(client.right - client.left, dpi),
                      window::to_logical(client.bottom - client.top, dpi)};
}

window::Rect Win32View::layout_floor() const { return window_.layout_floor(); }

void Win32View::move_control(ControlId id, window::Rect r) {
  const int dpi = window_.dpi();
  MoveWindow(window_.control(id), window::to_physical(r.x, dpi), window::to_physical(r.y, dpi),
             window::to_physical(r.width, dpi), window::to_physical(r.height, dpi), TRUE);
}

bool Win32View::ask_yes_no(std::string_view caption, std::string_view text) {
  return MessageBoxW(window_.hwnd(), widen(text).c_str(), widen(caption).c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

window::FileDialogResult Win32View::show_file_dialog(window::FileDialogKind kind, std::string_view title) {
  return win32::show_file_dialog(window_.hwnd(), kind, title);
}

void Win32View::quit() {
  window_.note_quit();
  PostMessageW(nullptr, WM_QUIT, 0, 0);
}

std::function<void()> Win32View::notice_sender(window::ControlId notice) const {
  // Only the handle is captured: a notice raised after the window is gone
  // finds no window and is lost with the process.
  HWND target = window_.hwnd();
  const auto which = static_cast<WPARAM>(notice);
  return [target, which] { SendNotifyMessageW(target, MainWindow::kNoticeMessage, which, 0); };
}

// Detail panel.

void Win32View::set_focus(ControlId id) {
  HWND control = window_.control(id);
  SetFocus(control);
  window_.remember_focus(control);
}

void Win32View::bring_to_front() {
  HWND main = window_.hwnd();
  if (main == nullptr) return;
  if (IsIconic(main)) ShowWindow(main, SW_RESTORE);
  SetForegroundWindow(main);
}

// ---- Keys, menus and the clipboard ----

namespace {

bool is_edit_box(ControlId id) {
  const ControlKind kind = kControls[static_cast<int>(id)].kind;
  return kind == ControlKind::Edit || kind == ControlKind::MultiLineEdit;
}

// Closes the clipboard however the copy ends.
class OpenClipboardScope {
 public:
  OpenClipboardScope() = default;
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  ~OpenClipboardScope() { CloseClipboard(); }
};

// Another program may hold the clipboard for a moment (a clipboard manager
// reading what was just copied), so opening it is tried a few times.
constexpr int kClipboardAttempts = 5;
constexpr DWORD kClipboardRetryMs = 20;

}  // namespace

void Win32View::select_all(ControlId id) { SendMessageW(window_.control(id), EM_SETSEL, 0, -1); }

bool Win32View::undo_typing(ControlId id) {
  if (!is_edit_box(id)) return false;
  HWND box = window_.control(id);
  // A read-only box keeps what it shows.
  if ((GetWindowLongPtrW(box, GWL_STYLE) & ES_READONLY) != 0) return false;
  if (SendMessageW(box, EM_CANUNDO, 0, 0) == 0) return false;
  SendMessageW(box, EM_UNDO, 0, 0);
  return true;
}

void Win32View::list_select(ControlId id, int item) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(window_.control(id), LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
}

void Win32View::list_show_item(ControlId id, int item) {
  SendMessageW(window_.control(id), LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
}

std::optional<std::size_t> Win32View::show_menu(ControlId list, const window::MenuPlace& place,
                                                std::span<const window::MenuEntry> entries) {
  return show_list_menu(window_.control(list), window_.hwnd(), place, entries);
}

std::optional<std::string> Win32View::copy_to_clipboard(std::string_view text) {
  // A reader of CF_UNICODETEXT stops at the first U+0000.
  if (text.find('\0') != std::string_view::npos) return std::string("文本含有 U+0000 字符");
  for (int attempt = 1; !OpenClipboard(window_.hwnd()); ++attempt) {
    if (attempt == kClipboardAttempts) return describe_system_error(GetLastError());
    Sleep(kClipboardRetryMs);
  }
  const OpenClipboardScope scope;
  if (!EmptyClipboard()) return describe_system_error(GetLastError());
  // Converted straight into the clipboard's block (the conversion widen()
  // makes, without its copies): a copy can be a text of 32 MB.
  const std::size_t units = text::utf16_length(text);
  GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, (units + 1) * sizeof(char16_t)));
  if (!memory) return describe_system_error(GetLastError());
  auto* target = static_cast<char16_t*>(GlobalLock(memory.get()));
  if (target == nullptr) return describe_system_error(GetLastError());
  target[text::utf8_to_utf16(text, target)] = u'\0';
  GlobalUnlock(memory.get());
  if (SetClipboardData(CF_UNICODETEXT, memory.get()) == nullptr) return describe_system_error(GetLastError());
  // The clipboard owns the memory once it took it.
  memory.release();
  return std::nullopt;
}

// ---- Scan pane ----

std::optional<int> Win32View::first_selected_item(ControlId id) const {
  LVITEMINDEX index{-1, 0};
  if (SendMessageW(window_.control(id), LVM_GETNEXTITEMINDEX, reinterpret_cast<WPARAM>(&index), LVNI_SELECTED) == 0) {
    return std::nullopt;
  }
  return index.iItem;
}

std::optional<std::string> Win32View::start_process(const std::filesystem::path& program,
                                                    const std::filesystem::path::string_type& command_line) {
  // CreateProcessW may write into the command line.
  std::wstring line = command_line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process) == 0) {
    return describe_system_error(GetLastError());
  }
  // Started; nothing waits for it.
  const KernelHandle thread(process.hThread);
  const KernelHandle started(process.hProcess);
  return std::nullopt;
}

}  // namespace tb::win32
