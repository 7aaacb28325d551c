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
  // Only read when size and time agreed with the identity.
  std::optional<std::uint64_t> hash;
  friend bool operator==(const DiskState&, const DiskState&) = default;
};

// The identity of the file at path, which holds `bytes` (just read from it
// or written to it); none when the file's stamp cannot be read.
[[nodiscard]] std::optional<FileIdentity> identity_of(FileStore& files, const std::filesystem::path& path,
                                                      std::span<const std::uint8_t> bytes);

// What is on disk at path when it is no longer the file of `known`: a file
// that is gone, or one of another size or time, or (only then is it read)
// one whose bytes hash differently.  None while it is the same, and when
// that cannot be told because the file cannot be examined.
[[nodiscard]] std::optional<DiskState> disk_change(FileStore& files, const std::filesystem::path& path,
                                                   const FileIdentity& known);

}  // namespace tb::fileio
