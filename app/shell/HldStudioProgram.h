// The design environment's main block: the application object, the main
// window hidden, WM_USER+1 posted to it, the message loop.
#pragma once

#include <functional>

class THldFrame;

// False when Qt would find no display: no QT_QPA_PLATFORM, DISPLAY or
// WAYLAND_DISPLAY and no "-platform" option among the arguments.
bool HasDisplay(int Argc, char** Argv);

// Runs the program; its exit code.  Without a display it writes why to
// standard error and gives 1; an argument beginning with "-" that Qt did
// not take is refused on standard error with 2.  Started runs once the main window exists,
// before the message loop (tests post messages there).
int RunStudio(int& Argc, char** Argv, const std::function<void(THldFrame&)>& Started = {});
