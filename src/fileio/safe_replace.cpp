#include "fileio/safe_replace.h"

#include "fileio/backup_store.h"
#include "fileio/file_io.h"

namespace tb::fileio {

namespace {

// Nothing at destination, then something, then nothing again: a program
// that keeps creating and removing the file.  After this many rounds the
// export gives up rather than loop.
constexpr int kAttempts = 8;

// A fresh name beside destination for the file the replace removes.
std::filesystem::path kept_name(const std::filesystem::path& destination) {
  std::string name = next_temporary_name();
  const std::size_t dot = name.rfind('.');
  name.replace(dot, std::string::npos, ".replaced");
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  return folder / name;
}

}  // namespace

std::expected<Replacement, ReplaceFailure> replace_with_backup(FileStore& files,
                                                               const std::filesystem::path& destination,
                                                               std::span<const std::uint8_t> bytes,
                                                               const std::function<bool()>& still_wanted) {
  // The backup folder is made ready first: when it cannot be, nothing is
  // written.  A folder at destination is refused by the replace itself.
  bool there = files.exists(destination);
  if (there && !files.is_directory_following_links(destination.native())) {
    if (auto folder = prepare_backup_folder(files, destination); !folder) {
      return std::unexpected(ReplaceFailure{true, std::move(folder.error().message)});
    }
  }
  base::Result<std::filesystem::path> staged = files.stage(destination, bytes);
  if (!staged) return std::unexpected(ReplaceFailure{false, std::move(staged.error().message)});
  const auto fail = [&](base::Error error) {
    files.remove_file(*staged);
    return std::unexpected(ReplaceFailure{false, std::move(error.message)});
  };
  if (!still_wanted()) {
    files.remove_file(*staged);
    return Replacement{.cancelled = true};
  }

  // What a replace moved to its kept name: into the store, or left there.
  Replacement done;
  const auto keep = [&](const std::filesystem::path& kept) {
    base::Result<std::filesystem::path> backup = store_backup(files, destination, kept);
    if (backup) {
      if (const auto store = backup_folder(files)) prune_backups(files, *store, *backup);
      done.backup = std::move(*backup);
    } else {
      done.left_at = kept;
      done.problem = std::move(backup.error().message);
    }
  };
  // A failure after a replace that went half way says where the replaced file is.
  const auto fail_keeping = [&](base::Error error) {
    if (done.backup) error.message.append("；被替换的文件已备份到 ").append(path_to_text(*done.backup));
    if (done.left_at) error.message.append("；被替换的文件留在 ").append(path_to_text(*done.left_at));
    return fail(std::move(error));
  };
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!there) {
      // Nothing there to replace: the file goes in only while that is so.
      base::Result<void> moved = files.move_to_new_name(*staged, destination);
      if (moved) return done;
      if (moved.error().kind != base::ErrorKind::FileExists) return fail_keeping(std::move(moved.error()));
      there = true;
      continue;
    }
    const std::filesystem::path kept = kept_name(destination);
    base::Result<void> replaced = files.replace_keeping(*staged, destination, kept);
    if (replaced) {
      keep(kept);
      return done;
    }
    // The system can fail after the replaced file took the kept name (and
    // could not be put back): that file is kept all the same.
    if (files.exists(kept)) keep(kept);
    if (replaced.error().kind != base::ErrorKind::FileMissing) return fail_keeping(std::move(replaced.error()));
    there = false;
  }
  return fail_keeping(base::Error(base::ErrorKind::SystemError, "另一个程序正反复创建和删除该文件"));
}

}  // namespace tb::fileio
