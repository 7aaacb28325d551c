#include "text/utf16.h"

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace tb::text {

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size() * 3);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(c, out);
  }
  return out;
}

namespace {

// Converts s, writing the units to out when kWrite; returns their number.
// A code point never takes more UTF-16 units than UTF-8 bytes (an invalid
// byte becomes one U+FFFD).
template <bool kWrite>
std::size_t convert(std::string_view s, char16_t* out) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII, eight bytes at a time: texts of megabytes are mostly ASCII.
    while (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      if constexpr (kWrite) {
        for (std::size_t k = 0; k < 8; ++k) out[n + k] = static_cast<unsigned char>(s[i + k]);
      }
      n += 8;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      if constexpr (kWrite) out[n] = static_cast<unsigned char>(s[i]);
      ++n;
      ++i;
      continue;
    }
    char32_t cp = next_code_point(s, i);  // invalid bytes come back as U+FFFD
    if (cp >= 0x10000) {
      if constexpr (kWrite) {
        cp -= 0x10000;
        out[n] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[n + 1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      }
      n += 2;
    } else {
      if constexpr (kWrite) out[n] = static_cast<char16_t>(cp);
      ++n;
    }
  }
  return n;
}

}  // namespace

std::size_t utf16_length(std::string_view s) { return convert<false>(s, nullptr); }

std::size_t utf8_to_utf16(std::string_view s, char16_t* out) { return convert<true>(s, out); }

std::u16string utf8_to_utf16(std::string_view s) {
  std::u16string out;
  // Room for s.size() units, then cut to what was written.
  out.resize_and_overwrite(s.size(), [s](char16_t* units, std::size_t) { return convert<true>(s, units); });
  return out;
}

}  // namespace tb::text
