// Reading saves and writing files atomically, with the platform's error texts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/bytes.h"
#include "base/error.h"

namespace tb::fileio {

// The platform's description of an error code: its message text followed by
// " (os error {code})".
[[nodiscard]] std::string describe_os_error(std::uint32_t code);

// Reads a save: refuses a file known to be larger than 33,554,432 bytes with
// "存档超过 32 MB 上限" before reading, reads at most 33,554,433 bytes, and
// reports failures as "无法读取存档：" + the system's description.
[[nodiscard]] base::Result<base::Bytes> read_save_file(const std::filesystem::path& path);

// Writes bytes to a temporary file ".tallowbrook-sol-{pid}-{counter}.tmp" in
// the destination's folder, flushes it and moves it over the destination.
// On failure the temporary file is removed and the destination is untouched;
// the error is the system's description (no prefix).  The new file gets the
// permissions of the file it replaces or, when given, of `permissions_from`
// (a backup is as private as its original); Windows files keep the defaults.
[[nodiscard]] base::Result<void> write_file_atomically(const std::filesystem::path& destination,
                                                      std::span<const std::uint8_t> bytes,
                                                      const std::filesystem::path* permissions_from = nullptr);

struct FileSnapshot;

// What StagedFile::commit_checked could not do: the system's description,
// and whether keeping the replaced file failed (rather than the replace).
struct CommitFailure {
  bool keeping = false;
  base::Error error;
};

// A file written in full beside its destination, not yet in place: the first
// half of write_file_atomically, so that several files can be prepared (and
// every write fail) before any of them replaces anything.  Dropped without a
// commit, the temporary file is removed.
class StagedFile {
 public:
  StagedFile(std::filesystem::path temporary, std::filesystem::path destination);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Moves the file into place: over an existing destination when replace,
  // otherwise failing when one exists.  The error is the system's description.
  [[nodiscard]] base::Result<void> commit(bool replace = true);

  // Moves the file over its destination only while the destination is the
  // file `expected` describes (false, nothing moved, when it is not), and
  // keeps the replaced file under `kept` when given: by name, over a file
  // there only when replace_kept.  POSIX swaps the two files in one step (a
  // rename exchange) and then looks at the file the swap took out: what
  // another writer put in place meanwhile is swapped back, never lost, and
  // `kept` is exactly the file replaced, its owner and permissions too.
  // Where a file system cannot swap, the replaced file takes its second
  // name by a hard link just before the rename; where links are not
  // possible (and on Windows) `kept` is written from `copy`, the bytes of
  // the destination read before.  On failure nothing has moved.
  [[nodiscard]] std::expected<bool, CommitFailure> commit_checked(const FileSnapshot& expected,
                                                                  const std::filesystem::path* kept, bool replace_kept,
                                                                  std::span<const std::uint8_t> copy);

 private:
  std::filesystem::path temporary_;
  std::filesystem::path destination_;
  bool pending_ = true;
  // The temporary file's place among those a terminating signal removes
  // (POSIX; -1 when it has none).
  int guard_ = -1;

  friend base::Result<StagedFile> stage_file(const std::filesystem::path&, std::span<const std::uint8_t>,
                                            const std::filesystem::path*);
};

// Writes and flushes the temporary file of write_file_atomically.  On POSIX,
// until it is committed or dropped, SIGINT, SIGTERM and SIGHUP remove it
// (and every other one pending), say on standard error that the output was
// not written, and then end the process as the signal would have.  A signal
// the process ignores stays ignored.
[[nodiscard]] base::Result<StagedFile> stage_file(const std::filesystem::path& destination,
                                                 std::span<const std::uint8_t> bytes,
                                                 const std::filesystem::path* permissions_from = nullptr);

// Where writing to path puts the bytes: path itself, or the file its links
// resolve to (so that a link stays a link and its target changes).
struct OutputTarget {
  std::filesystem::path file;
  bool exists = false;
};
// Refuses an existing item that is not a regular file or a link to one ("不是
// 普通文件"), a link to nothing ("链接指向的文件不存在"), and unless force a
// file the caller may not write or does not own, or a link on the way to it
// that the caller does not own ("文件是只读的"): replacing it by rename would
// need only the folder's permission and would give it the caller's
// ownership.  Even with force, a link that another user owns is followed
// only to a file that user may write (POSIX): a user cannot make the caller
// replace a file that user could not.  Other failures: the system's
// description.
[[nodiscard]] base::Result<OutputTarget> resolve_output(const std::filesystem::path& path, bool force);

// Whether a new file may take the name path, which is replaced by rename
// and never followed: nothing there, or a regular file (unless force, one
// the caller may write and owns, as resolve_output asks).  A link, a folder
// or a device there is refused ("不是普通文件").
[[nodiscard]] base::Result<void> check_replaceable_name(const std::filesystem::path& path, bool force);

// What identifies the file at path (links followed) and tells whether it
// was written: its volume and file number, size and last-write time.  A
// path where nothing can be examined gives exists = false.
struct FileSnapshot {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::uint64_t write_time = 0;
  friend bool operator==(const FileSnapshot&, const FileSnapshot&) = default;
};
[[nodiscard]] FileSnapshot snapshot_file(const std::filesystem::path& path);

// The last-write time of the file at path (links followed) in whole
// seconds since 1970-01-01 UTC, rounded down; none when it cannot be read.
// Any time the file system holds, far past 2262 too.
[[nodiscard]] std::optional<std::int64_t> modified_seconds(const std::filesystem::path& path);

// Called with the destination just before a writer that checks for other
// writers (the command line's OUT) takes its last look and replaces it: the
// tests make a second writer act at that moment.  None by default.
using BeforeReplaceHook = void (*)(const std::filesystem::path& destination);
void set_before_replace_hook(BeforeReplaceHook hook);
void before_replace(const std::filesystem::path& destination);

// The name of a new numbered backup of path: path + ".bak.N", N one more
// than the highest number in use beside it (1 when none is).
[[nodiscard]] std::filesystem::path next_numbered_backup(const std::filesystem::path& path);

// Writes all of bytes to the process's standard output; the system's error
// code when a write fails.
[[nodiscard]] std::expected<void, std::uint32_t> write_standard_output(std::span<const char> bytes);

// Whether anything, a dangling link included, is at path: links are not
// followed.  A path whose state cannot be told counts as taken, so that the
// user is asked rather than something being replaced unasked.
[[nodiscard]] bool something_exists(const std::filesystem::path& path);

// The next temporary file name (process-wide atomic counter starting at 0).
[[nodiscard]] std::string next_temporary_name();

// True when the last "." of the path's final component is not its first
// character and is followed by exactly "sol" in any ASCII case.
[[nodiscard]] bool has_sol_extension(const std::filesystem::path& path);

// Text of a native path for display: unpaired surrogates become U+FFFD.
[[nodiscard]] std::string path_to_text(const std::filesystem::path& path);

}  // namespace tb::fileio
