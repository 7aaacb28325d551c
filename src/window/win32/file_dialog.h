// The system's open-file, save-file and pick-folder dialogs (IFileDialog).
#pragma once

#include <windows.h>

#include <string_view>

#include "window/view.h"

namespace tb::win32 {

// Modal to owner.  Needs COM on the calling thread.  Cancelled when the dialog
// could not be shown or the user cancelled; a failure carries its description.
[[nodiscard]] window::FileDialogResult show_file_dialog(HWND owner, window::FileDialogKind kind,
                                                        std::string_view title);

}  // namespace tb::win32
