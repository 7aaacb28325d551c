/*
 * Builds a SolError's message when the error is made: the kind's text with the detail filled in,
 * then the position as a suffix for reading errors.
 */
#include "sol/error.h"

#include <charconv>

namespace tb::sol {

namespace {

std::string compose(ErrorKind kind, std::string_view detail) {
  const std::string_view text = error_text(kind);
  const std::size_t at = text.find("{}");
  // Without a "{}" the detail is left out of the message and stays only in its own field.
  if (at == std::string_view::npos) return std::string(text);
  std::string message;
  message.reserve(text.size() + detail.size());
  message.append(text.substr(0, at));
  message.append(detail);
  message.append(text.substr(at + 2));
  return message;
}

// "（位置 0x" + the position in upper-case hexadecimal without leading zeros + "）".
void append_position(std::string& out, std::uint64_t position) {
  // A 64-bit position has at most 16 hexadecimal digits, so to_chars always has room.
  char digits[17];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, position, 16);
  out.append("（位置 0x");
  for (char* p = digits; p != end; ++p) {
    out.push_back(*p >= 'a' ? static_cast<char>(*p - 'a' + 'A') : *p);
  }
  out.append("）");
}

}  // namespace

// compose reads the member, not the moved-from parameter, so detail must stay declared before
// message.
SolError::SolError(ErrorKind error_kind, std::string error_detail)
    : kind(error_kind), detail(std::move(error_detail)), message(compose(kind, detail)) {}

SolError SolError::at(ErrorKind kind, std::uint64_t position, std::string detail) {
  SolError error(kind, std::move(detail));
  append_position(error.message, position);
  error.position = position;
  return error;
}

SolError SolError::at(std::string_view text, std::uint64_t position) {
  std::string message;
  message.reserve(text.size() + 32);
  message.append(text);
  append_position(message, position);
  // Here detail also ends with the position, unlike in the overload above.
  SolError error(std::move(message));
  error.position = position;
  return error;
}

}  // namespace tb::sol
