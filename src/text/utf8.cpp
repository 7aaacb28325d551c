/*
 * Validates, decodes, encodes and measures UTF-8. Decoding and lossy repair both ask the validator
 * about a sequence before they use its bytes, so the rules for well-formed text are not repeated
 * there. The two counting functions only tell lead bytes from continuation bytes and check
 * nothing, which is why they need valid text.
 */
#include "text/utf8.h"

#include <bit>
#include <cstring>

#include "text/utf8_simd.h"

namespace tb::text {

namespace detail {

bool is_valid_utf8_scalar(const std::uint8_t* data, std::size_t size) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i < size) {
    // Fast path: skip ASCII 16 bytes at a time, then up to the first
    // non-ASCII byte of the block.
    while (i + 16 <= size) {
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, data + i, 8);
      std::memcpy(&b, data + i + 8, 8);
      if (((a | b) & kHigh) == 0) {
        i += 16;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) {
        // In little-endian order the lowest set bit belongs to the earliest byte: a first
        // non-ASCII byte at offset 3 sets bit 31, and 31 / 8 = 3. If ma is 0, b has a high bit,
        // because the test above failed. Other byte orders leave i alone and step over the ASCII
        // bytes singly below.
        const std::uint64_t ma = a & kHigh;
        i += ma != 0 ? static_cast<std::size_t>(std::countr_zero(ma)) / 8
                     : 8 + static_cast<std::size_t>(std::countr_zero(b & kHigh)) / 8;
      }
      break;
    }
    if (i >= size) break;
    const std::uint8_t c = data[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t need;
    // These bounds apply to the second byte only; later ones may be anything from 80 to BF.
    // Raising lo rejects overlong forms such as E0 80 80, and lowering hi after F4 stops at
    // U+10FFFF.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c == 0xE0) {
      need = 2;
      lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC) {
      need = 2;
    } else if (c == 0xED) {
      need = 2;
      hi = 0x9F;  // no surrogates
    } else if (c >= 0xEE && c <= 0xEF) {
      need = 2;
    } else if (c == 0xF0) {
      need = 3;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      need = 3;
    } else if (c == 0xF4) {
      need = 3;
      hi = 0x8F;
    } else {
      return false;
    }
    // Must come before data[i + 1] is read. The subtraction cannot wrap, since i < size here.
    if (size - i - 1 < need) return false;
    const std::uint8_t c1 = data[i + 1];
    if (c1 < lo || c1 > hi) return false;
    for (std::size_t k = 2; k <= need; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
    }
    i += need + 1;
  }
  return true;
}

}  // namespace detail

bool is_valid_utf8(const std::uint8_t* data, std::size_t size) {
  // Names and short strings are most of the calls; below a few blocks the
  // vector code's padded copies of the first and last block cost more than
  // the scalar loop.
  constexpr std::size_t kVectorMinimum = 64;
  if (size < kVectorMinimum) return detail::is_valid_utf8_scalar(data, size);
  // The kernel list starts with the scalar one and adds faster ones the processor supports, so
  // back() exists and is the widest. The choice is made once, on the first long text.
  static const detail::Utf8Validator best = detail::utf8_kernels().back().validate;
  return best(data, size);
}

// Requires i < s.size(), as s[i] is read unchecked.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto c = static_cast<std::uint8_t>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // Anything that does not start a complete, valid sequence is one U+FFFD
  // for one byte, so a caller can never step past the end.
  const std::size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (len == 0 || s.size() - i < len ||
      !is_valid_utf8(reinterpret_cast<const std::uint8_t*>(s.data() + i), len)) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2 82 AC
  // gives 0x2, then 0x82, then 0x20AC.
  char32_t cp = c & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// The value is not checked: a surrogate would become three bytes that is_valid_utf8 rejects, so
// utf16_to_utf8 replaces unpaired ones first.
void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::size_t count_code_points(std::string_view s) {
  std::size_t n = 0;
  for (char ch : s) {
    if ((static_cast<std::uint8_t>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::size_t offset_after_code_points(std::string_view s, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<std::uint8_t>(s[i]) & 0xC0) != 0x80) {
      // Stops on a lead byte, so a cut here never splits a sequence. In "aéb" with n = 2 the leads
      // are at 0, 1 and 3, and the result is 3.
      if (seen == n) return i;
      ++seen;
    }
  }
  return s.size();
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t n = data[i] < 0x80 ? 1 : 0;
    // Trying short lengths first finds exactly the one sequence at i, as a truncated prefix is
    // never valid. In E2 82 41 no length fits, so E2 and then 82 each become U+FFFD and 41 is
    // kept.
    for (std::size_t k = 2; n == 0 && k <= 4 && i + k <= bytes.size(); ++k) {
      if (is_valid_utf8(data + i, k)) n = k;
    }
    if (n == 0) {
      out += "\uFFFD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace tb::text
