// Process-wide preparation of Win32 and the few helpers every Win32 file of
// the window shares: text conversion at the API boundary and error texts.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sol/error.h"
#include "window/screen_fit.h"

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
[[nodiscard]] sol::Result<void> prepare_platform(HINSTANCE instance, WNDPROC window_proc);

// The object a window was created for: CreateWindowExW's last argument,
// kept in GWLP_USERDATA from WM_NCCREATE on; none before that message.
[[nodiscard]] void* window_object(HWND hwnd, UINT message, LPARAM lparam);

// WM_ACTIVATE of a top-level window: when it goes inactive, notes in `last`
// the child that has the keyboard focus, to give it back on WM_SETFOCUS as
// a dialog does.
void note_focus_on_deactivate(HWND window, WPARAM wparam, HWND& last);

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
