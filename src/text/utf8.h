// UTF-8 helpers.  Text inside the program is UTF-8; UTF-16 appears only at
// the Win32 boundary (utf16.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tb::text {

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(const std::uint8_t* data, std::size_t size);
[[nodiscard]] inline bool is_valid_utf8(std::string_view s) {
  return is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The bytes as UTF-8 text: valid sequences as they are, every other byte
// as U+FFFD (file names on POSIX are bytes, shown as text).
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);

// Decodes the code point at s[i] of valid UTF-8 and advances i past it.
[[nodiscard]] char32_t next_code_point(std::string_view s, std::size_t& i);
// Appends the UTF-8 form of a code point.
void append_utf8(char32_t cp, std::string& out);

// Number of code points of valid UTF-8.
[[nodiscard]] std::size_t count_code_points(std::string_view s);
// Byte offset just after the first n code points (s.size() when fewer).
[[nodiscard]] std::size_t offset_after_code_points(std::string_view s, std::size_t n);

}  // namespace tb::text
