// The comparison window: a top-level window beside the main window with a
// read-only summary line, a filter box, the button "另选存档…" and a virtual
// list view (the rows' texts are asked for as they are drawn, so the list
// holds no item per row).  Made on its first showing and hidden, not
// destroyed, when closed; the program hides it when the main window closes.
//
// It has no owner: an owned window stays above its owner, and would cover
// the field a row has just shown in the main window.  As a window of its own
// (WS_EX_APPWINDOW) it is also in Alt+Tab and the taskbar.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "window/comparison.h"
#include "window/view.h"
#include "window/win32/handles.h"
#include "window/win32/platform.h"

namespace tb::win32 {

class MainWindow;

inline constexpr wchar_t kComparisonWindowClass[] = L"TallowBrookComparison";

class ComparisonWindow final : public window::ComparisonView, public KeyTaker {
 public:
  using Handler = std::function<void(const window::Event&)>;
  using Cells = std::function<std::string(std::size_t item, int column)>;

  ComparisonWindow(MainWindow& owner, HINSTANCE instance) : owner_(owner), instance_(instance) {}
  ComparisonWindow(const ComparisonWindow&) = delete;
  ComparisonWindow& operator=(const ComparisonWindow&) = delete;
  ~ComparisonWindow() override;

  // The window's events (compare_window, compare_filter, compare_list) go to
  // the handler; the list's texts come from cells.
  void set_handler(Handler handler) { handler_ = std::move(handler); }
  void set_cells(Cells cells) { cells_ = std::move(cells); }

  void show(std::string_view caption) override;
  void close() override;
  [[nodiscard]] bool shown() const override;
  void set_summary(std::string_view text) override;
  [[nodiscard]] std::string filter_text() const override;
  void set_filter_text(std::string_view text) override;
  void set_column_title(int column, std::string_view title) override;
  void set_row_count(std::size_t rows, std::optional<std::size_t> focus) override;
  [[nodiscard]] std::optional<std::size_t> focused_row() const override;
  void focus_row(std::size_t row) override;
  void bring_to_front() override;
  std::optional<std::size_t> show_menu(const window::MenuPlace& place,
                                       std::span<const window::MenuEntry> entries) override;
  bool take_key(const MSG& message) override;

  // None before the first showing.
  [[nodiscard]] HWND hwnd() const { return hwnd_; }
  [[nodiscard]] HWND summary() const { return summary_; }
  [[nodiscard]] HWND filter() const { return filter_; }
  [[nodiscard]] HWND choose_button() const { return choose_; }
  [[nodiscard]] HWND list() const { return list_; }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

 private:
  bool create();
  void layout();
  // The font of the controls at dpi_: the main window's at its DPI, else one of its own.
  void apply_font();
  void deliver(const window::Event& event) noexcept;
  void activate_focused_row();
  LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT notify(const NMHDR& header, LPARAM lparam);

  MainWindow& owner_;
  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  HWND summary_ = nullptr;
  HWND filter_ = nullptr;
  HWND choose_ = nullptr;
  HWND list_ = nullptr;
  WPARAM swallowed_key_ = 0;  // the key whose release is taken with it
  HWND last_focus_ = nullptr;
  int dpi_ = 96;   // the DPI the window is drawn at
  Font own_font_;  // the font at dpi_ where the main window's is at another DPI
  Handler handler_;
  Cells cells_;
  std::wstring cell_;  // the text last handed to the list, valid until it asks again
};

}  // namespace tb::win32
