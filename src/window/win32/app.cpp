#include "window/win32/app.h"

#include "window/comparison.h"
#include "window/value_find.h"
#include "window/dispatcher.h"
#include "window/editor_state.h"
#include "window/win32/comparison_window.h"
#include "window/win32/find_window.h"
#include "window/win32/main_window.h"
#include "window/win32/platform.h"

namespace tb::win32 {

namespace {

void show_startup_failure(const std::string& description) {
  MessageBoxW(nullptr, widen(description).c_str(), L"Windows SOL 编辑器", MB_OK | MB_ICONERROR);
}

}  // namespace

int run(HINSTANCE instance) {
  const std::optional<std::filesystem::path> startup = startup_path(GetCommandLineW());

  if (auto prepared = prepare_platform(instance, &MainWindow::window_proc); !prepared) {
    show_startup_failure(prepared.error().message);
    return 0;
  }
  auto created = MainWindow::create(instance);
  if (!created) {
    show_startup_failure(created.error().message);
    return 0;
  }
  MainWindow& main_window = **created;

  window::Editor editor(main_window.view());
  ComparisonWindow comparison(main_window, instance);
  editor.comparison_view = &comparison;
  FindWindow finder(main_window, instance);
  editor.find_view = &finder;
  main_window.set_handler([&editor](const window::Event& event) { window::dispatch(editor, event); });
  comparison.set_handler([&editor](const window::Event& event) { window::dispatch(editor, event); });
  comparison.set_cells([&editor](std::size_t item, int column) { return window::comparison_cell(editor, item, column); });
  finder.set_handler([&editor](const window::Event& event) { window::dispatch(editor, event); });
  finder.set_cells([&editor](std::size_t item, int column) { return window::find_cell(editor, item, column); });
  window::start_editor(editor, startup);
  run_message_loop();
  comparison.set_handler({});
  comparison.set_cells({});
  finder.set_handler({});
  finder.set_cells({});
  main_window.set_handler({});
  return 0;
}

}  // namespace tb::win32
