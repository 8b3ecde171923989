// Every message box of the program is shown by ShowMessageBox: the listing's and the module
// list's messages arrive through the message port below, the program's own through the
// function. Tests watch the boxes through the observer.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/message_port.h"

namespace tarnwick::ui {

// MB_ICON* flags of a message's icon.
UINT IconFlags(base::MessageIcon icon);

// Shows a modal box with an OK button over `owner` (may be null) and returns when it closes.
void ShowMessageBox(HWND owner, std::wstring_view text, std::wstring_view title, UINT icon_flags);

// Shows a modal question box with Yes and No buttons over `owner` (may be null); true when the
// answer is Yes.
bool AskYesNo(HWND owner, std::wstring_view text, std::wstring_view title);

// Called with every box just before it is shown (tests); null for none.
using MessageBoxObserver = void (*)(HWND owner, const std::wstring& text, const std::wstring& title,
                                    UINT flags);
void SetMessageBoxObserver(MessageBoxObserver observer);

// The message port of the desktop program: every message becomes a box over the main window.
class BoxMessagePort : public base::MessagePort {
 public:
  void SetOwner(HWND owner) { owner_ = owner; }
  void ShowMessage(std::string_view text, std::string_view title, base::MessageIcon icon) override;
  // Asks a yes-or-no question in a box over the main window; true for Yes.
  bool Ask(std::string_view text, std::string_view title);

 private:
  HWND owner_ = nullptr;
};

}  // namespace tarnwick::ui
