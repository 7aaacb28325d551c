// Natural order of two byte strings, as both lists of the window sort their
// text columns: "item2" before "item10".
#pragma once

#include <string_view>

namespace tb::text {

// Compares a and b byte by byte (unsigned), except that where both have an
// ASCII digit, the maximal digit runs starting there compare by numeric value:
// leading zeros are skipped, a longer remaining run is greater, runs of equal
// length compare digit by digit.  Runs of any length compare correctly; none
// is converted to a machine integer.  When one string is used up, the one with
// fewer bytes left is less.
//
// Returns a negative number when a is less, 0 when equal, a positive number
// when a is greater.  Equal does not mean identical: "007" and "7" compare
// equal, so callers that need a total order of distinct texts break ties
// themselves (the browser by row position).  The relation is a strict weak
// order, so it is safe for std::sort and std::stable_sort.
[[nodiscard]] int natural_compare(std::string_view a, std::string_view b);

}  // namespace tb::text
