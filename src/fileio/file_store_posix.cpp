// The editor's files on a POSIX system, for the native tests and the
// benchmarks on a real disk.  Error kinds follow errno; there are no short
// names and names compare exactly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "fileio/content_hash.h"
#include "fileio/file_io.h"
#include "fileio/file_store.h"
#include "fileio/platform_store_base.h"

namespace tb::fileio {

namespace {

base::Error file_error(int code) {
  base::ErrorKind kind = base::ErrorKind::SystemError;
  if (code == ENOENT || code == ENOTDIR) kind = base::ErrorKind::FileMissing;
  if (code == EEXIST) kind = base::ErrorKind::FileExists;
  return base::Error{kind, describe_os_error(static_cast<std::uint32_t>(code))};
}

std::unexpected<base::Error> last_error() { return std::unexpected(file_error(errno)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// Every byte of the file, handed to `take` in pieces; the error of a failed read.
template <typename Take>
base::Result<void> read_through(const std::filesystem::path& path, Take&& take) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  std::vector<std::uint8_t> chunk(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return {};
    take(std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)));
  }
}

class PosixFileStore final : public PlatformStoreBase {
 public:
  base::Result<FileStamp> stamp(const std::filesystem::path& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) return std::unexpected(file_error(EISDIR));
    const auto nanoseconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    return FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds};
  }

  base::Result<std::uint64_t> hash_file(const std::filesystem::path& path) override {
    ContentHasher hasher;
    if (auto read = read_through(path, [&](std::span<const std::uint8_t> piece) { hasher.update(piece); }); !read) {
      return std::unexpected(read.error());
    }
    return hasher.finish();
  }

  bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) override {
    std::error_code ec;
    if (std::filesystem::absolute(a, ec).lexically_normal() == std::filesystem::absolute(b, ec).lexically_normal()) {
      return true;
    }
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
  }

  base::Result<void> copy_to_new_file(const std::filesystem::path& source,
                                    const std::filesystem::path& destination) override {
    base::Bytes bytes;
    if (auto read = read_through(source, [&](std::span<const std::uint8_t> piece) {
          bytes.insert(bytes.end(), piece.begin(), piece.end());
        });
        !read) {
      return std::unexpected(read.error());
    }
    // Written under a fresh name, then linked to the destination: link()
    // refuses a name that exists, where rename() would replace it.
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    const std::filesystem::path staged = folder / next_temporary_name();
    if (auto written = write_file_atomically(staged, bytes); !written) {
      return std::unexpected(base::Error(base::ErrorKind::SystemError, written.error().message));
    }
    const int linked = ::link(staged.c_str(), destination.c_str());
    const int code = errno;
    ::unlink(staged.c_str());
    if (linked != 0) return std::unexpected(file_error(code));
    return {};
  }

  base::Result<std::filesystem::path> stage(const std::filesystem::path& destination,
                                          std::span<const std::uint8_t> bytes) override {
    std::filesystem::path folder = destination.parent_path();
    if (folder.empty()) folder = ".";
    std::filesystem::path staged = folder / next_temporary_name();
    struct stat st {};
    const bool replacing = ::stat(destination.c_str(), &st) == 0;
    if (auto written = write_file_atomically(staged, bytes, replacing ? &destination : nullptr); !written) {
      return std::unexpected(base::Error(base::ErrorKind::SystemError, written.error().message));
    }
    return staged;
  }

  base::Result<void> replace_keeping(const std::filesystem::path& staged, const std::filesystem::path& destination,
                                   const std::filesystem::path& kept) override {
    // Only a file is replaced; a swap would take a folder along.
    struct stat st {};
    if (::stat(destination.c_str(), &st) != 0) return last_error();
    if (S_ISDIR(st.st_mode)) return std::unexpected(file_error(EISDIR));
    // Swapped in one step: the replaced file is then at the staged name.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
      if (::rename(staged.c_str(), kept.c_str()) == 0) return {};
      const int code = errno;
      ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE);
      return std::unexpected(file_error(code));
    }
    if (errno != EINVAL && errno != ENOSYS) return last_error();
    // A file system that cannot swap: the replaced file gets a second name
    // first.  A write in place still shows through that name; only a
    // replace by rename between the two steps is not kept.
    if (::link(destination.c_str(), kept.c_str()) != 0) return last_error();
    if (::rename(staged.c_str(), destination.c_str()) != 0) {
      const int code = errno;
      ::unlink(kept.c_str());
      return std::unexpected(file_error(code));
    }
    return {};
  }

  base::Result<void> move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (::link(from.c_str(), to.c_str()) != 0) {
      if (errno != EXDEV && errno != EPERM) return last_error();
      if (auto copied = copy_to_new_file(from, to); !copied) return copied;
    }
    ::unlink(from.c_str());
    return {};
  }

  NativeString full_path(const std::filesystem::path& path) const override {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return (ec ? path : full).lexically_normal().native();
  }

  base::Result<void> create_directories(const std::filesystem::path& folder) override {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(
          base::Error(base::ErrorKind::SystemError, describe_os_error(static_cast<std::uint32_t>(ec.value()))));
    }
    return {};
  }

  bool remove_file(const std::filesystem::path& path) override { return ::unlink(path.c_str()) == 0; }

  LocalTime local_time() const override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     static_cast<int>(now.tv_nsec / 1'000'000)};
  }
};

}  // namespace

FileStore& platform_file_store() {
  static auto* const store = new PosixFileStore;
  return *store;
}

}  // namespace tb::fileio
