#include "window/open_export.h"

#include <system_error>
#include <utility>
#include <variant>

#include "fileio/file_io.h"
#include "sol/decode.h"

namespace tb::window {

void open_save(Editor& editor, const std::filesystem::path& path) {
  EditorState& state = editor.state;
  if (is_dirty(state) &&
      !editor.view.ask_yes_no("放弃未保存修改？", "当前存档还有未导出的修改。要打开另一个存档吗？")) {
    return;
  }
  auto bytes = fileio::read_save_file(path);
  if (!bytes) {
    set_status(editor, bytes.error().message);
    return;
  }
  auto document = sol::decode_sol(std::move(*bytes));
  if (!document) {
    set_status(editor, document.error().message);
    return;
  }
  const bool mismatch = document->header_length_mismatch;
  state.loaded.emplace(LoadedSave{path, std::move(*document), 0, 0});
  state.undo_history.clear();
  state.current_dir.reset();
  state.selected.reset();
  state.adding = false;
  state.page = 0;
  editor.view.set_text(ControlId::search_box, "");
  refresh_all(editor, mismatch ? "原存档的文件头长度与实际大小不同" : "存档已打开");
}

void export_save(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded) return;
  FileDialogResult chosen = editor.view.show_file_dialog(FileDialogKind::SaveFile, "另存为 .sol 存档");
  if (const auto* failed = std::get_if<DialogFailed>(&chosen)) {
    set_status(editor, failed->description);
    return;
  }
  auto* picked = std::get_if<std::filesystem::path>(&chosen);
  if (picked == nullptr) return;

  std::filesystem::path destination = std::move(*picked);
  if (!fileio::has_sol_extension(destination)) {
    // The save dialog asked about the name the user typed, not about this
    // one, so replacing it needs its own question.
    destination += ".sol";
    if (fileio::something_exists(destination) &&
        !editor.view.ask_yes_no("替换文件？", fileio::path_to_text(destination))) {
      return;
    }
  }
  LoadedSave& loaded = *state.loaded;
  if (auto written = fileio::write_file_atomically(destination, loaded.document.bytes); !written) {
    set_status(editor, "无法导出存档：" + written.error().message);
    return;
  }
  loaded.exported_revision = loaded.revision;
  set_status(editor, "已导出到 " + fileio::path_to_text(destination));
}

}  // namespace tb::window
