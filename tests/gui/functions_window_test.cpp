// The functions of a listing's module on notepad.exe's loaded image: the functions window
// (its entry point, sorting by a header click, the name filter, Enter going to the listing,
// Esc), the function of the selected line in the status bar, listing one function, and the
// linear listing option.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "listing/navigation.h"
#include "ui/frm_dasm.h"
#include "ui/frm_functions.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::Narrow;

class FunctionsOfTheModule : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (!Started()) return;
    window_ = ListModule(L"\\NOTEPAD.EXE");
    ASSERT_NE(window_, nullptr);
    ls_ = GetDlgItem(window_, ui::IDC_LISTING);
    dasm_ = ui::FrmDasm::FromWindow(window_);
    ASSERT_NE(dasm_, nullptr);
    entry_ = SelectedAddress();  // the listing opens at the entry point
    ASSERT_NE(entry_, 0u);
  }

  uint32_t SelectedAddress() const { return AddressOf(LineText(ls_, LineIndex(ls_))); }
  std::wstring FunctionPanel() const {
    return StatusText(GetDlgItem(window_, ui::IDC_DASM_STATUSBAR), ui::kDasmFunctionPanel);
  }
  void SelectLine(int line) {
    SendMessageW(ls_, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(line), 0);
  }
  ui::FrmFunctions* OpenFunctions() {
    dasm_->navigator().OnCommand(ui::IDM_FUNCTIONS);
    auto w = WindowsOfClass(ui::kFunctionsClass);
    return w.empty() ? nullptr : ui::FrmFunctions::FromWindow(w.back());
  }
  int ShownRowAt(const ui::FrmFunctions& f, uint32_t start) const {
    for (int i = 0; i < f.ShownCount(); ++i)
      if (f.ShownRow(i).start == start) return i;
    return -1;
  }

  HWND window_ = nullptr;
  HWND ls_ = nullptr;
  ui::FrmDasm* dasm_ = nullptr;
  uint32_t entry_ = 0;
};

TEST_F(FunctionsOfTheModule, WindowListsSortsFiltersAndGoesToAFunction) {
  ui::FrmFunctions* f = OpenFunctions();
  ASSERT_NE(f, nullptr);
  ASSERT_GT(f->ShownCount(), 10);
  const int entry_row = ShownRowAt(*f, entry_);
  ASSERT_GE(entry_row, 0);
  const ui::FunctionRow entry = f->ShownRow(entry_row);
  EXPECT_EQ(entry.found_by, L"entry");
  EXPECT_EQ(entry.name.rfind(L"notepad.", 0), 0u) << Narrow(entry.name);
  EXPECT_GE(entry.end, entry.start);
  EXPECT_EQ(ListText(f->list(), entry_row, ui::FrmFunctions::kName), entry.name);

  // A click on the Size header sorts by size, a second one the other way.
  const auto sorted_by_size = [&](bool descending) {
    for (int i = 1; i < f->ShownCount(); ++i) {
      const uint32_t a = f->ShownRow(i - 1).size, b = f->ShownRow(i).size;
      if (descending ? a < b : a > b) return false;
    }
    return true;
  };
  NMLISTVIEW click{};
  click.hdr = {f->list(), static_cast<UINT_PTR>(ui::IDC_FUNCTIONS_LIST), LVN_COLUMNCLICK};
  click.iSubItem = ui::FrmFunctions::kSize;
  SendMessageW(f->hwnd(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_TRUE(sorted_by_size(false));
  SendMessageW(f->hwnd(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
  EXPECT_TRUE(sorted_by_size(true));
  EXPECT_FALSE(sorted_by_size(false));

  // The filter keeps the names that hold its text, whatever the case.
  const int all = f->ShownCount();
  const std::wstring part = entry.name.substr(entry.name.size() - 5);
  std::wstring upper = part;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::towupper);
  SetWindowTextW(f->filter(), upper.c_str());
  ASSERT_GE(f->ShownCount(), 1);
  EXPECT_LT(f->ShownCount(), all);
  EXPECT_EQ(ListCount(f->list()), f->ShownCount());
  for (int i = 0; i < f->ShownCount(); ++i) {
    std::wstring name = f->ShownRow(i).name;
    std::transform(name.begin(), name.end(), name.begin(), ::towupper);
    EXPECT_NE(name.find(upper), std::wstring::npos) << Narrow(name);
  }

  // Enter on the entry point's row selects its line in the listing.
  SelectLine(0);
  ASSERT_NE(SelectedAddress(), entry_);
  const int row = ShownRowAt(*f, entry_);
  ASSERT_GE(row, 0);
  ClickListRow(f->list(), row);
  SetFocus(f->list());
  PressKey(f->list(), VK_RETURN);
  EXPECT_EQ(SelectedAddress(), entry_);

  // Esc closes it.
  SetForegroundWindow(f->hwnd());
  SetFocus(f->list());
  PressKey(f->list(), VK_ESCAPE);
  EXPECT_TRUE(WindowsOfClass(ui::kFunctionsClass).empty());
}

TEST_F(FunctionsOfTheModule, StatusBarNamesTheFunctionAndOneFunctionIsListed) {
  ui::FrmFunctions* f = OpenFunctions();
  ASSERT_NE(f, nullptr);
  const int entry_row = ShownRowAt(*f, entry_);
  ASSERT_GE(entry_row, 0);
  const ui::FunctionRow entry = f->ShownRow(entry_row);
  PostMessageW(f->hwnd(), WM_CLOSE, 0, 0);
  PumpLikeTheProgram();

  // The entry point's line, then the instruction after it: name, then name+offset.
  EXPECT_EQ(FunctionPanel(), entry.name);
  const int line = listing::LineOfAddress(dasm_->list(), entry_);
  int next = line + 1;
  while (next < LineCount(ls_) && AddressOf(LineText(ls_, next)) == 0) ++next;
  const uint32_t second = AddressOf(LineText(ls_, next));
  ASSERT_GT(second, entry_);
  SelectLine(next);
  if (second <= entry.end) {
    wchar_t offset[16];
    swprintf(offset, 16, L"+%X", second - entry_);
    EXPECT_EQ(FunctionPanel(), entry.name + offset);
  }

  // Ctrl+L lists the function alone; Back returns to the module's listing.
  const int whole = LineCount(ls_);
  dasm_->navigator().OnCommand(ui::IDM_LIST_FUNCTION);
  EXPECT_EQ(dasm_->navigator().from(), entry.start);
  EXPECT_EQ(dasm_->navigator().to(), entry.end + 1);
  EXPECT_EQ(SelectedAddress(), entry_);
  EXPECT_LT(LineCount(ls_), whole);
  for (int i = 0; i < LineCount(ls_); ++i) {
    const uint32_t a = AddressOf(LineText(ls_, i));
    if (a != 0) {
      EXPECT_TRUE(a >= entry.start && a <= entry.end) << Narrow(LineText(ls_, i));
    }
  }
  EXPECT_TRUE(dasm_->navigator().Back());
  EXPECT_EQ(LineCount(ls_), whole);

  // The linear listing (the switch tables decoded as code, their cases without a jump from
  // the switch): other lines, nothing in the function panel, the selection kept near its
  // place; the option is kept.
  const std::vector<std::wstring> analysed = AllLines(ls_);
  const uint32_t here = SelectedAddress();
  dasm_->navigator().OnCommand(ui::IDM_LINEAR_LISTING);
  EXPECT_TRUE(NotepadApp().linear_listing());
  EXPECT_NE(AllLines(ls_), analysed);
  EXPECT_EQ(FunctionPanel(), L"");
  EXPECT_LE(SelectedAddress(), here);
  EXPECT_LT(here - SelectedAddress(), 16u);
  dasm_->navigator().OnCommand(ui::IDM_LINEAR_LISTING);
  EXPECT_FALSE(NotepadApp().linear_listing());
  EXPECT_EQ(AllLines(ls_), analysed);
}

// Pumps until no listing window is analysing, for at most `ms` milliseconds; true when none is.
bool WaitForAnalyses(int ms = 30000) {
  const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
  for (;;) {
    bool running = false;
    for (HWND w : WindowsOfClass(ui::kDasmClass)) {
      const ui::FrmDasm* d = ui::FrmDasm::FromWindow(w);
      running = running || (d != nullptr && d->analysing());
    }
    if (!running) return true;
    if (static_cast<int>(until - GetTickCount()) <= 0) return false;
    PumpLikeTheProgram(20);
  }
}

class BackgroundAnalysis : public MainWindowTest {
 protected:
  void SetUp() override {
    ui::App::SetAnalysisInBackground(true);
    MainWindowTest::SetUp();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    ui::App::SetAnalysisInBackground(false);
    NotepadApp().ForgetAnalyses();
  }
  // A listing of notepad.exe, with no module analysed yet, or (`again`) with the analyses
  // made for the process selected before.
  HWND ListNotepad(bool again = false) {
    if (!again) NotepadApp().ForgetAnalyses();
    return ListModule(L"\\NOTEPAD.EXE", again);
  }
};

TEST_F(BackgroundAnalysis, ListingComesFirstThenTheAnalysedOneInPlace) {
  const HWND window = ListNotepad();
  ASSERT_NE(window, nullptr);
  ui::FrmDasm* dasm = ui::FrmDasm::FromWindow(window);
  const HWND ls = GetDlgItem(window, ui::IDC_LISTING);
  ASSERT_TRUE(dasm->analysing());
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(window, ui::IDC_DASM_PROGRESS)));
  const std::vector<std::wstring> known = AllLines(ls);
  ASSERT_GT(known.size(), 100u);

  // An instruction line well inside the listing selected, a few lines below the top.
  int line = static_cast<int>(known.size()) / 2;
  while (line < LineCount(ls) && AddressOf(LineText(ls, line)) == 0) ++line;
  const uint32_t address = AddressOf(LineText(ls, line));
  ASSERT_NE(address, 0u);
  SendMessageW(ls, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(line), 0);
  SendMessageW(ls, controls::win32::CLM_SETTOPINDEX, static_cast<WPARAM>(line - 5), 0);
  ASSERT_EQ(LineIndex(ls) - TopLine(ls), 5);

  // A jump away and back again: the place left is kept in the history, and found again
  // there after the listing is made anew, whatever lines the analysis adds above it.
  int other = static_cast<int>(known.size()) / 4;
  while (AddressOf(known[other]) == 0) ++other;
  ASSERT_TRUE(dasm->navigator().GoToAddress(AddressOf(known[other])));

  ASSERT_TRUE(WaitForAnalyses());
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, ui::IDC_DASM_PROGRESS)));
  const std::vector<std::wstring> analysed = AllLines(ls);
  // The analysis changed the listing (code told from data, functions named).
  EXPECT_NE(analysed, known);
  ASSERT_TRUE(dasm->navigator().Back());
  EXPECT_EQ(AddressOf(LineText(ls, LineIndex(ls))), address);
  EXPECT_EQ(LineIndex(ls) - TopLine(ls), 5);

  // A second listing of the module is analysed at once.
  SendMessageW(window, WM_CLOSE, 0, 0);
  ListNotepad(true);
  const auto again = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_FALSE(ui::FrmDasm::FromWindow(again[0])->analysing());
  EXPECT_EQ(AllLines(GetDlgItem(again[0], ui::IDC_LISTING)), analysed);
}

TEST_F(BackgroundAnalysis, ClosingTheWindowWhileItRunsIsSafe) {
  for (int i = 0; i < 3; ++i) {
    const HWND window = ListNotepad();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(ui::FrmDasm::FromWindow(window)->analysing());
    SendMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_FALSE(IsWindow(window));
    PumpLikeTheProgram(i * 100);  // the worker ends before, during or after this
  }
  // The program goes on: the module is listed and analysed again.
  const HWND window = ListNotepad();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForAnalyses());
  EXPECT_FALSE(ui::FrmDasm::FromWindow(window)->analysing());
}

}  // namespace
}  // namespace tarnwick::gui_test
