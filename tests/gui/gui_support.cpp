/*
 * Gives the GUI tests their shared helpers: where the test data and the notepad.exe image are, one
 * ui::App opened on that image, message pumps, windows found by class, reads of list views and
 * CoolLists through their messages, simulated clicks and keys, and message boxes caught during an
 * action. CatchMessageBoxes joins three pieces that share g_catcher: an observer of the program's
 * message-box function records each box's flags, a 50 ms thread timer finds and answers the dialog
 * boxes, and the two lists are paired by order at the end. Apps registered with RegisterTestApp
 * are the ones ForgetTestSettings reloads.
 */
#include "gui_support.h"

#include <algorithm>
#include <cstdlib>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"
#include "listing/navigation.h"
#include "process/target_options.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/window_text.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::CLM_GETCOUNT;
using controls::win32::CLM_GETLISTINDEX;
using controls::win32::CLM_GETTEXT;
using controls::win32::CLM_GETTEXTLENGTH;
using controls::win32::CLM_GETTOPINDEX;

// Message boxes caught by the current CatchMessageBoxes.
struct Catcher {
  // In the order the timer closed them.
  std::vector<CaughtBox> boxes;
  std::vector<UINT> flags;  // from the program's one message-box function, in order
};
// Set only while CatchMessageBoxes runs; the observer and the timer do nothing while it is null.
Catcher* g_catcher = nullptr;

void ObserveBox(HWND, const std::wstring&, const std::wstring&, UINT flags) {
  if (g_catcher) g_catcher->flags.push_back(flags);
}

// Takes only visible windows of the standard dialog class "#32770", records their title and text,
// answers and hides one, then returns FALSE so the enumeration stops: at most one box is caught
// per tick.
BOOL CALLBACK CloseBox(HWND hwnd, LPARAM found) {
  wchar_t name[16];
  if (!IsWindowVisible(hwnd) || !GetClassNameW(hwnd, name, 16) || lstrcmpW(name, L"#32770") != 0)
    return TRUE;
  CaughtBox box;
  box.title = WindowText(hwnd);
  wchar_t text[1024] = L"";
  GetDlgItemTextW(hwnd, 0xFFFF, text, 1024);  // the message's static control
  box.text = text;
  g_catcher->boxes.push_back(box);
  // OK, or No when the box asks a question.
  PostMessageW(hwnd, WM_COMMAND, GetDlgItem(hwnd, IDNO) ? IDNO : IDOK, 0);
  ShowWindow(hwnd, SW_HIDE);  // caught once only
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}

// Runs from the thread's message loop, so boxes are caught only while something pumps messages,
// such as a modal box's own loop.
void CALLBACK CatchTick(HWND, UINT, UINT_PTR, DWORD) {
  if (!g_catcher) return;
  bool found = false;
  EnumThreadWindows(GetCurrentThreadId(), &CloseBox, reinterpret_cast<LPARAM>(&found));
}

// `out` carries the class name and the vector to fill; returning TRUE keeps the enumeration going
// over every top-level window of the thread.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM out) {
  auto* s = reinterpret_cast<std::pair<const wchar_t*, std::vector<HWND>*>*>(out);
  wchar_t name[64];
  if (GetClassNameW(hwnd, name, 64) && lstrcmpW(name, s->first) == 0) s->second->push_back(hwnd);
  return TRUE;
}

}  // namespace

std::string TestDataDir() {
  // The screenshots give the test binaries a fixed path, so that no picture shows the folder
  // of the checkout they were taken in.
  char fixed[MAX_PATH];
  // A return of 0 means the variable is unset, and one of MAX_PATH or more means it did not fit;
  // both fall back to the build's directory.
  DWORD n = GetEnvironmentVariableA("TARNWICK_TESTDATA_DIR", fixed, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return fixed;
  return TARNWICK_TESTDATA_DIR;
}
std::string NotepadPath() {
  return TestDataDir() + "/wine-i386/notepad.exe";
}

bool HaveNotepad() {
  DWORD attributes = GetFileAttributesA(NotepadPath().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES;
}

// Made on the first call and kept to the end of the process; if the image cannot be opened, the
// error is printed and the run aborts.
ui::App& NotepadApp() {
  static std::unique_ptr<ui::App> app = [] {
    process::TargetOptions options;
    options.image_path = NotepadPath();
    std::string error;
    auto opened = process::OpenTargetPlatform(options, error);
    if (!opened) {
      std::fprintf(stderr, "cannot load %s: %s\n", NotepadPath().c_str(), error.c_str());
      std::abort();
    }
    auto a = std::make_unique<ui::App>(GetModuleHandleW(nullptr), std::move(opened->platform));
    a->set_quit_on_last_window(false);
    a->RegisterClasses();
    RegisterTestApp(*a);
    return a;
  }();
  return *app;
}

namespace {
std::vector<ui::App*>& TestApps() {
  static std::vector<ui::App*> apps;
  return apps;
}
}  // namespace

void RegisterTestApp(ui::App& app) {
  TestApps().push_back(&app);
}

// Calls Load on every app registered so far.
void ForgetTestSettings() {
  for (ui::App* app : TestApps()) app->settings().Load(L"");
}

// The queue is always drained at least once; with ms 0 the loop ends after that round without
// sleeping. The signed difference keeps the deadline right when GetTickCount wraps. Pump(600)
// gives about 60 rounds of a 10 ms sleep.
void Pump(int ms) {
  DWORD until = GetTickCount() + static_cast<DWORD>(ms);
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (ms > 0) Sleep(10);
  } while (static_cast<int>(until - GetTickCount()) > 0);
}

std::vector<HWND> WindowsOfClass(const wchar_t* window_class) {
  std::vector<HWND> found;
  std::pair<const wchar_t*, std::vector<HWND>*> s{window_class, &found};
  EnumThreadWindows(GetCurrentThreadId(), &CollectWindow, reinterpret_cast<LPARAM>(&s));
  // EnumThreadWindows goes from the top of the z-order; the newest window is on top.
  return std::vector<HWND>(found.rbegin(), found.rend());
}

void CloseAll(const wchar_t* window_class) {
  for (HWND hwnd : WindowsOfClass(window_class)) DestroyWindow(hwnd);
}

std::wstring WindowText(HWND hwnd) {
  return ui::WindowText(hwnd);
}

std::wstring StatusText(HWND status_bar, int panel) {
  return ui::StatusBarText(status_bar, panel);
}

int ListCount(HWND list_view) {
  return ListView_GetItemCount(list_view);
}

std::wstring ListText(HWND list_view, int row, int column) {
  wchar_t buf[1024] = L"";
  ListView_GetItemText(list_view, row, column, buf, 1024);
  return buf;
}

// Returns the first row with `part` in any column, or -1; std::max(columns, 1) still searches
// column 0 when the header has no columns.
int FindListRow(HWND list_view, const std::wstring& part) {
  const int columns = Header_GetItemCount(ListView_GetHeader(list_view));
  for (int i = 0; i < ListCount(list_view); ++i)
    for (int c = 0; c < std::max(columns, 1); ++c)
      if (ListText(list_view, i, c).find(part) != std::wstring::npos) return i;
  return -1;
}

// The row is scrolled into view first so that its label rectangle (LVIR_LABEL passed in rc.left)
// is on the client area, and the press goes to that rectangle's centre.
void ClickListRow(HWND list_view, int row, bool double_click) {
  ListView_EnsureVisible(list_view, row, FALSE);
  RECT rc{};
  rc.left = LVIR_LABEL;
  SendMessageW(list_view, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rc));
  LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  SendMessageW(list_view, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(list_view, WM_LBUTTONUP, 0, at);
  if (double_click) {
    SendMessageW(list_view, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(list_view, WM_LBUTTONUP, 0, at);
  }
}

// Sends the parent the notification a header click would raise, without touching the header
// itself.
void ClickColumnHeader(HWND list_view, int column) {
  NMLISTVIEW click{};
  click.hdr = {list_view, static_cast<UINT_PTR>(GetDlgCtrlID(list_view)),
               static_cast<UINT>(LVN_COLUMNCLICK)};
  click.iItem = -1;
  click.iSubItem = column;
  SendMessageW(GetParent(list_view), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
}

// Messages that ui::PreTranslateProgramMessage takes are not dispatched, as in the program's own
// loop; the 5 ms sleep always runs, so even ms 0 gives one full round.
void PumpLikeTheProgram(int ms) {
  const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (ui::PreTranslateProgramMessage(msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (static_cast<int>(until - GetTickCount()) > 0);
}

// Posted, not sent, so the keys pass through the pre-translation above. The key-up lParam has bits
// 31 and 30 set (released, previously down) and a repeat count of 1.
void PressKey(HWND window, UINT vk) {
  PostMessageW(window, WM_KEYDOWN, vk, 1);
  PostMessageW(window, WM_KEYUP, vk, 0xC0000001);
  PumpLikeTheProgram();
}

// Both rectangles are in screen coordinates; a positive result is the space between the list's
// bottom and the status bar's top.
int GapBelowList(HWND listing) {
  RECT list;
  RECT status;
  GetWindowRect(GetDlgItem(listing, ui::IDC_LISTING), &list);
  GetWindowRect(GetDlgItem(listing, ui::IDC_DASM_STATUSBAR), &status);
  return status.top - list.bottom;
}

// Column 0 must be wider than its widest text, column 1 at least half the client width, and the
// two together no wider than the client area.
void ExpectSymbolColumnsShowTheirTexts(HWND list) {
  ASSERT_GT(ListCount(list), 0);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
  int widest = 0;
  for (int r = 0; r < ListCount(list); ++r)
    widest = std::max(widest, ui::TextWidth(font, ListText(list, r, 0)));
  EXPECT_GT(ListView_GetColumnWidth(list, 0), widest);
  RECT client;
  GetClientRect(list, &client);
  EXPECT_GE(ListView_GetColumnWidth(list, 1), client.right / 2);
  EXPECT_LE(ListView_GetColumnWidth(list, 0) + ListView_GetColumnWidth(list, 1), client.right);
}

int LineCount(HWND list) {
  return static_cast<int>(SendMessageW(list, CLM_GETCOUNT, 0, 0));
}
int LineIndex(HWND list) {
  return static_cast<int>(SendMessageW(list, CLM_GETLISTINDEX, 0, 0));
}
int TopLine(HWND list) {
  return static_cast<int>(SendMessageW(list, CLM_GETTOPINDEX, 0, 0));
}

// A negative length means there is no such line, and an empty string is returned. The buffer has
// one more character for the terminator, which is then cut off.
std::wstring LineText(HWND list, int index) {
  auto n = SendMessageW(list, CLM_GETTEXTLENGTH, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  SendMessageW(list, CLM_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return s;
}

std::vector<std::wstring> AllLines(HWND list) {
  std::vector<std::wstring> lines;
  int n = LineCount(list);
  lines.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) lines.push_back(LineText(list, i));
  return lines;
}

// The timer and observer are removed before returning. Boxes and flags are paired by position;
// boxes without a matching flag keep the default flags.
std::vector<CaughtBox> CatchMessageBoxes(const std::function<void()>& action) {
  Catcher catcher;
  g_catcher = &catcher;
  ui::SetMessageBoxObserver(&ObserveBox);
  UINT_PTR timer = SetTimer(nullptr, 0, 50, &CatchTick);
  action();
  KillTimer(nullptr, timer);
  ui::SetMessageBoxObserver(nullptr);
  g_catcher = nullptr;
  for (size_t i = 0; i < catcher.boxes.size() && i < catcher.flags.size(); ++i)
    catcher.boxes[i].flags = catcher.flags[i];
  return catcher.boxes;
}

// Lines that do not parse as instructions give 0, which the tests use to skip them.
uint32_t AddressOf(const std::wstring& line) {
  auto ins = listing::ParseInstructionLine(controls::win32::Narrow(line));
  return ins ? ins->address : 0;
}

// Selects the first process unless `process_selected`, then the module row holding `module`,
// presses Go, and returns the newest listing window, or nullptr if none exists.
HWND MainWindowTest::ListModule(const wchar_t* module, bool process_selected) {
  if (!process_selected) ClickListRow(Processes(), 0);
  ClickListRow(Modules(), FindListRow(Modules(), module));
  SendMessageW(Item(ui::IDC_GO), BM_CLICK, 0, 0);
  const std::vector<HWND> windows = WindowsOfClass(ui::kDasmClass);
  return windows.empty() ? nullptr : windows.back();
}

}  // namespace tarnwick::gui_test
