// The backup store: every file an export replaces, kept under
// %LOCALAPPDATA%\TallowBrook\Backups in a folder of its own original,
// "{file name}-{8 hex digits}" (a hash of the original's full path, so that
// same-named saves of different games never share one), which also holds
// "原文件.txt", the original's full path in UTF-8.  Each backup is
// "{file name}.{yyyyMMdd-HHmmss-fff}.{sequence}.sol" (local time); the
// sequence, one above the highest in the whole store, orders backups
// whatever the clock did.  Backups in the store's root, from before there
// were folders, are never touched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "fileio/file_store.h"
#include "fileio/long_path.h"

namespace tb::fileio {

inline constexpr std::size_t kBackupsPerOriginal = 20;
inline constexpr std::uint64_t kBackupBytesLimit = 256ULL << 20;
// The longest name a folder entry may have (UTF-16 units on Windows, bytes
// on POSIX file systems).
inline constexpr std::size_t kMaxNameLength = 255;

// "%LOCALAPPDATA%\TallowBrook\Backups"; a failure when LOCALAPPDATA is not set.
[[nodiscard]] base::Result<std::filesystem::path> backup_folder(const FileSystem& fs);

// The name of the file in every backup folder that records its original's path.
[[nodiscard]] std::filesystem::path original_record_name();

// The folder name of an original's backups: its file name (cut to at most
// 100 units) and the hash of its full path, made lowercase first where
// names ignore case.
[[nodiscard]] NativeString original_folder_name(NativeStringView file_name, NativeStringView full_path,
                                                bool ignore_case);

// "{file name}.{yyyyMMdd-HHmmss-fff}.{sequence}.sol", the file name cut
// (never inside a character) so that the whole fits in kMaxNameLength.
[[nodiscard]] NativeString backup_file_name(NativeStringView file_name, const LocalTime& time,
                                            std::uint64_t sequence);

// The sequence number of a backup name; none for a name that is not one.
[[nodiscard]] std::optional<std::uint64_t> backup_sequence(NativeStringView backup_name);

// The backup folder of the file at `original` (not made).
[[nodiscard]] base::Result<std::filesystem::path> backup_folder_of(const FileStore& files,
                                                                  const std::filesystem::path& original);

// backup_folder_of, made when missing, with its record of the original's path.
[[nodiscard]] base::Result<std::filesystem::path> prepare_backup_folder(FileStore& files,
                                                                      const std::filesystem::path& original);

// Moves `file` (what replaced `original` left behind) into the original's
// backup folder under the next sequence number: the backup's path.
[[nodiscard]] base::Result<std::filesystem::path> store_backup(FileStore& files, const std::filesystem::path& original,
                                                             const std::filesystem::path& file);

// Copies the file at `original` into its backup folder: the backup's path.
// FileMissing when there is no file at `original`.
[[nodiscard]] base::Result<std::filesystem::path> back_up_file(FileStore& files, const std::filesystem::path& original);

// Removes the oldest backups (by sequence) beyond the newest 20 of each
// original, then beyond 256 MB in the whole store; the newest backup of
// every original and `keep`, the backup just made, stay in any case.  Files
// that are not backups, and backups outside the originals' folders, are
// never touched; a backup that cannot be removed is left.
void prune_backups(FileStore& files, const std::filesystem::path& store, const std::filesystem::path& keep);

}  // namespace tb::fileio
