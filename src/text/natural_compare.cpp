/*
 * Walks both strings with a cursor each, because digit runs of equal value can differ in length.
 * Plain bytes move both cursors by one, while tied runs move each cursor to the end of its own
 * run. The first difference returns at once.
 */
#include "text/natural_compare.h"

#include <cstring>

namespace tb::text {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int natural_compare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (!is_digit(a[i]) || !is_digit(b[j])) {
      const auto ca = static_cast<unsigned char>(a[i]);
      const auto cb = static_cast<unsigned char>(b[j]);
      if (ca != cb) return ca < cb ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    std::size_t end_a = i;
    while (end_a < a.size() && is_digit(a[end_a])) ++end_a;
    std::size_t end_b = j;
    while (end_b < b.size() && is_digit(b[end_b])) ++end_b;
    // The significant parts, without leading zeros.
    while (i < end_a && a[i] == '0') ++i;
    while (j < end_b && b[j] == '0') ++j;
    // A run of zeros has length 0 here, so "0" and "000" tie. For "a10" and "a9" the lengths are 2
    // and 1, which gives 1 without comparing digits.
    const std::size_t length_a = end_a - i;
    const std::size_t length_b = end_b - j;
    if (length_a != length_b) return length_a < length_b ? -1 : 1;
    // Equal lengths: the first different digit decides, as for the numbers.
    const int order = length_a == 0 ? 0 : std::memcmp(a.data() + i, b.data() + j, length_a);
    if (order != 0) return order < 0 ? -1 : 1;
    i = end_a;
    j = end_b;
  }
  // The cursors may differ here: "007" and "7b" arrive with i = 3 and j = 1, so 0 bytes left
  // against 1 gives -1.
  const std::size_t left_a = a.size() - i;
  const std::size_t left_b = b.size() - j;
  if (left_a == left_b) return 0;
  return left_a < left_b ? -1 : 1;
}

}  // namespace tb::text
