// The one way to put an undo step into a session other than an edit: for
// tests of the history (its limits, a step the decoder refuses), never for
// the program.  Programs change a session only by opening, committing and
// undoing.
#pragma once

#include <utility>

#include "sol/edit_session.h"

namespace tb::sol::detail {

class SessionHistory {
 public:
  // Keeps a snapshot as if an edit had made it; the history's limits apply.
  static void keep_snapshot(EditSession& session, UndoSnapshot snapshot) {
    session.keep_snapshot(std::move(snapshot));
  }
};

}  // namespace tb::sol::detail
