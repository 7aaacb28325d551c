// The one handler of every event of the main window and its controls.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "window/editor_state.h"
#include "window/view.h"

namespace tb::window {

inline constexpr std::string_view kInternalError = "内部错误，操作未完成";
inline constexpr std::string_view kOutOfMemory = "内存不足，操作未完成";

// Runs the action that the event table assigns to the event, if any.
//
// While one event is handled the editor state is held and every event that
// reaches dispatch meanwhile (the notifications caused by the action's own
// updates of controls, and whatever the modal loop of a message box, file
// dialog or menu delivers) is dropped.  The one exception is the scan
// worker's notice: it is raised only once per scan, so it is queued and
// handled as soon as the running action ends.
//
// An exception that escapes an action ends it and is reported in the status
// line ("内存不足，操作未完成" for an allocation that failed, otherwise
// "内部错误，操作未完成"); it never leaves dispatch.
void dispatch(Editor& editor, const Event& event) noexcept;

// The reaction to the main window's close request: asks first when the save
// has unexported changes, then quits through the view.
void request_close(Editor& editor);

// Runs an action with the state held, exactly as dispatch runs the action of
// an event: nested events are dropped, queued notices handled afterwards,
// exceptions reported.
void run_held(Editor& editor, const std::function<void()>& action) noexcept;

// Start-up after the controls exist and dispatch is bound: lays the window
// out, draws the empty scan pane, opens the save named on the command line
// (if any) and otherwise refreshes for the state without a save.  Runs with
// the state held, like an event.
void start_editor(Editor& editor, const std::optional<std::filesystem::path>& startup_path);

}  // namespace tb::window
