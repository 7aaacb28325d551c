// The editor's files on Win32.  Every path reaches the system through
// api_path, so paths past 260 units work as well as short ones.
#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "fileio/content_hash.h"
#include "fileio/file_io.h"
#include "fileio/file_store.h"
#include "fileio/platform_store_base.h"
#include "fileio/long_path.h"
#include "fileio/win32_files.h"

namespace tb::fileio {

namespace {

using win32::file_error;
using win32::Handle;
using win32::open_file;

constexpr DWORD kChunk = 1 << 20;

std::unexpected<base::Error> last_error() { return std::unexpected(file_error(GetLastError())); }

// Volume serial number and file index: one file however it is reached.
std::optional<std::array<DWORD, 3>> file_id(const std::filesystem::path& path) {
  Handle file(open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || GetFileInformationByHandle(file.get(), &info) == 0) return std::nullopt;
  return std::array<DWORD, 3>{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

class Win32FileStore final : public PlatformStoreBase {
 public:
  base::Result<FileStamp> stamp(const std::filesystem::path& path) override {
    // Attribute access only: it needs no share mode, so a file that a game
    // holds open without sharing still tells its size and time.
    Handle file(open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0));
    if (!file.valid()) return last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.get(), &info) == 0) return last_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::unexpected(file_error(ERROR_ACCESS_DENIED));
    }
    const auto join = [](DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; };
    return FileStamp{join(info.nFileSizeHigh, info.nFileSizeLow),
                     join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
  }

  base::Result<std::uint64_t> hash_file(const std::filesystem::path& path) override {
    Handle file(open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
    if (!file.valid()) return last_error();
    std::vector<std::uint8_t> chunk(kChunk);
    ContentHasher hasher;
    for (;;) {
      DWORD got = 0;
      if (ReadFile(file.get(), chunk.data(), kChunk, &got, nullptr) == 0) return last_error();
      if (got == 0) return hasher.finish();
      hasher.update(std::span(chunk.data(), got));
    }
  }

  bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) override {
    const std::wstring full_a = without_extended_prefix(full_path_name(a.native()));
    const std::wstring full_b = without_extended_prefix(full_path_name(b.native()));
    if (CompareStringOrdinal(full_a.c_str(), static_cast<int>(full_a.size()), full_b.c_str(),
                             static_cast<int>(full_b.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
    const auto id_a = file_id(a);
    return id_a && id_a == file_id(b);
  }

  base::Result<void> copy_to_new_file(const std::filesystem::path& source,
                                    const std::filesystem::path& destination) override {
    Handle from(open_file(source, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN));
    if (!from.valid()) return last_error();
    const auto copy = [&from](HANDLE to) -> DWORD {
      std::vector<std::uint8_t> chunk(kChunk);
      for (;;) {
        DWORD got = 0;
        if (ReadFile(from.get(), chunk.data(), kChunk, &got, nullptr) == 0) return GetLastError();
        if (got == 0) return ERROR_SUCCESS;
        for (DWORD done = 0; done < got;) {
          DWORD wrote = 0;
          if (WriteFile(to, chunk.data() + done, got - done, &wrote, nullptr) == 0) return GetLastError();
          if (wrote == 0) return ERROR_WRITE_FAULT;
          done += wrote;
        }
      }
    };
    const DWORD code = win32::write_through_temporary(destination, copy, false);
    if (code != ERROR_SUCCESS) return std::unexpected(file_error(code));
    return {};
  }

  base::Result<std::filesystem::path> stage(const std::filesystem::path& destination,
                                          std::span<const std::uint8_t> bytes) override {
    std::filesystem::path temp;
    const DWORD code = win32::create_temporary(destination, win32::bytes_writer(bytes), temp);
    if (code != ERROR_SUCCESS) return std::unexpected(file_error(code));
    return temp;
  }

  base::Result<void> replace_keeping(const std::filesystem::path& staged, const std::filesystem::path& destination,
                                   const std::filesystem::path& kept) override {
    const std::wstring target = api_path(destination.native());
    const std::wstring backup = api_path(kept.native());
    // Only a file is ever replaced: some versions of the system would move
    // a folder aside to the backup name and put the file in its place.
    if (const DWORD attributes = GetFileAttributesW(target.c_str());
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return std::unexpected(file_error(ERROR_ACCESS_DENIED));
    }
    // The system renames the replaced file to the backup name and the
    // replacement to its name: no moment where a write to destination
    // lands in neither.  The replacement takes the replaced file's
    // attributes and security, as an edit in place would.
    if (ReplaceFileW(target.c_str(), api_path(staged.native()).c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr) != 0) {
      return {};
    }
    DWORD code = GetLastError();
    if (code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      // The replaced file went to the backup name but the replacement could
      // not take its place: the replaced file goes back.
      MoveFileExW(backup.c_str(), target.c_str(), 0);
      return std::unexpected(file_error(code));
    }
    // However the system words it, nothing at destination is "missing".
    if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND) {
      code = ERROR_FILE_NOT_FOUND;
    }
    return std::unexpected(file_error(code));
  }

  base::Result<void> move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // Across volumes the system copies, flushes and only then deletes the source.
    if (MoveFileExW(api_path(from.native()).c_str(), api_path(to.native()).c_str(),
                    MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0) {
      return {};
    }
    return last_error();
  }

  NativeString full_path(const std::filesystem::path& path) const override {
    return without_extended_prefix(full_path_name(path.native()));
  }

  base::Result<void> create_directories(const std::filesystem::path& folder) override {
    if (CreateDirectoryW(api_path(folder.native()).c_str(), nullptr) != 0) return {};
    DWORD code = GetLastError();
    if (code == ERROR_PATH_NOT_FOUND && folder.has_parent_path() && folder.parent_path() != folder) {
      if (auto parent = create_directories(folder.parent_path()); !parent) return parent;
      if (CreateDirectoryW(api_path(folder.native()).c_str(), nullptr) != 0) return {};
      code = GetLastError();
    }
    if (code == ERROR_ALREADY_EXISTS && is_directory_following_links(folder.native())) return {};
    // Something that is not a folder stands in the way: no "exists" for callers.
    return std::unexpected(base::Error(base::ErrorKind::SystemError, describe_os_error(code)));
  }

  bool remove_file(const std::filesystem::path& path) override {
    return DeleteFileW(api_path(path.native()).c_str()) != 0;
  }

  LocalTime local_time() const override {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  }
};

}  // namespace

FileStore& platform_file_store() {
  // Never destroyed, like the scanner's file system it extends.
  static auto* const store = new Win32FileStore;
  return *store;
}

}  // namespace tb::fileio
