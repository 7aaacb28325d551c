// Whether a file on disk still holds the bytes the editor read from it or
// wrote to it, while another program (typically the game) may write it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "fileio/file_store.h"

namespace tb::fileio {

// A file as the editor last knew it: its stamp and the hash of its bytes.
struct FileIdentity {
  FileStamp stamp;
  std::uint64_t hash = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What was found on disk where the file differed from its identity.
struct DiskState {
  bool missing = false;
  FileStamp stamp;
  // Only read when the size agreed with the identity.
  std::optional<std::uint64_t> hash;
  friend bool operator==(const DiskState&, const DiskState&) = default;
};

// The identity of the file at path, which holds `bytes` (just read from it
// or written to it); none when the file's stamp cannot be read.
[[nodiscard]] std::optional<FileIdentity> identity_of(FileStore& files, const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes);

// The first look at a file, at its size and time alone (cheap enough for
// any thread): either what it settles, or the stamp under which the bytes
// must be hashed to tell.
struct StampLook {
  // Settled: a file that is gone, or of another size.  None, and no stamp
  // to hash either, when the file cannot be examined.
  std::optional<DiskState> change;
  // Of the known size: only the bytes tell.  Equal size and time do not
  // prove equal bytes (a write within the time's resolution, two seconds on
  // FAT, or a file put back with its old time), and a new time does not
  // prove other bytes (a game that writes the same progress again).
  std::optional<FileStamp> to_hash;
};

[[nodiscard]] StampLook look_at_stamp(FileStore& files, const std::filesystem::path& path,
                                      const FileIdentity& known);

// The second look: what `hash`, of the bytes read after look_at_stamp saw
// `stamp`, tells.  None while they are the known bytes, and when they could
// not be read (held by another program) though the file is there.
[[nodiscard]] std::optional<DiskState> judge_bytes(const FileIdentity& known, const FileStamp& stamp,
                                                   const base::Result<std::uint64_t>& hash);

// Both looks on the calling thread: what is on disk at path when it is no
// longer the file of `known`; none while it holds the same bytes.
[[nodiscard]] std::optional<DiskState> disk_change(FileStore& files, const std::filesystem::path& path,
                                                   const FileIdentity& known);

}  // namespace tb::fileio
