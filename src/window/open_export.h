// Opening a save into the editor and exporting the open save to a file.
#pragma once

#include <filesystem>

#include "window/editor_state.h"

namespace tb::window {

// Reads and decodes the save at path and makes it the open save; asks first
// when the open save has unexported changes.  Outcome: the state and the
// status line.
void open_save(Editor& editor, const std::filesystem::path& path);

// Asks for a destination and writes the open save's current bytes there.
void export_save(Editor& editor);

}  // namespace tb::window
