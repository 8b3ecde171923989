// The windows of the whole process, not only its modules: its memory map and its threads, as
// results windows (a filter box, a header click sorts on its column, Esc closes). A
// double-click or Enter on a region opens a listing window over it (its first 64 KiB: code
// of an executable region, data lines of the rest); on a thread, one at its start address.
// The main window opens them from its module list's context menu.
#pragma once

#include <cstdint>

#include "ui/app.h"
#include "ui/frm_results.h"

namespace tarnwick::ui {

inline constexpr wchar_t kMemoryCaption[] = L"Memory Map";
inline constexpr wchar_t kThreadsCaption[] = L"Threads";

// The memory map of process `process_id` (the session's open target) in a new window; null
// when the window cannot be made.
FrmResults* ShowMemoryMap(App& app, uint32_t process_id);
// Its threads: identifier, start address and where it lies.
FrmResults* ShowThreads(App& app, uint32_t process_id);

}  // namespace tarnwick::ui
