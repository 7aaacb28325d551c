#include <atomic>
#include <string>

#include "fileio/file_io.h"
#include "text/utf16.h"

namespace tb::fileio {

namespace {

std::atomic<std::uint64_t> g_temporary_counter{0};

using Native = std::filesystem::path::string_type;
using Unit = std::filesystem::path::value_type;

Unit ascii_lower(Unit c) { return c >= 'A' && c <= 'Z' ? static_cast<Unit>(c - 'A' + 'a') : c; }

}  // namespace

std::uint64_t process_id();

std::string next_temporary_name() {
  const std::uint64_t n = g_temporary_counter.fetch_add(1);
  return ".tallowbrook-sol-" + std::to_string(process_id()) + "-" + std::to_string(n) + ".tmp";
}

bool has_sol_extension(const std::filesystem::path& path) {
  const Native name = path.filename().native();
  const std::size_t dot = name.rfind(static_cast<Unit>('.'));
  if (dot == Native::npos || dot == 0 || name.size() - dot != 4) return false;
  return ascii_lower(name[dot + 1]) == 's' && ascii_lower(name[dot + 2]) == 'o' &&
         ascii_lower(name[dot + 3]) == 'l';
}

std::string path_to_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& w = path.native();
  return text::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
#else
  return path.native();
#endif
}

}  // namespace tb::fileio
