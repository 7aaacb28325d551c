// The real main window, created in the test process under Wine.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "window/layout.h"
#include "window/view.h"
#include "window/win32/main_window.h"
#include "window/win32/platform.h"

namespace tb::win32::testing {

// Whether a pump took a WM_QUIT out of the queue since take_quit() last asked.
inline bool& quit_seen() {
  static bool seen = false;
  return seen;
}

// Handles every message waiting for this thread the way the program's loop
// does.  A WM_QUIT would end the program's loop: it is noted for take_quit().
inline void pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit_seen() = true;
      continue;
    }
    process_message(message);
  }
}

// Whether a WM_QUIT was posted since the last call: handles what waits, then
// reads and clears the note.
inline bool take_quit() {
  pump();
  return std::exchange(quit_seen(), false);
}

// One real main window per test suite.  Destroying a top-level window under
// Wine without a window manager waits two seconds for a withdrawal nobody
// acknowledges, so the suite's window is left to the end of the process, and
// each test starts from the initial size with a recording handler.
class MainWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto prepared = prepare_platform(GetModuleHandleW(nullptr), &MainWindow::window_proc);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
    auto created = MainWindow::create(GetModuleHandleW(nullptr));
    ASSERT_TRUE(created.has_value()) << created.error().message;
    window_ = created->release();
    pump();
  }
  static void TearDownTestSuite() {
    if (window_ != nullptr) window_->set_handler({});
    window_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(window_, nullptr);
    if (IsIconic(main()) || IsZoomed(main())) ShowWindow(main(), SW_RESTORE);
    set_client_size(px(window::kInitialClientWidth), px(window::kInitialClientHeight));
    record_events();
    pump();
    events_.clear();
  }
  void TearDown() override {
    if (window_ != nullptr) window_->set_handler({});
    take_quit();
  }

  [[nodiscard]] static HWND main() { return window_->hwnd(); }
  [[nodiscard]] static HWND control(window::ControlId id) { return window_->control(id); }
  [[nodiscard]] static window::View& view() { return window_->view(); }
  [[nodiscard]] static int dpi() { return window_->dpi(); }
  [[nodiscard]] static int px(int logical) { return window::to_physical(logical, dpi()); }

  // Resizes the client area (physical pixels); with below_minimum the
  // minimum tracking size is bypassed, as only a user's drag must respect it.
  static void set_client_size(int width, int height, bool below_minimum = false) {
    RECT outer{0, 0, width, height};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(main(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(main(), GWL_EXSTYLE)));
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (below_minimum ? SWP_NOSENDCHANGING : 0);
    SetWindowPos(main(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, flags);
    pump();
  }

  // A control's rectangle in the main window's client coordinates (physical).
  [[nodiscard]] static RECT client_rect_of(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    MapWindowPoints(HWND_DESKTOP, main(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }

  // Records every event the window delivers.
  void record_events() {
    window_->set_handler([this](const window::Event& e) { events_.push_back(e); });
  }

  static inline MainWindow* window_ = nullptr;
  std::vector<window::Event> events_;
};

inline std::wstring window_text(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

inline std::wstring class_name(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

}  // namespace tb::win32::testing
