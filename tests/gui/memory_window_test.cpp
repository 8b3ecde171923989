// The windows of the whole process over notepad.exe's loaded-image process: the memory map
// (its images' regions with their owners, sections and protections, filtered and sorted, a
// double-click on a code region opening its listing, on a data region the hex view, whose
// "Open as Code" lists from the caret's line, on free memory a message saying why not) and
// the threads (none: nothing runs), opened from the main window's module commands.
#include <gtest/gtest.h>

#include <string>

#include "base/hex_text.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_memory.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::Narrow;
using controls::win32::Widen;

class MemoryWindows : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    if (!Started()) return;
    ClickListRow(Processes(), 0);
  }
  void TearDown() override {
    CloseAll(ui::kHexClass);
    MainWindowTest::TearDown();
  }
  HWND Open(int command) {
    SendMessageW(main_->hwnd(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
    auto w = WindowsOfClass(ui::kResultsClass);
    return w.empty() ? nullptr : w.back();
  }
};

TEST_F(MemoryWindows, TheMapShowsTheImagesAndListsACodeRegion) {
  HWND map = Open(ui::IDM_MEMORY_MAP);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(WindowText(map), ui::kMemoryCaption);
  HWND list = GetDlgItem(map, ui::IDC_RESULTS_LIST);
  const int count = ListCount(list);
  ASSERT_GT(count, 20);
  EXPECT_EQ(StatusText(GetDlgItem(map, ui::IDC_RESULTS_STATUSBAR), 0),
            std::to_wstring(count) + L" Regions");
  // Columns: address, size, state, type, protection, allocated, owner, what.
  int text = -1;
  for (int r = 0; r < count && text < 0; ++r) {
    if (ListText(list, r, 6) == L"notepad.exe" && ListText(list, r, 7) == L".text") text = r;
  }
  ASSERT_GE(text, 0);
  EXPECT_EQ(ListText(list, text, 2), L"commit");
  EXPECT_EQ(ListText(list, text, 3), L"image");
  EXPECT_EQ(ListText(list, text, 4), L"RX");
  EXPECT_EQ(ListText(list, text, 5), L"WCX");
  const std::wstring text_base = ListText(list, text, 0);

  // The filter keeps notepad's regions; a header click sorts them by size, the largest last.
  HWND filter = GetDlgItem(map, ui::IDC_RESULTS_FILTER);
  SetWindowTextW(filter, L"notepad.exe");
  Pump();
  const int shown = ListCount(list);
  ASSERT_GE(shown, 3);
  ASSERT_LT(shown, count);
  for (int r = 0; r < shown; ++r) EXPECT_EQ(ListText(list, r, 6), L"notepad.exe");
  ClickColumnHeader(list, 1);
  for (int r = 1; r < shown; ++r) EXPECT_LE(ListText(list, r - 1, 1), ListText(list, r, 1));

  // A double-click on the code region lists it from its start.
  const int row = FindListRow(list, text_base);
  ASSERT_GE(row, 0);
  ClickListRow(list, row, /*double_click=*/true);
  std::vector<HWND> listings = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(listings.size(), 1u);
  HWND ls = GetDlgItem(listings.back(), ui::IDC_LISTING);
  ASSERT_GT(LineCount(ls), 10);
  EXPECT_EQ(LineText(ls, LineIndex(ls)).substr(0, 9), text_base + L":")
      << Narrow(LineText(ls, LineIndex(ls)));

  // A read-only data region opens in the hex view; "Open as Code" lists from the caret's line.
  SetWindowTextW(filter, L".rdata");
  Pump();
  int data = -1;
  for (int r = 0; r < ListCount(list) && data < 0; ++r) {
    if (ListText(list, r, 6) == L"notepad.exe" && ListText(list, r, 4) == L"R") data = r;
  }
  ASSERT_GE(data, 0);
  const uint32_t data_base = std::stoul(Narrow(ListText(list, data, 0)), nullptr, 16);
  ClickListRow(list, data, /*double_click=*/true);
  auto hex = WindowsOfClass(ui::kHexClass);
  ASSERT_EQ(hex.size(), 1u);
  HWND view = GetDlgItem(hex.back(), ui::IDC_HEX_TEXT);
  const std::wstring hex_text = WindowText(view);
  EXPECT_EQ(hex_text.substr(0, 10), Widen(base::Hex8Text(data_base)) + L"  ") << Narrow(hex_text);
  EXPECT_NE(hex_text.find(L"\r\n" + Widen(base::Hex8Text(data_base + 0x10)) + L"  "),
            std::wstring::npos);
  const LRESULT second = SendMessageW(view, EM_LINEINDEX, 1, 0);
  SendMessageW(view, EM_SETSEL, static_cast<WPARAM>(second), second);
  SendMessageW(GetDlgItem(hex.back(), ui::IDC_HEX_CODE), BM_CLICK, 0, 0);
  listings = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(listings.size(), 2u);
  ls = GetDlgItem(listings.back(), ui::IDC_LISTING);
  EXPECT_EQ(LineText(ls, LineIndex(ls)).substr(0, 9),
            Widen(base::Hex8Text(data_base + 0x10)) + L":")
      << Narrow(LineText(ls, LineIndex(ls)));

  // Free memory cannot be listed: a message says why, and no listing opens.
  SetWindowTextW(filter, L"free");
  Pump();
  ASSERT_GT(ListCount(list), 0);
  const std::vector<CaughtBox> boxes =
      CatchMessageBoxes([&] { ClickListRow(list, 0, /*double_click=*/true); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"cannot be read: it is free"), std::wstring::npos)
      << Narrow(boxes[0].text);
  EXPECT_EQ(WindowsOfClass(ui::kDasmClass).size(), 2u);
}

TEST_F(MemoryWindows, AProgramLoadedFromItsFilesRunsNoThreads) {
  HWND threads = Open(ui::IDM_THREADS);
  ASSERT_NE(threads, nullptr);
  EXPECT_EQ(WindowText(threads), ui::kThreadsCaption);
  EXPECT_EQ(ListCount(GetDlgItem(threads, ui::IDC_RESULTS_LIST)), 0);
  EXPECT_EQ(StatusText(GetDlgItem(threads, ui::IDC_RESULTS_STATUSBAR), 0), L"0 Threads");
}

}  // namespace
}  // namespace tarnwick::gui_test
