// The GUI test program: the real windows of Tarnwick.exe, made and driven on this thread by
// messages, under Wine in Xvfb (see run-gui-tests.sh). With --scene NAME it instead arranges
// one window for a screenshot and waits (bounded) for the harness to take it.
#include <windows.h>
#include <commctrl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstring>
#include <string>

#include "gui_support.h"
#include "scenes.h"
#include "ui/app.h"

namespace {

// Every test starts with the windows' default places.
class ForgetSettingsAfterEachTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { tarnwick::gui_test::ForgetTestSettings(); }
};

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  INITCOMMONCONTROLSEX icc{
      sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  // The listings are analysed at once, so that a test sees the analysed listing as soon as
  // it is shown; the tests of the background analysis turn this back on.
  tarnwick::ui::App::SetAnalysisInBackground(false);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--scene") == 0) return tarnwick::gui_test::RunScene(argc, argv);
  }
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ForgetSettingsAfterEachTest);
  return RUN_ALL_TESTS();
}
