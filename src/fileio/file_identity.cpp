#include "fileio/file_identity.h"

#include "fileio/content_hash.h"

namespace tb::fileio {

std::optional<FileIdentity> identity_of(FileStore& files, const std::filesystem::path& path,
                                        std::span<const std::uint8_t> bytes) {
  const base::Result<FileStamp> stamp = files.stamp(path);
  if (!stamp) return std::nullopt;
  return FileIdentity{*stamp, content_hash(bytes)};
}

StampLook look_at_stamp(FileStore& files, const std::filesystem::path& path, const FileIdentity& known) {
  const base::Result<FileStamp> stamp = files.stamp(path);
  if (!stamp) {
    if (stamp.error().kind == base::ErrorKind::FileMissing) return StampLook{.change = DiskState{.missing = true}};
    return {};
  }
  if (stamp->size != known.stamp.size) return StampLook{.change = DiskState{.stamp = *stamp}};
  return StampLook{.to_hash = *stamp};
}

std::optional<DiskState> judge_bytes(const FileIdentity& known, const FileStamp& stamp,
                                     const base::Result<std::uint64_t>& hash) {
  if (!hash) {
    if (hash.error().kind == base::ErrorKind::FileMissing) return DiskState{.missing = true};
    return std::nullopt;
  }
  if (*hash == known.hash) return std::nullopt;
  return DiskState{.stamp = stamp, .hash = *hash};
}

std::optional<DiskState> disk_change(FileStore& files, const std::filesystem::path& path, const FileIdentity& known) {
  const StampLook look = look_at_stamp(files, path, known);
  if (!look.to_hash) return look.change;
  return judge_bytes(known, *look.to_hash, files.hash_file(path));
}

}  // namespace tb::fileio
