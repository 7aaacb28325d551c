// A list's focused row known again after its rows were made anew, filtered
// or sorted: by a key of what the row shows (a path, a result), not by its
// place, which then names another row.
#pragma once

#include <cstddef>
#include <optional>

namespace tb::window {

// The key of `row` among `count` rows (`key_of` gives a row's); none for no
// row or one past the rows.
template <typename Key, typename KeyOf>
[[nodiscard]] std::optional<Key> key_of_row(std::optional<std::size_t> row, std::size_t count, KeyOf&& key_of) {
  if (!row || *row >= count) return std::nullopt;
  return Key(key_of(*row));
}

// The row to focus among `count` rows after they changed: the first whose
// key is `kept`; else the first row when `first_otherwise` and there is
// one; else none.
template <typename Key, typename KeyOf>
[[nodiscard]] std::optional<std::size_t> row_to_focus(const std::optional<Key>& kept, std::size_t count,
                                                      KeyOf&& key_of, bool first_otherwise) {
  if (kept) {
    for (std::size_t row = 0; row < count; ++row) {
      if (key_of(row) == *kept) return row;
    }
  }
  if (first_otherwise && count > 0) return std::size_t{0};
  return std::nullopt;
}

}  // namespace tb::window
