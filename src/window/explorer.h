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
// the program in quotation marks, a blank, and the argument, quoted when it
// is empty or holds a blank or a tab (with its final backslashes doubled, so
// that CommandLineToArgvW gives it back unchanged).
[[nodiscard]] std::filesystem::path::string_type explorer_command_line(
    const std::filesystem::path::string_type& program, const std::filesystem::path::string_type& argument);

// The folder as Explorer must be given it: every "/" written as "\" (with a
// "/" in it Explorer opens another folder), and a path of 260 units or more
// in its short form where the volume keeps one, since Explorer does not take
// long paths.
[[nodiscard]] fileio::NativeString explorer_argument(const fileio::FileSystem& fs, const fileio::NativeString& folder);

// Starts "%SystemRoot%\explorer.exe" on folder; failures go to the status line.
void start_explorer(Editor& editor, const fileio::FileSystem& fs, const fileio::NativeString& folder);

}  // namespace tb::window
