// The order of a list's column: every sortable list of the window (the
// variable list, the comparison, the find results) ranks its rows' keys
// the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb::window {

// How a key ranks: numbers (and member counts, byte array lengths and
// reference numbers) by value, then flags, then texts, then rows without a
// key (null, undefined, NaN, an empty cell), in that rank.
enum class ValueKeyKind : std::uint8_t { Number = 0, Flag = 1, Text = 2, None = 3 };

struct SortKey {
  ValueKeyKind kind = ValueKeyKind::None;
  std::uint64_t number = 0;  // Number: the double in an unsigned total order (-0 before +0)
  bool flag = false;         // Flag: false before true
  std::string_view text;     // Text: in natural order (digits by value), as the caller cased it
};

// -1, 0 or 1 as `a` goes before, with or after `b` in an ascending sort.
[[nodiscard]] int compare_sort_keys(const SortKey& a, const SortKey& b);

// Whether the row keyed `a`, at `a_place` before the sort, goes before the
// row keyed `b` at `b_place`.  A descending sort reverses every order but
// the place of rows without a key, which stay last; equal keys keep their
// places.
[[nodiscard]] bool sorts_before(const SortKey& a, std::size_t a_place, const SortKey& b, std::size_t b_place,
                                bool ascending);

// A column's title, or a menu entry of it, with the arrow of its sort:
// `ascending` set on the sorted column (" ↑" up, " ↓" down), none on another.
[[nodiscard]] std::string with_sort_arrow(std::string_view title, std::optional<bool> ascending);

// The direction of `sort` on `column`: none when it sorts another or none.
template <typename Sort, typename Column>
[[nodiscard]] std::optional<bool> sort_direction(const std::optional<Sort>& sort, Column column) {
  if (sort && sort->column == column) return sort->ascending;
  return std::nullopt;
}

}  // namespace tb::window
