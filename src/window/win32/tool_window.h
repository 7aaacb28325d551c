// What the tool windows beside the main window (the comparison, the find
// window) share: their window class, where they open, and the texts of
// their virtual lists.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <string>

#include "window/view.h"

namespace tb::win32 {

class MainWindow;

// Registers a tool window's class (once; again is no failure).
[[nodiscard]] bool register_tool_class(HINSTANCE instance, const wchar_t* name, WNDPROC proc);

// The outer rectangle, in physical pixels, of a tool window whose client
// area is width × height logical pixels: beside the main window when its
// monitor has at least `min_beside` logical pixels free there, so that a
// field shown from a row stays in sight; otherwise centred on it.  Within
// the work area (a small screen at a high DPI).
[[nodiscard]] window::Rect place_tool_window(const MainWindow& owner, int width, int height, int min_beside,
                                             DWORD style);

using CellTexts = std::function<std::string(std::size_t item, int column)>;

// Answers a virtual list's LVN_GETDISPINFOW for text: the cell from
// `cells`, kept in `buffer` until the list asks again, and copied into the
// list's own buffer when it offers one, as far as it goes.
void fill_list_text(NMLVDISPINFOW& info, const CellTexts& cells, std::wstring& buffer);

// The ContextMenu event of a list's WM_CONTEXTMENU (`lparam` its own): after
// a right-click, which has made the row under the mouse the focused one, the
// mouse's position and that row (-1 below the rows); from the keyboard
// (lparam -1) no point.
[[nodiscard]] window::Event list_menu_event(HWND list, window::ControlId control, LPARAM lparam);

}  // namespace tb::win32
