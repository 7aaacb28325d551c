// The one handler of every event of the main window and its controls.
#pragma once

#include <filesystem>
#include <optional>

#include "window/editor_state.h"
#include "window/view.h"

namespace tb::window {

// Runs the action that the event table assigns to the event, if any.
//
// While one event is handled the editor state is held and every event that
// reaches dispatch meanwhile (the notifications caused by the action's own
// updates of controls, and whatever the modal loop of a message box or file
// dialog delivers) is dropped.  The one exception is the scan worker's notice:
// it is raised only once per scan, so it is queued and handled as soon as the
// running action ends.
void dispatch(Editor& editor, const Event& event);

// Start-up after the controls exist and dispatch is bound: lays the window
// out, draws the empty scan pane, opens the save named on the command line
// (if any) and otherwise refreshes for the state without a save.  Runs with
// the state held, like an event.
void start_editor(Editor& editor, const std::optional<std::filesystem::path>& startup_path);

}  // namespace tb::window
