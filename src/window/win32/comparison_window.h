// The comparison window, a tool window (tool_window.h): a read-only summary
// line, a filter box, the button "另选存档…" and the list of differences.
// The program hides it when the main window closes.  As a window of its own
// (WS_EX_APPWINDOW) it is also in Alt+Tab and the taskbar.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "window/comparison.h"
#include "window/win32/tool_window.h"

namespace tb::win32 {

class MainWindow;

inline constexpr wchar_t kComparisonWindowClass[] = L"TallowBrookComparison";

extern template class ToolWindow<window::ComparisonView>;

// Its events: compare_window (its keys, "另选存档…", its closing),
// compare_filter and compare_list.
class ComparisonWindow final : public ToolWindow<window::ComparisonView> {
 public:
  ComparisonWindow(MainWindow& owner, HINSTANCE instance);

  void show(std::string_view caption) override;
  [[nodiscard]] std::string filter_text() const override;
  void set_filter_text(std::string_view text) override;
  void focus_row(std::size_t row) override;

  // None before the first showing.
  [[nodiscard]] HWND filter() const { return filter_; }
  [[nodiscard]] HWND choose_button() const { return choose_; }

 private:
  bool make_controls(HWND window) override;
  void layout() override;
  bool command(HWND from, WORD code) override;
  void enter_pressed(HWND /*focus*/) override {}
  [[nodiscard]] HWND first_focus() const override { return list_; }
  [[nodiscard]] HWND key_filter() const override { return filter_; }
  void forget_controls() override { filter_ = choose_ = nullptr; }

  HWND filter_ = nullptr;
  HWND choose_ = nullptr;
};

}  // namespace tb::win32
