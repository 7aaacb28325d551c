// What the find window shows: the results of the last search among the open
// save's fields, kept by path so that they outlive the document they were
// found in.
#pragma once

#include "sol/value_search.h"

namespace tb::window {

struct ValueFind {
  sol::SearchResults results;
  bool searched = false;  // a search ran: its results can be narrowed
};

}  // namespace tb::window
