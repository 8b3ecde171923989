// Screenshot scenes: the test program arranges one window as a user would see it, writes its
// screen rectangle to a file, and waits (bounded) until the harness has taken the picture.
#pragma once

namespace tarnwick::gui_test {

// Arguments: --scene NAME --ready FILE --done FILE. NAME is "main", "dasm", "peinfo" or
// "peinfo-imports". When the window is ready, FILE (--ready) gets "x y width height" of its
// screen rectangle; the harness then takes the picture and creates the --done file. Returns
// the exit code.
int RunScene(int argc, char** argv);

}  // namespace tarnwick::gui_test
