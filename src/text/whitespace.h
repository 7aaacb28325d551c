// The Unicode White_Space set, used wherever the program trims or splits text.
#pragma once

#include <string_view>

namespace tb::text {

[[nodiscard]] constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without White_Space at both ends (the input must be valid UTF-8).
[[nodiscard]] std::string_view trim_white_space(std::string_view s);

}  // namespace tb::text
