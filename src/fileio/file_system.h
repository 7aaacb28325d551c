// The file system and environment as the save scanner sees them: a path's own
// attributes, directory listings and environment variables, with Win32
// attribute bits and error codes on every platform.  The Win32 twin asks the
// system; the POSIX twin serves the benchmarks and native checks on a real
// disk; the tests use an in-memory fake.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tb::fileio {

using NativeString = std::filesystem::path::string_type;
using NativeChar = NativeString::value_type;

// Attribute bits (the values of FILE_ATTRIBUTE_*).
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// Error codes (the values of the Win32 ERROR_* codes).
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidDrive = 15;
inline constexpr std::uint32_t kErrorGenFailure = 31;
inline constexpr std::uint32_t kErrorBadNetpath = 53;
inline constexpr std::uint32_t kErrorBadNetName = 67;

// True for the codes that mean "nothing is there" rather than "cannot read".
[[nodiscard]] constexpr bool is_missing_path_error(std::uint32_t code) {
  return code == kErrorFileNotFound || code == kErrorPathNotFound || code == kErrorInvalidDrive ||
         code == kErrorBadNetpath || code == kErrorBadNetName;
}

// One entry of a listing: its name, or the error met while reading it.
using ListedEntry = std::expected<NativeString, std::uint32_t>;

[[nodiscard]] constexpr bool is_separator(NativeChar c) { return c == '\\' || c == '/'; }

// An ASCII text as a native string.
[[nodiscard]] inline NativeString ascii_native(std::string_view ascii) { return NativeString(ascii.begin(), ascii.end()); }

// base + fragment: one separator (a backslash unless told otherwise) between
// them unless base is empty or already ends in one; the fragment is taken as
// written.
[[nodiscard]] NativeString join_path(const NativeString& base, std::basic_string_view<NativeChar> fragment,
                                     NativeChar separator = '\\');

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The attribute bits of the item at path itself: a symbolic link or
  // junction is not followed.
  [[nodiscard]] virtual std::expected<std::uint32_t, std::uint32_t> own_attributes(const NativeString& path) const = 0;

  // The names in a directory in the order the system lists them, without
  // "." and "..".  The error: the listing could not be opened.
  [[nodiscard]] virtual std::expected<std::vector<ListedEntry>, std::uint32_t> list_directory(
      const NativeString& path) const = 0;

  // Whether path, with every link followed, is a directory (and not itself a
  // link-kind reparse point).  Anything that cannot be read: false.
  [[nodiscard]] virtual bool is_directory_following_links(const NativeString& path) const = 0;

  // The value of an environment variable; none when it is not set.
  [[nodiscard]] virtual std::optional<NativeString> environment(std::string_view name) const = 0;

  // The separator the walk puts between a folder and a name.  Windows takes
  // either; on POSIX only "/" is one, and a backslash is part of a name.
  [[nodiscard]] virtual NativeChar separator() const { return '\\'; }

  // The path in a form of at most 259 units where the system keeps one (the
  // short names of Windows volumes), for programs that are not long-path
  // aware; otherwise, and on file systems without short names, the path.
  [[nodiscard]] virtual NativeString short_form(const NativeString& path) const { return path; }
};

// The platform's file system and environment (shared, stateless, usable from
// any thread).
[[nodiscard]] const FileSystem& platform_file_system();

}  // namespace tb::fileio
