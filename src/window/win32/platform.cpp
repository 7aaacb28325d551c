#include "window/win32/platform.h"

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include "text/utf16.h"
#include "window/keys.h"
#include "window/win32/handles.h"

namespace tb::win32 {

using window::fail_start;
using window::StartupKind;

std::wstring widen(std::string_view text) {
  const std::u16string wide = text::utf8_to_utf16(text);
  // wchar_t is 16 bits on Windows, so each UTF-16 unit is copied unchanged and surrogate pairs
  // stay intact.
  return std::wstring(wide.begin(), wide.end());
}

std::string narrow(std::wstring_view text) {
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

namespace {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer in the buffer argument, hence the cast of its
  // address; the block must go back through LocalFree. IGNORE_INSERTS leaves placeholders such as
  // %1 as text, since no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length != 0 && buffer != nullptr) message.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end with a line break (and often blanks before it).
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return narrow(message);
}

// A function of a system DLL that older versions of Windows lack.
template <typename Function>
Function system_function(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  if (loaded == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)));
}

// Per-monitor awareness, version 2 (Windows 10 1703 on), else version 1
// (Windows 8.1 on), else system-wide.  The manifest asks for the same, and
// a process whose awareness the manifest has set is refused a change with
// ERROR_ACCESS_DENIED: it is aware already.
window::StartupResult<void> make_dpi_aware() {
  using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (const auto set_context = system_function<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) || GetLastError() == ERROR_ACCESS_DENIED) return {};
  }
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll"); shcore != nullptr) {
    using SetAwareness = HRESULT(WINAPI*)(int);
    constexpr int kPerMonitorAware = 2;  // PROCESS_PER_MONITOR_DPI_AWARE
    const auto set_awareness =
        reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
    const HRESULT hr = set_awareness != nullptr ? set_awareness(kPerMonitorAware) : E_NOTIMPL;
    FreeLibrary(shcore);
    if (hr == S_OK || hr == E_ACCESSDENIED) return {};
  }
  if (!SetProcessDPIAware()) return fail_start(StartupKind::DpiAwareness, describe_system_error(GetLastError()));
  return {};
}

}  // namespace

std::string describe_system_error(DWORD code) {
  std::string message = system_message(code);
  if (message.empty()) message = "未知错误";
  return message + " (os error " + std::to_string(code) + ")";
}

std::string describe_hresult(HRESULT hr) {
  // An HRESULT that wraps a Win32 error is reported under the plain code: 0x80070005 gives "(os
  // error 5)". Others print as signed decimals, so 0x80004005 gives -2147467259.
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return describe_system_error(HRESULT_CODE(hr));
  std::string message = system_message(static_cast<DWORD>(hr));
  if (message.empty()) message = "未知错误";
  return message + " (os error " + std::to_string(static_cast<long>(hr)) + ")";
}

std::optional<std::filesystem::path> startup_path(const wchar_t* command_line) {
  // For an empty string CommandLineToArgvW returns the executable's own path, so that case ends
  // here.
  if (command_line == nullptr || *command_line == L'\0') return std::nullopt;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(command_line, &count);
  if (args == nullptr) return std::nullopt;
  std::optional<std::filesystem::path> first;
  // The path copies the argument, because the array and its strings share the one block freed
  // below.
  if (count >= 2) first = std::filesystem::path(args[1]);
  LocalFree(args);
  return first;
}

window::StartupResult<void> prepare_platform(HINSTANCE instance, WNDPROC window_proc) {
  if (auto aware = make_dpi_aware(); !aware) return aware;

  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES;
  if (!InitCommonControlsEx(&icc)) return fail_start(StartupKind::CommonControls);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The application icon is resource 1 of TallowBrook.exe; a test program
  // without it gets none here and the system's default is drawn.
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kMainWindowClass;
  if (!RegisterClassExW(&wc)) {
    const DWORD error = GetLastError();
    // A second preparation in one process (the Wine tests) finds it registered.
    if (error != ERROR_CLASS_ALREADY_EXISTS) return fail_start(StartupKind::WindowClass, describe_system_error(error));
  }

  const HRESULT hr = CoInitialize(nullptr);
  if (FAILED(hr)) return fail_start(StartupKind::Com, describe_hresult(hr));
  return {};
}

void* window_object(HWND hwnd, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    void* object = reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams;
    // Stored during WM_NCCREATE so that later messages, whose lparam carries no creation data, can
    // find the object.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    return object;
  }
  return reinterpret_cast<void*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void note_focus_on_deactivate(HWND window, WPARAM wparam, HWND& last) {
  if (LOWORD(wparam) != WA_INACTIVE) return;
  HWND focus = GetFocus();
  // If the focus is outside this window, the previously noted child is kept.
  if (focus != nullptr && IsChild(window, focus)) last = focus;
}

namespace {
constexpr wchar_t kKeyTakerProperty[] = L"TallowBrook.KeyTaker";
}  // namespace

void set_key_taker(HWND root, KeyTaker* taker) {
  if (taker == nullptr) {
    RemovePropW(root, kKeyTakerProperty);
  } else {
    SetPropW(root, kKeyTakerProperty, static_cast<HANDLE>(taker));
  }
}

KeyTaker* key_taker(HWND root) { return static_cast<KeyTaker*>(GetPropW(root, kKeyTakerProperty)); }

bool take_tool_key(const MSG& message, HWND filter, HWND list, WPARAM& swallowed, void (*act)(void*, int), void* self) {
  switch (message.message) {
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (swallowed == 0 || message.wParam != swallowed) return false;
      swallowed = 0;
      return true;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      break;
    default:
      return false;
  }
  if (message.wParam > 0xFF) return false;
  std::uint8_t modifiers = 0;
  if (GetKeyState(VK_CONTROL) < 0) modifiers |= window::kCtrl;
  if (GetKeyState(VK_SHIFT) < 0) modifiers |= window::kShift;
  if (GetKeyState(VK_MENU) < 0) modifiers |= window::kAlt;
  const HWND focus = GetFocus();
  const window::ToolPlace place = focus != nullptr && focus == filter ? window::ToolPlace::Filter
                                  : focus != nullptr && focus == list ? window::ToolPlace::List
                                                                      : window::ToolPlace::Elsewhere;
  const std::optional<window::ToolKeyAction> action =
      window::find_tool_key(window::KeyChord{static_cast<std::uint16_t>(message.wParam), modifiers}, place);
  if (!action) return false;
  swallowed = message.wParam;
  act(self, static_cast<int>(*action));
  return true;
}

namespace {

std::size_t entry_count(std::span<const window::MenuEntry> entries) {
  std::size_t count = entries.size();
  for (const window::MenuEntry& entry : entries) count += entry_count(entry.children);
  return count;
}

// Appends the entries, numbered from `number` on in the order of
// View::show_menu; a submenu goes with the menu it is in.
void append_menu_entries(HMENU menu, std::span<const window::MenuEntry> entries, std::size_t& number) {
  for (const window::MenuEntry& entry : entries) {
    const std::size_t own = number++;
    if (entry.separator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED) | (entry.checked ? MF_CHECKED : MF_UNCHECKED);
    const std::wstring text = widen(entry.text);
    if (!entry.children.empty()) {
      HMENU sub = CreatePopupMenu();
      if (sub != nullptr) {
        append_menu_entries(sub, entry.children, number);
        AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
        continue;
      }
      number += entry_count(entry.children);
    }
    AppendMenuW(menu, flags, own + 1, text.c_str());
  }
}

}  // namespace

std::optional<std::size_t> show_list_menu(HWND list, HWND owner, const window::MenuPlace& place,
                                          std::span<const window::MenuEntry> entries) {
  const PopupMenu menu(CreatePopupMenu());
  if (!menu) return std::nullopt;
  std::size_t number = 0;
  append_menu_entries(menu.get(), entries, number);

  HWND hwnd = list;
  POINT at{};
  if (place.point) {
    at = POINT{place.point->x, place.point->y};
  } else {
    // From the keyboard: below the row's text, or at the list's corner
    // when no row is selected.
    if (place.item) {
      SendMessageW(hwnd, LVM_ENSUREVISIBLE, static_cast<WPARAM>(*place.item), FALSE);
      RECT row{};
      row.left = LVIR_LABEL;
      if (SendMessageW(hwnd, LVM_GETITEMRECT, static_cast<WPARAM>(*place.item), reinterpret_cast<LPARAM>(&row))) {
        at = POINT{row.left, row.bottom};
      }
    }
    ClientToScreen(hwnd, &at);
  }
  const UINT flags = TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY;
  const BOOL chosen = TrackPopupMenu(menu.get(), flags, at.x, at.y, 0, owner, nullptr);
  if (chosen <= 0) return std::nullopt;
  return static_cast<std::size_t>(chosen - 1);
}

std::string text_of(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, buffer.data(), length + 1);
  // The reported length can exceed the text actually copied, so the buffer shrinks to the copied
  // count, which also drops the terminator.
  buffer.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return narrow(buffer);
}

int screen_dpi() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 96;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int window_dpi(HWND hwnd) {
  using GetDpi = UINT(WINAPI*)(HWND);
  static const auto get_dpi = system_function<GetDpi>(L"user32.dll", "GetDpiForWindow");
  if (get_dpi != nullptr && hwnd != nullptr) {
    if (const UINT dpi = get_dpi(hwnd); dpi > 0) return static_cast<int>(dpi);
  }
  return screen_dpi();
}

window::FrameInsets frame_insets(DWORD style, DWORD ex_style, int dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust_for_dpi = system_function<AdjustForDpi>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT r{0, 0, 0, 0};
  const bool adjusted = dpi != screen_dpi() && adjust_for_dpi != nullptr &&
                        adjust_for_dpi(&r, style, FALSE, ex_style, static_cast<UINT>(dpi)) != 0;
  if (!adjusted) {
    r = RECT{0, 0, 0, 0};
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
  }
  return window::FrameInsets{-r.left, -r.top, r.right, r.bottom};
}

std::optional<MonitorArea> monitor_area(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return MonitorArea{to_rect(info.rcMonitor), to_rect(info.rcWork)};
}

int cell_height(HFONT font) {
  if (font == nullptr) return 0;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICW metrics{};
  const bool measured = GetTextMetricsW(screen, &metrics) != 0;
  // The font is deselected before the DC is released, so the caller can still delete it.
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return measured ? metrics.tmHeight : 0;
}

}  // namespace tb::win32
