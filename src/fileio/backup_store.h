// The backup folder: a copy of every file an export replaces, kept under
// %LOCALAPPDATA%\TallowBrook\Backups as "{file name}.{yyyyMMdd-HHmmss-fff}.sol"
// (local time), pruned to the newest 20 per file name and 256 MB in all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "fileio/file_store.h"
#include "fileio/long_path.h"

namespace tb::fileio {

inline constexpr std::size_t kBackupsPerName = 20;
inline constexpr std::uint64_t kBackupBytesLimit = 256ULL << 20;

// "%LOCALAPPDATA%\TallowBrook\Backups"; a failure when LOCALAPPDATA is not set.
[[nodiscard]] FileResult<std::filesystem::path> backup_folder(const FileSystem& fs);

// "{file name}.{yyyyMMdd-HHmmss-fff}.sol", with "-{counter}" before ".sol"
// for a counter above 0.
[[nodiscard]] NativeString backup_file_name(NativeStringView file_name, const LocalTime& time, std::uint32_t counter);

// The name of the file that a backup name was made from; none for a name
// that is not a backup's.
[[nodiscard]] std::optional<NativeString> backed_up_name(NativeStringView backup_name);

// Copies the file at `original` into the backup folder (made when missing)
// under a name no other file has; the backup's path.  Kind::Missing when
// there is no file at `original`.
[[nodiscard]] FileResult<std::filesystem::path> back_up_file(FileStore& files, const std::filesystem::path& original);

// Removes the oldest backups (by their files' write times) beyond the
// newest 20 of each file name, then beyond 256 MB in all; `keep`, the
// backup just made, stays in any case.  Files that are not backups are
// never touched, and a backup that cannot be removed is left.
void prune_backups(FileStore& files, const std::filesystem::path& folder, const std::filesystem::path& keep);

}  // namespace tb::fileio
