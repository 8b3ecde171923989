/*
 * Runs one screenshot scene. It reads the arguments, builds the named window and drives it the way
 * a user would, with clicks, hand-made WM_NOTIFY messages and list-control messages. It then
 * writes the window's rectangle to the ready file and pumps messages until the done file appears
 * or the wait runs out. Most scenes start from MainScene, on the shared notepad App or, with
 * --pid, on a live App that SceneApp makes on first use. The changes scene uses the patched App
 * instead. The exit code is 0 only when the harness created the done file.
 */
#include "scenes.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "patched_app.h"
#include "process/target_options.h"
#include "process/target_session.h"
#include "ui/frm_changes.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_peinfo.h"
#include "ui/frm_results.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

// The longest wait for the --done file; when it runs out, RunScene returns 1.
constexpr DWORD kMaxWaitMs = 30000;

const char* Arg(int argc, char** argv, const char* name) {
  // Only name and value pairs are checked, and the first match wins; a name standing last, with no
  // value after it, is not found. Example: for {"prog", "--scene", "dasm", "--pid"}, "--pid" sits
  // at index 3, the test 4 < 4 fails, and the result is nullptr.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return nullptr;
}

bool Exists(const char* path) {
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// Matches on a prefix, because rfind(start, 0) == 0 only when the line starts with start; it
// returns the first such line, or -1 after checking every line.
int FindLine(HWND list, const std::wstring& start) {
  int n = LineCount(list);
  for (int i = 0; i < n; ++i)
    if (LineText(list, i).rfind(start, 0) == 0) return i;
  return -1;
}

// The process the scenes show: 0 for notepad.exe loaded from testdata/, else a live process.
unsigned long scene_pid = 0;

ui::App& SceneApp() {
  // For pid 0 the scenes share the notepad App; for any other pid there is one live App, made on
  // the first call and kept until the program ends.
  if (scene_pid == 0) return NotepadApp();
  static std::unique_ptr<ui::App> app = [] {
    auto a = std::make_unique<ui::App>(GetModuleHandleW(nullptr), process::CreateLivePlatform());
    a->set_quit_on_last_window(false);
    a->RegisterClasses();
    return a;
  }();
  return *app;
}

// The main window with notepad's process selected and its module row clicked.
HWND MainScene() {
  ui::FrmMain* main = ui::FrmMain::Create(SceneApp());
  HWND processes = GetDlgItem(main->hwnd(), ui::IDC_PROCESS_LIST);
  HWND modules = GetDlgItem(main->hwnd(), ui::IDC_MODULE_LIST);
  int row = 0;
  // With a live process, the row is found by its process-id text; a process that is not listed
  // yields nullptr, which RunScene reports as a failure.
  if (scene_pid != 0) {
    row = FindListRow(
        processes, controls::win32::Widen(process::ProcessIdText(static_cast<DWORD>(scene_pid))));
    if (row < 0) return nullptr;
  }
  ClickListRow(processes, row);
  // Scrolls the selected process into view, so it shows in the picture even when it lies far down
  // the list.
  ListView_EnsureVisible(processes, row, FALSE);
  ClickListRow(modules, FindListRow(modules, L"\\NOTEPAD.EXE"));
  return main->hwnd();
}

HWND DasmScene(bool maximised = false) {
  HWND main = MainScene();
  if (!main) return nullptr;
  // Go opens a listing of the range that the module click proposed; the main window is hidden so
  // that only the listing is in the picture.
  SendMessageW(GetDlgItem(main, ui::IDC_GO), BM_CLICK, 0, 0);
  ShowWindow(main, SW_HIDE);
  auto windows = WindowsOfClass(ui::kDasmClass);
  if (windows.empty()) return nullptr;
  HWND ls = GetDlgItem(windows.back(), ui::IDC_LISTING);
  // Follow the first jump of the listing, as a double-click does, and show where it led.
  int source = FindLine(ls, L"00401021:");
  // Selects the jump line, then sends CLN_DBLCLK to the listing's parent as the list itself would,
  // so the parent follows the jump and moves the selection.
  SendMessageW(ls, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(source), 0);
  NMHDR nm{ls, static_cast<UINT_PTR>(ui::IDC_LISTING), controls::win32::CLN_DBLCLK};
  SendMessageW(windows.back(), WM_NOTIFY, ui::IDC_LISTING, reinterpret_cast<LPARAM>(&nm));
  int target = static_cast<int>(SendMessageW(ls, controls::win32::CLM_GETLISTINDEX, 0, 0));
  // Puts the target nine lines below the top of the view; for example, target 500 gives top index
  // 491.
  SendMessageW(ls, controls::win32::CLM_SETTOPINDEX, static_cast<WPARAM>(target - 9), 0);
  if (maximised) ShowWindow(windows.back(), SW_MAXIMIZE);
  return windows.back();
}

// The references to the import slot that the call on 00401358 goes through, or the strings
// of notepad.exe, each in its window over the listing.
HWND ResultsScene(bool strings) {
  HWND listing = DasmScene();
  if (!listing) return nullptr;
  HWND ls = GetDlgItem(listing, ui::IDC_LISTING);
  // Selects the call at 00401358, so that ShowReferences works on the import slot that call uses;
  // nullptr is returned if the navigator reports failure.
  SendMessageW(ls, controls::win32::CLM_SETLISTINDEX,
               static_cast<WPARAM>(FindLine(ls, L"00401358:")), 0);
  ui::ListingNavigator& nav = ui::FrmDasm::FromWindow(listing)->navigator();
  if (!(strings ? nav.ShowStrings() : nav.ShowReferences())) return nullptr;
  auto windows = WindowsOfClass(ui::kResultsClass);
  if (windows.empty()) return nullptr;
  if (strings) {
    // Show the program's own UTF-16 texts and the instructions that use them, at the top.
    HWND list = GetDlgItem(windows.back(), ui::IDC_RESULTS_LIST);
    const int count = ListCount(list);
    for (int row = 0; row < count; ++row) {
      // Skips every row that is not "utf-16" in column 1 or has an empty column 3, and stops at
      // the first row that passes.
      if (ListText(list, row, 1) != L"utf-16" || ListText(list, row, 3).empty()) continue;
      // Showing a row one page further down first, clamped to the last row, and then the row
      // itself, leaves the row at the top of the view. Example: row 40, 20 rows per page and 100
      // rows: row 59 is shown at the bottom, so row 40 ends at the top.
      ListView_EnsureVisible(list, std::min(count - 1, row + ListView_GetCountPerPage(list) - 1),
                             FALSE);
      ListView_EnsureVisible(list, row, FALSE);
      ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      break;
    }
  }
  return windows.back();
}

HWND PeinfoScene(bool imports) {
  HWND main = MainScene();
  if (!main) return nullptr;
  HWND modules = GetDlgItem(main, ui::IDC_MODULE_LIST);
  ClickListRow(modules, FindListRow(modules, L"\\NOTEPAD.EXE"), /*double_click=*/true);
  ShowWindow(main, SW_HIDE);
  auto windows = WindowsOfClass(ui::kPeinfoClass);
  if (windows.empty()) return nullptr;
  HWND pe = windows.back();
  if (imports) {
    HWND tabs = GetDlgItem(pe, ui::IDC_TABSTRIP);
    TabCtrl_SetCurSel(tabs, 2);
    NMHDR change{tabs, static_cast<UINT_PTR>(ui::IDC_TABSTRIP), static_cast<UINT>(TCN_SELCHANGE)};
    // TabCtrl_SetCurSel does not send TCN_SELCHANGE, so the notification is sent by hand; without
    // it the window would keep showing the first frame.
    SendMessageW(pe, WM_NOTIFY, ui::IDC_TABSTRIP, reinterpret_cast<LPARAM>(&change));
    // Each tab's frame is the child IDC_TAB_FRAME plus the tab's index, so frame 2 holds the
    // import tree.
    HWND tree = GetDlgItem(GetDlgItem(pe, ui::IDC_TAB_FRAME + 2), ui::IDC_IMPORT_TREE);
    HTREEITEM root = TreeView_GetRoot(tree);
    for (HTREEITEM h = TreeView_GetChild(tree, root); h; h = TreeView_GetNextSibling(tree, h)) {
      wchar_t text[260];
      TVITEMW tvi{};
      tvi.mask = TVIF_TEXT;
      tvi.hItem = h;
      tvi.pszText = text;
      tvi.cchTextMax = 260;
      TreeView_GetItem(tree, &tvi);
      // The name is compared without regard to case, and each match is selected, so with two
      // matches the later one stays selected.
      if (lstrcmpiW(text, L"user32.dll") == 0) TreeView_SelectItem(tree, h);
    }
  }
  return pe;
}

// The main window maximised, the module list sorted by name and filtered to the DLLs.
HWND MaximisedMainScene() {
  HWND main = MainScene();
  if (!main) return nullptr;
  ShowWindow(main, SW_MAXIMIZE);
  // The filter text keeps the DLL rows; the column-0 click below sorts the list by name.
  SetWindowTextW(GetDlgItem(main, ui::IDC_MODULE_FILTER), L".dll");
  HWND modules = GetDlgItem(main, ui::IDC_MODULE_LIST);
  NMLISTVIEW click{};
  click.hdr = {modules, static_cast<UINT_PTR>(ui::IDC_MODULE_LIST),
               static_cast<UINT>(LVN_COLUMNCLICK)};
  click.iSubItem = 0;
  SendMessageW(main, WM_NOTIFY, ui::IDC_MODULE_LIST, reinterpret_cast<LPARAM>(&click));
  ClickListRow(modules, FindListRow(modules, L"KERNEL32.DLL"));
  return main;
}

// kernel32's PE information window maximised, on its import and export tab.
HWND MaximisedPeinfoScene() {
  HWND main = MainScene();
  if (!main) return nullptr;
  HWND modules = GetDlgItem(main, ui::IDC_MODULE_LIST);
  ClickListRow(modules, FindListRow(modules, L"\\KERNEL32.DLL"), /*double_click=*/true);
  ShowWindow(main, SW_HIDE);
  auto windows = WindowsOfClass(ui::kPeinfoClass);
  if (windows.empty()) return nullptr;
  HWND pe = windows.back();
  ShowWindow(pe, SW_MAXIMIZE);
  HWND tabs = GetDlgItem(pe, ui::IDC_TABSTRIP);
  TabCtrl_SetCurSel(tabs, 2);
  NMHDR change{tabs, static_cast<UINT_PTR>(ui::IDC_TABSTRIP), static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(pe, WM_NOTIFY, ui::IDC_TABSTRIP, reinterpret_cast<LPARAM>(&change));
  HWND tree = GetDlgItem(GetDlgItem(pe, ui::IDC_TAB_FRAME + 2), ui::IDC_IMPORT_TREE);
  HTREEITEM root = TreeView_GetRoot(tree);
  // Selects the root's first child, the first imported DLL, so that its functions fill the list.
  TreeView_SelectItem(tree, TreeView_GetChild(tree, root));
  return pe;
}

// The Changes window of notepad.exe's process with a hook and a replaced slot.
HWND ChangesScene() {
  // Returns nullptr when notepad.exe is missing, since the patched App is then never made.
  if (!PatchedNotepadApp().app) return nullptr;
  ui::FrmMain* main = ui::FrmMain::Create(*PatchedNotepadApp().app);
  HWND modules = GetDlgItem(main->hwnd(), ui::IDC_MODULE_LIST);
  // Row 0 is clicked because the loaded-image platform lists one process.
  ClickListRow(GetDlgItem(main->hwnd(), ui::IDC_PROCESS_LIST), 0);
  ClickListRow(modules, FindListRow(modules, L"\\NOTEPAD.EXE"));
  SendMessageW(GetDlgItem(main->hwnd(), ui::IDC_CHANGES_BUTTON), BM_CLICK, 0, 0);
  ShowWindow(main->hwnd(), SW_HIDE);
  auto windows = WindowsOfClass(ui::kChangesClass);
  return windows.empty() ? nullptr : windows.back();
}

}  // namespace

int RunScene(int argc, char** argv) {
  const char* name = Arg(argc, argv, "--scene");
  const char* ready = Arg(argc, argv, "--ready");
  const char* done = Arg(argc, argv, "--done");
  const char* pid = Arg(argc, argv, "--pid");
  // strtoul gives 0 for text that is not a number, and the check below rejects a pid of 0.
  if (pid) scene_pid = std::strtoul(pid, nullptr, 10);
  // Missing arguments, or no notepad.exe without --pid, end with exit code 2 before any window is
  // made.
  if (!name || !ready || !done || (!pid && !HaveNotepad()) || (pid && scene_pid == 0)) {
    std::fprintf(
        stderr, "scene: needs --scene NAME --ready FILE --done FILE, and --pid N or notepad.exe\n");
    return 2;
  }
  HWND window = nullptr;
  // A name that matches no branch, or "changes" given together with --pid, leaves window null and
  // the scene ends with 1.
  if (std::strcmp(name, "main") == 0)
    window = MainScene();
  else if (std::strcmp(name, "dasm") == 0)
    window = DasmScene();
  else if (std::strcmp(name, "dasm-maximised") == 0)
    window = DasmScene(/*maximised=*/true);
  else if (std::strcmp(name, "peinfo") == 0)
    window = PeinfoScene(false);
  else if (std::strcmp(name, "peinfo-imports") == 0)
    window = PeinfoScene(true);
  else if (std::strcmp(name, "main-maximised") == 0)
    window = MaximisedMainScene();
  else if (std::strcmp(name, "peinfo-maximised") == 0)
    window = MaximisedPeinfoScene();
  else if (std::strcmp(name, "changes") == 0 && !pid)
    window = ChangesScene();
  else if (std::strcmp(name, "references") == 0)
    window = ResultsScene(false);
  else if (std::strcmp(name, "strings") == 0)
    window = ResultsScene(true);
  if (!window) {
    std::fprintf(stderr, "scene %s: the window could not be made\n", name);
    return 1;
  }
  SetForegroundWindow(window);
  // Pump is given time before the rectangle is written, so the window can paint and settle with
  // the pointer out of the way.
  SetCursorPos(0, 0);  // no pointer, tooltip or hover over the window
  Pump(500);
  RECT rc;
  GetWindowRect(window, &rc);
  if (FILE* f = std::fopen(ready, "w")) {
    // Writes x, y, width and height: a rectangle from (100, 50) to (900, 650) gives "100 50 800
    // 600".
    std::fprintf(f, "%ld %ld %ld %ld\n", rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    std::fclose(f);
  }
  // The unsigned difference of GetTickCount values stays right even when the counter wraps.
  DWORD start = GetTickCount();
  while (!Exists(done) && GetTickCount() - start < kMaxWaitMs) Pump(50);
  return Exists(done) ? 0 : 1;
}

}  // namespace tarnwick::gui_test
