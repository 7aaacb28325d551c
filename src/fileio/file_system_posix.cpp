// The scanner's view of a POSIX file system: the walk of tallowbrook-cli
// scan, the benchmarks and native checks on a real disk.  Paths are joined
// with "/", and a backslash is an ordinary character of a name.  A symbolic
// link has the reparse-point bit.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "fileio/file_system.h"

namespace tb::fileio {

namespace {

std::uint32_t error_code(int error) {
  switch (error) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    default:
      return kErrorGenFailure;
  }
}

std::uint32_t attributes_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return kAttributeReparsePoint;
  if (S_ISDIR(st.st_mode)) return kAttributeDirectory;
  return 0x80;  // FILE_ATTRIBUTE_NORMAL
}

class DirHandle {
 public:
  explicit DirHandle(DIR* d) : d_(d) {}
  ~DirHandle() {
    if (d_ != nullptr) closedir(d_);
  }
  DirHandle(const DirHandle&) = delete;
  DirHandle& operator=(const DirHandle&) = delete;
  [[nodiscard]] DIR* get() const { return d_; }

 private:
  DIR* d_;
};

class PosixFileSystem final : public FileSystem {
 public:
  std::expected<std::uint32_t, std::uint32_t> own_attributes(const NativeString& path) const override {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::unexpected(error_code(errno));
    return attributes_of(st);
  }

  std::expected<std::vector<ListedEntry>, std::uint32_t> list_directory(const NativeString& path) const override {
    DirHandle dir(opendir(path.c_str()));
    if (dir.get() == nullptr) return std::unexpected(error_code(errno));
    std::vector<ListedEntry> entries;
    for (;;) {
      errno = 0;
      const dirent* entry = readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) entries.emplace_back(std::unexpected(error_code(errno)));
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.emplace_back(NativeString(name));
    }
    return entries;
  }

  bool is_directory_following_links(const NativeString& path) const override {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  std::optional<NativeString> environment(std::string_view name) const override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return NativeString(value);
  }

  NativeChar separator() const override { return '/'; }
};

}  // namespace

const FileSystem& platform_file_system() {
  // Never destroyed: a scan runs on a detached thread that nobody joins and
  // may still be listing folders through this object while the program exits.
  static const auto* const file_system = new PosixFileSystem;
  return *file_system;
}

}  // namespace tb::fileio
