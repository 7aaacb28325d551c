#include "window/open_export.h"

#include <optional>
#include <system_error>
#include <utility>
#include <variant>

#include "fileio/backup_store.h"
#include "fileio/file_identity.h"
#include "fileio/file_io.h"
#include "fileio/safe_replace.h"
#include "sol/decode.h"
#include "window/browser.h"
#include "window/comparison.h"
#include "window/value_find.h"
#include "window/explorer.h"

namespace tb::window {

std::optional<sol::SolDocument> read_save_document(Editor& editor, const std::filesystem::path& path) {
  auto bytes = editor.state.files->read_save(path);
  if (!bytes) {
    set_status(editor, bytes.error().message);
    return std::nullopt;
  }
  // Decoded into the memory the open save's edits gave back.
  auto document = editor.state.session.decode(std::move(*bytes));
  if (!document) {
    set_status(editor, document.error().message);
    return std::nullopt;
  }
  return std::move(*document);
}

namespace {

// The hash of the file's bytes; none when it cannot be read (gone, or held
// by another program), when there is nothing more to ask about.
std::optional<std::uint64_t> hash_or_none(fileio::FileStore& files, const std::filesystem::path& path) {
  const base::Result<std::uint64_t> hash = files.hash_file(path);
  if (!hash) return std::nullopt;
  return *hash;
}

// open_save, with the question about unexported changes that fits what the user asked for.
void open_save_asking(Editor& editor, const std::filesystem::path& path, std::string_view question) {
  EditorState& state = editor.state;
  if (is_dirty(state) && !editor.view.ask_yes_no("放弃未保存修改？", question)) return;
  std::optional<sol::SolDocument> document = read_save_document(editor, path);
  if (!document) return;
  const bool mismatch = document->header_length_mismatch();
  std::optional<fileio::FileIdentity> disk = fileio::identity_of(*state.files, path, document->bytes());
  // Reading the open save's own file again (what the game wrote since) keeps
  // the comparison: the user compares the game's progress with the kept copy.
  const bool same_save = state.loaded && state.files->same_file(path, state.loaded->path);
  if (!same_save) {
    end_comparison(editor);
    end_find(editor);
  }
  state.loaded.emplace(LoadedSave{path, 0, disk, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  // A new document without undo steps, at revision 0 (as it is on disk).
  static_cast<void>(state.session.open(std::move(*document)));
  // The rows named nodes of the replaced document: made again at once.
  if (same_save) {
    comparison_after_change(editor);
    // The results stay, found again by path, ready to be narrowed.
    find_after_change(editor);
  }
  state.current_dir.reset();
  state.selected.reset();
  state.selected_nested.reset();
  state.adding = false;
  state.page = 0;
  editor.view.set_text(ControlId::search_box, "");
  refresh_all(editor, mismatch ? "原存档的文件头长度与实际大小不同" : "存档已打开");
}

}  // namespace

void open_save(Editor& editor, const std::filesystem::path& path) {
  open_save_asking(editor, path, "当前存档还有未导出的修改。要打开另一个存档吗？");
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
  // The bytes (by hash) the user last agreed to replace: those read or last
  // exported while the file looks unchanged.
  std::optional<std::uint64_t> agreed;
  if (own_file && loaded.disk) {
    agreed = loaded.disk->hash;
    if (fileio::disk_change(files, loaded.path, *loaded.disk)) {
      if (!editor.view.ask_yes_no(kOverwriteNewerCaption, kOverwriteNewerText)) return;
      agreed = hash_or_none(files, loaded.path);
    }
  }
  // Looked at again once the new bytes are ready, the instant before the
  // replace: bytes written since the question are asked about again.  (A
  // write even later still goes to the backup, never lost.)
  const auto still_wanted = [&] {
    if (!agreed) return true;
    for (;;) {
      const std::optional<std::uint64_t> now = hash_or_none(files, loaded.path);
      if (!now || now == agreed) return true;
      if (!editor.view.ask_yes_no(kOverwriteNewerCaption, kOverwriteNewerText)) return false;
      agreed = now;
    }
  };
  auto replaced = fileio::replace_with_backup(files, destination, state.session.document().bytes(), still_wanted);
  if (!replaced) {
    set_status(editor, (replaced.error().backup ? std::string(kBackupFailed) : std::string("无法导出存档："))
                           .append(replaced.error().description));
    return;
  }
  if (replaced->cancelled) return;
  loaded.exported_revision = state.session.revision();
  if (own_file) {
    loaded.disk = fileio::identity_of(files, loaded.path, state.session.document().bytes());
    loaded.told_change.reset();
  }
  std::string status = "已导出到 " + fileio::path_to_text(destination);
  if (replaced->backup) status.append(kBackedUp);
  if (replaced->left_at) {
    status.append("；").append(kBackupFailed).append(replaced->problem);
    status.append("（原文件留在 ").append(fileio::path_to_text(*replaced->left_at)).append("）");
  }
  set_status(editor, status);
  comparison_after_export(editor, destination);
}

void reload_save(Editor& editor) {
  if (!editor.state.loaded) return;
  // A copy: a successful open replaces `loaded`, path included.
  const std::filesystem::path path = editor.state.loaded->path;
  open_save_asking(editor, path, "重新载入会丢失未导出的修改。仍要重新载入吗？");
}

namespace {

// Told once per change: the same state found again says nothing, and a file
// that is back to what was read forgets what was told.
void tell_disk_state(Editor& editor, const std::optional<fileio::DiskState>& seen) {
  LoadedSave& loaded = *editor.state.loaded;
  if (seen == loaded.told_change) return;
  loaded.told_change = seen;
  if (seen) set_status(editor, kChangedOnDisk);
}

}  // namespace

void check_disk_change(Editor& editor) {
  EditorState& state = editor.state;
  if (!state.loaded || !state.loaded->disk) return;
  DiskCheck& check = state.disk_check;
  if (check.running) {
    check.again = true;
    return;
  }
  LoadedSave& loaded = *state.loaded;
  const fileio::StampLook look = fileio::look_at_stamp(*state.files, loaded.path, *loaded.disk);
  if (!look.to_hash) {
    tell_disk_state(editor, look.change);
    return;
  }
  // Of the known size: the bytes are hashed on a worker, never here.
  bool started = false;
  try {
    auto [sender, receiver] = HashChannel::open();
    check.receiver.emplace(std::move(receiver));
    check.path = loaded.path;
    check.known = *loaded.disk;
    check.stamp = *look.to_hash;
    auto work = [sender = std::move(sender), notice = editor.view.notice_sender(ControlId::disk_notice),
                 files = state.files, path = loaded.path]() mutable {
      // A hash that fails outright (out of memory) sends nothing; the notice
      // still comes, and the window then says nothing.
      try {
        sender.send(files->hash_file(path));
      } catch (...) {
      }
      notice();
    };
    started = check.start_worker(std::move(work));
  } catch (...) {
    // Not started: recovered below.
  }
  // Without a worker nothing is told; the next activation looks again, and
  // an export over the file looks at its bytes itself.
  check.running = started;
  if (!started) check.receiver.reset();
}

void finish_disk_check(Editor& editor) {
  EditorState& state = editor.state;
  DiskCheck& check = state.disk_check;
  if (!check.running) return;
  check.running = false;
  std::optional<HashChannel::Receiver> receiver = std::exchange(check.receiver, std::nullopt);
  std::optional<base::Result<std::uint64_t>> hash;
  if (receiver) hash = receiver->try_receive();
  // Only about the file as it was known when the worker began: an export or
  // a reload since then made the answer stale.
  LoadedSave* loaded = state.loaded ? &*state.loaded : nullptr;
  const bool current = loaded != nullptr && loaded->disk && *loaded->disk == check.known &&
                       state.files->same_file(loaded->path, check.path);
  if (hash && current) {
    const std::optional<fileio::DiskState> seen = fileio::judge_bytes(check.known, check.stamp, *hash);
    // The same bytes under a new time (the game wrote the same progress
    // again): known from now on by that time, and nothing is told.
    if (!seen && *hash && **hash == check.known.hash) loaded->disk->stamp = check.stamp;
    tell_disk_state(editor, seen);
  }
  if (check.again) {
    check.again = false;
    check_disk_change(editor);
  }
}

void show_backup_folder(Editor& editor) {
  fileio::FileStore& files = *editor.state.files;
  // The open save's own backups; the whole store when no save is open.
  base::Result<std::filesystem::path> folder =
      editor.state.loaded ? fileio::prepare_backup_folder(files, editor.state.loaded->path)
                          : fileio::backup_folder(files);
  if (folder && !editor.state.loaded) {
    if (auto made = files.create_directories(*folder); !made) folder = std::unexpected(std::move(made.error()));
  }
  if (!folder) {
    set_status(editor, std::string(kExplorerFailed) + folder.error().message);
    return;
  }
  start_explorer(editor, files, folder->native());
}

}  // namespace tb::window
