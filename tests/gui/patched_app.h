// notepad.exe's loaded-image process with two changes laid over its memory, as a hooking
// program would leave them: its entry point jumps to the function its MessageBoxW slot is
// bound to (user32's MessageBoxW), and its GetFileSize slot points outside any module. The
// Changes window's tests and screenshot show it.
#pragma once

#include <cstdint>

#include "ui/app.h"

namespace tarnwick::gui_test {

struct PatchedNotepad {
  ui::App* app = nullptr;  // nullptr when notepad.exe is missing
  uint32_t entry = 0;      // notepad's entry point, now E9 to MessageBoxW
  uint32_t message_box = 0;
  uint32_t slot = 0;  // notepad's GetFileSize slot, now 0x100
};

// Made once and shared, as NotepadApp is.
const PatchedNotepad& PatchedNotepadApp();

}  // namespace tarnwick::gui_test
