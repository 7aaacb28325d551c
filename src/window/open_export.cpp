#include "window/open_export.h"

#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "fileio/backup_store.h"
#include "fileio/file_identity.h"
#include "fileio/file_io.h"
#include "sol/decode.h"
#include "window/comparison.h"
#include "window/explorer.h"

namespace tb::window {

namespace {

using fileio::FileError;

using MaybeBackup = fileio::FileResult<std::optional<std::filesystem::path>>;

// Copies what the export is about to replace into the backup folder.  The
// backup's path; none when nothing needed one (nothing there, a folder,
// which the move refuses anyway, or a link to nothing); the error when a
// file is there and could not be copied.
MaybeBackup back_up_destination(fileio::FileStore& files, const std::filesystem::path& destination) {
  if (!files.exists(destination) || files.is_directory_following_links(destination.native())) return std::nullopt;
  auto backup = fileio::back_up_file(files, destination);
  if (backup) return std::optional(std::move(*backup));
  if (backup.error().kind == FileError::Kind::Missing) return std::nullopt;
  return std::unexpected(std::move(backup.error()));
}

}  // namespace

std::optional<sol::SolDocument> read_save_document(Editor& editor, const std::filesystem::path& path) {
  auto bytes = editor.state.files->read_save(path);
  if (!bytes) {
    set_status(editor, bytes.error().message);
    return std::nullopt;
  }
  auto document = sol::decode_sol(std::move(*bytes));
  if (!document) {
    set_status(editor, document.error().message);
    return std::nullopt;
  }
  return std::move(*document);
}

void open_save(Editor& editor, const std::filesystem::path& path) {
  EditorState& state = editor.state;
  if (is_dirty(state) &&
      !editor.view.ask_yes_no("放弃未保存修改？", "当前存档还有未导出的修改。要打开另一个存档吗？")) {
    return;
  }
  std::optional<sol::SolDocument> document = read_save_document(editor, path);
  if (!document) return;
  const bool mismatch = document->header_length_mismatch;
  std::optional<fileio::FileIdentity> disk = fileio::identity_of(*state.files, path, document->bytes);
  // Reading the open save's own file again (what the game wrote since) keeps
  // the comparison: the user compares the game's progress with the kept copy.
  const bool same_save = state.loaded && state.files->same_file(path, state.loaded->path);
  if (!same_save) end_comparison(editor);
  state.loaded.emplace(LoadedSave{path, std::move(*document), 0, 0, disk, std::nullopt});
  // The rows named nodes of the replaced document: made again at once.
  if (same_save) comparison_after_change(editor);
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

  fileio::FileStore& files = *state.files;
  std::filesystem::path destination = std::move(*picked);
  if (!fileio::has_sol_extension(destination)) {
    // The save dialog asked about the name the user typed, not about this
    // one, so replacing it needs its own question.
    destination += ".sol";
    if (files.exists(destination) && !editor.view.ask_yes_no("替换文件？", fileio::path_to_text(destination))) {
      return;
    }
  }
  LoadedSave& loaded = *state.loaded;
  // The open save's own file, however the dialog spelled it: what another
  // program wrote there since would be lost.
  const bool own_file = files.same_file(destination, loaded.path);
  if (own_file && loaded.disk && fileio::disk_change(files, loaded.path, *loaded.disk) &&
      !editor.view.ask_yes_no(kOverwriteNewerCaption, kOverwriteNewerText)) {
    return;
  }
  auto backup = back_up_destination(files, destination);
  if (!backup) {
    set_status(editor, std::string(kBackupFailed) + backup.error().description);
    return;
  }
  if (auto written = files.write_atomically(destination, loaded.document.bytes); !written) {
    set_status(editor, "无法导出存档：" + written.error().message);
    return;
  }
  if (*backup) fileio::prune_backups(files, (*backup)->parent_path(), **backup);
  loaded.exported_revision = loaded.revision;
  if (own_file) {
    loaded.disk = fileio::identity_of(files, loaded.path, loaded.document.bytes);
    loaded.told_change.reset();
  }
  std::string status = "已导出到 " + fileio::path_to_text(destination);
  if (*backup) status.append(kBackedUp);
  set_status(editor, status);
  comparison_after_export(editor, destination);
}

void reload_save(Editor& editor) {
  if (!editor.state.loaded) return;
  // A copy: a successful open replaces `loaded`, path included.
  const std::filesystem::path path = editor.state.loaded->path;
  open_save(editor, path);
}

void check_disk_change(Editor& editor) {
  if (!editor.state.loaded || !editor.state.loaded->disk) return;
  LoadedSave& loaded = *editor.state.loaded;
  std::optional<fileio::DiskState> seen = fileio::disk_change(*editor.state.files, loaded.path, *loaded.disk);
  // Told once per change: the same state found again says nothing, and a
  // file that is back to what was read forgets what was told.
  if (seen == loaded.told_change) return;
  loaded.told_change = seen;
  if (seen) set_status(editor, kChangedOnDisk);
}

void show_backup_folder(Editor& editor) {
  fileio::FileStore& files = *editor.state.files;
  fileio::FileResult<std::filesystem::path> folder = fileio::backup_folder(files);
  if (folder) {
    if (auto made = files.create_directories(*folder); !made) folder = std::unexpected(std::move(made.error()));
  }
  if (!folder) {
    set_status(editor, std::string(kExplorerFailed) + folder.error().description);
    return;
  }
  start_explorer(editor, files, folder->native());
}

}  // namespace tb::window
