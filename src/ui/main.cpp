// Tarnwick.exe: the desktop program. Without arguments it lists the live processes of the
// system; with --image PATH [--search DIR]... it lists the program at PATH loaded with its
// DLLs (found beside it or in the folders), without running it.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/win32/wide_text.h"
#include "process/target_options.h"
#include "ui/app.h"
#include "ui/frm_main.h"
#include "ui/message_box.h"

namespace {

using tarnwick::controls::win32::Narrow;
using tarnwick::controls::win32::Widen;

constexpr wchar_t kUsage[] =
    L"Usage: Tarnwick.exe [--image PATH [--search DIR]... | --dump FILE [--search DIR]...]\n\n"
    L"Without options the running processes are listed. With --image, the program at PATH is "
    L"shown as loaded with its DLLs (from its folder and the --search folders), without "
    L"running it. With --dump, the process of the minidump FILE is shown, its modules' code "
    L"taken from their files (beside the dump and in the --search folders).";

std::vector<std::string> Arguments() {
  std::vector<std::string> args;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX icc{
      sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TREEVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);

  tarnwick::process::TargetOptions options;
  std::vector<std::string> rest;
  std::string error;
  if (!tarnwick::process::ParseTargetOptions(Arguments(), options, rest, error) || !rest.empty()) {
    if (error.empty()) error = "unknown argument '" + rest.front() + "'";
    tarnwick::ui::ShowMessageBox(nullptr, Widen(error) + L"\n\n" + kUsage, L"Tarnwick",
                                 MB_ICONHAND);
    return 2;
  }
  std::unique_ptr<tarnwick::process::Platform> platform;
  if (options.given()) {
    auto opened = tarnwick::process::OpenTargetPlatform(options, error);
    if (!opened) {
      tarnwick::ui::ShowMessageBox(nullptr, Widen(error), L"Tarnwick", MB_ICONHAND);
      return 1;
    }
    platform = std::move(opened->platform);
  } else {
    platform = tarnwick::process::CreateLivePlatform();
  }
  if (!platform) {
    tarnwick::ui::ShowMessageBox(nullptr, L"The processes of this system cannot be read.",
                                 L"Tarnwick", MB_ICONHAND);
    return 1;
  }

  tarnwick::ui::App app(instance, std::move(platform));
  app.settings().Load(tarnwick::ui::Settings::DefaultPath());
  if (!app.RegisterClasses()) return 1;
  tarnwick::ui::FrmMain* main = tarnwick::ui::FrmMain::Create(app);
  if (!main) return 1;
  // A program loaded as an image or a dump is the only process: its modules at once.
  if (options.given()) main->SelectTheOnlyProcess();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (tarnwick::ui::PreTranslateProgramMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
