#include "text/lowercase.h"

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace tb::text {

namespace {

#include "text/lowercase_table.inc"

// Decodes the UTF-8 sequence that starts with the non-ASCII byte p[0]; returns
// its length, or 0 when it is not a valid sequence (overlong forms,
// surrogates and values above U+10FFFF included).
std::size_t decode_sequence(const unsigned char* p, std::size_t left, char32_t& cp) {
  const unsigned char c = p[0];
  std::size_t need;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left <= need || p[1] < lo || p[1] > hi) return 0;
  cp = c & (0x3F >> need);
  for (std::size_t k = 1; k <= need; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  return need + 1;
}

std::int32_t lower_delta(char32_t cp) {
  constexpr char32_t kMask = (1u << kLowerBlockBits) - 1;
  return kLowerStage2[(static_cast<std::size_t>(kLowerStage1[cp >> kLowerBlockBits]) << kLowerBlockBits) |
                      (cp & kMask)];
}

std::string_view special_lower(char32_t cp) {
  for (const LowerSpecial& s : kLowerSpecial) {
    if (s.code_point == cp) return s.lower;
  }
  return {};  // not reached: every special delta has an entry
}

}  // namespace

void append_lower(std::string_view s, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  out.reserve(out.size() + n);
  std::size_t i = 0;
  while (i < n) {
    // Paths and names are mostly ASCII: find the ASCII run eight bytes at a
    // time and lowercase it in one pass.
    const std::size_t start = i;
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    if (i > start) {
      const std::size_t old = out.size();
      out.resize(old + (i - start));
      char* dest = out.data() + old;
      for (std::size_t k = start; k < i; ++k) {
        const unsigned char c = p[k];
        dest[k - start] = static_cast<char>(static_cast<unsigned>(c - 'A') < 26u ? c + 32 : c);
      }
    }
    if (i == n) break;

    char32_t cp = 0;
    const std::size_t length = decode_sequence(p + i, n - i, cp);
    if (length == 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    const std::int32_t delta = lower_delta(cp);
    if (delta == 0) {
      out.append(s.data() + i, length);
    } else if (delta == kLowerSpecialDelta) {
      out.append(special_lower(cp));
    } else {
      append_utf8(static_cast<char32_t>(static_cast<std::int32_t>(cp) + delta), out);
    }
    i += length;
  }
}

std::string to_lower(std::string_view s) {
  std::string out;
  append_lower(s, out);
  return out;
}

std::string_view lowercase_unicode_version() { return kLowerUnicodeVersion; }

}  // namespace tb::text
