// The main window and its child controls: creation, the window procedure that
// turns Win32 messages into window events for one handler, and the Win32 view
// that the window's logic draws through.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "window/startup_error.h"
#include "window/view.h"
#include "window/win32/handles.h"

namespace tb::win32 {

class Win32View;

class MainWindow {
 public:
  using Handler = std::function<void(const window::Event&)>;

  // Registered once per process; raised by the scan worker and the disk
  // check through SendNotifyMessageW, so it never waits for the window
  // thread; wparam is the ControlId of the notice.
  static constexpr UINT kNoticeMessage = WM_APP + 1;

  // Creates the default font, the main window (shown, centred on its
  // monitor), the title font, every control and the tooltips.
  // prepare_platform must have run on this thread.  The error is the
  // failure's description.
  [[nodiscard]] static window::StartupResult<std::unique_ptr<MainWindow>> create(HINSTANCE instance);

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  // The control that takes the keyboard when the window is activated next,
  // until the user moves the focus (a focus the program set before the
  // window was active, at start or from a tool window).
  void remember_focus(HWND control) { last_focus_ = control; }
  [[nodiscard]] HWND control(window::ControlId id) const;
  // The control a window handle belongs to, by its child window identifier.
  [[nodiscard]] std::optional<window::ControlId> control_of(HWND child) const;
  // The tooltip control: the shortcut tips of the buttons and the row tips
  // of the variable list (none when it could not be created).
  [[nodiscard]] HWND tooltip() const { return tooltip_; }
  // The DPI the window is drawn at: its monitor's at creation, then each
  // new one that WM_DPICHANGED brings.
  [[nodiscard]] int dpi() const { return dpi_; }
  // The font of every control but the title (none: the system's).
  [[nodiscard]] HFONT ui_font() const { return default_font_.get(); }
  [[nodiscard]] window::View& view();
  // The layout's floor on the window's monitor (logical pixels).
  [[nodiscard]] window::Rect layout_floor() const;

  // The font of the controls at this DPI (the font mapper's default size,
  // scaled); none when it cannot be made.
  [[nodiscard]] static HFONT create_default_font(int dpi);

  // Every event of the window and its controls goes to this one handler;
  // an empty handler unbinds it.  Until one is bound the window only keeps
  // its minimum size and closes on request.
  void set_handler(Handler handler);

  // Set by the view's quit(): the close request was granted.
  void note_quit() { quitting_ = true; }

  // A button's text changed: its shortcut tip follows.
  void button_text_changed(window::ControlId id, std::string_view text);

  // The main window of a top-level window handle, if it is one.
  [[nodiscard]] static MainWindow* from(HWND root);

  // Offered every key message of the thread before the dialog manager: a key
  // of the shortcut table for the focused control becomes a Shortcut event
  // (and its release is swallowed).  True when the message was taken.
  bool take_key(const MSG& message);

  // A failure that escaped a step of this window or of a tool window beside
  // it, in the status line.
  void report_failure(const wchar_t* text) noexcept;

  // The window procedure of the main window's class.  Nothing is thrown
  // through it into user32: a failure is reported in the status line.
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

 private:
  MainWindow();
  [[nodiscard]] window::StartupResult<void> create_controls(HINSTANCE instance);
  // The default and title fonts for dpi_; the fonts they replace are kept
  // to the end, since an owned window may still draw with them.
  [[nodiscard]] bool make_fonts();
  void dpi_changed(int dpi, const RECT& suggested);
  void min_max_info(MINMAXINFO& info) const;
  void create_tooltips(HINSTANCE instance);
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT notify(const NMHDR& header, LPARAM lparam);
  void deliver(const window::Event& event) noexcept;
  void track_tip_row(HWND list, LPARAM at);
  static LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                       DWORD_PTR data) noexcept;

  HWND hwnd_ = nullptr;
  HWND last_focus_ = nullptr;
  std::array<HWND, window::kControlCount> controls_{};
  Font default_font_;
  Font title_font_;
  std::vector<Font> retired_fonts_;
  HWND tooltip_ = nullptr;  // owned by the main window, destroyed with it
  int tip_row_ = -1;        // the row of var_list under the mouse
  std::wstring tip_text_;   // what the tooltip shows for it
  WPARAM swallowed_key_ = 0;  // the key whose release follows a taken shortcut
  int dpi_ = 96;
  Handler handler_;
  bool quitting_ = false;
  std::unique_ptr<Win32View> view_;
};

// Offers one message to the shortcut table and then to the dialog manager of
// its top-level window, so that shortcuts work wherever the focus is and Tab
// and the other dialog keys move between the controls; otherwise translates
// and dispatches it.
void process_message(MSG& message);

// Runs the thread's message loop until WM_QUIT.
void run_message_loop();

}  // namespace tb::win32
