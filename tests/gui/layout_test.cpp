// The main and PE information windows as a user of today's screens drives them: resized and
// maximised (the lists take the space), at 144 DPI (nothing clipped), with the keyboard only,
// sorting and filtering the module list, typing an export's name and opening it, and the
// settings file that keeps their places between runs.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "process/target_options.h"
#include "ui/app.h"
#include "ui/frm_changes.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_peinfo.h"
#include "ui/listing_commands.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::Narrow;

// Runs queued messages as the program's message loop does (Tab, Enter, Esc, F5).
void PumpProgram(int ms = 50) {
  PumpLikeTheProgram(ms);
}

// A key pressed in the window that has the focus.
void Press(WPARAM key) {
  HWND focus = GetFocus();
  ASSERT_NE(focus, nullptr);
  PostMessageW(focus, WM_KEYDOWN, key, 1);
  PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
  PumpProgram();
}

RECT ChildRect(HWND parent, HWND child) {
  RECT rc;
  GetWindowRect(child, &rc);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

bool Inside(const RECT& inner, const RECT& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

int Width(const RECT& r) {
  return r.right - r.left;
}
int Height(const RECT& r) {
  return r.bottom - r.top;
}

class MainAndPeWindows : public MainWindowTest {
 protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    NotepadApp().settings().Load(L"");
  }
  std::wstring From() const { return WindowText(Item(ui::IDC_RANGE_FROM)); }
  std::wstring To() const { return WindowText(Item(ui::IDC_RANGE_TO)); }
  void SelectNotepadProcess() {
    ClickListRow(Processes(), 0);
    ASSERT_GT(ListCount(Modules()), 5);
  }
  HWND OpenPe(const std::wstring& module) {
    int row = FindListRow(Modules(), module);
    EXPECT_GE(row, 0);
    ClickListRow(Modules(), row, /*double_click=*/true);
    auto windows = WindowsOfClass(ui::kPeinfoClass);
    return windows.empty() ? nullptr : windows.back();
  }
  // The main window's controls lie inside its client area, apart from each other, and the
  // fields and "Go!" on the status bar.
  void ExpectMainLaidOut() {
    RECT client;
    GetClientRect(hwnd_, &client);
    const RECT processes = ChildRect(hwnd_, Processes());
    const RECT modules = ChildRect(hwnd_, Modules());
    const RECT status = ChildRect(hwnd_, Item(ui::IDC_STATUSBAR));
    EXPECT_TRUE(Inside(processes, client) && Inside(modules, client));
    EXPECT_LE(processes.right, modules.left);
    EXPECT_LE(modules.bottom, status.top);
    EXPECT_EQ(status.bottom, client.bottom);
    for (int id : {ui::IDC_RANGE_FROM, ui::IDC_RANGE_TO, ui::IDC_GO})
      EXPECT_TRUE(Inside(ChildRect(hwnd_, Item(id)), status)) << id;
    EXPECT_GE(ChildRect(hwnd_, Item(ui::IDC_GO)).right, client.right - 8);
  }
};

TEST_F(MainAndPeWindows, ResizedOrMaximisedTheListsTakeTheSpace) {
  ExpectMainLaidOut();
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  const RECT modules = ChildRect(hwnd_, Modules());
  const RECT processes = ChildRect(hwnd_, Processes());
  SetWindowPos(hwnd_, nullptr, 0, 0, Width(outer) + 300, Height(outer) + 200, SWP_NOMOVE);
  ExpectMainLaidOut();
  const RECT wider = ChildRect(hwnd_, Modules());
  EXPECT_EQ(Width(wider), Width(modules) + 300);
  EXPECT_EQ(Height(wider), Height(modules) + 200);
  EXPECT_EQ(Height(ChildRect(hwnd_, Processes())), Height(processes) + 200);
  // Not below its least size: the status panels and "Go!" keep their room.
  SetWindowPos(hwnd_, nullptr, 0, 0, 50, 50, SWP_NOMOVE);
  ExpectMainLaidOut();

  ShowWindow(hwnd_, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(hwnd_));
  ExpectMainLaidOut();
  EXPECT_GT(Height(ChildRect(hwnd_, Modules())), Height(modules));

  // The PE information window, resized and maximised: the tab strip and its frames follow,
  // the section list takes the room below the values.
  SelectNotepadProcess();
  HWND pe = OpenPe(L"\\NOTEPAD.EXE");
  ASSERT_NE(pe, nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(pe, GWL_STYLE) & WS_MAXIMIZEBOX);
  HWND frame = GetDlgItem(pe, ui::IDC_TAB_FRAME);
  HWND sections = GetDlgItem(frame, ui::IDC_SECTION_LIST);
  RECT before;
  GetWindowRect(sections, &before);
  GetWindowRect(pe, &outer);
  SetWindowPos(pe, nullptr, 0, 0, Width(outer) + 240, Height(outer) + 160, SWP_NOMOVE);
  RECT after;
  GetWindowRect(sections, &after);
  EXPECT_EQ(Width(after), Width(before) + 240);
  EXPECT_EQ(Height(after), Height(before) + 160);
  ShowWindow(pe, SW_MAXIMIZE);
  RECT client, tabs_rect;
  GetClientRect(pe, &client);
  tabs_rect = ChildRect(pe, GetDlgItem(pe, ui::IDC_TABSTRIP));
  EXPECT_GT(Width(tabs_rect), Width(client) - 20);
  for (int i = 0; i < ui::kFrameCount; ++i)
    EXPECT_TRUE(Inside(ChildRect(pe, GetDlgItem(pe, ui::IDC_TAB_FRAME + i)), tabs_rect)) << i;
  // Every value box lies inside its frame, right of its label.
  for (int i = 0; i < ui::kValueBoxCount; ++i) {
    const bool first_tab = i < ui::kFirstDirectoryBox || i == ui::kDllCharacteristicsBox;
    HWND f = GetDlgItem(pe, ui::IDC_TAB_FRAME + (first_tab ? 0 : 1));
    RECT inside;
    GetClientRect(f, &inside);
    EXPECT_TRUE(Inside(ChildRect(f, GetDlgItem(f, ui::IDC_VALUE_BOX + i)), inside)) << i;
  }
}

TEST_F(MainAndPeWindows, ModuleListShowsNamesFirstAndSortsAndFilters) {
  SelectNotepadProcess();
  HWND modules = Modules();
  HWND header = ListView_GetHeader(modules);
  ASSERT_EQ(Header_GetItemCount(header), 7);
  auto click_header = [&](int column) {
    RECT rc;
    Header_GetItemRect(header, column, &rc);
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(header, WM_LBUTTONUP, 0, at);
  };
  const int n = ListCount(modules);
  // Each row: the file name, then the path that ends with it.
  for (int r = 0; r < n; ++r) {
    const std::wstring name = ListText(modules, r, 0);
    const std::wstring path = ListText(modules, r, 6);
    EXPECT_EQ(path.substr(path.size() - name.size()), name) << Narrow(path);
  }
  // ImageBase as numbers: ascending, then descending on a second click.
  click_header(1);
  for (int r = 1; r < n; ++r)
    EXPECT_LE(std::wcstoul(ListText(modules, r - 1, 1).c_str(), nullptr, 16),
              std::wcstoul(ListText(modules, r, 1).c_str(), nullptr, 16));
  click_header(1);
  for (int r = 1; r < n; ++r)
    EXPECT_GE(std::wcstoul(ListText(modules, r - 1, 1).c_str(), nullptr, 16),
              std::wcstoul(ListText(modules, r, 1).c_str(), nullptr, 16));
  click_header(0);
  for (int r = 1; r < n; ++r)
    EXPECT_LE(lstrcmpiW(ListText(modules, r - 1, 0).c_str(), ListText(modules, r, 0).c_str()), 0);

  // The filter keeps the rows that contain its text; a click on one proposes that module.
  SetWindowTextW(Item(ui::IDC_MODULE_FILTER), L"kernel32");
  ASSERT_EQ(ListCount(modules), 1);
  EXPECT_EQ(ListText(modules, 0, 0), L"KERNEL32.DLL");
  ClickListRow(modules, 0);
  EXPECT_EQ(From(), L"7B601000");
  EXPECT_EQ(To(), L"7B62F000");
  SetWindowTextW(Item(ui::IDC_MODULE_FILTER), L"");
  EXPECT_EQ(ListCount(modules), n);
  // The clicked module stays selected through the filter.
  int selected = ui::FrmMain::FirstSelectedRow(modules);
  ASSERT_GE(selected, 0);
  EXPECT_EQ(ListText(modules, selected, 0), L"KERNEL32.DLL");

  // Every list of both windows sorts on its header.
  for (HWND list : {Processes(), modules})
    EXPECT_TRUE(GetWindowLongPtrW(list, GWL_STYLE) & LVS_OWNERDATA);
  SetWindowTextW(Item(ui::IDC_PROCESS_FILTER), L"nothing like it");
  EXPECT_EQ(ListCount(Processes()), 0);
  SetWindowTextW(Item(ui::IDC_PROCESS_FILTER), L"NOTEPAD");
  EXPECT_EQ(ListCount(Processes()), 1);
}

TEST_F(MainAndPeWindows, KeyboardAloneGoesFromStartToAListing) {
  SetForegroundWindow(hwnd_);
  SetFocus(Item(ui::IDC_PROCESS_FILTER));
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), Processes());
  Press(VK_HOME);  // selecting the process by key opens it, as a click does
  ASSERT_GT(ListCount(Modules()), 5);
  Press(VK_F5);  // read again, the process stays selected and its modules listed
  EXPECT_EQ(ui::FrmMain::FirstSelectedRow(Processes()), 0);
  EXPECT_GT(ListCount(Modules()), 5);
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), Item(ui::IDC_MODULE_FILTER));
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), Modules());
  Press(VK_HOME);
  EXPECT_EQ(From(), L"401000");
  Press(VK_DOWN);  // the next module's range
  EXPECT_NE(From(), L"401000");
  Press(VK_UP);
  EXPECT_EQ(To(), L"408000");
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), Item(ui::IDC_RANGE_FROM));
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), Item(ui::IDC_RANGE_TO));
  Press(VK_RETURN);  // Enter in an address field is Go!
  auto listings = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(StatusText(GetDlgItem(listings[0], ui::IDC_DASM_STATUSBAR), 0),
            L"From(VA): 401000 To(VA): 408000");
  EXPECT_EQ(From(), L"");

  // Esc closes a PE information window, not the main window.
  SetForegroundWindow(hwnd_);
  SetFocus(Modules());
  HWND pe = OpenPe(L"\\NOTEPAD.EXE");
  ASSERT_NE(pe, nullptr);
  SetForegroundWindow(pe);
  SetFocus(GetDlgItem(pe, ui::IDC_TABSTRIP));
  Press(VK_ESCAPE);
  PumpProgram(100);
  EXPECT_FALSE(IsWindow(pe));
  SetForegroundWindow(hwnd_);
  SetFocus(Modules());
  Press(VK_ESCAPE);
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(MainAndPeWindows, ExportsFindATypedNameAndOpenInAListing) {
  SelectNotepadProcess();
  HWND pe = OpenPe(L"\\KERNEL32.DLL");
  ASSERT_NE(pe, nullptr);
  HWND frame = GetDlgItem(pe, ui::IDC_TAB_FRAME + 2);
  HWND exports = GetDlgItem(frame, ui::IDC_EXPORT_LIST);
  ASSERT_GT(ListCount(exports), 500);
  SetForegroundWindow(pe);
  SetFocus(exports);
  for (wchar_t c : std::wstring(L"lstrcpyn")) SendMessageW(exports, WM_CHAR, c, 1);
  int row = ui::FrmMain::FirstSelectedRow(exports);
  ASSERT_GE(row, 0);
  const std::wstring name = ListText(exports, row, 0);
  EXPECT_EQ(name.substr(0, 8), L"lstrcpyn") << Narrow(name);
  const std::wstring address = ListText(exports, row, 2);

  Press(VK_RETURN);
  auto listings = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(listings.size(), 1u);
  HWND ls = GetDlgItem(listings[0], ui::IDC_LISTING);
  const int line = LineIndex(ls);
  ASSERT_GE(line, 0);
  std::wstring text = LineText(ls, line);
  EXPECT_EQ(text.substr(0, 9), std::wstring(8 - address.size(), L'0') + address + L":")
      << Narrow(text);
  std::wstring title = WindowText(listings[0]);
  for (wchar_t& c : title) c = static_cast<wchar_t>(towlower(c));
  EXPECT_NE(title.find(L"kernel32.dll"), std::wstring::npos) << Narrow(title);

  // Sorted by address and filtered by name, a double-click opens the row shown.
  SetWindowTextW(GetDlgItem(frame, ui::IDC_EXPORT_FILTER), L"GetProcAddress");
  ASSERT_GE(ListCount(exports), 1);
  EXPECT_EQ(FindListRow(exports, L"GetProcAddress"), 0);
  ClickListRow(exports, 0, /*double_click=*/true);
  EXPECT_EQ(WindowsOfClass(ui::kDasmClass).size(), 2u);
}

TEST_F(MainAndPeWindows, PeWindowDecodesFlagsAndSaysWhyTablesAreEmpty) {
  SelectNotepadProcess();
  HWND pe = OpenPe(L"\\NOTEPAD.EXE");
  ASSERT_NE(pe, nullptr);
  HWND frame0 = GetDlgItem(pe, ui::IDC_TAB_FRAME);
  EXPECT_EQ(WindowText(GetDlgItem(frame0, ui::IDC_DECODED + 9)),
            L"EXECUTABLE_IMAGE | LINE_NUMS_STRIPPED | 32BIT_MACHINE");  // 106
  EXPECT_EQ(WindowText(GetDlgItem(frame0, ui::IDC_DECODED + 11)), L"x86");
  EXPECT_EQ(WindowText(GetDlgItem(frame0, ui::IDC_DECODED + 7)), L"Windows GUI");
  HWND sections = GetDlgItem(frame0, ui::IDC_SECTION_LIST);
  EXPECT_EQ(ListText(sections, 0, 6), L"CODE EXECUTE READ");
  // notepad exports nothing: the list is empty and its caption says why.
  HWND frame2 = GetDlgItem(pe, ui::IDC_TAB_FRAME + 2);
  EXPECT_EQ(ListCount(GetDlgItem(frame2, ui::IDC_EXPORT_LIST)), 0);
  EXPECT_NE(WindowText(GetDlgItem(frame2, ui::IDC_EXPORTS_CAPTION)).find(L"no export directory"),
            std::wstring::npos);
  // Section rows sort by their numbers.
  HWND header = ListView_GetHeader(sections);
  RECT rc;
  Header_GetItemRect(header, 2, &rc);  // VirtualSize
  LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_LBUTTONUP, 0, at);
  for (int r = 1; r < ListCount(sections); ++r)
    EXPECT_LE(std::wcstoul(ListText(sections, r - 1, 2).c_str(), nullptr, 16),
              std::wcstoul(ListText(sections, r, 2).c_str(), nullptr, 16));
}

// The settings file in a folder of this test's own.
class SettingsFile : public MainAndPeWindows {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    path_ = std::wstring(folder) + L"tarnwick-settings-test\\settings.ini";
    DeleteFileW(path_.c_str());
    if (!HaveNotepad()) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is missing";
  }
  void Write(const std::string& bytes) {
    CreateDirectoryW(path_.substr(0, path_.rfind(L'\\')).c_str(), nullptr);
    std::ofstream(Narrow(path_), std::ios::binary) << bytes;
  }
  std::wstring path_;
};

TEST_F(SettingsFile, KeepsWindowPlaceAndColumnWidthsBetweenRuns) {
  NotepadApp().settings().Load(path_);  // no file yet: the defaults
  main_ = ui::FrmMain::Create(NotepadApp());
  ASSERT_NE(main_, nullptr);
  hwnd_ = main_->hwnd();
  SetWindowPos(hwnd_, nullptr, 40, 30, 900, 560, SWP_NOZORDER);
  ListView_SetColumnWidth(Modules(), 0, 123);
  DestroyWindow(hwnd_);
  std::ifstream in(Narrow(path_));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("main.window=40 30 940 590 0"), std::string::npos) << text;

  NotepadApp().settings().Load(path_);  // the next run
  main_ = ui::FrmMain::Create(NotepadApp());
  hwnd_ = main_->hwnd();
  RECT rc;
  GetWindowRect(hwnd_, &rc);
  EXPECT_EQ(rc.left, 40);
  EXPECT_EQ(rc.top, 30);
  EXPECT_EQ(Width(rc), 900);
  EXPECT_EQ(Height(rc), 560);
  EXPECT_EQ(ListView_GetColumnWidth(Modules(), 0), 123);  // at 96 DPI
}

TEST_F(SettingsFile, ADamagedFileGivesTheDefaults) {
  main_ = ui::FrmMain::Create(NotepadApp());  // no settings: the default place
  RECT defaults;
  GetWindowRect(main_->hwnd(), &defaults);
  DestroyWindow(main_->hwnd());
  const std::string damaged[] = {
      std::string("\x00\xff\xfe garbage \x1b[2J\n", 15),
      "main.window=1 2\n",                                    // too few numbers
      "main.window=-30000 -30000 -29000 -29000 0\n",          // off every screen
      "main.window=0 0 5 5 0\nmain.modules.columns=99999\n",  // tiny, and a huge column
      "main.window=" + std::string(70000, '7') + "\n",        // longer than a settings file
  };
  for (const std::string& bytes : damaged) {
    SCOPED_TRACE(bytes.substr(0, 40));
    Write(bytes);
    NotepadApp().settings().Load(path_);
    std::vector<CaughtBox> boxes;
    boxes = CatchMessageBoxes([&] { main_ = ui::FrmMain::Create(NotepadApp()); });
    ASSERT_NE(main_, nullptr);
    EXPECT_TRUE(boxes.empty());
    hwnd_ = main_->hwnd();
    RECT rc;
    GetWindowRect(hwnd_, &rc);
    EXPECT_TRUE(EqualRect(&rc, &defaults));
    EXPECT_LE(ListView_GetColumnWidth(Modules(), 0), ui::Scale(4000, ui::WindowDpi(hwnd_)));
    DestroyWindow(hwnd_);
  }
}

// A module whose header gives no code size: its click proposes the executable sections.
TEST(CodeSizeZero, ModuleClickProposesTheExecutableSections) {
  if (!HaveNotepad()) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is missing";
  std::ifstream in(NotepadPath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0x400u);
  uint32_t lfanew = 0;
  std::memcpy(&lfanew, bytes.data() + 0x3C, 4);
  ASSERT_LT(lfanew + 24 + 8, bytes.size());
  std::memset(bytes.data() + lfanew + 24 + 4, 0, 4);  // SizeOfCode
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"tarnwick-no-code";
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::string path = Narrow(folder + L"\\nocode.exe");
  std::ofstream(path, std::ios::binary) << bytes;

  process::TargetOptions options;
  options.image_path = path;
  options.search_dirs.push_back(TestDataDir() + "/wine-i386");
  std::string error;
  auto opened = process::OpenTargetPlatform(options, error);
  ASSERT_TRUE(opened) << error;
  ui::App app(GetModuleHandleW(nullptr), std::move(opened->platform));
  app.set_quit_on_last_window(false);
  ASSERT_TRUE(app.RegisterClasses());
  ui::FrmMain* main = ui::FrmMain::Create(app);
  ASSERT_NE(main, nullptr);
  HWND modules = GetDlgItem(main->hwnd(), ui::IDC_MODULE_LIST);
  ClickListRow(GetDlgItem(main->hwnd(), ui::IDC_PROCESS_LIST), 0);
  const int row = FindListRow(modules, L"NOCODE.EXE");
  ASSERT_GE(row, 0);
  EXPECT_EQ(ListText(modules, row, 4), L"0");
  ClickListRow(modules, row);
  // notepad's one executable section, .text: 1000 to 1000 + 61D0.
  EXPECT_EQ(WindowText(GetDlgItem(main->hwnd(), ui::IDC_RANGE_FROM)), L"401000");
  EXPECT_EQ(WindowText(GetDlgItem(main->hwnd(), ui::IDC_RANGE_TO)), L"4071D0");
  DestroyWindow(main->hwnd());
  DeleteFileW((folder + L"\\nocode.exe").c_str());
}

// WM_DPICHANGED, as the system sends it when a window moves to a monitor of another
// resolution: the fonts and the layout follow.
TEST_F(MainAndPeWindows, ADpiChangeRescalesFontsAndLayout) {
  const int dpi = ui::WindowDpi(hwnd_);
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  RECT suggested{outer.left, outer.top, outer.left + Width(outer) * 3 / 2,
                 outer.top + Height(outer) * 3 / 2};
  const RECT go = ChildRect(hwnd_, Item(ui::IDC_GO));
  SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(dpi * 3 / 2, dpi * 3 / 2),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(SendMessageW(Modules(), WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(NotepadApp().Font(ui::UiFont::kDialog, dpi * 3 / 2)));
  EXPECT_EQ(SendMessageW(Item(ui::IDC_RANGE_FROM), WM_GETFONT, 0, 0),
            reinterpret_cast<LRESULT>(NotepadApp().Font(ui::UiFont::kFieldBold, dpi * 3 / 2)));
  GetWindowRect(hwnd_, &outer);
  EXPECT_TRUE(EqualRect(&outer, &suggested));
  const RECT bigger = ChildRect(hwnd_, Item(ui::IDC_GO));
  EXPECT_GT(Width(bigger), Width(go));
  EXPECT_GT(Height(bigger), Height(go));
  ExpectMainLaidOut();
}

// Runs this test program again with Wine's LogPixels at `dpi`, only `test`; its exit code.
DWORD RunAtDpi(DWORD dpi, const wchar_t* test) {
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  DWORD old = 0, size = sizeof old, type = 0;
  const bool had = RegQueryValueExW(key, L"LogPixels", nullptr, &type,
                                    reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS;
  RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dpi), sizeof dpi);
  SetEnvironmentVariableW(L"TARNWICK_DPI_CHILD", std::to_wstring(dpi).c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + test;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  DWORD code = 1;
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                     &pi)) {
    if (WaitForSingleObject(pi.hProcess, 180000) == WAIT_OBJECT_0)
      GetExitCodeProcess(pi.hProcess, &code);
    else
      TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  SetEnvironmentVariableW(L"TARNWICK_DPI_CHILD", nullptr);
  if (had)
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&old), sizeof old);
  else
    RegDeleteValueW(key, L"LogPixels");
  RegCloseKey(key);
  return code;
}

// At 144 and 192 DPI (Wine's LogPixels): the test program runs itself again at each
// resolution and looks at the main window there.
TEST(HighDpi, MainWindowShowsEveryLabelWhole) {
  if (!HaveNotepad()) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is missing";
  const char* child = std::getenv("TARNWICK_DPI_CHILD");
  if (!child) {
    for (DWORD dpi : {144, 192})
      EXPECT_EQ(RunAtDpi(dpi, L"HighDpi.MainWindowShowsEveryLabelWhole"), 0u)
          << "the run at " << dpi << " DPI failed";
    return;
  }
  // The run at a higher resolution.
  const int expected = std::atoi(child);
  ASSERT_EQ(ui::SystemDpi(), expected);
  ui::FrmMain* main = ui::FrmMain::Create(NotepadApp());
  ASSERT_NE(main, nullptr);
  HWND hwnd = main->hwnd();
  ClickListRow(GetDlgItem(hwnd, ui::IDC_PROCESS_LIST), 0);
  ClickListRow(GetDlgItem(hwnd, ui::IDC_MODULE_LIST), 0);
  const int dpi = ui::WindowDpi(hwnd);
  EXPECT_EQ(dpi, expected);
  HFONT font = NotepadApp().Font(ui::UiFont::kDialog, dpi);
  HFONT bold = NotepadApp().Font(ui::UiFont::kFieldBold, dpi);
  HWND status = GetDlgItem(hwnd, ui::IDC_STATUSBAR);
  // The status panels hold their labels; the fields their eight digits; "Go!" its text.
  for (auto [panel, label] : {std::pair{1, L"From(VA):"}, std::pair{3, L"To(VA):"}}) {
    RECT rc;
    SendMessageW(status, SB_GETRECT, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(&rc));
    EXPECT_GE(Width(rc), ui::TextWidth(font, label)) << panel;
    EXPECT_EQ(StatusText(status, panel), label);
  }
  for (int id : {ui::IDC_RANGE_FROM, ui::IDC_RANGE_TO}) {
    RECT rc;
    GetClientRect(GetDlgItem(hwnd, id), &rc);
    EXPECT_GE(Width(rc), ui::TextWidth(bold, L"7B62F000")) << id;
    EXPECT_GE(Height(rc), ui::MeasureFont(bold).line_height) << id;
  }
  RECT go;
  GetClientRect(GetDlgItem(hwnd, ui::IDC_GO), &go);
  EXPECT_GE(Width(go), ui::TextWidth(font, L"Go!") + 8);
  EXPECT_GE(Height(go), ui::MeasureFont(font).line_height);
  // The columns' titles fit their columns.
  HWND modules = GetDlgItem(hwnd, ui::IDC_MODULE_LIST);
  for (int c = 0; c < 5; ++c) {
    wchar_t title[64] = L"";
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT;
    col.pszText = title;
    col.cchTextMax = 64;
    ListView_GetColumn(modules, c, &col);
    EXPECT_GT(ListView_GetColumnWidth(modules, c), ui::TextWidth(font, title)) << c;
  }
  EXPECT_EQ(WindowText(GetDlgItem(hwnd, ui::IDC_RANGE_FROM)), L"401000");
  DestroyWindow(hwnd);
}

// The text of `control` fits it: wrapped at its width, no word wider and no line below it.
void ExpectTextWhole(HWND control) {
  const std::wstring text = WindowText(control);
  RECT client;
  GetClientRect(control, &client);
  HDC dc = GetDC(control);
  HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT need{0, 0, client.right, 0};
  DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  EXPECT_LE(need.right, client.right) << Narrow(text);
  EXPECT_LE(need.bottom, client.bottom) << Narrow(text);
}

BOOL CALLBACK ExpectChildTextWhole(HWND child, LPARAM) {
  wchar_t name[32];
  GetClassNameW(child, name, 32);
  if (_wcsicmp(name, L"STATIC") == 0 || _wcsicmp(name, L"BUTTON") == 0) ExpectTextWhole(child);
  return TRUE;
}

// Inspects the listing's prompt box once it shows, from inside its modal loop, then cancels it.
int g_prompts_seen = 0;
void CALLBACK InspectPrompt(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = FindWindowW(L"TarnwickPrompt", nullptr);
  if (!box) return;
  KillTimer(nullptr, timer);
  ++g_prompts_seen;
  EnumChildWindows(box, &ExpectChildTextWhole, 0);
  PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
}

// The Changes window: resizable, its list taking the space, each column's title whole and
// the addresses' eight digits.
void ExpectChangesWindowLaidOut(HWND changes) {
  EXPECT_NE(GetWindowLongPtrW(changes, GWL_STYLE) & WS_THICKFRAME, 0);
  HWND list = GetDlgItem(changes, ui::IDC_CHANGES_LIST);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0));
  for (int c = 0; c < 6; ++c) {
    wchar_t title[64] = L"";
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT;
    col.pszText = title;
    col.cchTextMax = 64;
    ListView_GetColumn(list, c, &col);
    EXPECT_GT(ListView_GetColumnWidth(list, c), ui::TextWidth(font, title) + 8) << c;
  }
  EXPECT_GT(ListView_GetColumnWidth(list, 0), ui::TextWidth(font, L"DDDDDDDD") + 8);
  RECT before;
  GetWindowRect(list, &before);
  RECT outer;
  GetWindowRect(changes, &outer);
  SetWindowPos(changes, nullptr, 0, 0, Width(outer) + 100, Height(outer) + 80,
               SWP_NOMOVE | SWP_NOZORDER);
  RECT after;
  GetWindowRect(list, &after);
  EXPECT_EQ(Width(after), Width(before) + 100);
  EXPECT_EQ(Height(after), Height(before) + 80);
}

// At 96 DPI here, then at 144 DPI in a run of its own: the listing's prompts show their
// labels whole, the Changes window is sized from its font and can be resized, and the PE
// window's Symbols & Debug tab shows its items and values.
TEST(HighDpi, PromptsChangesAndSymbolsShowTheirTextsWhole) {
  if (!HaveNotepad()) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is missing";
  const char* child = std::getenv("TARNWICK_DPI_CHILD");
  if (child) {
    ASSERT_EQ(ui::SystemDpi(), std::atoi(child));
  }
  ui::App& app = NotepadApp();
  const std::vector<process::ModuleRow> rows = process::SelectProcess(app.session(), 4);
  ASSERT_FALSE(rows.empty());

  ui::FrmDasm* listing = ui::FrmDasm::Create(app);
  ASSERT_NE(listing, nullptr);
  ASSERT_TRUE(listing->LetTry(L"401000", L"401100"));
  for (int command : {ui::IDM_GOTO, ui::IDM_FIND, ui::IDM_FIND_BYTES, ui::IDM_STRINGS_MIN}) {
    g_prompts_seen = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, &InspectPrompt);
    listing->navigator().OnCommand(command);
    KillTimer(nullptr, timer);
    EXPECT_EQ(g_prompts_seen, 1) << command;
  }
  DestroyWindow(listing->hwnd());

  ui::FrmChanges* changes = ui::FrmChanges::Create(app, rows, &rows[0]);
  ASSERT_NE(changes, nullptr);
  ExpectChangesWindowLaidOut(changes->hwnd());
  DestroyWindow(changes->hwnd());

  ui::FrmPeinfo* pe = ui::FrmPeinfo::Create(app, 0x400000, L"PE Information", L"notepad.exe");
  ASSERT_NE(pe, nullptr);
  ExpectSymbolColumnsShowTheirTexts(
      GetDlgItem(GetDlgItem(pe->hwnd(), ui::IDC_TAB_FRAME + 3), ui::IDC_SYMBOL_LIST));
  DestroyWindow(pe->hwnd());

  if (!child) {
    EXPECT_EQ(RunAtDpi(144, L"HighDpi.PromptsChangesAndSymbolsShowTheirTextsWhole"), 0u)
        << "the run at 144 DPI failed";
  }
}

}  // namespace
}  // namespace tarnwick::gui_test
