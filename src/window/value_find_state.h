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
  sol::SearchResults results;
  bool searched = false;  // a search ran: its results can be narrowed
  // The list's order: a column chosen by its header or the menu, and the
  // results (their numbers in `results.hits`) as the list shows them.
  std::optional<CompareSort> sort;
  std::vector<std::uint32_t> order;
};

}  // namespace tb::window
