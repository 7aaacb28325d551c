/*
 * Strips White_Space from both ends of a string by decoding code points inward from each side, and
 * returns a view into the caller's text.
 */
#include "text/whitespace.h"

#include "text/utf8.h"

namespace tb::text {

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // next_code_point moves its index forward, so a copy keeps start for the cut.
    std::size_t probe = start;
    if (!is_white_space(next_code_point(s, probe))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace tb::text
