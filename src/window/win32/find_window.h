// The find window: a top-level window of its own beside the main window (on
// the taskbar, destroyed with the program's main window) with a value
// box, the drop-down of how to match, "查找" and "在结果中再找", the results
// line and a virtual list view of the results (their texts are asked for as
// they are drawn).  Made on its first showing and hidden, not destroyed,
// when closed.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "window/value_find.h"
#include "window/view.h"
#include "window/win32/platform.h"
#include "window/win32/tool_window.h"

namespace tb::win32 {

class MainWindow;

inline constexpr wchar_t kFindWindowClass[] = L"TallowBrookFind";

class FindWindow final : public window::FindView, public KeyTaker {
 public:
  using Handler = std::function<void(const window::Event&)>;

  FindWindow(MainWindow& owner, HINSTANCE instance) : owner_(owner), instance_(instance) {}
  FindWindow(const FindWindow&) = delete;
  FindWindow& operator=(const FindWindow&) = delete;
  ~FindWindow() override;

  // The window's events (find_window, find_value, find_mode, find_button,
  // find_narrow, find_list) go to the handler; the list's texts come from cells.
  void set_handler(Handler handler) { handler_ = std::move(handler); }
  void set_cells(CellTexts cells) { cells_ = std::move(cells); }

  void show(std::string_view caption) override;
  void close() override;
  [[nodiscard]] bool shown() const override;
  [[nodiscard]] std::string value_text() const override;
  [[nodiscard]] int mode() const override;
  void set_summary(std::string_view text) override;
  void set_narrow_enabled(bool enabled) override;
  void set_previous_column(bool shown) override;
  void set_column_title(int column, std::string_view title) override;
  void set_row_count(std::size_t rows, std::optional<std::size_t> focus) override;
  [[nodiscard]] std::optional<std::size_t> focused_row() const override;
  void focus_list() override;
  void bring_to_front() override;
  std::optional<std::size_t> show_menu(const window::MenuPlace& place,
                                       std::span<const window::MenuEntry> entries) override;
  // F6 anywhere in the window and the menu keys in its list, before the
  // dialog manager sees them (keys.h, tool keys).
  bool take_key(const MSG& message) override;

  // None before the first showing.
  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  [[nodiscard]] HWND value_box() const { return value_; }
  [[nodiscard]] HWND mode_box() const { return mode_; }
  [[nodiscard]] HWND list() const { return list_; }
  [[nodiscard]] HWND summary() const { return summary_; }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
  static LRESULT CALLBACK value_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                     DWORD_PTR data) noexcept;

 private:
  bool create();
  void layout();
  void deliver(const window::Event& event) noexcept;
  void activate_focused_row();
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT notify(const NMHDR& header, LPARAM lparam);

  MainWindow& owner_;
  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  HWND value_ = nullptr;
  HWND mode_ = nullptr;
  HWND find_ = nullptr;
  HWND narrow_ = nullptr;
  HWND summary_ = nullptr;
  HWND list_ = nullptr;
  HWND last_focus_ = nullptr;
  WPARAM swallowed_key_ = 0;  // the key whose release is taken with it
  bool previous_column_ = false;
  Handler handler_;
  CellTexts cells_;
  std::wstring cell_;
};

}  // namespace tb::win32
