/*
 * Implements reading, staging and replacing files with POSIX calls. A write goes through
 * stage_file, which creates a temporary file beside the destination, copies the replaced file's
 * mode and ownership where it can, and flushes the bytes; StagedFile::commit then renames or links
 * it into place. Staging in the same folder keeps that rename within one file system. Failures
 * carry the errno value, turned into text by describe_os_error. Reads and writes accept partial
 * transfers and start again after a signal.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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
  // Clears fd_ even when closing fails, so the destructor cannot close a number that may by then
  // belong to another file. The result is returned because stage_file has to check it.
  int close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::unexpected<sol::SolError> system_error(int code) {
  return sol::fail(sol::ErrorKind::SystemError, describe_os_error(static_cast<std::uint32_t>(code)));
}

sol::SolError read_error(int code) {
  return sol::SolError(sol::ErrorKind::ReadFailed, describe_os_error(static_cast<std::uint32_t>(code)));
}
}  // namespace

sol::Result<sol::Bytes> read_save_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(read_error(errno));
  struct stat st {};
  // If fstat fails, st stays zeroed and is not a regular file, so this check is skipped and the
  // read loop alone enforces the limit.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > sol::kMaxSaveSize) {
    return sol::fail(sol::ErrorKind::SaveTooLarge);
  }
  // One byte above the limit, so that a result of this size shows the input was too large, even
  // when its size was not known beforehand.
  constexpr std::size_t cap = sol::kMaxSaveSize + 1;
  sol::Bytes data;
  std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 65536;
  // One byte more than the file, so that the read that finds its end needs
  // no larger buffer (growing would copy the save and touch twice its size).
  const std::size_t first = std::min(cap, expected + 1);
  data.reserve(first);
  // Must come between reserve and resize: resize writes zeros to the pages, and the advice is
  // given before they are first touched.
  sol::advise_huge_pages(data.data(), data.capacity());
  data.resize(first);
  std::size_t used = 0;
  for (;;) {
    // A 1000-byte file gets 1001 bytes of buffer, so the second read returns 0 with no growth. A
    // file that grows meanwhile, or a pipe, doubles the buffer up to the cap.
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

sol::Result<StagedFile> stage_file(const std::filesystem::path& destination, std::span<const std::uint8_t> bytes,
                                  const std::filesystem::path* permissions_from) {
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp;
  int raw = -1;
  for (;;) {
    temp = folder / next_temporary_name();
    // O_EXCL makes the open fail on a name already taken, a link included, so an existing file is
    // never written into; the loop then tries the next counter value.
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (raw >= 0) break;
    if (errno != EEXIST) return system_error(errno);
  }
  Fd fd(raw);
  // Takes ownership straight after creation, so that each failure return below removes the
  // temporary file.
  StagedFile staged(temp, destination);
  // A replaced file keeps its permissions (a private save stays private) and,
  // as far as the caller may give them, its owner and group: a rename would
  // otherwise hand the file to the caller.
  struct stat existing {};
  const std::filesystem::path& model = permissions_from != nullptr ? *permissions_from : destination;
  if (::stat(model.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
      // Ownership is set before the mode because a change of owner can clear the set-user-ID and
      // set-group-ID bits. When the full change is refused, the group alone is tried; -1 leaves
      // the owner as it is.
      if (::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) (void)::fchown(fd.get(), -1, existing.st_gid);
    }
    (void)::fchmod(fd.get(), existing.st_mode & 07777);
  }
  auto failure = [](int code) { return system_error(code); };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(errno);
    }
    if (n == 0) return failure(EIO);
    done += static_cast<std::size_t>(n);
  }
  // The bytes must reach the disk before commit gives them the destination's name; otherwise a
  // crash could leave that name on an incomplete file.
  if (::fsync(fd.get()) != 0) return failure(errno);
  // Closed explicitly because some file systems, network ones above all, report a failed write
  // only here.
  if (fd.close() != 0) return failure(errno);
  return staged;
}

sol::Result<void> StagedFile::commit(bool replace) {
  // The code arrives by value, so unlink may overwrite errno without changing the reported error.
  const auto failure = [this](int code) {
    pending_ = false;
    ::unlink(temporary_.c_str());
    return system_error(code);
  };
  if (replace) {
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) return failure(errno);
    pending_ = false;
    return {};
  }
  // A new link fails when the name is taken, where a rename would replace it.
  if (::link(temporary_.c_str(), destination_.c_str()) == 0) {
    pending_ = false;
    ::unlink(temporary_.c_str());
    return {};
  }
  // A taken name is a final answer; other link errors fall through to the rename below.
  if (errno == EEXIST) return failure(EEXIST);
  // A file system without hard links: the name is checked, then taken.
  if (something_exists(destination_)) return failure(EEXIST);
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) return failure(errno);
  pending_ = false;
  return {};
}

sol::Result<void> write_file_atomically(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes,
                                        const std::filesystem::path* permissions_from) {
  auto staged = stage_file(destination, bytes, permissions_from);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return staged->commit();
}

sol::Result<OutputTarget> resolve_output(const std::filesystem::path& path, bool force) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // Only the last component may be absent from an existing folder or its path; errors other than
    // ENOENT are reported.
    if (errno == ENOENT) return OutputTarget{path, false};
    return system_error(errno);
  }
  OutputTarget target{path, true};
  if (S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      if (errno == ENOENT) return sol::fail(sol::ErrorKind::DanglingLink);
      return system_error(errno);
    }
    target.file = resolved;
    std::free(resolved);
    // st still describes the link, while the type, permission and owner checks below need the
    // target.
    if (::stat(target.file.c_str(), &st) != 0) return system_error(errno);
  }
  if (!S_ISREG(st.st_mode)) return sol::fail(sol::ErrorKind::NotRegularFile);
  if (!force) {
    // Root may write anything, so a file without any write permission bit
    // counts as read-only whoever asks.
    const bool writable = ::faccessat(AT_FDCWD, target.file.c_str(), W_OK, AT_EACCESS) == 0 &&
                          (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (!writable || st.st_uid != ::geteuid()) return sol::fail(sol::ErrorKind::ReadOnly);
  }
  return target;
}

std::expected<void, std::uint32_t> write_standard_output(std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(static_cast<std::uint32_t>(errno));
    }
    // A write that makes no progress is reported as an I/O error, since the loop would otherwise
    // not end.
    if (n == 0) return std::unexpected(static_cast<std::uint32_t>(EIO));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

bool something_exists(const std::filesystem::path& path) {
  struct stat info {};
  // ENOTDIR means that a parent component is not a folder, so nothing can exist below it. Other
  // errors, such as a folder that may not be searched, count as taken.
  return ::lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

}  // namespace tb::fileio
