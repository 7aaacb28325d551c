#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fileio/file_io.h"
#include "base/memory.h"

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

std::unexpected<base::Error> system_error(int code) {
  return base::fail(base::ErrorKind::SystemError, describe_os_error(static_cast<std::uint32_t>(code)));
}

base::Error read_error(int code) {
  return base::Error(base::ErrorKind::ReadFailed, describe_os_error(static_cast<std::uint32_t>(code)));
}
}  // namespace

// ---- Temporary files that a terminating signal removes.
//
// A command writes at most a few temporary files at once (OUT and its
// backup); each is entered here while it is pending.  The handler may only
// make async-signal-safe calls: it unlinks what it finds, writes one line
// and raises the signal again with its default action.
namespace {

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct PendingTemporary {
  std::atomic<bool> used{false};
  std::atomic<bool> active{false};
  char path[PATH_MAX + 1] = {};
};
std::array<PendingTemporary, 8> g_pending;
std::atomic<bool> g_handlers_installed{false};

extern "C" void remove_pending_and_end(int signal_number) {
  bool removed = false;
  for (PendingTemporary& p : g_pending) {
    if (p.active.load() && ::unlink(p.path) == 0) removed = true;
  }
  if (removed) {
    static constexpr char kMessage[] = "已中断：输出文件没有写入，临时文件已删除\n";
    (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  }
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

void install_handlers() {
  if (g_handlers_installed.exchange(true)) return;
  for (const int signal_number : kTerminatingSignals) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) != 0) continue;
    // Ignored (nohup) or caught by someone else: left as it is.
    if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO) != 0) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_and_end;
    sigemptyset(&action.sa_mask);
    for (const int other : kTerminatingSignals) sigaddset(&action.sa_mask, other);
    (void)::sigaction(signal_number, &action, nullptr);
  }
}

// Blocks the terminating signals while a temporary file is created and
// entered, so that none can end the process in between.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : kTerminatingSignals) sigaddset(&held, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// Enters a temporary file; -1 when its name is too long or every place is taken.
int hold_temporary(const std::filesystem::path& path) {
  const std::string& name = path.native();
  if (name.size() > PATH_MAX) return -1;
  install_handlers();
  for (std::size_t i = 0; i < g_pending.size(); ++i) {
    if (g_pending[i].used.exchange(true)) continue;
    std::memcpy(g_pending[i].path, name.c_str(), name.size() + 1);
    g_pending[i].active.store(true);
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void release_temporary(int guard) {
  if (guard < 0 || static_cast<std::size_t>(guard) >= g_pending.size()) return;
  g_pending[static_cast<std::size_t>(guard)].active.store(false);
  g_pending[static_cast<std::size_t>(guard)].used.store(false);
}

base::Result<base::Bytes> read_save_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(read_error(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > base::kMaxSaveSize) {
    return base::fail(base::ErrorKind::SaveTooLarge);
  }
  constexpr std::size_t cap = base::kMaxSaveSize + 1;
  base::Bytes data;
  std::size_t expected = S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) : 65536;
  // One byte more than the file, so that the read that finds its end needs
  // no larger buffer (growing would copy the save and touch twice its size).
  const std::size_t first = std::min(cap, expected + 1);
  data.reserve(first);
  base::advise_huge_pages(data.data(), data.capacity());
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

namespace {
// rename(2) that also takes the name `from` away when `to` is already the
// same file (a hard link), where rename does nothing and succeeds.
int rename_away(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat a {};
  struct stat b {};
  if (::lstat(from.c_str(), &a) == 0 && ::lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return ::unlink(from.c_str());
  }
  return ::rename(from.c_str(), to.c_str());
}
}  // namespace

base::Result<StagedFile> stage_file(const std::filesystem::path& destination, std::span<const std::uint8_t> bytes,
                                  const std::filesystem::path* permissions_from) {
  std::filesystem::path folder = destination.parent_path();
  if (folder.empty()) folder = ".";
  std::filesystem::path temp;
  int raw = -1;
  int guard = -1;
  {
    const SignalsHeld held;
    for (;;) {
      temp = folder / next_temporary_name();
      raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (raw >= 0) break;
      if (errno != EEXIST) return system_error(errno);
    }
    guard = hold_temporary(temp);
  }
  Fd fd(raw);
  StagedFile staged(temp, destination);
  staged.guard_ = guard;
  // A replaced file keeps its permissions (a private save stays private) and,
  // as far as the caller may give them, its owner and group: a rename would
  // otherwise hand the file to the caller.
  struct stat existing {};
  const std::filesystem::path& model = permissions_from != nullptr ? *permissions_from : destination;
  if (::stat(model.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) {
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
  if (::fsync(fd.get()) != 0) return failure(errno);
  if (fd.close() != 0) return failure(errno);
  return staged;
}

base::Result<void> StagedFile::commit(bool replace) {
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
  if (errno == EEXIST) return failure(EEXIST);
  // A file system without hard links: the name is checked, then taken.
  if (something_exists(destination_)) return failure(EEXIST);
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0) return failure(errno);
  pending_ = false;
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
  const auto failure = [](bool keeping, int code) {
    return std::unexpected(CommitFailure{keeping, system_error(code).error()});
  };
  {
    // No terminating signal between the swap and the keeping: the
    // temporary name holds the replaced file in between, which the signal
    // handler must not remove.
    const SignalsHeld held;
    release_temporary(guard_);
    guard_ = -1;
    const auto swap = [this] {
      return ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, destination_.c_str(), RENAME_EXCHANGE);
    };
    // Ours is back under the temporary name: a signal from here on removes
    // it, as before the swap.  When the swap back fails, the name holds the
    // replaced file, which stays.
    const auto swap_back = [&] {
      if (swap() != 0) {
        pending_ = false;
      } else {
        guard_ = hold_temporary(temporary_);
      }
    };
    if (swap() == 0) {
      // The replaced file is at the temporary name now.
      if (snapshot_file(temporary_) != expected) {
        // Another writer's file: back in place, and ours is dropped.
        swap_back();
        return false;
      }
      if (kept == nullptr) {
        ::unlink(temporary_.c_str());
        pending_ = false;
        return true;
      }
      const int placed =
          replace_kept ? rename_away(temporary_, *kept) : ::link(temporary_.c_str(), kept->c_str());
      if (placed == 0) {
        if (!replace_kept) ::unlink(temporary_.c_str());
        pending_ = false;
        return true;
      }
      const int code = errno;
      if (code == EXDEV || code == EPERM || code == EMLINK || code == ENOTSUP) {
        // The backup on another file system, or one without links: a copy
        // of the replaced file, which stays here until the copy is made.
        auto staged = stage_file(*kept, copy, &temporary_);
        auto placed_copy = staged ? staged->commit(replace_kept) : base::Result<void>(std::unexpected(staged.error()));
        if (placed_copy) {
          ::unlink(temporary_.c_str());
          pending_ = false;
          return true;
        }
        swap_back();
        return std::unexpected(CommitFailure{true, std::move(placed_copy.error())});
      }
      swap_back();
      return failure(true, code);
    }
    // Nothing moved: the temporary file is still ours.
    const int swap_error = errno;
    guard_ = hold_temporary(temporary_);
    if (swap_error == ENOENT) return false;  // the destination is gone
    if (swap_error != EINVAL && swap_error != ENOSYS && swap_error != ENOTSUP) return failure(false, swap_error);
  }
  // A file system that cannot swap: the replaced file gets its second name
  // by a link first, checked, then the rename.  Only a replace by another
  // writer between the link and the rename is not kept.
  if (kept == nullptr) {
    if (snapshot_file(destination_) != expected) return false;
    if (auto done = commit(true); !done) return std::unexpected(CommitFailure{false, std::move(done.error())});
    return true;
  }
  std::filesystem::path folder = kept->parent_path();
  if (folder.empty()) folder = ".";
  const std::filesystem::path second = folder / next_temporary_name();
  if (::link(destination_.c_str(), second.c_str()) != 0) {
    if (errno != EXDEV && errno != EPERM && errno != EMLINK && errno != ENOTSUP) return failure(true, errno);
    return commit_checked_by_copy(*this, destination_, expected, kept, replace_kept, copy);
  }
  if (snapshot_file(second) != expected) {
    ::unlink(second.c_str());
    return false;
  }
  const int placed = replace_kept ? rename_away(second, *kept) : ::link(second.c_str(), kept->c_str());
  const int code = errno;
  if (!replace_kept || placed != 0) ::unlink(second.c_str());
  if (placed != 0) return failure(true, code);
  if (auto done = commit(true); !done) {
    if (!replace_kept) ::unlink(kept->c_str());
    return std::unexpected(CommitFailure{false, std::move(done.error())});
  }
  return true;
}

base::Result<void> write_file_atomically(const std::filesystem::path& destination,
                                        std::span<const std::uint8_t> bytes,
                                        const std::filesystem::path* permissions_from) {
  auto staged = stage_file(destination, bytes, permissions_from);
  if (!staged) return std::unexpected(std::move(staged.error()));
  return staged->commit();
}

namespace {

// Whether a file with these permissions may be written by the user uid
// (root may write anything).
bool user_may_write(uid_t uid, const struct stat& file) {
  if (uid == 0) return true;
  if (file.st_uid == uid) return (file.st_mode & S_IWUSR) != 0;
  if ((file.st_mode & S_IWOTH) != 0) return true;
  if ((file.st_mode & S_IWGRP) == 0) return false;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), file.st_gid) != groups.end();
}

// The read-only and owner rule for a regular file the caller would replace.
bool caller_may_replace(const std::filesystem::path& path, const struct stat& st) {
  // Root may write anything, so a file without any write permission bit
  // counts as read-only whoever asks.
  const bool writable = ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 &&
                        (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return writable && st.st_uid == ::geteuid();
}

// The owners of the symbolic links met on the way to the folder that holds
// path, as the system follows them (a link among the folders, links in a
// link's target, chains); the last component is not looked at.
base::Result<std::vector<uid_t>> folder_link_owners(const std::filesystem::path& path) {
  std::vector<uid_t> owners;
  std::vector<std::filesystem::path> rest;  // the components still to walk, last first
  const auto push_components = [&rest](const std::filesystem::path& p) {
    std::vector<std::filesystem::path> parts(p.begin(), p.end());
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) rest.push_back(*it);
  };
  push_components(path.parent_path().relative_path());
  std::filesystem::path done = path.is_absolute() ? std::filesystem::path("/") : std::filesystem::path(".");
  int links = 0;
  while (!rest.empty()) {
    const std::filesystem::path part = rest.back();
    rest.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      done /= part;  // above a folder already free of links, as the system goes
      continue;
    }
    const std::filesystem::path next = done / part;
    struct stat st {};
    if (::lstat(next.c_str(), &st) != 0) return owners;  // the write itself reports it
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (++links > 40) return system_error(ELOOP);
    owners.push_back(st.st_uid);
    std::vector<char> text(PATH_MAX + 1);
    const ssize_t n = ::readlink(next.c_str(), text.data(), text.size());
    if (n < 0) return system_error(errno);
    const std::filesystem::path target(std::string(text.data(), static_cast<std::size_t>(n)));
    if (target.is_absolute()) done = "/";
    push_components(target.relative_path());
  }
  return owners;
}

// Another user's link among the folders leads only where that user may
// write: to a file (st) or, for a new file, into its folder.
base::Result<void> check_folder_links(const std::filesystem::path& path, const struct stat* file) {
  auto owners = folder_link_owners(path);
  if (!owners) return std::unexpected(std::move(owners.error()));
  const uid_t caller = ::geteuid();
  struct stat folder {};
  bool folder_known = false;
  for (const uid_t owner : *owners) {
    if (owner == caller || owner == 0) continue;
    if (file == nullptr && !folder_known) {
      const std::filesystem::path parent = path.parent_path().empty() ? "." : path.parent_path();
      if (::stat(parent.c_str(), &folder) != 0) return {};  // the write itself reports it
      folder_known = true;
    }
    if (!user_may_write(owner, file != nullptr ? *file : folder)) {
      return base::fail(base::ErrorKind::SystemError, "链接属于其他用户，而那个用户不能写它指向的文件");
    }
  }
  return {};
}

}  // namespace

base::Result<OutputTarget> resolve_output(const std::filesystem::path& path, bool force) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      if (auto allowed = check_folder_links(path, nullptr); !allowed) return std::unexpected(allowed.error());
      return OutputTarget{path, false};
    }
    return system_error(errno);
  }
  // The paths whose folders may hold links: OUT as given and each link's target.
  std::vector<std::filesystem::path> ways = {path};
  OutputTarget target{path, true};
  // The owners of the links from path to the file.
  std::vector<uid_t> link_owners;
  if (S_ISLNK(st.st_mode)) {
    std::filesystem::path hop = path;
    while (S_ISLNK(st.st_mode)) {
      if (link_owners.size() >= 40) return system_error(ELOOP);
      link_owners.push_back(st.st_uid);
      std::vector<char> text(PATH_MAX + 1);
      const ssize_t n = ::readlink(hop.c_str(), text.data(), text.size());
      if (n < 0) return system_error(errno);
      const std::filesystem::path next(std::string(text.data(), static_cast<std::size_t>(n)));
      hop = next.is_absolute() ? next : hop.parent_path() / next;
      ways.push_back(hop);
      if (::lstat(hop.c_str(), &st) != 0) {
        if (errno == ENOENT) return base::fail(base::ErrorKind::DanglingLink);
        return system_error(errno);
      }
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
      if (errno == ENOENT) return base::fail(base::ErrorKind::DanglingLink);
      return system_error(errno);
    }
    target.file = resolved;
    std::free(resolved);
    if (::stat(target.file.c_str(), &st) != 0) return system_error(errno);
  }
  if (!S_ISREG(st.st_mode)) return base::fail(base::ErrorKind::NotRegularFile);
  const uid_t caller = ::geteuid();
  if (!force) {
    const bool own_links =
        std::all_of(link_owners.begin(), link_owners.end(), [&](uid_t owner) { return owner == caller; });
    if (!own_links || !caller_may_replace(target.file, st)) return base::fail(base::ErrorKind::ReadOnly);
  }
  for (const uid_t owner : link_owners) {
    if (owner != caller && !user_may_write(owner, st)) {
      return base::fail(base::ErrorKind::SystemError, "链接属于其他用户，而那个用户不能写它指向的文件");
    }
  }
  for (const std::filesystem::path& way : ways) {
    if (auto allowed = check_folder_links(way, &st); !allowed) return std::unexpected(allowed.error());
  }
  return target;
}

base::Result<void> check_replaceable_name(const std::filesystem::path& path, bool force) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return system_error(errno);
  }
  if (!S_ISREG(st.st_mode)) return base::fail(base::ErrorKind::NotRegularFile);
  if (!force && !caller_may_replace(path, st)) return base::fail(base::ErrorKind::ReadOnly);
  return {};
}

std::optional<std::int64_t> modified_seconds(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

FileSnapshot snapshot_file(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileSnapshot{true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      static_cast<std::uint64_t>(st.st_size),
                      static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1'000'000'000u +
                          static_cast<std::uint64_t>(st.st_mtim.tv_nsec)};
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
