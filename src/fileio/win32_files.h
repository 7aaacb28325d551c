// What the Win32 twins of file_io and file_store share: an owned handle,
// error kinds, and writing a file through a temporary one.  Windows only.
#pragma once

#include <windows.h>

#include <filesystem>
#include <cstdint>
#include <functional>
#include <span>

#include "fileio/file_store.h"

namespace tb::fileio::win32 {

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

// CreateFileW on the long-path form of path.
[[nodiscard]] HANDLE open_file(const std::filesystem::path& path, DWORD access, DWORD creation, DWORD flags);

// A system error code as a base::Error.
[[nodiscard]] base::Error file_error(DWORD code);

// Creates a fresh temporary file in destination's folder, lets `fill` write
// it (returning ERROR_SUCCESS or the code of its failure), flushes and
// closes it, and moves it to destination: over whatever is there when
// `replace`, otherwise only while nothing is (ERROR_ALREADY_EXISTS).  On any
// failure the temporary file is deleted; the result is ERROR_SUCCESS or the
// failure's code.
[[nodiscard]] DWORD write_through_temporary(const std::filesystem::path& destination,
                                            const std::function<DWORD(HANDLE)>& fill, bool replace);
// Its two halves: the temporary file written, flushed and closed (deleted
// on failure; its path in `temp`), then moved to destination (deleted when
// the move fails).
[[nodiscard]] DWORD create_temporary(const std::filesystem::path& destination, const std::function<DWORD(HANDLE)>& fill,
                                     std::filesystem::path& temp);
// Fills a file with all of bytes (for create_temporary).
[[nodiscard]] std::function<DWORD(HANDLE)> bytes_writer(std::span<const std::uint8_t> bytes);
[[nodiscard]] DWORD move_temporary(const std::filesystem::path& temp, const std::filesystem::path& destination,
                                   bool replace);

}  // namespace tb::fileio::win32
