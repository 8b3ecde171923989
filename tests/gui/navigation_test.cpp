// Finding one's way around a listing window on notepad.exe's loaded image: go to an address
// expression, back and forward, find next, the references and strings windows, saving the
// listing (the file equals tarnwick-cli list) and copying lines, each through the keys a user
// presses (the boxes they open answered by the test).
#include "listing/navigation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <sstream>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_results.h"
#include "ui/prompt_box.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::Narrow;
using controls::win32::Widen;

std::wstring g_answer;
std::optional<ui::PromptAnswer> Answer(const ui::PromptRequest&) {
  return ui::PromptAnswer{g_answer, false};
}

class ListingNavigation : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (!Started()) return;
    window_ = ListModule(L"\\NOTEPAD.EXE");
    ASSERT_NE(window_, nullptr);
    ls_ = GetDlgItem(window_, ui::IDC_LISTING);
    ASSERT_GT(LineCount(ls_), 7000);
    ui::SetPromptAnswerer(&Answer);
  }
  void TearDown() override {
    ui::SetPromptAnswerer(nullptr);
    ui::FrmDasm::SetScanProgressDelay(500);
    ui::FrmDasm::SetLineLimit(listing::kWindowLineLimit);
    MainWindowTest::TearDown();
  }

  // A key pressed on the list, with the modifiers held.
  void Press(UINT vk, bool ctrl = false, bool shift = false, bool alt = false) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    BYTE saved[256];
    std::copy(keys, keys + 256, saved);
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_MENU] = alt ? 0x80 : 0;
    SetKeyboardState(keys);
    SendMessageW(ls_, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, alt ? (1 << 29) : 0);
    SetKeyboardState(saved);
  }
  std::wstring Note() const { return StatusText(GetDlgItem(window_, ui::IDC_DASM_STATUSBAR), 1); }
  uint32_t SelectedAddress() const { return AddressOf(LineText(ls_, LineIndex(ls_))); }
  int LineOf(const std::wstring& start) const {
    for (int i = 0; i < LineCount(ls_); ++i)
      if (LineText(ls_, i).rfind(start, 0) == 0) return i;
    return -1;
  }
  HWND NewestResults() const {
    auto w = WindowsOfClass(ui::kResultsClass);
    return w.empty() ? nullptr : w.back();
  }

  HWND window_ = nullptr;
  HWND ls_ = nullptr;
};

TEST_F(ListingNavigation, GoToSelectsInsideTheListingOrListsTheModuleThatHoldsIt) {
  g_answer = L"notepad+1058";
  Press('G', true);
  EXPECT_EQ(SelectedAddress(), 0x401058u);
  const int line = LineIndex(ls_);
  EXPECT_GE(line, TopLine(ls_));
  // Another module: its code is listed and the export selected.
  g_answer = L"kernel32!CreateFileW";
  Press('G', true);
  EXPECT_EQ(SelectedAddress(), 0x7B60AE9Cu);
  EXPECT_NE(WindowText(window_).find(L"kernel32.dll"), std::wstring::npos)
      << Narrow(WindowText(window_));
  EXPECT_EQ(StatusText(GetDlgItem(window_, ui::IDC_DASM_STATUSBAR), 0).rfind(L"From(VA): 7B60", 0),
            0u);
  // An expression that does not resolve: a box naming the part, nothing else changes.
  const int count = LineCount(ls_);
  const int selected = LineIndex(ls_);
  g_answer = L"kernel32!CreateFileX";
  auto boxes = CatchMessageBoxes([&] { Press('G', true); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"no export 'CreateFileX' in kernel32.dll"), std::wstring::npos)
      << Narrow(boxes[0].text);
  EXPECT_EQ(LineCount(ls_), count);
  EXPECT_EQ(LineIndex(ls_), selected);
}

TEST_F(ListingNavigation, BackAndForwardRestoreSelectedAndTopLines) {
  const int start = LineOf(L"00401021:");  // JE 401058
  ASSERT_GE(start, 0);
  SendMessageW(ls_, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(start), 0);
  SendMessageW(ls_, controls::win32::CLM_SETTOPINDEX, static_cast<WPARAM>(start - 3), 0);
  // A double-click follow, then a go to into kernel32.
  NMHDR dblclk{ls_, static_cast<UINT_PTR>(ui::IDC_LISTING), controls::win32::CLN_DBLCLK};
  SendMessageW(window_, WM_NOTIFY, ui::IDC_LISTING, reinterpret_cast<LPARAM>(&dblclk));
  EXPECT_EQ(SelectedAddress(), 0x401058u);
  const int followed = LineIndex(ls_);
  const int followed_top = TopLine(ls_);
  g_answer = L"kernel32!CreateFileW";
  Press('G', true);
  EXPECT_EQ(SelectedAddress(), 0x7B60AE9Cu);

  Press(VK_LEFT, false, false, true);  // Alt+Left: back into notepad's listing
  EXPECT_EQ(LineIndex(ls_), followed);
  EXPECT_EQ(TopLine(ls_), followed_top);
  EXPECT_GE(LineOf(L"00401000:"), 0);  // notepad's code listed again
  Press(VK_BACK);                      // Backspace: back to the jump
  EXPECT_EQ(LineIndex(ls_), start);
  EXPECT_EQ(TopLine(ls_), start - 3);
  Press(VK_BACK);  // nothing further back: nothing changes
  EXPECT_EQ(LineIndex(ls_), start);
  EXPECT_EQ(Note(), L"Nothing to go back to");
  Press(VK_RIGHT, false, false, true);  // Alt+Right
  EXPECT_EQ(LineIndex(ls_), followed);
  Press(VK_RIGHT, false, false, true);
  EXPECT_EQ(SelectedAddress(), 0x7B60AE9Cu);
}

// Counts the window menu that a lone Alt opens (SC_KEYMENU), and keeps it closed.
int g_key_menus = 0;
LRESULT CALLBACK CountKeyMenu(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_SYSCOMMAND && (wp & 0xFFF0) == SC_KEYMENU) {
    ++g_key_menus;
    return 1;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

// Alt+Left and Alt+Right are used up by the listing, whichever of the two keys is let go
// first, on the list or on the window: the Alt they were pressed with does not open the
// window menu (which would take the next keys). A lone Alt still does.
TEST_F(ListingNavigation, AltLeftAndRightOpenNoMenu) {
  g_answer = L"notepad+1058";
  Press('G', true);
  const uint32_t there = SelectedAddress();
  HHOOK hook = SetWindowsHookExW(WH_CBT, &CountKeyMenu, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  constexpr LPARAM kAltHeld = 1 << 29;
  constexpr LPARAM kUp = static_cast<LPARAM>(0xC0000001);
  auto alt_key = [&](HWND to, UINT vk, bool alt_released_first) {
    SendMessageW(to, WM_SYSKEYDOWN, VK_MENU, kAltHeld | 1);
    SendMessageW(to, WM_SYSKEYDOWN, vk, kAltHeld | 1);
    if (alt_released_first) {
      SendMessageW(to, WM_SYSKEYUP, VK_MENU, kUp);
      SendMessageW(to, WM_KEYUP, vk, kUp);
    } else {
      SendMessageW(to, WM_SYSKEYUP, vk, kAltHeld | kUp);
      SendMessageW(to, WM_SYSKEYUP, VK_MENU, kUp);
    }
  };
  for (HWND to : {ls_, window_}) {
    for (bool alt_first : {true, false}) {
      SCOPED_TRACE(std::string(to == ls_ ? "list" : "window") +
                   (alt_first ? ", Alt up first" : ""));
      g_key_menus = 0;
      alt_key(to, VK_LEFT, alt_first);
      EXPECT_NE(SelectedAddress(), there);
      alt_key(to, VK_RIGHT, alt_first);
      EXPECT_EQ(SelectedAddress(), there);
      EXPECT_EQ(g_key_menus, 0);
    }
  }
  g_key_menus = 0;
  SendMessageW(ls_, WM_SYSKEYDOWN, VK_MENU, kAltHeld | 1);
  SendMessageW(ls_, WM_SYSKEYUP, VK_MENU, kUp);
  EXPECT_EQ(g_key_menus, 1);
  UnhookWindowsHookEx(hook);
}

// The results window sorts on the column whose header is clicked (numbers as numbers, a
// second click the other way round); Enter goes to the selected row, Esc closes the window.
TEST_F(ListingNavigation, ResultsWindowSortsByItsHeadersAndTakesEnterAndEsc) {
  SendMessageW(ls_, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(LineOf(L"00401358:")),
               0);
  Press('R', true);
  HWND results = NewestResults();
  ASSERT_NE(results, nullptr);
  HWND list = GetDlgItem(results, ui::IDC_RESULTS_LIST);
  const int n = ListCount(list);
  ASSERT_GE(n, 3);
  auto addresses = [&] {
    std::vector<uint32_t> a;
    for (int r = 0; r < n; ++r)
      a.push_back(std::wcstoul(ListText(list, r, 0).c_str(), nullptr, 16));
    return a;
  };
  ClickColumnHeader(list, 0);
  std::vector<uint32_t> up = addresses();
  EXPECT_TRUE(std::is_sorted(up.begin(), up.end()));
  ClickColumnHeader(list, 0);
  std::vector<uint32_t> down = addresses();
  EXPECT_TRUE(std::is_sorted(down.rbegin(), down.rend()));
  EXPECT_NE(up, down);

  ClickListRow(list, 1);
  PressKey(list, VK_RETURN);
  EXPECT_EQ(SelectedAddress(), down[1]);
  PressKey(list, VK_ESCAPE);
  EXPECT_FALSE(IsWindow(results));
}

// Going back to a listing above the line limit asks first; No leaves the window as it was:
// its listing, selected and top lines, history, title, status bar and focus.
TEST_F(ListingNavigation, NoToALargeListingOnTheWayBackChangesNothing) {
  g_answer = L"kernel32!CreateFileW";
  Press('G', true);
  ASSERT_EQ(SelectedAddress(), 0x7B60AE9Cu);
  ui::FrmDasm& dasm = *ui::FrmDasm::FromWindow(window_);
  const int count = LineCount(ls_);
  const int selected = LineIndex(ls_);
  const int top = TopLine(ls_);
  const std::wstring title = WindowText(window_);
  HWND status = GetDlgItem(window_, ui::IDC_DASM_STATUSBAR);
  const std::wstring range = StatusText(status, 0);
  SetFocus(ls_);
  ui::FrmDasm::SetLineLimit(1000);  // notepad's code is some 9,000 lines
  for (UINT key : {UINT{VK_BACK}, UINT{VK_LEFT}}) {
    auto boxes = CatchMessageBoxes([&] { Press(key, false, false, key == VK_LEFT); });
    ui::FrmDasm::SetLineLimit(listing::kWindowLineLimit);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].flags & MB_YESNO, 0u);
    EXPECT_EQ(LineCount(ls_), count);
    EXPECT_EQ(LineIndex(ls_), selected);
    EXPECT_EQ(TopLine(ls_), top);
    EXPECT_EQ(WindowText(window_), title);
    EXPECT_EQ(StatusText(status, 0), range);
    EXPECT_EQ(dasm.navigator().history().BackCount(), 1u);
    EXPECT_EQ(dasm.navigator().history().ForwardCount(), 0u);
    wchar_t focus_class[64] = L"";
    GetClassNameW(GetFocus(), focus_class, 64);
    EXPECT_EQ(GetFocus(), ls_) << Narrow(focus_class);
    ui::FrmDasm::SetLineLimit(1000);
  }
  ui::FrmDasm::SetLineLimit(listing::kWindowLineLimit);
  Press(VK_BACK);  // below the limit again: back into notepad, no question
  EXPECT_GE(LineOf(L"00401000:"), 0);
}

// A listing rebuilt in place (a go to into another module, back, forward) keeps its size:
// the list still reaches down to the status bar, within a line; the title names the range
// listed and the status bar no note of the place left.
TEST_F(ListingNavigation, RebuildsInPlaceKeepTheListsSizeTitleAndStatus) {
  const int line = static_cast<int>(SendMessageW(ls_, controls::win32::CLM_GETLINEHEIGHT, 0, 0));
  const int gap = GapBelowList(window_);
  EXPECT_LT(gap, line + 8);
  ui::FrmDasm& dasm = *ui::FrmDasm::FromWindow(window_);
  for (int trip = 0; trip < 3; ++trip) {
    g_answer = L"kernel32!CreateFileW";
    Press('G', true);
    ASSERT_EQ(SelectedAddress(), 0x7B60AE9Cu);
    const std::wstring range =
        L"  " + ui::HexText(dasm.navigator().from()) + L"-" + ui::HexText(dasm.navigator().to());
    EXPECT_NE(WindowText(window_).find(L"kernel32.dll" + range), std::wstring::npos)
        << Narrow(WindowText(window_));
    Press(VK_BACK);
    EXPECT_GE(LineOf(L"00401000:"), 0);
    EXPECT_EQ(Note(), L"");
    EXPECT_NE(WindowText(window_).find(L"  401000-"), std::wstring::npos)
        << Narrow(WindowText(window_));
    EXPECT_EQ(GapBelowList(window_), gap) << "trip " << trip;
  }
}

// The status bar names the selected line's module and offset (the function around it has a
// panel of its own, see the functions window's tests).
TEST_F(ListingNavigation, StatusBarSaysWhereTheSelectedLineIs) {
  HWND status = GetDlgItem(window_, ui::IDC_DASM_STATUSBAR);
  g_answer = L"notepad+1058";
  Press('G', true);
  EXPECT_EQ(_wcsicmp(StatusText(status, ui::kDasmPlacePanel).c_str(), L"notepad.exe+1058"), 0)
      << Narrow(StatusText(status, ui::kDasmPlacePanel));
  g_answer = L"kernel32!CreateFileW";
  Press('G', true);
  EXPECT_EQ(StatusText(status, ui::kDasmPlacePanel), L"kernel32.dll+AE9C");
}

// Closes the context menu once it is open (from inside its modal loop).
void CALLBACK CloseTheMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  EndMenu();
}

// A right click selects the line under the pointer before the menu opens, unless the line is
// among those selected (the menu then acts on all of them).
TEST_F(ListingNavigation, RightClickSelectsTheLineUnderThePointerFirst) {
  const int height = static_cast<int>(SendMessageW(ls_, controls::win32::CLM_GETLINEHEIGHT, 0, 0));
  auto right_click = [&](int slot) {
    POINT at{40, slot * height + height / 2};
    ClientToScreen(ls_, &at);
    SetTimer(nullptr, 0, 100, &CloseTheMenu);
    SendMessageW(window_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ls_), MAKELPARAM(at.x, at.y));
  };
  const int top = TopLine(ls_);
  right_click(5);
  EXPECT_EQ(LineIndex(ls_), top + 5);
  // Three lines selected: a right click on one of them keeps them.
  SendMessageW(ls_, controls::win32::CLM_EXTENDSELECTION, static_cast<WPARAM>(top + 7), 0);
  right_click(6);
  EXPECT_EQ(SendMessageW(ls_, controls::win32::CLM_GETANCHORINDEX, 0, 0), top + 5);
  EXPECT_EQ(LineIndex(ls_), top + 7);
  // The menu key opens the menu at the selection, which stays.
  SetTimer(nullptr, 0, 100, &CloseTheMenu);
  SendMessageW(window_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(ls_), MAKELPARAM(-1, -1));
  EXPECT_EQ(LineIndex(ls_), top + 7);
}

TEST_F(ListingNavigation, FindNextAndPreviousWrapWithANote) {
  g_answer = L"dword ptr [40d4c0]";
  Press('F', true);
  const int first = LineIndex(ls_);
  ASSERT_GE(first, 0);
  EXPECT_NE(LineText(ls_, first).find(L"DWORD PTR [40D4C0]"), std::wstring::npos);
  Press(VK_F3);
  const int second = LineIndex(ls_);
  EXPECT_GT(second, first);
  EXPECT_NE(LineText(ls_, second).find(L"DWORD PTR [40D4C0]"), std::wstring::npos);
  Press(VK_F3, false, true);  // Shift+F3
  EXPECT_EQ(LineIndex(ls_), first);
  Press(VK_F3, false, true);  // past the top: on from the end, with a note
  EXPECT_GE(LineIndex(ls_), second);
  EXPECT_NE(Note().find(L"went on from the end"), std::wstring::npos) << Narrow(Note());
  // A regular expression that does not compile: a box, the selection stays.
  const int at = LineIndex(ls_);
  auto boxes = CatchMessageBoxes([&] {
    ui::FrmDasm::FromWindow(window_)->navigator().Find({"(call", true});
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"does not compile"), std::wstring::npos);
  EXPECT_EQ(LineIndex(ls_), at);

  // A find that goes on long enough shows the progress and takes Esc: it stops there, says
  // so, and leaves the selection and the window as they were.
  ui::FrmDasm::SetScanProgressDelay(0);
  PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(ui::FrmDasm::FromWindow(window_)->navigator().Find({"nowhere in notepad"}));
  ui::FrmDasm::SetScanProgressDelay(500);
  EXPECT_NE(Note().find(L"the find was stopped"), std::wstring::npos) << Narrow(Note());
  EXPECT_EQ(LineIndex(ls_), at);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_, ui::IDC_DASM_PROGRESS)));
  EXPECT_FALSE(ui::FrmDasm::FromWindow(window_)->building());
  // A name's pattern (which instruction lines cannot hold) finds its annotation line.
  g_answer = L"comdlg32.GetOpenFileNameW";
  Press('F', true);
  EXPECT_EQ(LineText(ls_, LineIndex(ls_)), L"* Reference To: comdlg32.GetOpenFileNameW");
}

TEST_F(ListingNavigation, ReferencesWindowListsTheCallersAndGoesToThem) {
  // The import slot of the call on 00401358 (user32's SendMessageW): every instruction that
  // uses it, called through or loaded.
  const int call = LineOf(L"00401358:");
  ASSERT_GE(call, 0);
  SendMessageW(ls_, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(call), 0);
  const std::wstring slot = LineText(ls_, call).substr(LineText(ls_, call).find(L'[') + 1, 6);
  Press('R', true);
  HWND results = NewestResults();
  ASSERT_NE(results, nullptr);
  EXPECT_NE(WindowText(results).find(L"References to 00" + slot), std::wstring::npos)
      << Narrow(WindowText(results));
  HWND list = GetDlgItem(results, ui::IDC_RESULTS_LIST);
  ASSERT_GE(ListCount(list), 1);
  int own = -1;
  for (int r = 0; r < ListCount(list); ++r) {
    EXPECT_TRUE(ListText(list, r, 1) == L"call" || ListText(list, r, 1) == L"read") << r;
    if (ListText(list, r, 0) == L"00401358") own = r;
  }
  ASSERT_GE(own, 0);
  const int last = ListCount(list) - 1;
  const uint32_t to = std::wcstoul(ListText(list, last, 0).c_str(), nullptr, 16);
  ClickListRow(list, last, true);
  EXPECT_EQ(SelectedAddress(), to);
  Press(VK_BACK);  // the double-click was a jump: back returns
  EXPECT_EQ(LineIndex(ls_), call);
}

TEST_F(ListingNavigation, StringsWindowListsTheModulesStringsAndGoesToTheFirstReference) {
  Press('T', true);
  HWND results = NewestResults();
  ASSERT_NE(results, nullptr);
  EXPECT_EQ(WindowText(results), L"Strings of notepad.exe");
  HWND list = GetDlgItem(results, ui::IDC_RESULTS_LIST);
  ASSERT_GT(ListCount(list), 100);
  int referred = -1;
  for (int r = 0; r < ListCount(list) && referred < 0; ++r) {
    EXPECT_GE(ListText(list, r, 4).size(), 4u);
    if (!ListText(list, r, 3).empty() && ListText(list, r, 1) == L"utf-16") referred = r;
  }
  ASSERT_GE(referred, 0);
  // Sections with long names are named as the file's string table has them ("/4" in the
  // image is ".debug_info").
  int in_debug = 0;
  for (int r = 0; r < ListCount(list); ++r) {
    const std::wstring section = ListText(list, r, 2);
    ASSERT_FALSE(section.starts_with(L"/")) << Narrow(section);
    in_debug += section.starts_with(L".debug_");
  }
  EXPECT_GT(in_debug, 0);
  const uint32_t first_ref = std::wcstoul(ListText(list, referred, 3).c_str(), nullptr, 16);
  ClickListRow(list, referred, true);
  EXPECT_EQ(SelectedAddress(), first_ref);
}

// The strings window shows at first the strings outside code and those an instruction names
// (text in code that nothing names is mostly instruction bytes); the check box shows the
// rest, the filter box keeps the rows with a cell that holds its text.
TEST_F(ListingNavigation, StringsWindowShowsTheNamedOnesFirstAndFilters) {
  Press('T', true);
  HWND results = NewestResults();
  ASSERT_NE(results, nullptr);
  HWND list = GetDlgItem(results, ui::IDC_RESULTS_LIST);
  const auto& rows = ui::FrmResults::FromWindow(results)->rows();
  const auto minor = std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.minor; });
  ASSERT_GT(minor, 0);
  EXPECT_EQ(ListCount(list), static_cast<int>(rows.size() - minor));
  for (int i = 0; i < ListCount(list); ++i)
    ASSERT_TRUE(!ListText(list, i, 3).empty() || ListText(list, i, 2) != L".text") << i;
  const std::wstring status = StatusText(GetDlgItem(results, ui::IDC_RESULTS_STATUSBAR), 0);
  EXPECT_NE(status.find(L"; " + std::to_wstring(rows.size() - minor) + L" shown"),
            std::wstring::npos)
      << Narrow(status);

  SendMessageW(GetDlgItem(results, ui::IDC_RESULTS_ALL), BM_CLICK, 0, 0);
  EXPECT_EQ(ListCount(list), static_cast<int>(rows.size()));
  SetWindowTextW(GetDlgItem(results, ui::IDC_RESULTS_FILTER), L"NOTEPAD");
  const int kept = ListCount(list);
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, static_cast<int>(rows.size()));
  for (int i = 0; i < kept; ++i) {
    std::wstring cells;
    for (int c = 0; c < 5; ++c) cells += ListText(list, i, c) + L"|";
    for (wchar_t& ch : cells) ch = static_cast<wchar_t>(std::towlower(ch));
    EXPECT_NE(cells.find(L"notepad"), std::wstring::npos) << Narrow(cells);
  }
}

// A scan shown at once (no half-second wait here) takes an Esc that was waiting: it ends with
// the strings found until then, says so, and leaves the windows as they were.
TEST_F(ListingNavigation, EscEndsALongScanWithWhatItFound) {
  auto status_of = [](HWND results) {
    return StatusText(GetDlgItem(results, ui::IDC_RESULTS_STATUSBAR), 0);
  };
  // Every row's address and the instructions that name it.
  auto references_of = [](HWND results) {
    HWND list = GetDlgItem(results, ui::IDC_RESULTS_LIST);
    std::vector<std::wstring> rows;
    for (int r = 0; r < ListCount(list); ++r)
      rows.push_back(ListText(list, r, 0) + L" " + ListText(list, r, 3));
    return rows;
  };
  Press('T', true);
  HWND whole = NewestResults();
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(status_of(whole).find(L"cancelled"), std::wstring::npos) << Narrow(status_of(whole));
  const int all = ListCount(GetDlgItem(whole, ui::IDC_RESULTS_LIST));
  const std::vector<std::wstring> references = references_of(whole);

  // The scan cancelled while the references are read, with none kept from before.
  NotepadApp().ForgetAnalyses();
  ui::FrmDasm::SetScanProgressDelay(0);
  PostMessageW(window_, WM_COMMAND, IDCANCEL, 0);
  Press('T', true);
  HWND cut = NewestResults();
  ASSERT_NE(cut, whole);
  EXPECT_NE(status_of(cut).find(L", cancelled"), std::wstring::npos) << Narrow(status_of(cut));
  EXPECT_LT(ListCount(GetDlgItem(cut, ui::IDC_RESULTS_LIST)), all);
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window_, ui::IDC_DASM_PROGRESS)));
  EXPECT_TRUE(IsWindowEnabled(main_->hwnd()));
  EXPECT_TRUE(IsWindowEnabled(whole));
  EXPECT_FALSE(ui::FrmDasm::FromWindow(window_)->building());

  // The next scans read the references whole again, then keep them for the module.
  ui::FrmDasm::SetScanProgressDelay(500);
  for (int i = 0; i < 2; ++i) {
    Press('T', true);
    EXPECT_EQ(references_of(NewestResults()), references) << i;
  }
}

TEST_F(ListingNavigation, SaveWritesWhatTarnwickCliListPrints) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring saved = std::wstring(temp) + L"tarnwick-saved-listing.txt";
  const std::wstring expected = std::wstring(temp) + L"tarnwick-cli-listing.txt";
  g_answer = saved;
  Press('S', true);
  // tarnwick-cli list of the same range, its output into a file.
  std::wstring program = Widen(TARNWICK_CLI_EXE);  // a host path: on drive Z: under Wine
  if (!program.empty() && program[0] == L'/') program = L"Z:" + program;
  for (wchar_t& c : program) c = c == L'/' ? L'\\' : c;
  const std::wstring command = L"\"" + program + L"\" list --image \"" + Widen(NotepadPath()) +
                               L"\" --from 401000 --to 408000";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(expected.c_str(), GENERIC_WRITE, 0, &sa, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = out;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = command;
  ASSERT_TRUE(
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 120000), WAIT_OBJECT_0);
  DWORD rc = 1;
  GetExitCodeProcess(pi.hProcess, &rc);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(out);
  EXPECT_EQ(rc, 0u);
  auto read = [](const std::wstring& path) {
    std::ifstream in(Narrow(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string cli = read(expected);
  ASSERT_GT(cli.size(), 100000u);
  EXPECT_TRUE(read(saved) == cli) << "the saved listing differs from tarnwick-cli list";
  DeleteFileW(saved.c_str());
  DeleteFileW(expected.c_str());
}

TEST_F(ListingNavigation, CopyPutsTheSelectedLinesOnTheClipboard) {
  const int from = LineOf(L"00401021:");
  SendMessageW(ls_, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(from), 0);
  Press(VK_DOWN, false, true);  // Shift+Down twice: three lines
  Press(VK_DOWN, false, true);
  EXPECT_EQ(SendMessageW(ls_, controls::win32::CLM_GETANCHORINDEX, 0, 0), from);
  Press('C', true);
  ASSERT_TRUE(OpenClipboard(window_));
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  std::wstring text = data ? static_cast<const wchar_t*>(GlobalLock(data)) : L"";
  if (data) GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(text, LineText(ls_, from) + L"\r\n" + LineText(ls_, from + 1) + L"\r\n" +
                      LineText(ls_, from + 2) + L"\r\n");
  EXPECT_EQ(Note(), L"3 lines copied");
}

}  // namespace
}  // namespace tarnwick::gui_test
