// Win32 file access: reading saves and the atomic replace used by export.
#include <windows.h>

#include <string>

#include "fileio/file_io.h"
#include "text/utf16.h"

namespace tb::fileio {

std::uint64_t process_id() { return GetCurrentProcessId(); }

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

namespace {
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }
  [[nodiscard]] bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  bool close() {
    bool ok = true;
    if (valid()) ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

sol::SolError read_error(DWORD code) { return sol::SolError(sol::ErrorKind::ReadFailed, describe_os_error(code)); }
std::unexpected<sol::SolError> system_error(DWORD code) {
  return sol::fail(sol::ErrorKind::SystemError, describe_os_error(code));
}
}  // namespace

sol::Result<sol::Bytes> read_save_file(const std::filesystem::path& path) {
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::unexpected(read_error(GetLastError()));
  LARGE_INTEGER size{};
  std::size_t expected = 65536;
  // When the size cannot be obtained, reading goes on without the early check.
  if (GetFileSizeEx(file.get(), &size) != 0) {
    if (static_cast<std::uint64_t>(size.QuadPart) > sol::kMaxSaveSize) return sol::fail(sol::ErrorKind::SaveTooLarge);
    expected = static_cast<std::size_t>(size.QuadPart);
  }
  constexpr std::size_t cap = sol::kMaxSaveSize + 1;
  sol::Bytes data;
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

sol::Result<StagedFile> stage_file(const std::filesystem::path& destination, std::span<const std::uint8_t> bytes,
                                  const std::filesystem::path*) {
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = L".";

  // A fresh temporary name in the destination's folder; names that exist are skipped.
  std::filesystem::path temp;
  HANDLE raw = INVALID_HANDLE_VALUE;
  for (;;) {
    temp = folder / std::filesystem::path(next_temporary_name());
    raw = CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw != INVALID_HANDLE_VALUE) break;
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return system_error(code);
  }
  Handle file(raw);
  StagedFile staged(temp, destination);
  auto abandon = [&](DWORD code) -> sol::Result<StagedFile> {
    file.close();
    return system_error(code);
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    if (WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr) == 0) return abandon(GetLastError());
    if (wrote == 0) return abandon(ERROR_WRITE_FAULT);
    done += wrote;
  }
  if (FlushFileBuffers(file.get()) == 0) return abandon(GetLastError());
  if (!file.close()) return abandon(GetLastError());
  return staged;
}

sol::Result<void> StagedFile::commit(bool replace) {
  const std::filesystem::path& temp = temporary_;
  const std::filesystem::path& destination = destination_;
  auto abandon = [&](DWORD code) -> sol::Result<void> {
    pending_ = false;
    DeleteFileW(temp.c_str());  // best effort
    return system_error(code);
  };
  const DWORD flags = replace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (MoveFileExW(temp.c_str(), destination.c_str(), flags) != 0) {
    pending_ = false;
    return {};
  }
  DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED && replace) {
    // Second attempt: rename by handle with POSIX semantics, which can replace
    // a destination that is open elsewhere with delete sharing.
    Handle again(CreateFileW(temp.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (again.valid()) {
      const std::wstring& target = destination.native();
      const std::size_t size = sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t);
      std::vector<std::uint8_t> buffer(size, 0);
      auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
      info->Flags = 0x1 /* FILE_RENAME_FLAG_REPLACE_IF_EXISTS */ | 0x2 /* FILE_RENAME_FLAG_POSIX_SEMANTICS */;
      info->RootDirectory = nullptr;
      info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
      std::copy(target.begin(), target.end(), info->FileName);
      constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
      if (SetFileInformationByHandle(again.get(), kFileRenameInfoEx, info, static_cast<DWORD>(size)) != 0) {
        pending_ = false;
        return {};
      }
      if (GetLastError() == ERROR_DIR_NOT_EMPTY) code = ERROR_DIR_NOT_EMPTY;
    }
  }
  return abandon(code);
}

sol::Result<void> write_file_atomically(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes, const std::filesystem::path* from) {
  auto staged = stage_file(destination, bytes, from);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return staged->commit();
}

sol::Result<OutputTarget> resolve_output(const std::filesystem::path& path, bool force) {
  const DWORD own = GetFileAttributesW(path.c_str());
  if (own == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND) return OutputTarget{path, false};
    return system_error(code);
  }
  // Opened with every link followed: a device ("NUL", "CON"), a folder and a
  // link to nothing are told apart from a file on a disk.
  Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
      return sol::fail(sol::ErrorKind::DanglingLink);
    }
    return system_error(code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || GetFileInformationByHandle(file.get(), &info) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return sol::fail(sol::ErrorKind::NotRegularFile);
  }
  if (!force && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) return sol::fail(sol::ErrorKind::ReadOnly);
  OutputTarget target{path, true};
  if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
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
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

}  // namespace tb::fileio
