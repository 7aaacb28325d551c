// Writing a file over one that another program (typically the game) may
// write at any moment, without losing a version: the new bytes are staged
// beside the destination, and the replace itself moves whatever the
// destination holds at that instant to a name beside it, from where it goes
// into the backup store.  No write to the destination can fall between the
// backup and the replace.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "fileio/file_store.h"

namespace tb::fileio {

// Why nothing was written: the backup folder could not be made ready
// (`backup`), or the new file could not be written or put in place.
struct ReplaceFailure {
  bool backup = false;
  std::string description;
};

struct Replacement {
  // `still_wanted` said no: nothing was changed.
  bool cancelled = false;
  // Where the replaced file is kept; none when nothing was replaced.
  std::optional<std::filesystem::path> backup;
  // A replaced file that could not be moved into the backup store stays
  // beside the destination, here, for the reason in `problem`.
  std::optional<std::filesystem::path> left_at;
  std::string problem;
};

// Writes bytes at destination.  The replaced file, if any, is kept in the
// backup store (which is then pruned).  `still_wanted` is asked after the
// bytes are staged and immediately before the replace: false cancels.
[[nodiscard]] std::expected<Replacement, ReplaceFailure> replace_with_backup(
    FileStore& files, const std::filesystem::path& destination, std::span<const std::uint8_t> bytes,
    const std::function<bool()>& still_wanted);

}  // namespace tb::fileio
