// Reading saves and writing files atomically, with the platform's error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "sol/document.h"
#include "sol/error.h"

namespace tb::fileio {

// The platform's description of an error code: its message text followed by
// " (os error {code})".
[[nodiscard]] std::string describe_os_error(std::uint32_t code);

// Reads a save: refuses a file known to be larger than 33,554,432 bytes with
// "存档超过 32 MB 上限" before reading, reads at most 33,554,433 bytes, and
// reports failures as "无法读取存档：" + the system's description.
[[nodiscard]] sol::Result<sol::Bytes> read_save_file(const std::filesystem::path& path);

// Writes bytes to a temporary file ".tallowbrook-sol-{pid}-{counter}.tmp" in
// the destination's folder, flushes it and moves it over the destination.
// On failure the temporary file is removed and the destination is untouched;
// the error is the system's description (no prefix).  The new file gets the
// permissions of the file it replaces or, when given, of `permissions_from`
// (a backup is as private as its original); Windows files keep the defaults.
[[nodiscard]] sol::Result<void> write_file_atomically(const std::filesystem::path& destination,
                                                      std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path* permissions_from = nullptr);

// Whether anything, a dangling link included, is at path: links are not
// followed.  A path whose state cannot be told counts as taken, so that the
// user is asked rather than something being replaced unasked.
[[nodiscard]] bool something_exists(const std::filesystem::path& path);

// The next temporary file name (process-wide atomic counter starting at 0).
[[nodiscard]] std::string next_temporary_name();

// True when the last "." of the path's final component is not its first
// character and is followed by exactly "sol" in any ASCII case.
[[nodiscard]] bool has_sol_extension(const std::filesystem::path& path);

// Text of a native path for display: unpaired surrogates become U+FFFD.
[[nodiscard]] std::string path_to_text(const std::filesystem::path& path);

}  // namespace tb::fileio
