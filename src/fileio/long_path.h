// Paths of any length for the Win32 file functions.  Without the "\\?\"
// prefix most of them stop at 260 UTF-16 units (MAX_PATH) and creating a
// folder at 248 (room for an 8.3 name), unless the system and the program
// both opted in to long paths.  A path from 248 units on is therefore
// handed to the system in its extended form: the absolute, normalised path
// behind "\\?\" (a share's "\\server\share\…" as "\\?\UNC\server\share\…").
// Only the calls see that form; every path kept or shown stays as it was.
#pragma once

#include <cstddef>
#include <string_view>

#include "fileio/file_system.h"

namespace tb::fileio {

inline constexpr std::size_t kLongPathThreshold = 248;

using NativeStringView = std::basic_string_view<NativeChar>;

// "\\?\", or the device form "\\.\": the system takes such a path as it is.
[[nodiscard]] bool has_verbatim_prefix(NativeStringView path);

// The form of path to hand to the file functions, given `full`: what the
// system makes of path when it makes it absolute and normalises it
// (GetFullPathNameW: separators as "\", "." and ".." resolved).  A path
// that already has a verbatim prefix, and one whose full form is shorter
// than 248 units, stays as it is; a longer drive or UNC path becomes the
// extended form of `full`.
[[nodiscard]] NativeString long_path_form(NativeStringView path, NativeStringView full);

// The path as a person writes it: an extended prefix taken off again
// ("\\?\C:\x" is "C:\x", "\\?\UNC\s\x" is "\\s\x").
[[nodiscard]] NativeString without_extended_prefix(NativeStringView path);

#ifdef _WIN32
// What the system makes of path as an absolute, normalised path
// (GetFullPathNameW); the path itself when it makes nothing of it.
[[nodiscard]] std::wstring full_path_name(const std::wstring& path);
// long_path_form of path with its full path name.
[[nodiscard]] std::wstring api_path(const std::wstring& path);
#endif

}  // namespace tb::fileio
