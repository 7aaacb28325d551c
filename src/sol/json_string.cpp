// JSON string literals (RFC 8259) for the quoted segments of field paths.
//
// Reading accepts exactly the grammar of the RFC: the eight two-character
// escapes, \uXXXX with either case of hex digit, and surrogate pairs written
// as two consecutive \u escapes.  A lone surrogate escape has no UTF-8 form,
// so it is refused rather than turned into U+FFFD: a segment must name the
// exact bytes of a field name.  Writing uses the shortest escapes and copies
// every character at or above U+0020 (DEL and all non-ASCII included).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "sol/field_path.h"
#include "text/utf8.h"

namespace tb::sol {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the four hex digits of a \u escape whose 'u' is at s[i - 1]; advances i past them.
std::optional<char32_t> read_hex4(std::string_view s, std::size_t& i) {
  if (s.size() - i < 4) return std::nullopt;
  char32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int h = hex_value(s[i + k]);
    if (h < 0) return std::nullopt;
    v = (v << 4) | static_cast<char32_t>(h);
  }
  i += 4;
  return v;
}

constexpr bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::optional<std::string> decode_json_string(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != '"' || !text::is_valid_utf8(literal)) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(literal.size() - 2);
  std::size_t i = 1;
  while (i < literal.size()) {
    const auto c = static_cast<unsigned char>(literal[i]);
    if (c == '"') {
      // The closing quote must end the literal.
      if (i + 1 != literal.size()) return std::nullopt;
      return out;
    }
    if (c < 0x20) return std::nullopt;
    if (c != '\\') {
      // Bytes of multi-byte sequences are copied one by one; the whole input
      // was validated above.
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (++i >= literal.size()) return std::nullopt;
    const char e = literal[i++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::optional<char32_t> unit = read_hex4(literal, i);
        if (!unit) return std::nullopt;
        char32_t cp = *unit;
        if (is_low_surrogate(cp)) return std::nullopt;
        if (is_high_surrogate(cp)) {
          if (literal.size() - i < 2 || literal[i] != '\\' || literal[i + 1] != 'u') return std::nullopt;
          i += 2;
          std::optional<char32_t> low = read_hex4(literal, i);
          if (!low || !is_low_surrogate(*low)) return std::nullopt;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        text::append_utf8(cp, out);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;  // no closing quote
}

namespace {

// Whether any of the eight bytes of w needs an escape: below 0x20, a double
// quote or a backslash.  (A byte below n: (b - n) borrows into its high bit
// while b's own high bit is clear; a byte equal to c: b ^ c is zero.)
bool any_byte_to_escape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
  return (below(w, 0x20) | below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1)) != 0;
}

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time past a stretch without escapes: a value of
    // megabytes is mostly such stretches.
    while (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (any_byte_to_escape(word)) break;
      i += 8;
    }
    if (i >= text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, run, i - run);
    run = i + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\t': out.push_back('t'); break;
      case '\n': out.push_back('n'); break;
      case '\f': out.push_back('f'); break;
      case '\r': out.push_back('r'); break;
      default:
        out.push_back('u');
        out.push_back('0');
        out.push_back('0');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        break;
    }
  }
  out.append(text, run, text.size() - run);
  out.push_back('"');
}

}  // namespace tb::sol
