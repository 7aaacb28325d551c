/*
 * Builds error messages by filling {} marks in a text and appending a byte position in
 * hexadecimal.
 */
#include "base/error.h"

#include <charconv>

namespace tb::base {

// Fills the first {} only; without one, the detail is dropped.
std::string compose_message(std::string_view text, std::string_view detail) {
  const std::size_t at = text.find("{}");
  if (at == std::string_view::npos) return std::string(text);
  std::string message;
  message.reserve(text.size() + detail.size());
  message.append(text.substr(0, at));
  message.append(detail);
  message.append(text.substr(at + 2));
  return message;
}

std::string compose_message(std::string_view text, std::initializer_list<std::string_view> parts) {
  std::string message;
  const std::string_view* part = parts.begin();
  for (;;) {
    const std::size_t at = text.find("{}");
    if (at == std::string_view::npos) break;
    message.append(text.substr(0, at));
    // A mark without a part left becomes empty: "{} of {}" with just "3" gives "3 of ". Surplus
    // parts are ignored.
    if (part != parts.end()) message.append(*part++);
    text.remove_prefix(at + 2);
  }
  message.append(text);
  return message;
}

void append_position(std::string& out, std::uint64_t position) {
  // A 64-bit position needs at most 16 hex digits, so to_chars cannot run out of room.
  char digits[17];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, position, 16);
  out.append("（位置 0x");
  for (char* p = digits; p != end; ++p) {
    out.push_back(*p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p);
  }
  out.append("）");
}

}  // namespace tb::base
