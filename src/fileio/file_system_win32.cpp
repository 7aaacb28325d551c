// The scanner's view of the Win32 file system and environment.
#include <windows.h>

#include "fileio/file_system.h"
#include "fileio/long_path.h"

namespace tb::fileio {

namespace {

class FindHandle {
 public:
  explicit FindHandle(HANDLE h) : h_(h) {}
  ~FindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) FindClose(h_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool is_dot_entry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

class Win32FileSystem final : public FileSystem {
 public:
  std::expected<std::uint32_t, std::uint32_t> own_attributes(const NativeString& path) const override {
    // GetFileAttributesExW reports a link's own attributes; it never follows one.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(api_path(path).c_str(), GetFileExInfoStandard, &data) == 0) {
      return std::unexpected(GetLastError());
    }
    return data.dwFileAttributes;
  }

  std::expected<std::vector<ListedEntry>, std::uint32_t> list_directory(const NativeString& path) const override {
    const NativeString pattern = join_path(path, L"*");
    WIN32_FIND_DATAW data{};
    FindHandle find(FindFirstFileExW(api_path(pattern).c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                     FIND_FIRST_EX_LARGE_FETCH));
    std::vector<ListedEntry> entries;
    if (find.get() == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A drive root without "." and ".." lists nothing at all.
      if (code == ERROR_FILE_NOT_FOUND) return entries;
      return std::unexpected(code);
    }
    for (;;) {
      if (!is_dot_entry(data.cFileName)) entries.emplace_back(NativeString(data.cFileName));
      if (FindNextFileW(find.get(), &data) != 0) continue;
      const DWORD code = GetLastError();
      // Any other failure ends the listing; the entry it stopped at counts as unreadable.
      if (code != ERROR_NO_MORE_FILES) entries.emplace_back(std::unexpected(code));
      break;
    }
    return entries;
  }

  bool is_directory_following_links(const NativeString& path) const override {
    // Opening the directory itself (backup semantics, no
    // FILE_FLAG_OPEN_REPARSE_POINT) resolves every link on the way.
    HANDLE h = CreateFileW(api_path(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILE_ATTRIBUTE_TAG_INFO tag{};
    DWORD attributes = 0;
    DWORD reparse_tag = 0;
    if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) != 0) {
      attributes = tag.FileAttributes;
      reparse_tag = tag.ReparseTag;
    } else {
      BY_HANDLE_FILE_INFORMATION info{};
      const BOOL ok = GetFileInformationByHandle(h, &info);
      CloseHandle(h);
      return ok != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }
    CloseHandle(h);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    const bool link_kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                           (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
    return !link_kind;
  }

  std::optional<NativeString> environment(std::string_view name) const override {
    const std::wstring wide_name(name.begin(), name.end());  // variable names here are ASCII
    SetLastError(ERROR_SUCCESS);
    DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return NativeString();  // set, but empty
    }
    // The value may change between the two calls; try until it fits.
    for (;;) {
      NativeString value(size, L'\0');
      const DWORD copied = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
      if (copied == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return NativeString();
      }
      if (copied < size) {
        value.resize(copied);
        return value;
      }
      size = copied;
    }
  }

  NativeString short_form(const NativeString& path) const override {
    const std::wstring long_form = api_path(path);
    std::wstring out(long_form.size() + 1, L'\0');
    const DWORD n = GetShortPathNameW(long_form.c_str(), out.data(), static_cast<DWORD>(out.size()));
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    out = without_extended_prefix(out);
    return out.size() < MAX_PATH ? out : path;
  }
};

}  // namespace

const FileSystem& platform_file_system() {
  // Never destroyed: a scan runs on a detached thread that nobody joins and
  // may still be listing folders through this object while the program exits.
  static const auto* const file_system = new Win32FileSystem;
  return *file_system;
}

}  // namespace tb::fileio
