// frmDasm, a listing window: one listing of a range in the owner-drawn list `LS` and a status
// bar that shows the range. The main window creates one per "Go!", sets its caption and
// status text, builds the listing with LetTry while the window is hidden, and shows it when
// that succeeded. A double-click on a jump or call line selects the line of its target.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "controls/win32/cool_list.h"
#include "controls/win32/window_object.h"
#include "ui/form.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kDasmCaption[] = L"Disassemble Result ";
// "Double-click to recognise JUMP and CALL"
inline constexpr wchar_t kDasmToolTip[] =
    L"\u53cc\u51fb\u9f20\u6807\u53ef\u4ee5\u8bc6\u522bJUMP\u548cCALL";

class FrmDasm : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window hidden, centred on the screen, with an empty listing.
  static FrmDasm* Create(App& app);
  static FrmDasm* FromWindow(HWND hwnd);

  controls::win32::CoolList& LS() { return *LS_; }

  std::wstring Caption() const;
  void SetCaption(const std::wstring& caption);
  void SetStatusText(const std::wstring& text);

  // Builds the listing of the range from `aString` to `bString` (hexadecimal texts). On
  // failure the reason has been shown and the window has closed (this object is gone).
  bool LetTry(std::wstring_view aString, std::wstring_view bString);
  void Show();

  // The first line from `FromIndex` on whose address field is the address `fString`
  // (1 to 8 hexadecimal digits); -1 when there is none.
  int FindLast(std::wstring_view fString, int FromIndex) const;

 private:
  friend struct controls::win32::WindowObject<FrmDasm>;

  explicit FrmDasm(App& app) : Form(app) {}
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCreate();

  controls::win32::CoolList* LS_ = nullptr;
};

}  // namespace tarnwick::ui
