// Process-wide preparation of Win32 and the few helpers every Win32 file of
// the window shares: text conversion at the API boundary and error texts.
#pragma once

#include <windows.h>

#include <filesystem>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "window/startup_error.h"
#include "window/screen_fit.h"
#include "window/view.h"

namespace tb::win32 {

// The one conversion between the UTF-8 of the program and the UTF-16 of Win32.
[[nodiscard]] std::wstring widen(std::string_view text);
[[nodiscard]] std::string narrow(std::wstring_view text);  // lossy: lone surrogates → U+FFFD

// The system's message for an error code (or HRESULT) followed by
// " (os error {code})".
[[nodiscard]] std::string describe_system_error(DWORD code);
[[nodiscard]] std::string describe_hresult(HRESULT hr);

// The first argument after the program name of a command line split by the
// Windows rules (blanks and tabs separate, quotes group, backslashes escape
// quotes); further arguments are ignored.
[[nodiscard]] std::optional<std::filesystem::path> startup_path(const wchar_t* command_line);

inline constexpr wchar_t kMainWindowClass[] = L"TallowBrookMainWindow";

// DPI awareness (per monitor where the system has it, else system-wide),
// common controls, the main window's class and COM for this thread.  Visual
// styles come from the manifest embedded in the executable.
[[nodiscard]] window::StartupResult<void> prepare_platform(HINSTANCE instance, WNDPROC window_proc);

// The object a window was created for: CreateWindowExW's last argument,
// kept in GWLP_USERDATA from WM_NCCREATE on; none before that message.
[[nodiscard]] void* window_object(HWND hwnd, UINT message, LPARAM lparam);

// What the main window's status line says of a failure that escaped a step
// of a window (its procedure, a handler of its events).
inline constexpr wchar_t kOutOfMemoryFailure[] = L"内存不足，操作未完成";
inline constexpr wchar_t kInternalFailure[] = L"内部错误，操作未完成";

// Runs `step` so that nothing it throws reaches user32: what escapes it is
// handed to `report` (noexcept) as one of those texts.
template <typename Step, typename Report>
void run_reporting(Step&& step, Report&& report) noexcept {
  try {
    step();
  } catch (const std::bad_alloc&) {
    report(kOutOfMemoryFailure);
  } catch (...) {
    report(kInternalFailure);
  }
}

// Hands `event` to a copy of `handler` (so that it may rebind itself),
// reporting what escapes it.  The window's logic reports its own failures;
// this catches what escapes a handler bound without it.
template <typename Handler, typename Report>
void deliver_reporting(const Handler& handler, const window::Event& event, Report&& report) noexcept {
  if (!handler) return;
  run_reporting(
      [&] {
        const Handler copy = handler;
        copy(event);
      },
      report);
}

// WM_ACTIVATE of a top-level window: when it goes inactive, notes in `last`
// the child that has the keyboard focus, to give it back on WM_SETFOCUS as
// a dialog does.
void note_focus_on_deactivate(HWND window, WPARAM wparam, HWND& last);

// Shows a context menu of a list view and waits for the user: at the
// mouse, else below the row `place.item`, else at the list's corner; the
// number of the chosen entry as View::show_menu counts them.
[[nodiscard]] std::optional<std::size_t> show_list_menu(HWND list, HWND owner, const window::MenuPlace& place,
                                                        std::span<const window::MenuEntry> entries);

// A top-level window other than the main window that sees its keys before
// the dialog manager does (a tool window, keys.h): the message loop asks
// the one registered on the key message's top-level window.
class KeyTaker {
 public:
  // True when the key was taken: the dialog manager must not see it.
  virtual bool take_key(const MSG& message) = 0;

 protected:
  ~KeyTaker() = default;
};
void set_key_taker(HWND root, KeyTaker* taker);
[[nodiscard]] KeyTaker* key_taker(HWND root);

// The part of a tool window's key work that every tool window shares: a key
// press of the tool key table with the focus in `filter`, in `list` or
// elsewhere in the window is handed to `act`, and its release swallowed as
// well (`swallowed` keeps which key that is).  True when the key was taken.
bool take_tool_key(const MSG& message, HWND filter, HWND list, WPARAM& swallowed, void (*act)(void*, int), void* self);

// The text of a window or control, as UTF-8.
[[nodiscard]] std::string text_of(HWND hwnd);

// Horizontal DPI of the screen (LOGPIXELSX), 96 if it cannot be read.
[[nodiscard]] int screen_dpi();

// The DPI a window is drawn at: GetDpiForWindow where the system has it
// (the DPI of its monitor), else the screen's.
[[nodiscard]] int window_dpi(HWND hwnd);

// What the frame of a window of this style adds around its client area at
// this DPI.
[[nodiscard]] window::FrameInsets frame_insets(DWORD style, DWORD ex_style, int dpi);

// A monitor's full rectangle and its work area (screen pixels).
struct MonitorArea {
  window::Rect monitor;
  window::Rect work;
};
[[nodiscard]] std::optional<MonitorArea> monitor_area(HMONITOR monitor);

[[nodiscard]] inline window::Rect to_rect(const RECT& r) {
  return window::Rect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// The character cell height (tmHeight) of font on the screen; 0 when it
// cannot be measured.
[[nodiscard]] int cell_height(HFONT font);

}  // namespace tb::win32
