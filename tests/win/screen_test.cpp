// The program on the screens most laptops have: started as the user starts it
// (a process of its own at the screen's DPI), maximised by a double click on
// its caption, and moved to another DPI as the system does it.  Every
// rectangle is read from this process, which plays the user and the screen.
//
// Runs only on the screen that TB_SCREEN names ("1366x768@144"); tests/win/
// screen.sh makes that screen and runs the suite on it.  Screenshots are
// written to the working folder.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "log_pixels.h"
#include "window/layout.h"
#include "window/screen_fit.h"
#include "window/win32/app.h"
#include "window/win32/controls.h"
#include "window/win32/main_window.h"
#include "window/win32/platform.h"

namespace tb::win32::testing {
namespace {

using window::ControlId;

constexpr wchar_t kProbeVariable[] = L"TB_SCREEN_PROBE";
// Asks a program started by this suite to go through a change of DPI (to
// wParam) as the system would send it; see ScreenProbe.
constexpr wchar_t kDpiRequest[] = L"TallowBrookTestDpiChange";

// ---------------------------------------------------------------------------
// In the child: the program itself.  A hook on its thread plays the system's
// part of a DPI change: WM_DPICHANGED with the new DPI and the suggested
// rectangle, the window's size scaled by the ratio of the DPIs.

HHOOK dpi_hook = nullptr;

LRESULT CALLBACK on_window_call(int code, WPARAM wparam, LPARAM lparam) {
  static const UINT request = RegisterWindowMessageW(kDpiRequest);
  if (code == HC_ACTION) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (MainWindow* window = call->message == request ? MainWindow::from(call->hwnd) : nullptr) {
      const int to = static_cast<int>(call->wParam);
      const int from = window->dpi();
      RECT r{};
      GetWindowRect(call->hwnd, &r);
      RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, to, from),
                     r.top + MulDiv(r.bottom - r.top, to, from)};
      SendMessageW(call->hwnd, WM_DPICHANGED, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    }
  }
  return CallNextHookEx(dpi_hook, code, wparam, lparam);
}

class ScreenProbe : public ::testing::Test {
 public:
  void TestBody() override {
    dpi_hook = SetWindowsHookExW(WH_CALLWNDPROC, &on_window_call, nullptr, GetCurrentThreadId());
    ASSERT_NE(dpi_hook, nullptr);
    run(GetModuleHandleW(nullptr));
  }
};

const bool kProbeRegistered = [] {
  wchar_t value[8] = {};
  if (GetEnvironmentVariableW(kProbeVariable, value, 8) == 0) return false;
  ::testing::RegisterTest("ScreenProbe", "RunsTheProgram", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new ScreenProbe; });
  return true;
}();

// ---------------------------------------------------------------------------
// In this process.

struct ScreenSpec {
  int width = 0;
  int height = 0;
  int dpi = 0;
  [[nodiscard]] std::string name() const {
    return std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(dpi);
  }
};

std::optional<ScreenSpec> screen_spec() {
  char value[64] = {};
  if (GetEnvironmentVariableA("TB_SCREEN", value, sizeof value) == 0) return std::nullopt;
  ScreenSpec s;
  if (std::sscanf(value, "%dx%d@%d", &s.width, &s.height, &s.dpi) != 3) return std::nullopt;
  return s;
}

window::Rect rect_of(const RECT& r) { return to_rect(r); }

bool inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

std::string show(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")–(" + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

// What this process reads of the program's window.
struct Snapshot {
  RECT window{};
  RECT client{};  // screen coordinates
  int direct_children = 0;
  std::vector<std::wstring> classes;
  std::vector<RECT> controls;  // every descendant, screen coordinates
  std::vector<int> columns;    // both lists' column widths
  int rows_per_page = 0;       // of the variable list
};

HWND control_of(HWND main, ControlId id) { return GetDlgItem(main, kFirstControlIdentifier + static_cast<int>(id)); }

Snapshot read(HWND main) {
  Snapshot s;
  GetWindowRect(main, &s.window);
  GetClientRect(main, &s.client);
  MapWindowPoints(main, HWND_DESKTOP, reinterpret_cast<POINT*>(&s.client), 2);
  EnumChildWindows(
      main,
      [](HWND child, LPARAM data) -> BOOL {
        auto* out = reinterpret_cast<Snapshot*>(data);
        RECT r{};
        GetWindowRect(child, &r);
        out->controls.push_back(r);
        wchar_t name[64] = {};
        GetClassNameW(child, name, 64);
        out->classes.emplace_back(name);
        if (GetParent(child) == GetAncestor(child, GA_ROOT)) ++out->direct_children;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  for (ControlId list : {ControlId::scan_list, ControlId::var_list}) {
    HWND l = control_of(main, list);
    const int count = list == ControlId::scan_list ? 2 : 3;
    for (int i = 0; i < count; ++i) {
      s.columns.push_back(static_cast<int>(SendMessageW(l, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0)));
    }
  }
  s.rows_per_page = static_cast<int>(SendMessageW(control_of(main, ControlId::var_list), LVM_GETCOUNTPERPAGE, 0, 0));
  return s;
}

// Waits until the program's thread has handled everything sent before.
void sync(HWND main) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result);
}

// The whole screen as this process sees it, once the window has drawn
// itself, written as a BMP file.
void save_screenshot(HWND main, const std::string& name) {
  RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  sync(main);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr && bits != nullptr) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    const DWORD image = stride * static_cast<DWORD>(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info.bmiHeader;
    file.bfSize = file.bfOffBits + image;
    std::ofstream out(name + ".bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
    out.write(static_cast<const char*>(bits), image);
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// The program, started by this process at a DPI, as a user starts it.
class Program {
 public:
  explicit Program(DWORD dpi) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // No argument: the program would take the first for a save to open.
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    const LogPixels set(dpi);
    SetEnvironmentVariableW(kProbeVariable, L"1");
    SetEnvironmentVariableW(L"GTEST_FILTER", L"ScreenProbe.*");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // A start the system refuses at once (seen once under Wine while the
    // previous program was still being ended) is tried again.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && started == 0; ++attempt) {
      if (attempt > 0) Sleep(250);
      started = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_);
      if (started == 0) start_error_ = GetLastError();
    }
    SetEnvironmentVariableW(kProbeVariable, nullptr);
    SetEnvironmentVariableW(L"GTEST_FILTER", nullptr);
    if (started == 0) return;
    WaitForInputIdle(process_.hProcess, 20000);
    // The main window, shown with its controls in place.
    for (int i = 0; i < 400 && main_ == nullptr; ++i) {
      HWND found = nullptr;
      while ((found = FindWindowExW(nullptr, found, kMainWindowClass, nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(found, &pid);
        HWND status = control_of(found, ControlId::status_label);
        RECT r{};
        if (pid == process_.dwProcessId && IsWindowVisible(found) && status != nullptr && GetWindowRect(status, &r) &&
            r.right > r.left) {
          main_ = found;
          break;
        }
      }
      if (main_ == nullptr) Sleep(50);
    }
    if (main_ != nullptr) sync(main_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (process_.hProcess == nullptr) return;
    TerminateProcess(process_.hProcess, 0);
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  [[nodiscard]] HWND main() const { return main_; }
  // Why the program did not start: the system's error code, 0 when it started.
  [[nodiscard]] DWORD start_error() const { return start_error_; }

  // The system moves the window to another DPI.
  void change_dpi(int dpi) const {
    static const UINT request = RegisterWindowMessageW(kDpiRequest);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(main_, request, static_cast<WPARAM>(dpi), 0, SMTO_BLOCK, 10000, &result);
    sync(main_);
  }

  // The window given this client size (physical pixels), whatever its
  // tracking sizes.
  void set_client_size(int width, int height) const {
    RECT outer{};
    RECT client{};
    GetWindowRect(main_, &outer);
    GetClientRect(main_, &client);
    SetWindowPos(main_, nullptr, 0, 0, width + (outer.right - outer.left) - client.right,
                 height + (outer.bottom - outer.top) - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
    sync(main_);
  }

 private:
  PROCESS_INFORMATION process_{};
  HWND main_ = nullptr;
  DWORD start_error_ = 0;
};

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<ScreenSpec> wanted = screen_spec();
    ASSERT_TRUE(wanted.has_value());
    // This process reads and moves the program's windows in physical pixels,
    // as the program itself works in them.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ASSERT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
    spec_ = *wanted;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    // The screen the suite was started for.
    ASSERT_EQ(info.rcMonitor.right - info.rcMonitor.left, spec_.width);
    ASSERT_EQ(info.rcMonitor.bottom - info.rcMonitor.top, spec_.height);
    work_ = info.rcWork;
  }

  // Every control, the client area and the window itself inside the work
  // area; of a maximised window, whose sizing border lies beyond the work
  // area's edges, the caption and the client area.
  void expect_on_screen(const Snapshot& s, const std::string& when, bool maximised = false) const {
    RECT visible = s.window;
    if (maximised) InflateRect(&visible, -(s.client.left - s.window.left), -(s.window.bottom - s.client.bottom));
    EXPECT_TRUE(inside(visible, work_)) << when << ": the window at " << show(s.window) << ", work area "
                                        << show(work_);
    EXPECT_TRUE(inside(s.client, work_)) << when << ": the client area at " << show(s.client);
    EXPECT_EQ(s.direct_children, window::kControlCount) << when;
    ASSERT_FALSE(s.controls.empty());
    for (std::size_t i = 0; i < s.controls.size(); ++i) {
      const RECT& r = s.controls[i];
      EXPECT_TRUE(inside(r, work_)) << when << ": child " << i << " at " << show(r);
      EXPECT_TRUE(inside(r, s.client)) << when << ": child " << i << " at " << show(r) << " outside the client area "
                                       << show(s.client);
    }
  }

  // Where a change of DPI puts the window: the suggested rectangle, no
  // smaller than the minimum tracking size at the new DPI, within the work area.
  [[nodiscard]] window::Rect expected_after_change(window::Rect suggested, int dpi) const {
    const window::Rect min = window::min_track_size(rect_of(work_), dpi);
    suggested.width = std::max(suggested.width, min.width);
    suggested.height = std::max(suggested.height, min.height);
    return window::fit_into(suggested, rect_of(work_));
  }

  ScreenSpec spec_;
  RECT work_{};
};

// A snapshot's control rectangles relative to its client area.
std::vector<RECT> relative(const Snapshot& s) {
  std::vector<RECT> out;
  for (const RECT& r : s.controls) {
    out.push_back(RECT{r.left - s.client.left, r.top - s.client.top, r.right - s.client.left, r.bottom - s.client.top});
  }
  return out;
}

// The moved program's window given the client size of the one started at
// that DPI.  Under Wine the frame keeps the metrics of the DPI a program
// started at, so the same outer size gives another client area; the
// minimum and maximum tracking sizes, there for the user's drags, are
// bypassed.
void same_client_size(const Program& moved, const Program& started) {
  RECT client{};
  GetClientRect(started.main(), &client);
  moved.set_client_size(client.right, client.bottom);
}

void expect_same_layout(const Snapshot& changed, const Snapshot& started, const std::string& when) {
  ASSERT_EQ(changed.controls.size(), started.controls.size()) << when;
  EXPECT_EQ(changed.client.right - changed.client.left, started.client.right - started.client.left) << when;
  EXPECT_EQ(changed.client.bottom - changed.client.top, started.client.bottom - started.client.top) << when;
  const std::vector<RECT> a = relative(changed);
  const std::vector<RECT> b = relative(started);
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_TRUE(EqualRect(&a[i], &b[i])) << when << ": child " << i << " (" << std::string(started.classes[i].begin(), started.classes[i].end())
                                         << ") at " << show(a[i]) << ", after a start at that DPI " << show(b[i]);
  }
  EXPECT_EQ(changed.columns, started.columns) << when;
  EXPECT_EQ(changed.rows_per_page, started.rows_per_page) << when;
}

class EveryControlIsOnTheScreenAtStartAndMaximised : public Screen {
 public:
  void TestBody() override;
};

void EveryControlIsOnTheScreenAtStartAndMaximised::TestBody() {
  const Program program(static_cast<DWORD>(spec_.dpi));
  ASSERT_NE(program.main(), nullptr);
  const Snapshot start = read(program.main());
  // The program runs at the screen's DPI: the open button is 33 logical pixels high.
  RECT open{};
  GetWindowRect(control_of(program.main(), ControlId::open_button), &open);
  EXPECT_EQ(open.bottom - open.top, window::to_physical(33, spec_.dpi));
  expect_on_screen(start, "at start");
  // Per monitor aware, so the system neither stretches it nor moves it
  // between DPIs on its own.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(program.main())),
            DPI_AWARENESS_PER_MONITOR_AWARE);
  save_screenshot(program.main(), "screen-" + spec_.name() + "-start");

  // A double click on the caption.
  const POINT caption{(start.window.left + start.window.right) / 2, (start.window.top + start.client.top) / 2};
  SetCursorPos(caption.x, caption.y);
  INPUT clicks[4] = {};
  for (int i = 0; i < 4; ++i) {
    clicks[i].type = INPUT_MOUSE;
    clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  }
  SendInput(4, clicks, sizeof(INPUT));
  for (int i = 0; i < 200 && !IsZoomed(program.main()); ++i) Sleep(25);
  ASSERT_TRUE(IsZoomed(program.main()));
  sync(program.main());
  const Snapshot maximised = read(program.main());
  expect_on_screen(maximised, "maximised", true);
  // The status line sits at the bottom of the work area.
  RECT status{};
  GetWindowRect(control_of(program.main(), ControlId::status_label), &status);
  EXPECT_LE(status.bottom, work_.bottom);
  EXPECT_GE(status.bottom, work_.bottom - window::to_physical(10, spec_.dpi));
  save_screenshot(program.main(), "screen-" + spec_.name() + "-maximised");
}

class ADpiChangeGivesTheRectanglesOfAStartAtThatDpi : public Screen {
 public:
  void TestBody() override;
};

void ADpiChangeGivesTheRectanglesOfAStartAtThatDpi::TestBody() {
  const Program moved(96);
  const Program at_dpi(static_cast<DWORD>(spec_.dpi));
  ASSERT_NE(moved.main(), nullptr) << "start error " << moved.start_error();
  ASSERT_NE(at_dpi.main(), nullptr) << "start error " << at_dpi.start_error();
  expect_on_screen(read(moved.main()), "at 96 DPI");

  // To the screen's DPI: the suggested rectangle, kept within the work area.
  RECT before{};
  GetWindowRect(moved.main(), &before);
  moved.change_dpi(spec_.dpi);
  const Snapshot changed = read(moved.main());
  const window::Rect suggested{before.left, before.top, MulDiv(before.right - before.left, spec_.dpi, 96),
                               MulDiv(before.bottom - before.top, spec_.dpi, 96)};
  EXPECT_EQ(rect_of(changed.window), expected_after_change(suggested, spec_.dpi));
  expect_on_screen(changed, "after the change to " + std::to_string(spec_.dpi));
  save_screenshot(moved.main(), "screen-" + spec_.name() + "-changed-from-96");
  // At the same client size as the program started at that DPI, every
  // rectangle, column and row is the same.
  same_client_size(moved, at_dpi);
  expect_same_layout(read(moved.main()), read(at_dpi.main()), "from 96 to " + std::to_string(spec_.dpi));

  // And back to 96.
  GetWindowRect(moved.main(), &before);
  moved.change_dpi(96);
  const Snapshot back = read(moved.main());
  const window::Rect back_suggested{before.left, before.top, MulDiv(before.right - before.left, 96, spec_.dpi),
                                    MulDiv(before.bottom - before.top, 96, spec_.dpi)};
  EXPECT_EQ(rect_of(back.window), expected_after_change(back_suggested, 96));
  expect_on_screen(back, "back at 96");
  const Program at_96(96);
  ASSERT_NE(at_96.main(), nullptr);
  same_client_size(moved, at_96);
  expect_same_layout(read(moved.main()), read(at_96.main()), "from " + std::to_string(spec_.dpi) + " back to 96");
}

// Registered only on the screen the suite is for, and not in the program's
// own process.
const bool kScreenRegistered = [] {
  wchar_t probe[8] = {};
  if (!screen_spec() || GetEnvironmentVariableW(kProbeVariable, probe, 8) != 0) return false;
  ::testing::RegisterTest("Screen", "EveryControlIsOnTheScreenAtStartAndMaximised", nullptr, nullptr, __FILE__,
                          __LINE__, []() -> Screen* { return new EveryControlIsOnTheScreenAtStartAndMaximised; });
  ::testing::RegisterTest("Screen", "ADpiChangeGivesTheRectanglesOfAStartAtThatDpi", nullptr, nullptr, __FILE__,
                          __LINE__, []() -> Screen* { return new ADpiChangeGivesTheRectanglesOfAStartAtThatDpi; });
  return true;
}();

}  // namespace
}  // namespace tb::win32::testing
