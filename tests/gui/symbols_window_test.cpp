// The modules' own symbols in the windows: the listing of notepad.exe names its internal
// functions, and the PE information window shows the file's long section names, its debug
// directory and its symbols in a tab of their own.
#include <gtest/gtest.h>

#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "ui/frm_main.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

class SymbolWindows : public MainWindowTest {
 protected:
  // Before each test, selects the only process and finds notepad's module row; when Started() is
  // false, nothing is selected.
  void SetUp() override {
    MainWindowTest::SetUp();
    if (!Started()) return;
    ASSERT_EQ(ListCount(Processes()), 1);
    ClickListRow(Processes(), 0);
    modules_ = Modules();
    row_ = FindListRow(modules_, L"\\NOTEPAD.EXE");
    ASSERT_GE(row_, 0);
  }

  HWND modules_ = nullptr;
  // Stays -1 until SetUp finds the row, and SetUp asserts that it did.
  int row_ = -1;
};

TEST_F(SymbolWindows, ListingNamesTheProgramsFunctions) {
  ClickListRow(modules_, row_);
  SendMessageW(GetDlgItem(main_->hwnd(), ui::IDC_GO), BM_CLICK, 0, 0);
  std::vector<HWND> listings = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(listings.size(), 1u);
  const std::vector<std::wstring> lines = AllLines(GetDlgItem(listings[0], ui::IDC_LISTING));
  size_t at = 0;
  while (at < lines.size() && lines[at] != L"* Function: notepad.DIALOG_GOTO_DlgProc") ++at;
  // Asserting at + 2 below the size proves that the banner was found and that the two lines after
  // it exist.
  ASSERT_LT(at + 2, lines.size());
  EXPECT_EQ(lines[at - 1], L"");
  EXPECT_EQ(lines[at + 1], L"");
  // The function's first instruction follows the banner after one blank line.
  EXPECT_EQ(lines[at + 2].substr(0, 9), L"004012C0:");
}

TEST_F(SymbolWindows, PeInformationShowsLongSectionNamesAndTheSymbolsTab) {
  ClickListRow(modules_, row_, /*double_click=*/true);
  std::vector<HWND> windows = WindowsOfClass(ui::kPeinfoClass);
  ASSERT_EQ(windows.size(), 1u);
  HWND pe = windows[0];
  HWND sections = GetDlgItem(GetDlgItem(pe, ui::IDC_TAB_FRAME), ui::IDC_SECTION_LIST);
  // Row 3 and row 8 hold names longer than the eight bytes of a section header's name field.
  EXPECT_EQ(ListText(sections, 3, 0), L".eh_frame");
  EXPECT_EQ(ListText(sections, 8, 0), L".debug_aranges");

  HWND tabs = GetDlgItem(pe, ui::IDC_TABSTRIP);
  // The symbols tab is index 3, so its frame is IDC_TAB_FRAME + 3.
  ASSERT_EQ(TabCtrl_GetItemCount(tabs), 4);
  wchar_t caption[64];
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = caption;
  item.cchTextMax = 64;
  TabCtrl_GetItem(tabs, 3, &item);
  EXPECT_STREQ(caption, L"Symbols && Debug");
  HWND list = GetDlgItem(GetDlgItem(pe, ui::IDC_TAB_FRAME + 3), ui::IDC_SYMBOL_LIST);
  // Six rows; stoi throws on row 2's count if the text is not a number.
  ASSERT_EQ(ListCount(list), 6);
  EXPECT_EQ(ListText(list, 0, 0), L"CodeView");
  EXPECT_EQ(ListText(list, 0, 1), L"none");
  EXPECT_EQ(ListText(list, 2, 0), L"Symbols");
  EXPECT_GT(std::stoi(ListText(list, 2, 1)), 50);
  EXPECT_EQ(ListText(list, 5, 1), L"none");  // no PDB
  ExpectSymbolColumnsShowTheirTexts(list);
}

}  // namespace
}  // namespace tarnwick::gui_test
