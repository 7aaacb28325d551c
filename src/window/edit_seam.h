// For tests only: a way into the open save's editing that no user action
// takes.  The window itself changes a save only through plans of its session.
#pragma once

#include <string_view>

#include "sol/document.h"
#include "window/editor_state.h"

namespace tb::window::seam {

// Installs a document decoded from an edit of the open save (a save must be
// loaded), keeps the previous bytes for undo and redraws with message.
void commit_edit(Editor& editor, sol::SolDocument document, std::string_view message);

}  // namespace tb::window::seam
