// The files the editor reads, replaces and keeps copies of: the open save,
// export destinations and the backup folder.  It extends the scanner's view
// of the file system with reading, writing and comparing whole files, so
// that the window's logic reaches the disk through one object: the Win32
// twin asks the system, the POSIX twin serves the native tests and
// benchmarks on a real disk, and the tests put an in-memory fake here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "fileio/file_system.h"
#include "base/bytes.h"
#include "base/error.h"

namespace tb::fileio {

// What the file system tells about a file without reading it.
struct FileStamp {
  std::uint64_t size = 0;
  // The last-write time in the platform's own unit (100 ns on Windows,
  // 1 ns on POSIX); only ever compared for equality and order.
  std::uint64_t write_time = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// A moment of the local clock, for names that people read.
struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

// Every failure is a base::Error: reading a save has the kinds of
// read_save_file (file_io.h); the other operations tell apart only what
// callers must, ErrorKind::FileMissing (nothing was there),
// ErrorKind::FileExists (something already was) and ErrorKind::SystemError
// (anything else), each with the system's description as its message: its
// text, then " (os error {code})".
class FileStore : public FileSystem {
 public:
  // A save read as read_save_file reads it (file_io.h).
  [[nodiscard]] virtual base::Result<base::Bytes> read_save(const std::filesystem::path& path) = 0;
  // Bytes written as write_file_atomically writes them: a temporary file
  // beside the destination, flushed, then moved over it.  The error is the
  // system's description.
  [[nodiscard]] virtual base::Result<void> write_atomically(const std::filesystem::path& destination,
                                                           std::span<const std::uint8_t> bytes) = 0;
  // Whether anything is at path (something_exists).
  [[nodiscard]] virtual bool exists(const std::filesystem::path& path) = 0;

  // Size and last-write time of the file at path, links followed.
  [[nodiscard]] virtual base::Result<FileStamp> stamp(const std::filesystem::path& path) = 0;
  // content_hash (content_hash.h) of every byte of the file at path.
  [[nodiscard]] virtual base::Result<std::uint64_t> hash_file(const std::filesystem::path& path) = 0;
  // Whether a and b name one file: the same path once both are made
  // absolute and normalised and compared as the system compares names (on
  // Windows without regard to case), or, when both exist, the same file of
  // the same volume (a short name, a link, another drive letter).
  [[nodiscard]] virtual bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) = 0;

  // A copy of the file at source as a new file at destination, written as
  // write_atomically writes, but renamed into place only while nothing is
  // there: FileExists when destination exists (and nothing is left
  // behind), FileMissing when source does not.
  [[nodiscard]] virtual base::Result<void> copy_to_new_file(const std::filesystem::path& source,
                                                          const std::filesystem::path& destination) = 0;
  // Bytes written to a fresh temporary file beside destination and flushed,
  // not yet in place: the temporary file's path.  Nothing is left behind on
  // failure.
  [[nodiscard]] virtual base::Result<std::filesystem::path> stage(const std::filesystem::path& destination,
                                                                std::span<const std::uint8_t> bytes) = 0;
  // Puts the staged file at destination and the file it replaces at `kept`
  // (a new name in destination's folder) in one step, so that whatever
  // destination holds at that moment, written there by anyone, ends at
  // `kept`.  FileMissing when nothing is at destination; on any failure
  // destination is as it was and the staged file is still there.
  [[nodiscard]] virtual base::Result<void> replace_keeping(const std::filesystem::path& staged,
                                                         const std::filesystem::path& destination,
                                                         const std::filesystem::path& kept) = 0;
  // Moves a file to a name nothing has (into another folder or volume too,
  // copied and flushed there first): FileExists when to is taken.  On
  // failure the file is still at from.
  [[nodiscard]] virtual base::Result<void> move_to_new_name(const std::filesystem::path& from,
                                                          const std::filesystem::path& to) = 0;
  // The absolute, normalised path (separators, "." and ".." as the system
  // resolves them), for telling files apart by where they are.
  [[nodiscard]] virtual NativeString full_path(const std::filesystem::path& path) const = 0;

  // The folder and every missing parent; success when it exists already.
  [[nodiscard]] virtual base::Result<void> create_directories(const std::filesystem::path& folder) = 0;
  // False when the file could not be removed.
  virtual bool remove_file(const std::filesystem::path& path) = 0;

  [[nodiscard]] virtual LocalTime local_time() const = 0;
};

// The platform's files (stateless, shared by the whole program).
[[nodiscard]] FileStore& platform_file_store();

}  // namespace tb::fileio
