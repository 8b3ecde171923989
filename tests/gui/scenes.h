// Screenshot scenes: the test program arranges one window as a user would see it, writes its
// screen rectangle to a file, and waits (bounded) until the harness has taken the picture.
#pragma once

namespace tarnwick::gui_test {

// Arguments: --scene NAME --ready FILE --done FILE [--pid N]. NAME is "main", "dasm", "peinfo",
// "peinfo-imports" or "changes" (notepad.exe's process with two changes, without --pid). The scene
// shows notepad.exe: loaded from testdata/ without running it, or with --pid the running process N
// (a live notepad.exe) through the live backend. When the window is ready, FILE (--ready) gets "x y
// width height" of its screen rectangle; the harness then takes the picture and creates the --done
// file. Returns the exit code.
int RunScene(int argc, char** argv);

}  // namespace tarnwick::gui_test
