// The find window, a tool window (tool_window.h): a value box, the
// drop-down of how to match, "查找" and "在结果中再找", the results line and
// the list of results.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "window/value_find.h"
#include "window/win32/tool_window.h"

namespace tb::win32 {

class MainWindow;

inline constexpr wchar_t kFindWindowClass[] = L"TallowBrookFind";

extern template class ToolWindow<window::FindView>;

// Its events: find_window (its keys, its closing), find_value, find_mode,
// find_button, find_narrow and find_list.
class FindWindow final : public ToolWindow<window::FindView> {
 public:
  FindWindow(MainWindow& owner, HINSTANCE instance);

  void show(std::string_view caption) override;
  [[nodiscard]] std::string value_text() const override;
  [[nodiscard]] int mode() const override;
  void set_narrow_enabled(bool enabled) override;
  void set_previous_column(bool shown) override;
  void focus_list() override;

  // None before the first showing.
  [[nodiscard]] HWND value_box() const { return value_; }
  [[nodiscard]] HWND mode_box() const { return mode_; }

  static LRESULT CALLBACK value_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                     DWORD_PTR data) noexcept;

 private:
  bool make_controls(HWND window) override;
  void layout() override;
  bool command(HWND from, WORD code) override;
  void enter_pressed(HWND focus) override;
  [[nodiscard]] HWND first_focus() const override { return value_; }
  // No filter box: Enter, Down and Esc in the value box keep their own work.
  [[nodiscard]] HWND key_filter() const override { return nullptr; }
  void forget_controls() override { value_ = mode_ = find_ = narrow_ = nullptr; }

  HWND value_ = nullptr;
  HWND mode_ = nullptr;
  HWND find_ = nullptr;
  HWND narrow_ = nullptr;
  bool previous_column_ = false;
};

}  // namespace tb::win32
