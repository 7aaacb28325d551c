// Showing a folder in Windows Explorer: the scan results' "打开所在文件夹"
// and the backup folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "fileio/file_system.h"
#include "window/editor_state.h"

namespace tb::window {

inline constexpr std::string_view kNoExplorer = "无法定位 Windows 文件资源管理器。";
inline constexpr std::string_view kExplorerFailed = "无法打开目录：";

// The command line that starts program with the one argument `argument`:
// the program in quotation marks, a blank, and the argument in quotation
// marks (with its final backslashes doubled, so that CommandLineToArgvW
// gives it back unchanged; Explorer itself would split an unquoted one at
// commas).
[[nodiscard]] std::filesystem::path::string_type explorer_command_line(
    const std::filesystem::path::string_type& program, const std::filesystem::path::string_type& argument);

inline constexpr std::string_view kExplorerAncestor = "文件夹路径过长，文件资源管理器无法打开；已打开它所在的文件夹 ";

struct ExplorerTarget {
  fileio::NativeString argument;
  // The folder itself could not be given: argument is its deepest ancestor that fits.
  bool ancestor = false;
};

// The folder as Explorer must be given it: every "/" written as "" (with a
// "/" in it Explorer opens another folder), and a path of 260 units or more
// in its short form where the volume keeps one, since Explorer does not take
// long paths; where even that is too long, the deepest ancestor folder
// whose path (or short form) fits.
[[nodiscard]] ExplorerTarget explorer_target(const fileio::FileSystem& fs, const fileio::NativeString& folder);
[[nodiscard]] fileio::NativeString explorer_argument(const fileio::FileSystem& fs, const fileio::NativeString& folder);

// Starts "%SystemRoot%\explorer.exe" on folder; failures, and an ancestor
// opened in its place, go to the status line.
void start_explorer(Editor& editor, const fileio::FileSystem& fs, const fileio::NativeString& folder);

}  // namespace tb::window
