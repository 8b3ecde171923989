/*
 * Turns every box request into a MessageBoxW call, first handing the observer, when one is set,
 * the exact owner, text, title and flags that will be shown, so a test sees the box as the user
 * would. BoxMessagePort widens the message port's narrow text and maps its icon through IconFlags.
 */
#include "ui/message_box.h"

#include "controls/win32/wide_text.h"

namespace tarnwick::ui {
namespace {

MessageBoxObserver g_observer = nullptr;

}  // namespace

// kNone, or any value not listed, gives 0, which is a box with no icon.
UINT IconFlags(base::MessageIcon icon) {
  switch (icon) {
    case base::MessageIcon::kInformation:
      return MB_ICONINFORMATION;
    case base::MessageIcon::kExclamation:
      return MB_ICONEXCLAMATION;
    case base::MessageIcon::kCritical:
      return MB_ICONHAND;
    case base::MessageIcon::kNone:
      break;
  }
  return 0;
}

void SetMessageBoxObserver(MessageBoxObserver observer) {
  g_observer = observer;
}

void ShowMessageBox(HWND owner, std::wstring_view text, std::wstring_view title, UINT icon_flags) {
  std::wstring t(text);
  std::wstring c(title);
  UINT flags = MB_OK | icon_flags;
  // An owner that has already been destroyed is dropped, so the box is shown unowned; the observer
  // sees the same null owner.
  if (owner && !IsWindow(owner)) owner = nullptr;
  if (g_observer) g_observer(owner, t, c, flags);
  MessageBoxW(owner, t.c_str(), c.c_str(), flags);
}

bool AskYesNo(HWND owner, std::wstring_view text, std::wstring_view title) {
  std::wstring t(text);
  std::wstring c(title);
  UINT flags = MB_YESNO | MB_ICONQUESTION;
  if (owner && !IsWindow(owner)) owner = nullptr;
  if (g_observer) g_observer(owner, t, c, flags);
  return MessageBoxW(owner, t.c_str(), c.c_str(), flags) == IDYES;
}

bool BoxMessagePort::Ask(std::string_view text, std::string_view title) {
  return AskYesNo(owner_, controls::win32::Widen(text), controls::win32::Widen(title));
}

void BoxMessagePort::ShowMessage(std::string_view text, std::string_view title,
                                 base::MessageIcon icon) {
  ShowMessageBox(owner_, controls::win32::Widen(text), controls::win32::Widen(title),
                 IconFlags(icon));
}

}  // namespace tarnwick::ui
