// FrmDasm, a listing window: one listing of a range in the owner-drawn list and a status bar that
// shows the range. The main window creates one per "Go!", sets its caption and status text and
// builds the listing with LetTry; the window shows itself once the range has been read, with a
// progress bar and a Cancel button while the rest is built, and the list fills and paints as it
// grows. A double-click or Enter on a jump or call line selects the line of its target (through an
// import slot: in the listing of the imported function's module); Esc stops a build, or else closes
// the window. The window can be resized and maximised; the list takes its space.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/win32/cool_list.h"
#include "controls/win32/window_object.h"
#include "listing/listing_builder.h"
#include "ui/form.h"
#include "ui/listing_commands.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kDasmCaption[] = L"Disassemble Result ";
// "Double-click to recognise JUMP and CALL"
inline constexpr wchar_t kDasmToolTip[] =
    L"\u53cc\u51fb\u9f20\u6807\u53ef\u4ee5\u8bc6\u522bJUMP\u548cCALL";

class FrmDasm : public Form, private ScanHost {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window hidden, with an empty listing, a little below and right of the main
  // window and the listing windows already open (centred when there is no main window), wide
  // enough for the listing's instruction column in the list's font.
  static FrmDasm* Create(App& app);
  static FrmDasm* FromWindow(HWND hwnd);
  ~FrmDasm() { *alive_ = false; }

  controls::win32::CoolList& list() { return *list_; }
  // Go to, history, find, references, strings, copy and save (listing_commands.h).
  ListingNavigator& navigator() { return *navigator_; }

  std::wstring Caption() const;
  void SetCaption(const std::wstring& caption);
  void SetStatusText(const std::wstring& text);
  // The window lists [from, to) now: its title names the module that holds `from` and the
  // range, the status bar the range, the module's notes and the selected line's function.
  void ShowRange(uint32_t from, uint32_t to);

  // Builds the listing of the range from `from_text` to `to_text` (hexadecimal texts), asking
  // first when it is estimated above the window's limit. Once the range is read the window
  // shows itself, titled with the range's module and addresses, and the build goes on with the
  // messages flowing (the program's other windows disabled meanwhile); a build stopped by Esc
  // or Cancel keeps the lines made so far and ends with a line saying so. The first line is
  // then selected, or the entry point's when the range holds it. On failure (or a No, or the
  // window closed during the build) the reason has been shown and the window has closed (this
  // object is gone).
  bool LetTry(std::wstring_view from_text, std::wstring_view to_text,
              const listing::ListingOptions& options = {});
  void Show();

  // The range listed, [from, to); both 0 until a build has started.
  uint32_t range_from() const { return from_; }
  uint32_t range_to() const { return to_; }
  // Whether a build is running in this window.
  bool building() const { return building_; }
  // Whether the analysis of the listed modules is being made in the background.
  bool analysing() const { return job_ != nullptr; }

  // Follows the jump or call of the selected line as a double-click does; a call or jump
  // through an import slot bound to another module opens (or brings up) that module's
  // listing at the imported function. True when a target line was selected.
  bool FollowSelection();
  // Shows the byte column as the program's setting says (App::byte_column).
  void ShowByteColumn();
  // Selects line `index` and scrolls it to a few lines below the top of the list.
  void ShowLine(int index);

  // The first instruction line from `from_index` on whose address field is the address
  // `address_text` (1 to 8 hexadecimal digits); -1 when there is none or the text is no
  // address.
  int FindLast(std::wstring_view address_text, int from_index) const;

  // How long a module-wide scan runs before its progress shows (500 ms; tests set less).
  static void SetScanProgressDelay(DWORD milliseconds);
  // Above how many estimated lines a listing is built only when the user says Yes
  // (listing::kWindowLineLimit; tests set less).
  static uint64_t LineLimit();
  static void SetLineLimit(uint64_t lines);

 private:
  friend struct controls::win32::WindowObject<FrmDasm>;

  explicit FrmDasm(App& app) : Form(app) {}
  void OnCreate() override;
  void OnDestroy() override;
  // Laid out on every WM_SIZE, a minimised window too.
  void OnSize(WPARAM) override { LayOut(); }
  void LayOut() override;
  bool OnDpiChanged(int dpi) override;
  LRESULT OnNotify(const NMHDR& nm) override;
  bool OnCommand(int id, int code) override;
  std::optional<LRESULT> OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  void FitToListing();
  // A right click on a line outside the selected ones selects it first (screen coordinates;
  // -1, -1 for the menu key, which keeps the selection).
  void SelectLineAt(int screen_x, int screen_y);
  // The title of a listing of [from, to): `title` (what the window was titled for it) when
  // no module holds the range.
  std::wstring RangeCaption(uint32_t from, uint32_t to, std::wstring title) const;
  // What the loaded-image target says of the listed module, in the status bar.
  void ShowModuleNotes();
  // The function of the selected line with the offset into it, in the status bar.
  void ShowFunctionOfSelection();
  // Shows the window (maximised the first time when the last one closed was) and paints it.
  void Reveal();

  // The build (frm_dasm.cpp, BuildHooks).
  friend class BuildHooks;
  void BuildStarting(uint32_t from, uint32_t to);
  bool KeepBuilding(uint64_t done, uint64_t total);
  void BuildEnded();
  void ShowProgress(bool shown);
  void DisableOtherWindows();
  void EnableOtherWindows();

  // A module-wide scan of the navigator (ScanHost): it runs as a build does, with the
  // progress bar and Cancel shown only once it has taken half a second.
  std::shared_ptr<bool> Alive() const override { return alive_; }
  void ScanStarting() override;
  bool KeepScanning(uint64_t done, uint64_t total) override;
  void ScanEnded() override;

  // The analysis of the modules the listing wanted and found unanalysed, on a worker thread
  // with its progress in the status bar; when it ends the listing is made again in place.
  struct AnalysisJob;
  static DWORD WINAPI RunAnalysis(void* job);
  void StartAnalysis();
  void AnalysisEnded();

  // Following through an import slot: the imported function at `address` in its module's
  // listing, opened or found among the open ones.
  bool FollowImport(uint32_t slot);
  // This window's place, for the history of the window a follow leaves it for.
  listing::ViewPlace Departure() const;

  controls::win32::CoolList* list_ = nullptr;
  HWND progress_ = nullptr;       // in panel 2 of the status bar while a build runs
  HWND cancel_button_ = nullptr;  // beside it
  uint32_t from_ = 0;
  uint32_t to_ = 0;
  bool building_ = false;
  bool stop_build_ = false;
  bool close_after_build_ = false;
  bool user_moved_ = false;      // the selection was changed during the build
  bool open_maximised_ = false;  // the listing window last closed was maximised
  bool revealed_ = false;        // shown once: its place is kept when it closes
  DWORD last_pump_ = 0;
  DWORD scan_start_ = 0;
  bool scan_shown_ = false;     // the running scan shows its progress
  std::vector<HWND> disabled_;  // the program's windows disabled during the build
  // False once this object is gone, for the build that may outlive it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<ListingNavigator> navigator_;
  std::shared_ptr<AnalysisJob> job_;  // the analysis running for this window, if any
};

}  // namespace tarnwick::ui
