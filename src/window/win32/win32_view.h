// The View of the window's logic over the real controls of the main window.
// Texts cross here between UTF-8 and UTF-16; positions and sizes between
// logical and physical pixels.
#pragma once

#include "window/view.h"

namespace tb::win32 {

class MainWindow;

class Win32View final : public window::View {
 public:
  explicit Win32View(MainWindow& window) : window_(window) {}

  [[nodiscard]] std::string text(window::ControlId id) const override;
  void set_text(window::ControlId id, std::string_view text) override;
  void set_enabled(window::ControlId id, bool enabled) override;
  [[nodiscard]] bool enabled(window::ControlId id) const override;
  void set_visible(window::ControlId id, bool visible) override;
  [[nodiscard]] bool visible(window::ControlId id) const override;
  void set_read_only(window::ControlId id, bool read_only) override;

  void list_clear(window::ControlId id) override;
  void list_append(window::ControlId id, std::span<const std::string> cells, bool selected) override;
  void list_set_column_title(window::ControlId id, int column, std::string_view title) override;
  void list_set_column_width(window::ControlId id, int column, int width) override;

  void combo_set_items(window::ControlId id, std::span<const std::string> items) override;
  [[nodiscard]] std::optional<std::size_t> combo_selection(window::ControlId id) const override;
  void combo_select(window::ControlId id, std::optional<std::size_t> index) override;

  [[nodiscard]] window::Rect client_size() const override;
  void move_control(window::ControlId id, window::Rect logical) override;
  [[nodiscard]] window::Rect layout_floor() const override;

  bool ask_yes_no(std::string_view caption, std::string_view text) override;
  window::FileDialogResult show_file_dialog(window::FileDialogKind kind, std::string_view title) override;
  void quit() override;
  [[nodiscard]] std::function<void()> notice_sender(window::ControlId notice) const override;

  // Detail panel.
  void set_focus(window::ControlId id) override;
  void bring_to_front() override;

  // Keys, menus and the clipboard.
  void select_all(window::ControlId id) override;
  bool undo_typing(window::ControlId id) override;
  void list_select(window::ControlId id, int item) override;
  void list_show_item(window::ControlId id, int item) override;
  std::optional<std::size_t> show_menu(window::ControlId list, const window::MenuPlace& place,
                                       std::span<const window::MenuEntry> entries) override;
  std::optional<std::string> copy_to_clipboard(std::string_view text) override;

  // Scan pane.
  [[nodiscard]] std::optional<int> first_selected_item(window::ControlId id) const override;
  std::optional<std::string> start_process(const std::filesystem::path& program,
                                           const std::filesystem::path::string_type& command_line) override;

 private:
  MainWindow& window_;
};

}  // namespace tb::win32
