/*
 * Passes the process entry to run, whose result becomes the exit code.
 */
#include <windows.h>

#include "window/win32/app.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) { return tb::win32::run(instance); }
