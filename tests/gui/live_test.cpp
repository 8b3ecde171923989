// Smoke test of the windows over the live backend: the live backend's helper process
// (tests/wine, linked at 400000), started here, is listed, selected, its code listed and its
// header shown. The helper is built with this program's compiler: 64-bit under wine64 (every
// process there is), 32-bit in the i686 build under 32-bit Wine.
#include <gtest/gtest.h>

#include <string>

#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "listing/navigation.h"
#include "process/target_options.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/frm_main.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

#ifdef TARNWICK_LIVE_HELPER
class HelperProcess {
 public:
  HelperProcess() {
    // It signals this event once it runs.
    std::string event = "TarnwickGuiHelper" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, event.c_str());
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string command = std::string("\"") + TARNWICK_LIVE_HELPER + "\" " + event;
    started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                              nullptr, nullptr, &si, &pi_) != FALSE;
    if (started_) started_ = WaitForSingleObject(ready, 20000) == WAIT_OBJECT_0;
    CloseHandle(ready);
  }
  ~HelperProcess() {
    if (!started_) return;
    TerminateProcess(pi_.hProcess, 0);  // only the process this test started
    WaitForSingleObject(pi_.hProcess, 5000);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  DWORD id() const { return pi_.dwProcessId; }

 private:
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

TEST(LiveProcess, WindowsListSelectAndReadAHelperProcess) {
  std::unique_ptr<process::Platform> platform = process::CreateLivePlatform();
  ASSERT_NE(platform, nullptr);
  HelperProcess helper;
  ASSERT_TRUE(helper.started());

  ui::App app(GetModuleHandleW(nullptr), std::move(platform));
  app.set_quit_on_last_window(false);
  ASSERT_TRUE(app.RegisterClasses());
  ui::FrmMain* main = ui::FrmMain::Create(app);
  ASSERT_NE(main, nullptr);
  HWND processes = GetDlgItem(main->hwnd(), ui::IDC_PROCESS_LIST);
  HWND modules = GetDlgItem(main->hwnd(), ui::IDC_MODULE_LIST);
  std::wstring id = controls::win32::Widen(process::ProcessIdText(helper.id()));
  int row = FindListRow(processes, id);
  ASSERT_GE(row, 0) << "the helper is not in the process list";
  EXPECT_EQ(ListText(processes, row, 1), L"TARNWICK_WINE_HELPER.EXE");

  ClickListRow(processes, row);
  ASSERT_GT(ListCount(modules), 0);
  EXPECT_NE(ListText(modules, 0, 0).find(L"TARNWICK_WINE_HELPER.EXE"), std::wstring::npos);
  // A 64-bit file is read with the 32-bit layout: its ImageBase field reads as the high half
  // of the 64-bit one, 0. The code column starts from where the module is loaded.
  EXPECT_EQ(ListText(modules, 0, 1), sizeof(void*) == 8 ? L"0" : L"400000");
  EXPECT_EQ(ListText(modules, 0, 3), L"401000");
  ClickListRow(modules, 0);
  std::wstring from = WindowText(GetDlgItem(main->hwnd(), ui::IDC_RANGE_FROM));
  EXPECT_EQ(from, ListText(modules, 0, 3));

  SendMessageW(GetDlgItem(main->hwnd(), ui::IDC_GO), BM_CLICK, 0, 0);
  auto listings = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(listings.size(), 1u);
  HWND ls = GetDlgItem(listings[0], ui::IDC_LISTING);
  ASSERT_GT(LineCount(ls), 100);
  ASSERT_LE(from.size(), 8u);
  // The first instruction is at the range's start (a function's name may come before it).
  int first = 0;
  while (first < LineCount(ls) &&
         !listing::ParseInstructionLine(controls::win32::Narrow(LineText(ls, first)))) {
    ++first;
  }
  ASSERT_LT(first, LineCount(ls));
  EXPECT_EQ(LineText(ls, first).substr(0, 9), std::wstring(8 - from.size(), L'0') + from + L":");

  ClickListRow(modules, 0, /*double_click=*/true);
  auto infos = WindowsOfClass(ui::kPeinfoClass);
  ASSERT_EQ(infos.size(), 1u);
  // A 64-bit image, read with the 32-bit layout: its file header is where a 32-bit one is.
  HWND machine = GetDlgItem(GetDlgItem(infos[0], ui::IDC_TAB_FRAME), ui::IDC_VALUE_BOX + 11);
  EXPECT_EQ(WindowText(machine), sizeof(void*) == 8 ? L"00008664" : L"0000014C");

  CloseAll(ui::kDasmClass);
  CloseAll(ui::kPeinfoClass);
  CloseAll(ui::kMainClass);
}
#else
TEST(LiveProcess, WindowsListSelectAndReadAHelperProcess) {
  GTEST_SKIP() << "the live backend's helper is not built (TARNWICK_TESTS off)";
}
#endif

}  // namespace
}  // namespace tarnwick::gui_test
