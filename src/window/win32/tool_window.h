// What the tool windows beside the main window (the comparison, the find
// window) share: their window class, where they open, and the texts of
// their virtual lists.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "window/view.h"
#include "window/win32/handles.h"

namespace tb::win32 {

class MainWindow;

// Registers a tool window's class (once; again is no failure).
[[nodiscard]] bool register_tool_class(HINSTANCE instance, const wchar_t* name, WNDPROC proc);

// The font of a tool window's controls at `dpi`: the main window's at its
// DPI, else one of its own, kept in `own_font` (the one it had before goes
// after every control has the new one).
void apply_tool_font(HWND window, const MainWindow& owner, int dpi, Font& own_font);

// WM_GETMINMAXINFO of a tool window at `dpi`: at least width × height
// logical pixels, no larger than its monitor's work area (or it would win
// over the maximised size).
void limit_tool_tracking(HWND window, MINMAXINFO& info, int min_width, int min_height, int dpi);

// The DPI a WM_DPICHANGED names, or `current` when it names none.
[[nodiscard]] int changed_dpi(WPARAM wparam, int current);

// WM_DPICHANGED: the window moved to the system's suggested rectangle, at
// least width × height logical pixels at the new `dpi` and kept within the
// work area.  A maximised window (the maximised rectangle at the new DPI) or
// a minimised one (where the system keeps it) takes it as it is.
void move_for_dpi(HWND window, const RECT& suggested, int min_width, int min_height, int dpi);

// The outer rectangle, in physical pixels, of a tool window whose client
// area is width × height logical pixels: beside the main window when its
// monitor has at least `min_beside` logical pixels free there, so that a
// field shown from a row stays in sight; otherwise centred on it.  Within
// the work area (a small screen at a high DPI).
[[nodiscard]] window::Rect place_tool_window(const MainWindow& owner, int width, int height, int min_beside,
                                             DWORD style);

// Hides a tool window.  When it is the active one, the main window comes to
// the front first, with the keyboard where it left it: a window without an
// owner would otherwise hand the activation to whatever window lies below
// it, often another program's.
void hide_tool_window(HWND window, const MainWindow& owner);

using CellTexts = std::function<std::string(std::size_t item, int column)>;

// Answers a virtual list's LVN_GETDISPINFOW for text: the cell from
// `cells`, kept in `buffer` until the list asks again, and copied into the
// list's own buffer when it offers one, as far as it goes.
void fill_list_text(NMLVDISPINFOW& info, const CellTexts& cells, std::wstring& buffer);

// What a tool window's virtual list told it through WM_NOTIFY, its cell
// texts already given (fill_list_text): a row activated (a double-click
// focuses it, Enter activates it), a column header clicked, and the answer.
struct ToolListNotice {
  bool activated = false;
  std::optional<int> column_clicked;
  LRESULT result = 0;
};
[[nodiscard]] ToolListNotice tool_list_notify(const NMHDR& header, LPARAM lparam, const CellTexts& cells,
                                              std::wstring& buffer);

// The ContextMenu event of a list's WM_CONTEXTMENU (`lparam` its own): after
// a right-click, which has made the row under the mouse the focused one, the
// mouse's position and that row (-1 below the rows); from the keyboard
// (lparam -1) no point.
[[nodiscard]] window::Event list_menu_event(HWND list, window::ControlId control, LPARAM lparam);

}  // namespace tb::win32
