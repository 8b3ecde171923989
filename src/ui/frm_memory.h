// The windows of the whole process, not only its modules: its memory map and its threads, as
// results windows (a filter box, a header click sorts on its column, Esc closes), and the hex
// view of a range. A double-click or Enter on an executable region opens a listing window over
// it (its first 64 KiB), on another readable region the hex view of it; on a thread, a
// listing at its start address. The main window opens them from its module list's context
// menu.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "controls/win32/window_object.h"
#include "process/memory_map.h"
#include "ui/app.h"
#include "ui/form.h"
#include "ui/frm_results.h"

namespace tarnwick::ui {

inline constexpr wchar_t kMemoryCaption[] = L"Memory Map";
inline constexpr wchar_t kThreadsCaption[] = L"Threads";

// The memory map of process `process_id` (the session's open target) in a new window; null
// when the window cannot be made.
FrmResults* ShowMemoryMap(App& app, uint32_t process_id);
// Its threads: identifier, start address and where it lies.
FrmResults* ShowThreads(App& app, uint32_t process_id);

// The hex view of [from, to) (at most 64 KiB are shown): 16 bytes a line with their text,
// ?? where a byte cannot be read. "Open as Code" lists from the address of the caret's line.
class FrmHex : public Form {
 public:
  static FrmHex* Create(App& app, std::shared_ptr<const process::MemoryMap> map, uint32_t from,
                        uint32_t to);
  static FrmHex* FromWindow(HWND hwnd);
  uint32_t from() const { return from_; }
  // Opens a listing window from the address of the caret's line; false when it could not.
  bool OpenAsCode();

 private:
  friend struct controls::win32::WindowObject<FrmHex>;
  FrmHex(App& app, std::shared_ptr<const process::MemoryMap> map, uint32_t from, uint32_t to)
      : Form(app), map_(std::move(map)), from_(from), to_(to) {}
  void OnCreate() override;
  void OnDestroy() override;
  void OnSize(WPARAM) override { LayOut(); }
  void LayOut() override;
  bool OnCommand(int id, int code) override;

  std::shared_ptr<const process::MemoryMap> map_;
  uint32_t from_ = 0;
  uint32_t to_ = 0;
  HWND text_ = nullptr;
  HWND code_ = nullptr;
  HFONT font_ = nullptr;
};

}  // namespace tarnwick::ui
