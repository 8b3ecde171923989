// The Changes window and the listing's marks over notepad.exe's loaded-image process with an
// inline hook at its entry point and a replaced GetFileSize slot (patched_app.h): the
// button, the module list's menu command and the window's rows; a double-click on a row opens
// the listing at its address; the listing marks the hooked instruction with the file's
// instructions and names where the replaced slot points now.
#include <gtest/gtest.h>

#include "base/hex_text.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "listing/navigation.h"
#include "patched_app.h"
#include "ui/frm_changes.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::Narrow;
using controls::win32::Widen;

class ChangesWindows : public MainWindowTest {
 protected:
  ui::App* TestApp() override { return PatchedNotepadApp().app; }
  void SetUp() override {
    MainWindowTest::SetUp();
    if (!Started()) return;
    ClickListRow(Processes(), 0);
  }
  void ClickNotepad() {
    HWND modules = Item(ui::IDC_MODULE_LIST);
    ClickListRow(modules, FindListRow(modules, L"\\NOTEPAD.EXE"));
  }
  static HWND Newest(const wchar_t* window_class) {
    auto w = WindowsOfClass(window_class);
    return w.empty() ? nullptr : w.back();
  }
  static std::vector<std::vector<std::wstring>> Rows(HWND window) {
    HWND list = GetDlgItem(window, ui::IDC_CHANGES_LIST);
    std::vector<std::vector<std::wstring>> rows;
    for (int r = 0; r < ListCount(list); ++r) {
      rows.emplace_back();
      for (int c = 0; c < 6; ++c) rows.back().push_back(ListText(list, r, c));
    }
    return rows;
  }
};

TEST_F(ChangesWindows, ListsTheHookAndTheSlotAndOpensTheListingAtARow) {
  const PatchedNotepad& p = PatchedNotepadApp();
  ClickNotepad();
  SendMessageW(Item(ui::IDC_CHANGES_BUTTON), BM_CLICK, 0, 0);
  HWND changes = Newest(ui::kChangesClass);
  ASSERT_NE(changes, nullptr);
  EXPECT_NE(WindowText(changes).find(L"NOTEPAD.EXE"), std::wstring::npos);
  auto rows = Rows(changes);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0], Widen(base::Hex8Text(p.entry)));
  EXPECT_EQ(rows[0][2], L"inline hook");
  EXPECT_EQ(rows[0][3], L"entry point");
  EXPECT_NE(rows[0][4], L"");
  EXPECT_EQ(rows[0][5],
            L"JMP " + Widen(base::Hex8Text(p.message_box)) + L" -> user32.dll!MessageBoxW");
  EXPECT_EQ(rows[1][0], Widen(base::Hex8Text(p.slot)));
  EXPECT_EQ(rows[1][2], L"import slot");
  EXPECT_NE(rows[1][3].find(L"GetFileSize"), std::wstring::npos);
  EXPECT_NE(rows[1][4].find(L"!GetFileSize"), std::wstring::npos);
  EXPECT_EQ(rows[1][5], L"outside any module");
  EXPECT_EQ(StatusText(GetDlgItem(changes, ui::IDC_CHANGES_STATUSBAR), 0),
            L"2 Changes (1 Module Compared)");

  // A double-click on the hook's row: the listing of notepad's code, its line selected, the
  // mark above it.
  ClickListRow(GetDlgItem(changes, ui::IDC_CHANGES_LIST), 0, /*double_click=*/true);
  HWND listing = Newest(ui::kDasmClass);
  ASSERT_NE(listing, nullptr);
  HWND ls = GetDlgItem(listing, ui::IDC_LISTING);
  const int line = LineIndex(ls);
  ASSERT_GT(line, 0);
  EXPECT_EQ(LineText(ls, line).substr(0, 9), Widen(base::Hex8Text(p.entry)) + L":");
  EXPECT_EQ(LineText(ls, line - 1).rfind(L"* Changed since load: ", 0), 0u)
      << Narrow(LineText(ls, line - 1));

  // The menu command without a module selected compares every module: the same two.
  ClickListRow(Item(ui::IDC_PROCESS_LIST), 0);
  SendMessageW(main_->hwnd(), WM_COMMAND, MAKEWPARAM(ui::IDM_MODULE_CHANGES, 0), 0);
  HWND all = Newest(ui::kChangesClass);
  ASSERT_NE(all, changes);
  EXPECT_EQ(Rows(all), rows);
  EXPECT_EQ(WindowText(all), ui::kChangesCaption);
}

// The Changes window sorts on the column whose header is clicked; Enter opens the listing at
// the selected row, Esc closes the window.
TEST_F(ChangesWindows, SortsByItsHeadersAndTakesEnterAndEsc) {
  const PatchedNotepad& p = PatchedNotepadApp();
  ClickNotepad();
  SendMessageW(Item(ui::IDC_CHANGES_BUTTON), BM_CLICK, 0, 0);
  HWND changes = Newest(ui::kChangesClass);
  ASSERT_NE(changes, nullptr);
  HWND list = GetDlgItem(changes, ui::IDC_CHANGES_LIST);
  ASSERT_EQ(ListCount(list), 2);
  const bool entry_first = p.entry < p.slot;
  ClickColumnHeader(list, 0);
  ClickColumnHeader(list, 0);  // descending
  EXPECT_EQ(ListText(list, 0, 0), Widen(base::Hex8Text(entry_first ? p.slot : p.entry)));
  ClickColumnHeader(list, 2);  // by kind: "import slot" before "inline hook"
  EXPECT_EQ(ListText(list, 0, 2), L"import slot");
  EXPECT_EQ(ListText(list, 1, 2), L"inline hook");

  ClickListRow(list, 1);
  PressKey(list, VK_RETURN);
  HWND listing = Newest(ui::kDasmClass);
  ASSERT_NE(listing, nullptr);
  HWND ls = GetDlgItem(listing, ui::IDC_LISTING);
  EXPECT_EQ(LineText(ls, LineIndex(ls)).substr(0, 9), Widen(base::Hex8Text(p.entry)) + L":");
  PressKey(list, VK_ESCAPE);
  EXPECT_FALSE(IsWindow(changes));
}

// A click beside the module rows leaves no module selected: the status bar and the From and
// To fields are emptied, the button says it compares every module, and it does.
TEST_F(ChangesWindows, AClickBesideTheModulesComparesEveryModule) {
  ClickNotepad();
  HWND button = Item(ui::IDC_CHANGES_BUTTON);
  EXPECT_EQ(WindowText(button), ui::kChangesButtonText);
  HWND modules = Item(ui::IDC_MODULE_LIST);
  RECT last{};
  last.left = LVIR_BOUNDS;
  SendMessageW(modules, LVM_GETITEMRECT, static_cast<WPARAM>(ListCount(modules) - 1),
               reinterpret_cast<LPARAM>(&last));
  RECT client;
  GetClientRect(modules, &client);
  const int y = last.bottom + 6;
  ASSERT_LT(y, client.bottom) << "no room below the rows";
  SendMessageW(modules, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, y));
  SendMessageW(modules, WM_LBUTTONUP, 0, MAKELPARAM(10, y));
  EXPECT_EQ(ListView_GetNextItem(modules, -1, LVNI_SELECTED), -1);
  EXPECT_EQ(StatusText(Item(ui::IDC_STATUSBAR), 0), L"");
  EXPECT_EQ(WindowText(Item(ui::IDC_RANGE_FROM)), L"");
  EXPECT_EQ(WindowText(Item(ui::IDC_RANGE_TO)), L"");
  EXPECT_EQ(WindowText(button), ui::kAllChangesButtonText);

  SendMessageW(button, BM_CLICK, 0, 0);
  HWND changes = Newest(ui::kChangesClass);
  ASSERT_NE(changes, nullptr);
  EXPECT_EQ(WindowText(changes), ui::kChangesCaption);
  const std::wstring status = StatusText(GetDlgItem(changes, ui::IDC_CHANGES_STATUSBAR), 0);
  EXPECT_EQ(status.find(L"(1 Module"), std::wstring::npos) << Narrow(status);
  EXPECT_NE(status.find(L" Modules Compared)"), std::wstring::npos) << Narrow(status);
}

TEST_F(ChangesWindows, TheListingMarksTheHookAndTheReplacedSlot) {
  const PatchedNotepad& p = PatchedNotepadApp();
  ClickNotepad();
  SendMessageW(Item(ui::IDC_GO), BM_CLICK, 0, 0);
  HWND listing = Newest(ui::kDasmClass);
  ASSERT_NE(listing, nullptr);
  std::vector<std::wstring> lines = AllLines(GetDlgItem(listing, ui::IDC_LISTING));
  int marks = 0;
  int hooked = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(L"* Changed since load: ", 0) == 0) {
      ++marks;
      ASSERT_LT(i + 1, lines.size());
      EXPECT_EQ(lines[i + 1].substr(0, 9), Widen(base::Hex8Text(p.entry)) + L":");
      EXPECT_NE(lines[i + 1].find(L"JMP " + Widen(base::Hex8Text(p.message_box))),
                std::wstring::npos);
    }
    if (lines[i].find(L"GetFileSize") != std::wstring::npos) {
      EXPECT_EQ(lines[i].rfind(L"* Reference To: ", 0), 0u) << Narrow(lines[i]);
      EXPECT_NE(lines[i].find(L"GetFileSize, hooked: now outside any module"), std::wstring::npos)
          << Narrow(lines[i]);
      ++hooked;
    }
  }
  EXPECT_EQ(marks, 1);
  EXPECT_GE(hooked, 1);
}

}  // namespace
}  // namespace tarnwick::gui_test
