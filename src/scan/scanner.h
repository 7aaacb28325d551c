// The save scanner: finds .sol files in the well-known save folders of Flash
// Player, Ruffle and the Pepper Flash plug-in of Chromium-based browsers, or
// in one chosen folder.  It runs on a worker thread and touches only the file
// system it is given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "fileio/file_system.h"

namespace tb::scan {

using fileio::NativeString;
using NativeStringView = std::basic_string_view<fileio::NativeChar>;

inline constexpr std::size_t kMaxResults = 5'000;
inline constexpr std::size_t kMaxVisitedDirectories = 25'000;
inline constexpr std::size_t kMaxPendingDirectories = 25'000;

// One found save.
struct SaveEntry {
  // As the walk formed it: the directory's path, a separator, the name.
  NativeString path;

  // The final component (empty when the path ends in a separator).
  [[nodiscard]] NativeStringView file_name() const;
  // The path before its final separator; none without a separator.  A drive
  // or the root keeps its separator ("C:\", "\").
  [[nodiscard]] std::optional<NativeStringView> directory() const;
};

struct ScanReport {
  std::vector<SaveEntry> entries;  // in the order found, at most kMaxResults
  std::uint64_t unreadable = 0;    // items that could not be read
  bool truncated = false;          // a limit was reached; the list may be incomplete
};

// The platforms whose well-known save folders the scanner knows.
enum class RootPlatform : std::uint8_t { Windows, Linux, MacOs };
// The platform this program was built for.
[[nodiscard]] RootPlatform this_platform();

// The default roots of the window: those of Windows.
[[nodiscard]] std::vector<NativeString> collect_scan_roots(const fileio::FileSystem& fs);
// The default roots of a platform, from the environment of fs, in order:
//   Windows: Flash Player's two folders under APPDATA, Ruffle's under
//     LOCALAPPDATA, then two per entry of each browser's "User Data" folder;
//   Linux and macOS: Flash Player's, Ruffle's (Linux: also its Flatpak's),
//     then one per entry of each browser's profile folder, each only when
//     it exists.
// The walk takes the last one first.
[[nodiscard]] std::vector<NativeString> collect_scan_roots(const fileio::FileSystem& fs, RootPlatform platform);

// Walks folder alone, or the window's default roots without one.  Links are
// never followed, each directory is read at most once, and the walk never
// stops on an error: what cannot be read is counted in unreadable.
[[nodiscard]] ScanReport scan_saves(const fileio::FileSystem& fs, const std::optional<NativeString>& folder);
// The same walk from the given roots (the last one first).
[[nodiscard]] ScanReport scan_roots(const fileio::FileSystem& fs, std::vector<NativeString> roots);

}  // namespace tb::scan
