#include "fileio/file_identity.h"

#include "fileio/content_hash.h"

namespace tb::fileio {

std::optional<FileIdentity> identity_of(FileStore& files, const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes) {
  const FileResult<FileStamp> stamp = files.stamp(path);
  if (!stamp) return std::nullopt;
  return FileIdentity{*stamp, content_hash(bytes)};
}

std::optional<DiskState> disk_change(FileStore& files, const std::filesystem::path& path, const FileIdentity& known) {
  const FileResult<FileStamp> stamp = files.stamp(path);
  if (!stamp) {
    if (stamp.error().kind == FileError::Kind::Missing) return DiskState{.missing = true};
    return std::nullopt;
  }
  if (*stamp != known.stamp) return DiskState{.stamp = *stamp};
  // Equal size and time do not prove equal bytes: a write within the
  // time's resolution (two seconds on FAT), or a file put back with its
  // old time, leaves both as they were.
  const FileResult<std::uint64_t> hash = files.hash_file(path);
  if (!hash || *hash == known.hash) return std::nullopt;
  return DiskState{.stamp = *stamp, .hash = *hash};
}

}  // namespace tb::fileio
