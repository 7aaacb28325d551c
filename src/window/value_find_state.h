// What the find window shows: the results of the last search among the open
// save's fields, kept by path so that they outlive the document they were
// found in.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sol/value_search.h"
#include "window/comparison_state.h"

namespace tb::window {

struct ValueFind {
  // How many results the list shows.
  [[nodiscard]] std::size_t count() const { return results.hits.size() + nested.hits.size(); }

  // What the find window lists: `found` placed in the document as it is now.
  sol::SearchResults results;
  // The results as the last search or narrowing left them, placed again in
  // each new document: a field an edit took away and an undo gave back is a
  // result again, and what is gone is counted against them, once.
  sol::SearchResults found;
  // The same for values inside byte arrays and XML values, listed after the
  // fields.
  sol::NestedSearchResults nested;
  sol::NestedSearchResults found_nested;
  bool searched = false;  // a search ran: its results can be narrowed
  // The list's order: a column chosen by its header or the menu, and the
  // results as the list shows them: their numbers in `results.hits`, then
  // those of `nested.hits` after them (results.hits.size() + i).
  std::optional<CompareSort> sort;
  std::vector<std::uint32_t> order;
};

}  // namespace tb::window
