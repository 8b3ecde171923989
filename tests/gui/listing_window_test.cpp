// The listing window as a user drives it: its size from the list's font, cascading from the
// main window, resizing and maximising, its size kept for the next one, the keyboard (first
// line selected, PageDown, End, Enter follows, Esc closes), following a call through an
// import slot into the imported module's listing, a large build stopped with Esc, control
// characters shown as symbols, and the note of a module whose file is cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "listing/navigation.h"
#include "process/target_options.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/listing_commands.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::CLM_GETVISIBLELINES;
using controls::win32::CLM_SETLISTINDEX;
using controls::win32::CoolList;
using controls::win32::Narrow;
using controls::win32::Widen;

int VisibleLines(HWND ls) {
  return static_cast<int>(SendMessageW(ls, CLM_GETVISIBLELINES, 0, 0));
}

int FindLine(HWND ls, const std::wstring& start) {
  const int n = LineCount(ls);
  for (int i = 0; i < n; ++i)
    if (LineText(ls, i).rfind(start, 0) == 0) return i;
  return -1;
}

class ListingWindow : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (!Started()) return;
    ASSERT_EQ(ListCount(Processes()), 1);
    ClickListRow(Processes(), 0);
  }
  // "Go!" on the code of the module whose row holds `module`, or on the range given.
  HWND Go(const wchar_t* module, const wchar_t* from = nullptr, const wchar_t* to = nullptr) {
    HWND modules = Item(ui::IDC_MODULE_LIST);
    ClickListRow(modules, FindListRow(modules, module));
    if (from) SetWindowTextW(Item(ui::IDC_RANGE_FROM), from);
    if (to) SetWindowTextW(Item(ui::IDC_RANGE_TO), to);
    SendMessageW(Item(ui::IDC_GO), BM_CLICK, 0, 0);
    auto windows = WindowsOfClass(ui::kDasmClass);
    return windows.empty() ? nullptr : windows.back();
  }
  static HWND ListOf(HWND listing) { return GetDlgItem(listing, ui::IDC_LISTING); }
};

TEST_F(ListingWindow, OpensBesideTheMainWindowWideEnoughForTheInstructionsAndGrowsWithIt) {
  HWND listing = Go(L"\\NOTEPAD.EXE");
  ASSERT_NE(listing, nullptr);
  HWND ls = ListOf(listing);
  // Cascaded from the main window, not on top of it.
  RECT main_rect;
  RECT rect;
  GetWindowRect(main_->hwnd(), &main_rect);
  GetWindowRect(listing, &rect);
  EXPECT_GT(rect.left, main_rect.left);
  EXPECT_GT(rect.top, main_rect.top);
  // The instruction column and 40 characters of it fit, in the list's own font.
  const int chars = CoolList::FromWindow(ls)->char_width();
  RECT list_client;
  GetClientRect(ls, &list_client);
  EXPECT_GE(list_client.right, static_cast<int>(listing::kInstructionColumn + 40) * chars);
  // A second listing steps further.
  HWND second = Go(L"\\NOTEPAD.EXE", L"401000", L"401100");
  ASSERT_NE(second, listing);
  RECT second_rect;
  GetWindowRect(second, &second_rect);
  EXPECT_GT(second_rect.top, rect.top);
  EXPECT_EQ(WindowText(second), L"Disassemble Result   - notepad.exe  401000-401100");
  DestroyWindow(second);

  // Resized and maximised, the list takes the space: more lines, the status bar at the bottom.
  const int lines = VisibleLines(ls);
  SetWindowPos(listing, nullptr, 0, 0, rect.right - rect.left, (rect.bottom - rect.top) / 2,
               SWP_NOMOVE | SWP_NOZORDER);
  const int half = VisibleLines(ls);
  EXPECT_LT(half, lines);
  EXPECT_GT(half, 5);
  ShowWindow(listing, SW_MAXIMIZE);
  // Wine's window manager maximises in its own time: up to 5 s on a busy machine.
  for (int i = 0; i < 50 && VisibleLines(ls) <= lines; ++i) Pump(100);
  EXPECT_GT(VisibleLines(ls), lines);
  RECT client;
  RECT status;
  GetClientRect(listing, &client);
  GetWindowRect(GetDlgItem(listing, ui::IDC_DASM_STATUSBAR), &status);
  MapWindowPoints(nullptr, listing, reinterpret_cast<POINT*>(&status), 2);
  EXPECT_EQ(status.bottom, client.bottom);
  EXPECT_EQ(status.right, client.right);
  RECT list_rect;
  GetWindowRect(ls, &list_rect);
  MapWindowPoints(nullptr, listing, reinterpret_cast<POINT*>(&list_rect), 2);
  EXPECT_GT(list_rect.right, client.right - 10);
  EXPECT_LE(list_rect.bottom, status.top);
  EXPECT_GT(list_rect.bottom, status.top - 2 * 18);
}

// The next listing window opens at the size of the last one closed, maximised when that was,
// through the settings file.
TEST_F(ListingWindow, OpensAtTheSizeOfTheLastOneClosed) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  const std::wstring path = std::wstring(folder) + L"tarnwick-listing-place\\settings.ini";
  DeleteFileW(path.c_str());
  NotepadApp().settings().Load(path);
  HWND first = Go(L"\\NOTEPAD.EXE", L"401000", L"401100");
  ASSERT_NE(first, nullptr);
  SetWindowPos(first, nullptr, 0, 0, 700, 450, SWP_NOMOVE | SWP_NOZORDER);
  DestroyWindow(first);

  NotepadApp().settings().Load(path);  // read back from the file
  HWND second = Go(L"\\NOTEPAD.EXE", L"401000", L"401100");
  ASSERT_NE(second, nullptr);
  RECT rect;
  GetWindowRect(second, &rect);
  EXPECT_EQ(rect.right - rect.left, 700);
  EXPECT_EQ(rect.bottom - rect.top, 450);
  EXPECT_FALSE(IsZoomed(second));
  ShowWindow(second, SW_MAXIMIZE);
  DestroyWindow(second);

  HWND third = Go(L"\\NOTEPAD.EXE", L"401000", L"401100");
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(IsZoomed(third));
  ShowWindow(third, SW_RESTORE);
  GetWindowRect(third, &rect);
  EXPECT_EQ(rect.right - rect.left, 700);
  DestroyWindow(third);
  DeleteFileW(path.c_str());
}

TEST_F(ListingWindow, LongLinesScrollSideways) {
  HWND listing = Go(L"\\NOTEPAD.EXE");
  ASSERT_NE(listing, nullptr);
  HWND ls = ListOf(listing);
  SetWindowPos(listing, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  Pump(50);
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(ls, SB_HORZ, &si));
  EXPECT_GT(si.nMax + 1, static_cast<int>(si.nPage));  // the lines are wider than the list
  EXPECT_EQ(si.nPos, 0);
  SetFocus(ls);
  PressKey(ls, VK_RIGHT);
  const int right = GetScrollPos(ls, SB_HORZ);
  EXPECT_GT(right, 0);
  SendMessageW(ls, WM_HSCROLL, SB_RIGHT, 0);
  EXPECT_EQ(GetScrollPos(ls, SB_HORZ), si.nMax + 1 - static_cast<int>(si.nPage));
  PressKey(ls, VK_LEFT);
  EXPECT_LT(GetScrollPos(ls, SB_HORZ), si.nMax + 1 - static_cast<int>(si.nPage));
}

TEST_F(ListingWindow, TheKeyboardDrivesTheListingFromTheStart) {
  HWND listing = Go(L"\\NOTEPAD.EXE", L"401000", L"401100");  // without the entry point
  ASSERT_NE(listing, nullptr);
  HWND ls = ListOf(listing);
  PumpLikeTheProgram();
  EXPECT_EQ(GetFocus(), ls);
  EXPECT_EQ(LineIndex(ls), 0);
  const int v = VisibleLines(ls);
  PressKey(ls, VK_NEXT);
  EXPECT_EQ(LineIndex(ls), v);
  PressKey(ls, VK_END);
  EXPECT_EQ(LineIndex(ls), LineCount(ls) - 1);

  // Enter follows JE 401058 and shows the target a few lines below the top.
  const int source = FindLine(ls, L"00401021:");
  const int target = FindLine(ls, L"00401058:");
  ASSERT_GE(source, 0);
  ASSERT_GT(target, source + 10);
  SendMessageW(ls, CLM_SETLISTINDEX, static_cast<WPARAM>(source), 0);
  PressKey(ls, VK_RETURN);
  EXPECT_EQ(LineIndex(ls), target);
  EXPECT_EQ(TopLine(ls), target - 4);
  EXPECT_NE(LineText(ls, target).find(L"Jump From: 00401021:"), std::wstring::npos);

  // Esc closes the window.
  PressKey(ls, VK_ESCAPE);
  EXPECT_FALSE(IsWindow(listing));
}

TEST_F(ListingWindow, FollowingACallThroughAnImportSlotOpensTheImportedFunction) {
  HWND listing = Go(L"\\NOTEPAD.EXE");
  ASSERT_NE(listing, nullptr);
  HWND ls = ListOf(listing);
  // The first jump (the program's import thunks) or call through a slot bound to a function of
  // user32.dll, with its reference line.
  constexpr std::wstring_view kReference = L"* Reference To: user32.";
  int call = -1;
  std::wstring name;
  for (int i = 0; i + 2 < LineCount(ls) && call < 0; ++i) {
    const std::wstring text = LineText(ls, i);
    const std::wstring next = LineText(ls, i + 2);
    if (text.rfind(kReference, 0) == 0 && (next.find(L"JMP DWORD PTR [") != std::wstring::npos ||
                                           next.find(L"CALL DWORD PTR [") != std::wstring::npos)) {
      call = i + 2;
      name = text.substr(kReference.size());
    }
  }
  ASSERT_GE(call, 0);
  SendMessageW(ls, CLM_SETLISTINDEX, static_cast<WPARAM>(call), 0);
  PressKey(ls, VK_RETURN);

  auto windows = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(windows.size(), 2u);
  HWND user32 = windows.back();
  EXPECT_EQ(WindowText(user32).rfind(L"Disassemble Result   - user32.dll  ", 0), 0u)
      << Narrow(WindowText(user32));
  HWND user32_ls = ListOf(user32);
  const int function = LineIndex(user32_ls);
  ASSERT_GE(function, 2);
  // The function's export line stands in the annotations right above it.
  bool named = false;
  for (int i = std::max(function - 7, 0); i < function; ++i) {
    const std::wstring text = LineText(user32_ls, i);
    named = named || (text.rfind(L"* Reference To: ExportFunction: ", 0) == 0 &&
                      text.find(name) != std::wstring::npos);
  }
  EXPECT_TRUE(named) << Narrow(name);
  EXPECT_EQ(TopLine(user32_ls), function - 4);

  // Following it again brings up the same listing.
  SendMessageW(user32_ls, CLM_SETLISTINDEX, 0, 0);
  SendMessageW(ls, CLM_SETLISTINDEX, static_cast<WPARAM>(call), 0);
  NMHDR nm{ls, static_cast<UINT_PTR>(ui::IDC_LISTING), controls::win32::CLN_DBLCLK};
  SendMessageW(listing, WM_NOTIFY, ui::IDC_LISTING, reinterpret_cast<LPARAM>(&nm));
  EXPECT_EQ(WindowsOfClass(ui::kDasmClass).size(), 2u);
  EXPECT_EQ(LineIndex(user32_ls), function);
}

// One history across the listing windows: back from the listing an import follow opened (or
// brought up) returns to the window and line the follow came from, unless that window is
// closed.
TEST_F(ListingWindow, BackFromAnImportFollowReturnsToTheWindowItCameFrom) {
  HWND listing = Go(L"\\NOTEPAD.EXE");
  ASSERT_NE(listing, nullptr);
  HWND ls = ListOf(listing);
  constexpr std::wstring_view kReference = L"* Reference To: user32.";
  int call = -1;
  for (int i = 2; i < LineCount(ls) && call < 0; ++i) {
    const std::wstring text = LineText(ls, i - 2);
    const std::wstring line = LineText(ls, i);
    if (text.starts_with(kReference) && line.find(L"CALL DWORD PTR [") != std::wstring::npos)
      call = i;
  }
  ASSERT_GE(call, 3);
  auto follow = [&] {
    SendMessageW(ls, CLM_SETLISTINDEX, static_cast<WPARAM>(call), 0);
    SendMessageW(ls, controls::win32::CLM_SETTOPINDEX, static_cast<WPARAM>(call - 3), 0);
    PressKey(ls, VK_RETURN);
    return WindowsOfClass(ui::kDasmClass).back();
  };
  HWND user32 = follow();
  ASSERT_NE(user32, listing);
  HWND user32_ls = ListOf(user32);
  const int function = LineIndex(user32_ls);
  SendMessageW(ls, CLM_SETLISTINDEX, 0, 0);  // moved meanwhile: back restores the line
  auto alt_left = [&] {
    SendMessageW(user32_ls, WM_SYSKEYDOWN, VK_LEFT, 1 << 29);
    SendMessageW(user32_ls, WM_SYSKEYUP, VK_LEFT, static_cast<LPARAM>(0xE0000001));
  };
  alt_left();
  EXPECT_EQ(LineIndex(ls), call);
  EXPECT_EQ(TopLine(ls), call - 3);
  EXPECT_EQ(LineIndex(user32_ls), function);
  HWND status = GetDlgItem(user32, ui::IDC_DASM_STATUSBAR);
  EXPECT_NE(StatusText(status, 1), L"Nothing to go back to");

  ASSERT_EQ(follow(), user32);  // brought up again
  DestroyWindow(listing);
  alt_left();
  EXPECT_EQ(StatusText(status, 1), L"That listing window is closed");
  EXPECT_EQ(LineIndex(user32_ls), function);
}

// A jump through an import slot goes where the slot points, whether the listing holds the
// slot's line (the whole image) or not (the code alone): never to the slot itself.
TEST_F(ListingWindow, AJumpThroughASlotGoesWhereTheSlotPointsInAnyRange) {
  struct Case {
    const wchar_t* from;  // null: the module's code, as a module click proposes it
    const wchar_t* to;
  };
  for (const Case& c : {Case{nullptr, nullptr}, Case{L"400000", L"463000"}}) {
    SCOPED_TRACE(c.from ? Narrow(c.from) : "the code");
    HWND listing = Go(L"\\NOTEPAD.EXE", c.from, c.to);
    ASSERT_NE(listing, nullptr);
    HWND ls = ListOf(listing);
    // The first jump through a slot bound to another module (the program's import thunks).
    int jump = -1;
    std::optional<uint32_t> destination;
    for (int i = 0; i < LineCount(ls) && jump < 0; ++i) {
      const std::string text = Narrow(LineText(ls, i));
      const auto line = listing::ParseInstructionLine(text);
      const auto target = line ? listing::TargetOf(line->text) : std::nullopt;
      if (!target || !target->through_slot || line->text.rfind("JMP ", 0) != 0) continue;
      destination = listing::SlotDestination(NotepadApp().session().target, target->address);
      if (destination && *destination >= 0x463000) jump = i;
    }
    ASSERT_GE(jump, 0);
    SendMessageW(ls, CLM_SETLISTINDEX, static_cast<WPARAM>(jump), 0);
    PressKey(ls, VK_RETURN);
    // The imported function's listing, its line selected.
    HWND followed = WindowsOfClass(ui::kDasmClass).back();
    ASSERT_NE(followed, listing) << "selected " << Narrow(LineText(ls, LineIndex(ls)));
    const std::wstring selected = LineText(ListOf(followed), LineIndex(ListOf(followed)));
    EXPECT_EQ(listing::ParseInstructionLine(Narrow(selected))
                  .value_or(listing::InstructionLine{})
                  .address,
              *destination)
        << Narrow(selected);
    EXPECT_EQ(LineIndex(ls), jump);
    CloseAll(ui::kDasmClass);
  }
}

// With a program loaded as an image (or a dump) the only process is selected at start and its
// modules listed.
TEST_F(ListingWindow, TheOnlyProcessIsSelectedAtStart) {
  ui::FrmMain* fresh = ui::FrmMain::Create(NotepadApp());
  ASSERT_NE(fresh, nullptr);
  HWND processes = GetDlgItem(fresh->hwnd(), ui::IDC_PROCESS_LIST);
  HWND modules = GetDlgItem(fresh->hwnd(), ui::IDC_MODULE_LIST);
  EXPECT_EQ(ListView_GetNextItem(processes, -1, LVNI_SELECTED), -1);
  fresh->SelectTheOnlyProcess();
  EXPECT_EQ(ListView_GetNextItem(processes, -1, LVNI_SELECTED), 0);
  EXPECT_GT(ListCount(modules), 3);
  EXPECT_GE(FindListRow(modules, L"\\NOTEPAD.EXE"), 0);
  DestroyWindow(fresh->hwnd());
}

// The byte column can be narrowed to its first eight bytes or hidden (the menu's "Byte
// column", kept for the next listing windows); the lines' text as read and copied stays whole.
TEST_F(ListingWindow, TheByteColumnCanBeNarrowedOrHidden) {
  HWND listing = Go(L"\\NOTEPAD.EXE");
  ASSERT_NE(listing, nullptr);
  HWND ls = ListOf(listing);
  const int line = FindLine(ls, L"00401021:");
  ASSERT_GE(line, 0);
  const std::wstring whole = LineText(ls, line);
  const std::wstring instruction =
      Widen(std::string(listing::ParseInstructionLine(Narrow(whole))->text));
  auto shown = [](HWND list, int i) {
    std::wstring text(LineText(list, i).size() + 1, L'\0');
    const auto n = SendMessageW(list, controls::win32::CLM_GETSHOWNTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(n, 0)));
    return text;
  };
  struct Case {
    int command;
    size_t instruction_at;  // in the line as shown
  };
  for (const Case& c : {Case{ui::IDM_BYTES_HIDDEN, listing::kByteColumnStart},
                        Case{ui::IDM_BYTES_NARROW, listing::kByteColumnStart + 24},
                        Case{ui::IDM_BYTES_WHOLE, listing::kInstructionColumn}}) {
    SendMessageW(listing, WM_COMMAND, MAKEWPARAM(c.command, 0), 0);
    EXPECT_EQ(shown(ls, line).substr(c.instruction_at, instruction.size()), instruction)
        << c.command;
    EXPECT_EQ(LineText(ls, line), whole);
    EXPECT_EQ(shown(ls, line).substr(0, 13), whole.substr(0, 13));
  }
  // Kept for the next listing window.
  SendMessageW(listing, WM_COMMAND, MAKEWPARAM(ui::IDM_BYTES_HIDDEN, 0), 0);
  HWND next = Go(L"\\NOTEPAD.EXE");
  ASSERT_NE(next, listing);
  EXPECT_EQ(shown(ListOf(next), line).substr(listing::kByteColumnStart, instruction.size()),
            instruction);
}

// Whether `font` has a glyph for every character of `text`.
bool HasCharacters(HFONT font, const std::wstring& text) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  std::vector<WORD> glyphs(text.size());
  const DWORD done = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                                      glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return done != GDI_ERROR && std::count(glyphs.begin(), glyphs.end(), WORD{0xFFFF}) == 0;
}

// The tooltip explains the mark a follow leaves on its target line: it is placed only over
// that mark, shows after the system's delay, and only in a font that has its characters.
TEST_F(ListingWindow, TheTooltipShowsOnlyOverAFollowMark) {
  HWND listing = Go(L"\\NOTEPAD.EXE");
  ASSERT_NE(listing, nullptr);
  HWND ls = ListOf(listing);
  CoolList& list = *CoolList::FromWindow(ls);
  if (HWND tip = list.tooltip()) {
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0));
    EXPECT_TRUE(font && HasCharacters(font, ui::kDasmToolTip));
  }
  // A text every font has, to see where the tip is placed.
  list.SetToolTip(L"Double-click to follow",
                  {std::string(listing::kMarkDown), std::string(listing::kMarkUp)});
  HWND tip = list.tooltip();
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(SendMessageW(tip, TTM_GETDELAYTIME, TTDT_INITIAL, 0),
            static_cast<LRESULT>(GetDoubleClickTime()));
  const int source = FindLine(ls, L"00401021:");  // JE 401058
  ASSERT_GE(source, 0);
  SendMessageW(ls, CLM_SETLISTINDEX, static_cast<WPARAM>(source), 0);
  PressKey(ls, VK_RETURN);
  const int target = LineIndex(ls);
  ASSERT_NE(target, source);
  ASSERT_NE(LineText(ls, target).find(L"Jump From"), std::wstring::npos);
  // Where the pointer rests along a line: the tip's place, empty for none.
  const int height = static_cast<int>(SendMessageW(ls, controls::win32::CLM_GETLINEHEIGHT, 0, 0));
  RECT client;
  GetClientRect(ls, &client);
  auto places = [&](int line) {
    std::vector<std::pair<int, RECT>> found;
    const int y = (line - TopLine(ls)) * height + height / 2;
    for (int x = 0; x < client.right; x += 4) {
      SendMessageW(ls, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
      TOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      ti.hwnd = ls;
      ti.uId = 1;
      SendMessageW(tip, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
      if (!IsRectEmpty(&ti.rect)) {
        EXPECT_TRUE(PtInRect(&ti.rect, POINT{x, y})) << x;
        found.push_back({x, ti.rect});
      }
    }
    return found;
  };
  EXPECT_TRUE(places(source).empty());
  EXPECT_TRUE(places(target + 1).empty());
  const auto over_mark = places(target);
  ASSERT_FALSE(over_mark.empty());
  // Right of the instruction: the mark's own part of the line.
  EXPECT_GT(over_mark.front().first,
            static_cast<int>(listing::kInstructionColumn) * list.char_width());
}

// Presses Esc in the listing window being built, once, from inside its build.
HWND g_stopped = nullptr;
void CALLBACK PressEscInTheBuild(HWND, UINT, UINT_PTR timer, DWORD) {
  auto windows = WindowsOfClass(ui::kDasmClass);
  if (windows.empty() || g_stopped) return;
  ui::FrmDasm* listing = ui::FrmDasm::FromWindow(windows.back());
  if (!listing || !listing->building() || listing->list().ListCount() < 1000) return;
  g_stopped = windows.back();
  KillTimer(nullptr, timer);
  PostMessageW(GetDlgItem(g_stopped, ui::IDC_LISTING), WM_KEYDOWN, VK_ESCAPE, 1);
}

TEST_F(ListingWindow, EscStopsALargeBuildAndKeepsWhatWasBuilt) {
  g_stopped = nullptr;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, &PressEscInTheBuild);
  HWND listing = Go(L"\\USER32.DLL");
  KillTimer(nullptr, timer);
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing, g_stopped);
  EXPECT_TRUE(IsWindowVisible(listing));
  HWND ls = ListOf(listing);
  const int count = LineCount(ls);
  ASSERT_GT(count, 1);
  const std::wstring last = LineText(ls, count - 1);
  EXPECT_EQ(last.rfind(L"* Listing Cut Short At ", 0), 0u) << Narrow(last);
  EXPECT_NE(last.find(L": Stopped By The User Before "), std::wstring::npos);
  // The status bar says so too.
  EXPECT_EQ(StatusText(GetDlgItem(listing, ui::IDC_DASM_STATUSBAR), 1), last.substr(2));
  EXPECT_GE(LineIndex(ls), 0);
  // The program takes input again; the progress bar is gone.
  EXPECT_TRUE(IsWindowEnabled(main_->hwnd()));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(listing, ui::IDC_DASM_PROGRESS)));
  EXPECT_FALSE(ui::FrmDasm::FromWindow(listing)->building());
}

// At 144 DPI (Wine's LogPixels, read when a program starts): the test program runs this test
// again with that resolution, where the listing's font is larger and its window wider.
TEST(ListingAtHighDpi, TheInstructionColumnIsInView) {
  if (!HaveNotepad()) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is missing";
  const char* child = std::getenv("TARNWICK_LISTING_DPI_CHILD");
  if (!child) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                              KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD old = 0;
    DWORD size = sizeof old;
    DWORD type = 0;
    const bool had = RegQueryValueExW(key, L"LogPixels", nullptr, &type,
                                      reinterpret_cast<BYTE*>(&old), &size) == ERROR_SUCCESS;
    DWORD dpi = 144;
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&dpi), sizeof dpi);
    SetEnvironmentVariableW(L"TARNWICK_LISTING_DPI_CHILD", L"144");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=ListingAtHighDpi.TheInstructionColumnIsInView";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &si, &pi);
    DWORD code = 1;
    if (started) {
      WaitForSingleObject(pi.hProcess, 120000);
      GetExitCodeProcess(pi.hProcess, &code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    SetEnvironmentVariableW(L"TARNWICK_LISTING_DPI_CHILD", nullptr);
    if (had)
      RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<BYTE*>(&old), sizeof old);
    else
      RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
    ASSERT_TRUE(started);
    EXPECT_EQ(code, 0u) << "the run at 144 DPI failed";
    return;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  ASSERT_EQ(dpi, std::atoi(child));
  ui::FrmDasm* listing = ui::FrmDasm::Create(NotepadApp());
  ASSERT_NE(listing, nullptr);
  process::SelectProcess(NotepadApp().session(), 4);
  ASSERT_TRUE(listing->LetTry(L"401000", L"408000"));
  HWND ls = GetDlgItem(listing->hwnd(), ui::IDC_LISTING);
  // SimSun 9 at 144 DPI: 18 pixels of text height; the lines grow with it.
  EXPECT_GE(static_cast<int>(SendMessageW(ls, controls::win32::CLM_GETLINEHEIGHT, 0, 0)), 18);
  const int chars = CoolList::FromWindow(ls)->char_width();
  EXPECT_GE(chars, 8);
  RECT client;
  GetClientRect(ls, &client);
  EXPECT_GE(client.right, static_cast<int>(listing::kInstructionColumn + 40) * chars);
  // The window stays on the screen.
  RECT rect;
  GetWindowRect(listing->hwnd(), &rect);
  EXPECT_LE(rect.right, GetSystemMetrics(SM_CXSCREEN));
  // The list reaches down to the status bar within a line, from the first listing and after
  // rebuilds in place.
  const int line = static_cast<int>(SendMessageW(ls, controls::win32::CLM_GETLINEHEIGHT, 0, 0));
  const int gap = GapBelowList(listing->hwnd());
  EXPECT_LT(gap, line + 8);
  for (int trip = 0; trip < 2; ++trip) {
    EXPECT_TRUE(listing->navigator().GoTo("kernel32!CreateFileW"));
    EXPECT_TRUE(listing->navigator().Back());
    EXPECT_EQ(GapBelowList(listing->hwnd()), gap);
  }
  DestroyWindow(listing->hwnd());
}

TEST(ListingText, ControlCharactersShowAsSymbols) {
  ASSERT_TRUE(CoolList::RegisterWindowClass(GetModuleHandleW(nullptr)));
  HWND host = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  RECT rc{0, 0, 380, 150};
  CoolList* list = CoolList::Create(host, 1, rc, controls::ListingWindowProperties());
  ASSERT_NE(list, nullptr);
  // An export name with a line feed, an escape sequence, DEL and a C1 control (CSI).
  list->AddItem(
      "* Reference To: ExportFunction: a\nb\x1B[2J\x7F\xC2\x9B"
      "c");
  std::wstring shown(64, L'\0');
  const auto n = SendMessageW(list->GetHwnd(), controls::win32::CLM_GETSHOWNTEXT, 0,
                              reinterpret_cast<LPARAM>(shown.data()));
  shown.resize(static_cast<size_t>(n));
  EXPECT_EQ(shown, L"* Reference To: ExportFunction: a\u240Ab\u241B[2J\u2421\uFFFDc");
  // The line itself keeps its bytes.
  EXPECT_EQ(LineText(list->GetHwnd(), 0),
            L"* Reference To: ExportFunction: a\nb\x1B[2J\x7F\x9B"
            L"c");
  DestroyWindow(host);
}

TEST(ListingNotes, ACutShortModuleFileIsNamedInTheStatusBar) {
  if (!HaveNotepad()) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is missing";
  // notepad.exe without the end of its file, loaded with the DLLs from its folder.
  std::ifstream in(NotepadPath(), std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), 0x3000u);
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string path = std::string(folder) + "tarnwick-cut-notepad.exe";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), 0x3000);  // the headers and the start of .text
  }
  process::TargetOptions options;
  options.image_path = path;
  options.search_dirs = {TestDataDir() + "/wine-i386"};
  std::string error;
  auto opened = process::OpenTargetPlatform(options, error);
  ASSERT_TRUE(opened) << error;
  ui::App app(GetModuleHandleW(nullptr), std::move(opened->platform));
  app.set_quit_on_last_window(false);
  ASSERT_TRUE(app.RegisterClasses());
  process::SelectProcess(app.session(), opened->process_id);
  ui::FrmDasm* listing = ui::FrmDasm::Create(app);
  ASSERT_NE(listing, nullptr);
  ASSERT_TRUE(listing->LetTry(L"401000", L"408000"));
  HWND window = listing->hwnd();
  const std::wstring note = StatusText(GetDlgItem(window, ui::IDC_DASM_STATUSBAR), 1);
  EXPECT_NE(note.find(L"tarnwick-cut-notepad.exe: section .text: "), std::wstring::npos)
      << Narrow(note);
  EXPECT_NE(note.find(L" bytes are past the end of the file"), std::wstring::npos);
  DestroyWindow(window);
  DeleteFileA(path.c_str());
}

}  // namespace
}  // namespace tarnwick::gui_test
