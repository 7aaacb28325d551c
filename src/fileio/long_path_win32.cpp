#include <windows.h>

#include <algorithm>
#include <string>

#include "fileio/long_path.h"

namespace tb::fileio {

std::wstring full_path_name(const std::wstring& path) {
  // GetFullPathNameW works on the text alone (no disk access) and has no
  // length limit of its own; a size that changed between two calls
  // (another thread set a new current directory) is asked again.
  std::wstring full(std::max<std::size_t>(path.size() + 1, MAX_PATH), L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.assign(n, L'\0');
  }
  return path;
}

std::wstring api_path(const std::wstring& path) { return long_path_form(path, full_path_name(path)); }

}  // namespace tb::fileio
