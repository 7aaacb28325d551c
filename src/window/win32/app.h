// The program's main routine.
#pragma once

#include <windows.h>

namespace tb::win32 {

// Reads the command line, prepares the platform, builds the window, binds the
// editor's dispatcher, starts the editor and runs the message loop until the
// window is closed.  A start-up failure is shown in a message box.
int run(HINSTANCE instance);

}  // namespace tb::win32
