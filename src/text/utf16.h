// Conversion between UTF-8 and UTF-16, used only at the Win32 boundary.
#pragma once

#include <string>
#include <string_view>

namespace tb::text {

// Lossy: every unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view s);
// The input must be valid UTF-8 (invalid bytes become U+FFFD).
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view s);

}  // namespace tb::text
