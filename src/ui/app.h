// The desktop program's shared state: the target session that every window reads through
// (one platform, one target handle, one module registry and label table), the message port
// that shows the core's messages as boxes, the fonts and icon of the windows, and the count
// of open windows: the program ends when its last window closes.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/module_analyses.h"
#include "process/error_log.h"
#include "process/platform.h"
#include "process/target_session.h"
#include "ui/message_box.h"
#include "ui/settings.h"

namespace tarnwick::ui {

enum class UiFont {
  kDialog,     // the main window's controls: the system's dialog font
  kArial9,     // the listing and PE information windows
  kFieldBold,  // the From and To fields: bold Tahoma 8.25
  kSimSun9,    // the PE information window's value boxes: SimSun 9, GB2312 characters
};

class App {
 public:
  App(HINSTANCE instance, std::unique_ptr<process::Platform> platform);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Registers the window classes of every window; false when that fails.
  bool RegisterClasses();

  HINSTANCE instance() const { return instance_; }
  process::TargetSession& session() { return session_; }
  BoxMessagePort& messages() { return messages_; }
  // The fonts at the resolution the program started with, and at `dpi` (made on first use,
  // kept until the program ends).
  HFONT Font(UiFont font) const { return fonts_[static_cast<int>(font)]; }
  HFONT Font(UiFont font, int dpi);
  HICON Icon() const { return icon_; }
  // Window places and column widths kept between runs (nothing is kept until it is loaded).
  Settings& settings() { return settings_; }
  HICON SmallIcon() const { return small_icon_; }

  // The analyses of the selected target's modules, shared by its listings: each module is
  // analysed once while the target stays selected. Made anew once the module registry no
  // longer holds the modules it was made for or its shared state was reset (another target
  // selected).
  std::shared_ptr<analysis::ModuleAnalyses> Analyses();
  // Drops the analyses (the target is being replaced).
  void ForgetAnalyses();
  // Whether a module is analysed on a worker thread while its listing shows what is known
  // (true), or at once when a listing first needs it (false: the tests that look at listings
  // step by step).
  static void SetAnalysisInBackground(bool background);
  // The listing windows' "Linear listing" option: every byte decoded in turn, no analysis.
  // Kept in the settings.
  bool linear_listing() const;
  void set_linear_listing(bool linear);
  // How the listing windows show the byte column: whole, its first bytes only, or not at
  // all. Kept in the settings.
  enum class ByteColumn { kWhole = 0, kNarrow = 1, kHidden = 2 };
  ByteColumn byte_column() const;
  void set_byte_column(ByteColumn shown);

  // Open windows: the program ends (a WM_QUIT is posted) when the last one closes, unless
  // told not to (tests drive windows without a message loop of their own).
  void WindowOpened() { ++open_windows_; }
  void WindowClosed();
  int open_windows() const { return open_windows_; }
  void set_quit_on_last_window(bool quit) { quit_on_last_window_ = quit; }

 private:
  HINSTANCE instance_;
  std::unique_ptr<process::Platform> platform_;
  process::FileErrorLog log_;
  BoxMessagePort messages_;
  process::TargetSession session_;
  HFONT fonts_[4] = {};
  int fonts_dpi_ = 96;
  struct FontSet {
    int dpi;
    std::array<HFONT, 4> fonts;
  };
  std::vector<FontSet> dpi_fonts_;
  HICON icon_ = nullptr;
  HICON small_icon_ = nullptr;
  Settings settings_;
  std::shared_ptr<analysis::ModuleAnalyses> analyses_;
  std::vector<process::ModuleRecord> analysed_modules_;  // the registry analyses_ was made for
  uint64_t analysed_generation_ = 0;
  int open_windows_ = 0;
  bool quit_on_last_window_ = true;
};

// What the program's message loop does with a message before it is dispatched: F5 in the
// main window reads the process list again; Tab, Enter and Esc go to the window as in a
// dialog (Enter and Esc become the commands IDOK and IDCANCEL). True when it was used up.
bool PreTranslateProgramMessage(MSG& msg);

// Registers a class of the program's windows with `proc`: arrow cursor, button-face
// background. True when the class is registered, now or before.
bool RegisterFormClass(HINSTANCE instance, const wchar_t* window_class, WNDPROC proc);

// Creates a top-level window of the program (a caption with a system menu, clipping its
// children, Tab moving among them), hidden, centred on the screen, with a client area of
// `client_width` x `client_height` pixels; `object` goes to its WM_NCCREATE. A `sizable`
// window has a sizing border and minimise and maximise boxes. nullptr on failure.
HWND CreateCentredWindow(HINSTANCE instance, const wchar_t* window_class, const wchar_t* caption,
                         int client_width, int client_height, void* object, bool sizable = false);

// Shows a window and paints it at once.
void ShowAndPaint(HWND hwnd);

// Creates a child control; `text` may be null.
HWND CreateChild(const wchar_t* window_class, const wchar_t* text, DWORD style, DWORD ex_style,
                 int x, int y, int width, int height, HWND parent, int id, HFONT font);

// A column of a report list: its title, its width in pixels and its alignment (LVCFMT_*).
struct ListColumn {
  const wchar_t* title;
  int width;
  int format = LVCFMT_LEFT;
};

// Creates a report list view with the given columns: single selection shown even without the
// focus, whole rows selected, grid lines; `extra_style` adds list-view styles.
HWND CreateReportList(HWND parent, int id, int x, int y, int width, int height,
                      std::span<const ListColumn> columns, HFONT font, DWORD extra_style = 0);

// Appends a row to a report list: `cells[0]` in the first column, the rest in the next ones.
void AddListRow(HWND list, const std::wstring* cells, int count);

// Shows `text` as the tooltip of `control`.
void AddToolTip(HWND control, const wchar_t* text);

}  // namespace tarnwick::ui
