// Win32 file access: reading saves and the atomic replace used by export.
#include <windows.h>

#include <string>
#include <vector>

#include "fileio/file_io.h"
#include "fileio/long_path.h"
#include "fileio/win32_files.h"
#include "text/utf16.h"

namespace tb::fileio {

using win32::Handle;

std::uint64_t process_id() { return GetCurrentProcessId(); }

// Windows ends a console program without signals to catch: nothing to give up.
void release_temporary(int) {}

std::string describe_os_error(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n != 0 && buffer != nullptr) {
    std::u16string_view w(reinterpret_cast<const char16_t*>(buffer), n);
    // System messages end in a line break (and sometimes a full stop before it).
    while (!w.empty() && (w.back() == u'\r' || w.back() == u'\n' || w.back() == u' ')) w.remove_suffix(1);
    text = text::utf16_to_utf8(w);
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "未知错误";
  return text + " (os error " + std::to_string(code) + ")";
}

namespace win32 {

HANDLE open_file(const std::filesystem::path& path, DWORD access, DWORD creation, DWORD flags) {
  return CreateFileW(api_path(path.native()).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, creation, flags, nullptr);
}

base::Error file_error(DWORD code) {
  base::ErrorKind kind = base::ErrorKind::SystemError;
  if (is_missing_path_error(code)) kind = base::ErrorKind::FileMissing;
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) kind = base::ErrorKind::FileExists;
  return base::Error{kind, describe_os_error(code)};
}

namespace {

// The second way to replace: rename by handle with POSIX semantics, which
// can replace a destination that is open elsewhere with delete sharing.
bool rename_by_handle(const std::filesystem::path& temp, const std::filesystem::path& destination, DWORD& code) {
  Handle again(open_file(temp, DELETE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
  if (!again.valid()) return false;
  const std::wstring target = api_path(destination.native());
  const std::size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(size, 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->Flags = 0x1 /* FILE_RENAME_FLAG_REPLACE_IF_EXISTS */ | 0x2 /* FILE_RENAME_FLAG_POSIX_SEMANTICS */;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), info->FileName);
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  if (SetFileInformationByHandle(again.get(), kFileRenameInfoEx, info, static_cast<DWORD>(size)) != 0) return true;
  if (GetLastError() == ERROR_DIR_NOT_EMPTY) code = ERROR_DIR_NOT_EMPTY;
  return false;
}

}  // namespace

DWORD create_temporary(const std::filesystem::path& destination, const std::function<DWORD(HANDLE)>& fill,
                       std::filesystem::path& temp) {
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = L".";

  // A fresh temporary name in the destination's folder; names that exist are skipped.
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (;;) {
    temp = folder / std::filesystem::path(next_temporary_name());
    raw = open_file(temp, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (raw != INVALID_HANDLE_VALUE) break;
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return code;
  }
  Handle file(raw);
  auto abandon = [&](DWORD code) {
    file.close();
    DeleteFileW(api_path(temp.native()).c_str());  // best effort
    return code;
  };

  if (const DWORD code = fill(file.get()); code != ERROR_SUCCESS) return abandon(code);
  if (FlushFileBuffers(file.get()) == 0) return abandon(GetLastError());
  if (!file.close()) return abandon(GetLastError());
  return ERROR_SUCCESS;
}

DWORD move_temporary(const std::filesystem::path& temp, const std::filesystem::path& destination, bool replace) {
  if (MoveFileExW(api_path(temp.native()).c_str(), api_path(destination.native()).c_str(),
                  replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0) {
    return ERROR_SUCCESS;
  }
  DWORD code = GetLastError();
  if (replace && code == ERROR_ACCESS_DENIED && rename_by_handle(temp, destination, code)) return ERROR_SUCCESS;
  DeleteFileW(api_path(temp.native()).c_str());  // best effort
  return code;
}

DWORD write_through_temporary(const std::filesystem::path& destination, const std::function<DWORD(HANDLE)>& fill,
                              bool replace) {
  std::filesystem::path temp;
  if (const DWORD code = create_temporary(destination, fill, temp); code != ERROR_SUCCESS) return code;
  return move_temporary(temp, destination, replace);
}

}  // namespace win32

namespace {

base::Error read_error(DWORD code) { return base::Error(base::ErrorKind::ReadFailed, describe_os_error(code)); }

std::unexpected<base::Error> system_error(DWORD code) {
  return base::fail(base::ErrorKind::SystemError, describe_os_error(code));
}

}  // namespace

namespace win32 {

std::function<DWORD(HANDLE)> bytes_writer(std::span<const std::uint8_t> bytes) {
  return [bytes](HANDLE file) -> DWORD {
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD wrote = 0;
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) == 0) return GetLastError();
      if (wrote == 0) return ERROR_WRITE_FAULT;
      done += wrote;
    }
    return ERROR_SUCCESS;
  };
}

}  // namespace win32

using win32::bytes_writer;

base::Result<base::Bytes> read_save_file(const std::filesystem::path& path) {
  Handle file(win32::open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (!file.valid()) return std::unexpected(read_error(GetLastError()));
  LARGE_INTEGER size{};
  std::size_t expected = 65536;
  // When the size cannot be obtained, reading goes on without the early check.
  if (GetFileSizeEx(file.get(), &size) != 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > base::kMaxSaveSize) {
      return base::fail(base::ErrorKind::SaveTooLarge);
    }
    expected = static_cast<std::size_t>(size.QuadPart);
  }
  constexpr std::size_t cap = base::kMaxSaveSize + 1;
  base::Bytes data;
  // One byte more than the file, so that the read that finds its end needs
  // no larger buffer (growing would copy the save and touch twice its size).
  data.resize(std::min(cap, expected + 1));
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (data.size() >= cap) break;
      data.resize(std::min(cap, data.size() * 2));
    }
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(data.size() - used, 1u << 30));
    if (ReadFile(file.get(), data.data() + used, want, &got, nullptr) == 0) {
      return std::unexpected(read_error(GetLastError()));
    }
    if (got == 0) break;
    used += got;
  }
  data.resize(used);
  return data;
}

base::Result<void> write_file_atomically(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes, const std::filesystem::path*) {
  const DWORD code = win32::write_through_temporary(destination, bytes_writer(bytes), true);
  if (code != ERROR_SUCCESS) return system_error(code);
  return {};
}

base::Result<StagedFile> stage_file(const std::filesystem::path& destination, std::span<const std::uint8_t> bytes,
                                  const std::filesystem::path*) {
  std::filesystem::path temp;
  const DWORD code = win32::create_temporary(destination, bytes_writer(bytes), temp);
  if (code != ERROR_SUCCESS) return system_error(code);
  return StagedFile(temp, destination);
}

base::Result<void> StagedFile::commit(bool replace) {
  pending_ = false;  // moved into place, or deleted by the failed move
  const DWORD code = win32::move_temporary(temporary_, destination_, replace);
  if (code != ERROR_SUCCESS) return system_error(code);
  return {};
}

// The replace of commit_checked by a copy of the replaced file (file_io.cpp).
std::expected<bool, CommitFailure> commit_checked_by_copy(StagedFile& file, const std::filesystem::path& destination,
                                                         const FileSnapshot& expected,
                                                         const std::filesystem::path* kept, bool replace_kept,
                                                         std::span<const std::uint8_t> copy);

std::expected<bool, CommitFailure> StagedFile::commit_checked(const FileSnapshot& expected,
                                                              const std::filesystem::path* kept, bool replace_kept,
                                                              std::span<const std::uint8_t> copy) {
  return commit_checked_by_copy(*this, destination_, expected, kept, replace_kept, copy);
}

base::Result<OutputTarget> resolve_output(const std::filesystem::path& path, bool force) {
  const DWORD own = GetFileAttributesW(api_path(path.native()).c_str());
  if (own == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return OutputTarget{path, false};
    return system_error(code);
  }
  // Opened with every link followed: a device ("NUL", "CON"), a folder and a
  // link to nothing are told apart from a file on a disk.
  Handle file(win32::open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
      return base::fail(base::ErrorKind::DanglingLink);
    }
    return system_error(code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || GetFileInformationByHandle(file.get(), &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return base::fail(base::ErrorKind::NotRegularFile);
  }
  if (!force && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return base::fail(base::ErrorKind::ReadOnly);
  OutputTarget target{path, true};
  if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link stays a link: the file it resolves to is the one replaced.
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (n >= final_path.size()) {
      final_path.resize(n);
      n = GetFinalPathNameByHandleW(file.get(), final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    }
    if (n == 0 || n >= final_path.size()) return system_error(GetLastError());
    final_path.resize(n);
    target.file = final_path;
  }
  return target;
}

base::Result<void> check_replaceable_name(const std::filesystem::path& path, bool force) {
  const DWORD attributes = GetFileAttributesW(api_path(path.native()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return {};
    return system_error(code);
  }
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return base::fail(base::ErrorKind::NotRegularFile);
  }
  if (!force && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return base::fail(base::ErrorKind::ReadOnly);
  return {};
}

std::optional<std::int64_t> modified_seconds(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExW(api_path(path.native()).c_str(), GetFileExInfoStandard, &data) == 0) return std::nullopt;
  // 100 ns units since 1601-01-01; 11,644,473,600 seconds before 1970.
  const auto units = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                               data.ftLastWriteTime.dwLowDateTime);
  return units / 10'000'000 - 11'644'473'600;
}

FileSnapshot snapshot_file(const std::filesystem::path& path) {
  Handle file(win32::open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!file.valid() || GetFileInformationByHandle(file.get(), &info) == 0) return {};
  const auto join = [](DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; };
  return FileSnapshot{true, info.dwVolumeSerialNumber, join(info.nFileIndexHigh, info.nFileIndexLow),
                      join(info.nFileSizeHigh, info.nFileSizeLow),
                      join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

std::expected<void, std::uint32_t> write_standard_output(std::span<const char> bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return std::unexpected(static_cast<std::uint32_t>(ERROR_INVALID_HANDLE));
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (WriteFile(out, bytes.data() + done, chunk, &wrote, nullptr) == 0) {
      return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
    }
    if (wrote == 0) return std::unexpected(static_cast<std::uint32_t>(ERROR_WRITE_FAULT));
    done += wrote;
  }
  return {};
}

bool something_exists(const std::filesystem::path& path) {
  // Unlike std::filesystem::symlink_status in MinGW's runtime, the attribute
  // query reports a link itself, whether or not its target exists.
  if (GetFileAttributesW(api_path(path.native()).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace tb::fileio
