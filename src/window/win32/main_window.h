// The main window and its child controls: creation, the window procedure that
// turns Win32 messages into window events for one handler, and the Win32 view
// that the window's logic draws through.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "sol/error.h"
#include "window/view.h"

namespace tb::win32 {

class Win32View;

class MainWindow {
 public:
  using Handler = std::function<void(const window::Event&)>;

  // Registered once per process; raised by the scan worker through
  // SendNotifyMessageW, so it never waits for the window thread.
  static constexpr UINT kNoticeMessage = WM_APP + 1;

  // Creates the default font, the main window (shown, centred on its
  // monitor), the title font and every control.  prepare_platform must have
  // run on this thread.  The error is the failure's description.
  [[nodiscard]] static sol::Result<std::unique_ptr<MainWindow>> create(HINSTANCE instance);

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  [[nodiscard]] HWND control(window::ControlId id) const;
  // Screen DPI read at creation; the process is system-DPI-aware, so it holds
  // for the whole run.
  [[nodiscard]] int dpi() const { return dpi_; }
  [[nodiscard]] window::View& view();

  // Every event of the window and its controls goes to this one handler;
  // an empty handler unbinds it.  Until one is bound the window only keeps
  // its minimum size and closes on request.
  void set_handler(Handler handler);

  // Set by the view's quit(): the close request was granted.
  void note_quit() { quitting_ = true; }

  // The window procedure of the main window's class.
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  MainWindow();
  [[nodiscard]] sol::Result<void> create_controls(HINSTANCE instance);
  [[nodiscard]] std::optional<window::ControlId> control_of(HWND child) const;
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void deliver(const window::Event& event);
  static LRESULT CALLBACK list_view_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                         DWORD_PTR data);
  static LRESULT CALLBACK page_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                        DWORD_PTR data);

  HWND hwnd_ = nullptr;
  HWND last_focus_ = nullptr;
  std::array<HWND, window::kControlCount> controls_{};
  HFONT default_font_ = nullptr;
  HFONT title_font_ = nullptr;
  int dpi_ = 96;
  Handler handler_;
  bool quitting_ = false;
  std::unique_ptr<Win32View> view_;
};

// Offers one message to the dialog manager of its top-level window, so that
// Tab and the other dialog keys move between the controls; otherwise
// translates and dispatches it.
void process_message(MSG& message);

// Runs the thread's message loop until WM_QUIT.
void run_message_loop();

}  // namespace tb::win32
