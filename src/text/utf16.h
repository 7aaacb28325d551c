// Conversion between UTF-8 and UTF-16, used only at the Win32 boundary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tb::text {

// Lossy: every unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view s);
// The input must be valid UTF-8 (invalid bytes become U+FFFD).
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view s);
// The same conversion into memory of the caller's (a clipboard's block):
// utf16_length(s) units, then the units written to out, which has room for
// them; returns their number.
[[nodiscard]] std::size_t utf16_length(std::string_view s);
std::size_t utf8_to_utf16(std::string_view s, char16_t* out);

}  // namespace tb::text
