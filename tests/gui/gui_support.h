// What the GUI tests share: the program's App over a loaded-image target, reading the real
// windows' controls through their messages, clicks sent as mouse messages, and the catching
// of message boxes (a thread timer closes each box from inside its modal loop).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/frm_main.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {

// The folder of the real binaries (testdata/), as given at build time.
std::string TestDataDir();
std::string NotepadPath();  // testdata/wine-i386/notepad.exe
bool HaveNotepad();

// An App over the loaded-image process of notepad.exe with its DLLs from the same folder,
// made once and shared by the tests (the program keeps one for all its windows, too).
ui::App& NotepadApp();

// The Apps made for the tests keep their settings in memory (the file is not used unless a
// test loads one). Registered Apps forget them after every test, so that no window opens at
// a place an earlier test left behind.
void RegisterTestApp(ui::App& app);
void ForgetTestSettings();

// Lets queued and posted messages run (paints, timers) for about `ms` milliseconds.
void Pump(int ms = 0);

// Top-level windows of this thread with the class `window_class`, in creation order.
std::vector<HWND> WindowsOfClass(const wchar_t* window_class);
void CloseAll(const wchar_t* window_class);

std::wstring WindowText(HWND hwnd);
std::wstring StatusText(HWND status_bar, int panel);
int ListCount(HWND list_view);
std::wstring ListText(HWND list_view, int row, int column);
// The first row with a cell that contains `part` (case-sensitive), -1 when none.
int FindListRow(HWND list_view, const std::wstring& part);
// Clicks (or double-clicks) a list-view row as the mouse would: the list view selects it and
// raises NM_CLICK / NM_DBLCLK to its window.
void ClickListRow(HWND list_view, int row, bool double_click = false);

// A click on the header of `column` of a report list, as its window sees it (LVN_COLUMNCLICK).
void ClickColumnHeader(HWND list_view, int column);
// Runs the queued messages for about `ms` milliseconds as the program's message loop does
// (PreTranslateProgramMessage: Tab, Enter and Esc through IsDialogMessage).
void PumpLikeTheProgram(int ms = 50);
// A key pressed and let go while `window` has the focus, through that loop.
void PressKey(HWND window, UINT vk);

// The listing window's grey strip between its list and its status bar, in pixels.
int GapBelowList(HWND listing);

// The PE window's Symbols & Debug list shows its items whole and its values in the rest.
void ExpectSymbolColumnsShowTheirTexts(HWND list);

// The owner-drawn list, through its query messages.
int LineCount(HWND list);
int LineIndex(HWND list);
int TopLine(HWND list);
std::wstring LineText(HWND list, int index);
std::vector<std::wstring> AllLines(HWND list);
// The address of an instruction line, or 0.
uint32_t AddressOf(const std::wstring& line);

struct CaughtBox {
  std::wstring text;   // as shown in the box
  std::wstring title;  // the box's caption
  UINT flags = 0;      // MB_* flags it was shown with
};
// Runs `action`, closing every message box it shows (with OK, or No when it asks a question),
// and returns the boxes in order. (A box
// that is never found would block the test; the harness bounds the whole run.)
std::vector<CaughtBox> CatchMessageBoxes(const std::function<void()>& action);

// A test that starts with the program's main window over an App (NotepadApp unless TestApp
// says another; the test skips when it has none) and closes every window of the program
// after it.
class MainWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::App* app = TestApp();
    if (!app) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is missing";
    main_ = ui::FrmMain::Create(*app);
    ASSERT_NE(main_, nullptr);
    hwnd_ = main_->hwnd();
  }
  void TearDown() override {
    for (const wchar_t* window_class : {ui::kFunctionsClass, ui::kResultsClass, ui::kChangesClass,
                                        ui::kDasmClass, ui::kPeinfoClass, ui::kMainClass})
      CloseAll(window_class);
  }
  virtual ui::App* TestApp() { return HaveNotepad() ? &NotepadApp() : nullptr; }
  // True when SetUp went through (no skip, no failure): a derived SetUp goes on.
  static bool Started() { return !IsSkipped() && !HasFatalFailure(); }

  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
  HWND Processes() const { return Item(ui::IDC_PROCESS_LIST); }
  HWND Modules() const { return Item(ui::IDC_MODULE_LIST); }
  // "Go!" on the code of the module whose row holds `module`, in the first process (selected
  // first unless `process_selected`): the newest listing window, nullptr when none opened.
  HWND ListModule(const wchar_t* module, bool process_selected = false);

  ui::FrmMain* main_ = nullptr;
  HWND hwnd_ = nullptr;
};

}  // namespace tarnwick::gui_test
