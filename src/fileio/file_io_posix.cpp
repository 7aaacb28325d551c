#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/file_io.h"
#include "sol/memory.h"

namespace tb::fileio {

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::string describe_os_error(std::uint32_t code) {
  return std::string(std::strerror(static_cast<int>(code))) + " (os error " + std::to_string(code) + ")";
}

namespace {
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

sol::SolError read_error(int code) {
  return sol::SolError("无法读取存档：" + describe_os_error(static_cast<std::uint32_t>(code)));
}
}  // namespace

sol::Result<sol::Bytes> read_save_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(read_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > sol::kMaxSaveSize) {
    return sol::fail("存档超过 32 MB 上限");
  }
  constexpr std::size_t cap = sol::kMaxSaveSize + 1;
  sol::Bytes data;
  std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 65536;
  // One byte more than the file, so that the read that finds its end needs
  // no larger buffer (growing would copy the save and touch twice its size).
  const std::size_t first = std::min(cap, expected + 1);
  data.reserve(first);
  sol::advise_huge_pages(data.data(), data.capacity());
  data.resize(first);
  std::size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (data.size() >= cap) break;
      data.resize(std::min(cap, data.size() * 2));
    }
    const ssize_t n = ::read(fd.get(), data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  data.resize(used);
  return data;
}

sol::Result<void> write_file_atomically(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes,
                                        const std::filesystem::path* permissions_from) {
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp;
  int raw = -1;
  for (;;) {
    temp = folder / next_temporary_name();
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw >= 0) break;
    if (errno != EEXIST) return sol::fail(describe_os_error(static_cast<std::uint32_t>(errno)));
  }
  Fd fd(raw);
  // A replaced file keeps its permissions (a private save stays private).
  struct stat existing {};
  const std::filesystem::path& model = permissions_from != nullptr ? *permissions_from : destination;
  if (::stat(model.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(fd.get(), existing.st_mode & 07777);
  }
  auto abandon = [&](int code) -> sol::Result<void> {
    fd.close();
    ::unlink(temp.c_str());
    return sol::fail(describe_os_error(static_cast<std::uint32_t>(code)));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    if (n == 0) return abandon(EIO);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (fd.close() != 0) return abandon(errno);
  if (::rename(temp.c_str(), destination.c_str()) != 0) return abandon(errno);
  return {};
}

bool something_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace tb::fileio
