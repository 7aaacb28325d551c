// What the tool windows beside the main window (the comparison, the find
// window) share: their window class, where they open, the texts of their
// virtual lists, and ToolWindow, the window both are made of.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "window/view.h"
#include "window/win32/handles.h"
#include "window/win32/platform.h"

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

// A control of a tool window, at no place until the layout puts it there.
[[nodiscard]] HWND make_tool_control(HWND window, HINSTANCE instance, DWORD ex_style, const wchar_t* class_name,
                                     std::string_view text, DWORD style, int id);

// Moves a control to x, y, width × height logical pixels at `dpi`.
void place_control(HWND control, int x, int y, int width, int height, int dpi);

// The widths of a list's first columns, in logical pixels at `dpi`.
void set_column_widths(HWND list, std::span<const int> widths, int dpi);

// `row` the list's selected and focused row, scrolled into view; with
// `only`, no other row stays selected.
void select_list_row(HWND list, std::size_t row, bool only);

// What tells one tool window from the other to the part they share.
struct ToolWindowShape {
  const wchar_t* class_name;
  // Logical pixels: the first size, the room beside the main window below
  // which it opens centred on it, and the smallest size.
  int initial_width;
  int initial_height;
  int min_beside;
  int min_width;
  int min_height;
  window::ControlId window_control;  // of its keys, its button row's and its closing
  window::ControlId list_control;    // of its list's events
};

// A tool window: a top-level window of its own beside the main window, with
// no owner (an owned window would stay above the main window and cover the
// field a row has just shown there) and on the taskbar; a summary line and
// a virtual list view of rows whose texts are asked for as they are drawn.
// Made on its first need and hidden, not destroyed, when closed; destroyed
// with its object.
//
// Its procedure throws nothing into user32: a failure that escapes it, or a
// handler of its events, is reported in the main window's status line.
template <class View>
class ToolWindow : public View, public KeyTaker {
 public:
  using Handler = std::function<void(const window::Event&)>;

  ToolWindow(MainWindow& owner, HINSTANCE instance, const ToolWindowShape& shape)
      : owner_(owner), instance_(instance), shape_(shape) {}
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;
  ~ToolWindow() override;

  // The window's events go to the handler; the list's texts come from cells.
  void set_handler(Handler handler) { handler_ = std::move(handler); }
  void set_cells(CellTexts cells) { cells_ = std::move(cells); }

  void close() override;
  [[nodiscard]] bool shown() const override;
  void set_summary(std::string_view text) override;
  void set_column_title(int column, std::string_view title) override;
  void set_row_count(std::size_t rows, std::optional<std::size_t> focus) override;
  [[nodiscard]] std::optional<std::size_t> focused_row() const override;
  void bring_to_front() override;
  std::optional<std::size_t> show_menu(const window::MenuPlace& place,
                                       std::span<const window::MenuEntry> entries) override;
  // The tool keys (keys.h) before the dialog manager sees them.
  bool take_key(const MSG& message) override;

  // None before the first showing.
  [[nodiscard]] HWND hwnd() const { return window_.get(); }
  [[nodiscard]] HWND summary() const { return summary_; }
  [[nodiscard]] HWND list() const { return list_; }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

 protected:
  // The window with its controls, made once; false when it could not be.
  bool create();
  // Shows the window with this caption, restored and in front; whether it
  // was shown before, none when it could not be made.
  std::optional<bool> present(std::string_view caption);
  void deliver(const window::Event& event) noexcept;
  void activate_focused_row();
  // The logical size of the client area at dpi_.
  [[nodiscard]] std::pair<int, int> logical_client() const;

  // Makes the controls of `window` (summary_ and list_ among them);
  // false when one could not be made.
  virtual bool make_controls(HWND window) = 0;
  // Places the controls for the client area and dpi_.
  virtual void layout() = 0;
  // A WM_COMMAND from one of its controls; true when taken.
  virtual bool command(HWND from, WORD code) = 0;
  // Enter where the focus is not in the list (which it activates).
  virtual void enter_pressed(HWND focus) = 0;
  // The control that has the keyboard when the window gets it first.
  [[nodiscard]] virtual HWND first_focus() const = 0;
  // The filter box whose keys the tool keys pass over, if any.
  [[nodiscard]] virtual HWND key_filter() const = 0;
  // The window is gone: its controls' handles name nothing.
  virtual void forget_controls() = 0;

  MainWindow& owner_;
  HINSTANCE instance_;
  HWND summary_ = nullptr;
  HWND list_ = nullptr;
  HWND last_focus_ = nullptr;
  int dpi_ = 96;  // the DPI the window is drawn at

 private:
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT notify(const NMHDR& header, LPARAM lparam);
  void report(const wchar_t* text) noexcept;

  ToolWindowShape shape_;
  Window window_;
  WPARAM swallowed_key_ = 0;  // the key whose release is taken with it
  Font own_font_;             // the font at dpi_ where the main window's is at another DPI
  Handler handler_;
  CellTexts cells_;
  std::wstring cell_;  // the text last handed to the list, valid until it asks again
};

}  // namespace tb::win32
