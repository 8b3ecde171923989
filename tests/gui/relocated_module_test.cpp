// A program whose two DLLs want the same base: the second is loaded elsewhere, and its PE
// information window shows that DLL (parsed where it lies), not whatever holds its file's
// preferred base.
#include <gtest/gtest.h>

#include "gui_support.h"
#include "process/target_options.h"
#include "ui/app.h"
#include "ui/frm_main.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

TEST(RelocatedModule, PeInformationShowsTheModuleWhereItIsLoaded) {
  process::TargetOptions options;
  options.image_path = std::string(TARNWICK_GUI_FIXTURES) + "/twins.exe";
  if (GetFileAttributesA(options.image_path.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "the 32-bit fixtures were not built (no i686 compiler)";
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
  int a = FindListRow(modules, L"\\TWIN_A.DLL");
  int b = FindListRow(modules, L"\\TWIN_B.DLL");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Both rows show the files' ImageBase; the code column shows where each really lies.
  EXPECT_EQ(ListText(modules, a, 1), L"10000000");
  EXPECT_EQ(ListText(modules, b, 1), L"10000000");
  EXPECT_NE(ListText(modules, a, 3), ListText(modules, b, 3));
  // And the Loaded At column where each module lies: the file's base for the first, elsewhere
  // for the relocated one.
  EXPECT_EQ(ListText(modules, a, 5), L"10000000");
  EXPECT_NE(ListText(modules, b, 5), L"10000000");
  EXPECT_FALSE(ListText(modules, b, 5).empty());

  for (int row : {a, b}) {
    const wchar_t* mine = row == a ? L"twin_a_value" : L"twin_b_value";
    const wchar_t* other = row == a ? L"twin_b_value" : L"twin_a_value";
    ClickListRow(modules, row, /*double_click=*/true);
    auto infos = WindowsOfClass(ui::kPeinfoClass);
    ASSERT_FALSE(infos.empty());
    HWND exports = GetDlgItem(GetDlgItem(infos.back(), ui::IDC_TAB_FRAME + 2), ui::IDC_EXPORT_LIST);
    EXPECT_GE(FindListRow(exports, mine), 0);
    EXPECT_LT(FindListRow(exports, other), 0);
  }
  CloseAll(ui::kPeinfoClass);
  CloseAll(ui::kMainClass);
}

}  // namespace
}  // namespace tarnwick::gui_test
