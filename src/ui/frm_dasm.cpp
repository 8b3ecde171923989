#include "ui/frm_dasm.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "analysis/module_analyses.h"
#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "controls/model/list_properties.h"
#include "controls/win32/wide_text.h"
#include "listing/address_expression.h"
#include "listing/line_text.h"
#include "listing/navigation.h"
#include "pe/file_headers.h"
#include "process/module_registry.h"
#include "process/target_session.h"
#include "ui/app.h"
#include "ui/frm_functions.h"
#include "ui/message_box.h"
#include "ui/settings.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::CoolList;
using controls::win32::Narrow;
using controls::win32::Widen;

// The window's first size, in characters and lines of the list's font: the address, byte
// and instruction columns with room for a mark after them, and a screenful of lines.
constexpr int kInitialColumns = 126;
constexpr int kInitialLines = 32;
// The listing window's place in the settings, and the smallest size taken from there.
constexpr char kPlacementKey[] = "listing.window";
constexpr int kMinWidth = 300;
constexpr int kMinHeight = 150;
// A followed target is shown this many lines below the top of the list.
constexpr int kLinesAboveTarget = 4;
// The messages of the program run at least this often during a build.
constexpr DWORD kPumpEveryMs = 40;
constexpr int kProgressSteps = 1000;
// From the analysis's worker thread: a module done, and all done (or stopped).
constexpr UINT kAnalysisProgressMessage = WM_APP + 0x10;
constexpr UINT kAnalysisEndedMessage = WM_APP + 0x11;
// Sizes in pixels (not scaled with the resolution): the window before it
// is fitted to its listing, the list in it and the margin around the list, the status bar's
// height and its first panel's least width, and the Cancel button's greatest width.
constexpr int kFirstWidth = 763;
constexpr int kFirstHeight = 338;
constexpr int kFirstListWidth = 756;
constexpr int kFirstListHeight = 310;
constexpr int kListMargin = 3;
constexpr int kStatusHeight = 20;
constexpr int kPanelMinWidth = 429;
constexpr int kCancelWidth = 80;
// The widths of the status bar's place and function panels at 96 DPI.
constexpr int kPlacePanelWidth = 150;
constexpr int kFunctionPanelWidth = 260;

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

BOOL CALLBACK CollectThreadWindow(HWND hwnd, LPARAM out) {
  reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
  return TRUE;
}

// The program's top-level windows (those of this thread), top of the z-order first.
std::vector<HWND> ThreadWindows() {
  std::vector<HWND> found;
  EnumThreadWindows(GetCurrentThreadId(), &CollectThreadWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool IsOfClass(HWND hwnd, const wchar_t* window_class) {
  wchar_t name[64];
  return GetClassNameW(hwnd, name, 64) && lstrcmpW(name, window_class) == 0;
}

// Lets the queued messages of the program run, as its message loop does; false when the
// program is asked to end.
bool PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that ends the program
      return false;
    }
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    if (root && IsDialogMessageW(root, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// What the loaded-image target says about the module named `name` (a section cut short by
// the end of its file): its notes that begin with the module's file name; empty for a live
// process or a module without notes.
std::wstring ModuleNotes(process::Platform& platform, std::string_view name) {
  if (name.empty()) return {};
  std::string notes;
  for (const std::string& note : platform.LoadNotes()) {
    if (note.size() > name.size() + 2 && base::SameNameNoCase(note.substr(0, name.size()), name) &&
        note.compare(name.size(), 2, ": ") == 0) {
      if (!notes.empty()) notes += "; ";
      notes += note;
    }
  }
  std::wstring shown = Widen(notes);
  controls::win32::ShowControlCharacters(shown);
  return shown;
}

}  // namespace

struct FrmDasm::AnalysisJob {
  HWND window = nullptr;
  // Used on the window's thread only.
  std::shared_ptr<analysis::ModuleAnalyses> analyses;
  // The worker's until `finished`, then the window's.
  std::vector<std::unique_ptr<analysis::ModuleAnalyses::Pending>> pending;
  std::atomic<bool> cancelled{false};
  std::atomic<size_t> done{0};
  std::atomic<bool> finished{false};
};

// While a listing is built into the list: the window shows itself once the range is read,
// then keeps the program's messages flowing and its progress bar moving; a listing above the
// window's limit is built only when the user says Yes. The list is not locked: it paints its
// first lines while the rest is built.
//
// The window could be destroyed while the messages flow: the hooks and the list the builder
// writes to then do nothing more, and the build stops.
class BuildHooks final : public listing::ListingHooks {
 public:
  BuildHooks(FrmDasm& window, BoxMessagePort& messages)
      : window_(window), alive_(window.alive_), messages_(messages) {}
  ~BuildHooks() override {
    if (started_ && *alive_) window_.BuildEnded();
  }
  void SetSelectModeStyle(int style) override {
    if (*alive_) window_.list_->SetSelectModeStyle(style);
  }
  bool ConfirmLargeListing(uint64_t estimated_lines) override {
    return messages_.Ask(listing::LargeListingQuestion(estimated_lines), listing::kQuestionTitle);
  }
  void BuildStarting(uint32_t from, uint32_t to) override {
    if (!*alive_) return;
    started_ = true;
    window_.BuildStarting(from, to);
  }
  bool KeepBuilding(uint64_t done, uint64_t total) override {
    return *alive_ && window_.KeepBuilding(done, total) && *alive_;
  }

 private:
  FrmDasm& window_;
  std::shared_ptr<bool> alive_;
  BoxMessagePort& messages_;
  bool started_ = false;
};

// The window's list for the builder, as long as the window lives.
class GuardedList final : public listing::ListSink {
 public:
  GuardedList(CoolList& list, std::shared_ptr<bool> alive) : list_(list), alive_(alive) {}
  void Clear() override {
    if (*alive_) list_.Clear();
  }
  listing::ListError AddItem(std::string_view text) override {
    return *alive_ ? list_.AddItem(text) : listing::ListError::kNone;
  }
  listing::ListError InsertItem(std::string_view text, int index) override {
    return *alive_ ? list_.InsertItem(text, index) : listing::ListError::kNone;
  }
  listing::ListError ModifyItem(std::string_view text, int index) override {
    return *alive_ ? list_.ModifyItem(text, index) : listing::ListError::kNone;
  }
  std::string_view ItemText(int index) const override {
    return *alive_ ? list_.ItemText(index) : std::string_view();
  }
  void KeepListedCode(std::shared_ptr<const listing::ListedCode> code) override {
    if (*alive_) list_.KeepListedCode(std::move(code));
  }
  listing::ListError AddInstruction(uint32_t offset, std::string_view text) override {
    return *alive_ ? list_.AddInstruction(offset, text) : listing::ListError::kNone;
  }
  std::optional<uint32_t> KeptInstructionAddress(int index) const override {
    return *alive_ ? list_.KeptInstructionAddress(index) : std::nullopt;
  }
  int ListCount() const override { return *alive_ ? list_.ListCount() : 0; }
  int ListIndex() const override { return *alive_ ? list_.ListIndex() : -1; }
  listing::ListError SetListIndex(int index) override {
    return *alive_ ? list_.SetListIndex(index) : listing::ListError::kNone;
  }

 private:
  CoolList& list_;
  std::shared_ptr<bool> alive_;
};

bool FrmDasm::RegisterWindowClass(HINSTANCE instance) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  return RegisterFormClass(instance, kDasmClass, &controls::win32::WindowObject<FrmDasm>::Proc);
}

FrmDasm* FrmDasm::Create(App& app) {
  auto owner = std::unique_ptr<FrmDasm>(new FrmDasm(app));
  auto* self = owner.get();
  HWND hwnd =
      CreateWindowExW(kExStyle, kDasmClass, kDasmCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      kFirstWidth, kFirstHeight, nullptr, nullptr, app.instance(), &owner);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  if (!self->list_) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  self->FitToListing();
  return self;
}

FrmDasm* FrmDasm::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmDasm>(hwnd, kDasmClass);
}

LRESULT FrmDasm::OnNotify(const NMHDR& nm) {
  if (list_ && nm.hwndFrom == list_->GetHwnd()) {
    if (nm.code == controls::win32::CLN_DBLCLK) FollowSelection();
    if (nm.code == controls::win32::CLN_LISTINDEXCHANGE) {
      if (building_)
        user_moved_ = true;
      else
        ShowFunctionOfSelection();
    }
    if (nm.code == controls::win32::CLN_KEYDOWN && navigator_ && !building_)
      return navigator_->OnKey(reinterpret_cast<const controls::win32::NMCOOLKEY&>(nm)) ? 1 : 0;
  }
  return 0;
}

bool FrmDasm::OnCommand(int id, int /*code*/) {
  // Enter and Esc come as IDOK and IDCANCEL (the message loop's IsDialogMessage).
  if (id == IDOK) {
    FollowSelection();
    return true;
  }
  if (id == IDCANCEL || id == IDC_DASM_CANCEL) {
    if (building_) {
      stop_build_ = true;
    } else if (id == IDC_DASM_CANCEL && job_) {
      // The analysis stops; the listing stays as it is, and a later one starts it again.
      job_->cancelled = true;
      job_ = nullptr;
      ShowProgress(false);
      ShowModuleNotes();
    } else if (id == IDCANCEL) {
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
    return true;
  }
  return navigator_ && !building_ && navigator_->OnCommand(id);
}

bool FrmDasm::OnDpiChanged(int /*dpi*/) {
  // Onto a monitor of another resolution: the list's font anew, the size the system suggests.
  if (list_) list_->SetProperties(list_->Properties());
  return true;
}

std::optional<LRESULT> FrmDasm::OnOtherMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CONTEXTMENU:
      if (navigator_ && !building_) {
        SelectLineAt(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        navigator_->OnContextMenu(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      }
      return 0;
    case WM_SYSKEYDOWN: {
      // Alt+Left and Alt+Right while the list has no focus. The key goes on to the system,
      // which then opens no menu when the Alt is let go.
      controls::win32::NMCOOLKEY key{};
      key.vk = static_cast<UINT>(wp);
      key.alt = true;
      if (navigator_ && !building_ && wp != VK_MENU) navigator_->OnKey(key);
      break;
    }
    case WM_CLOSE:
      if (building_) {  // the build stops first; LetTry then closes the window
        stop_build_ = true;
        close_after_build_ = true;
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && list_) SetFocus(list_->GetHwnd());
      return 0;
    case kAnalysisProgressMessage:
      if (job_ && !building_) {
        const size_t total = job_->pending.size();
        const size_t done = std::min(job_->done.load(), total);
        SendMessageW(progress_, PBM_SETPOS,
                     static_cast<WPARAM>((2 * done + 1) * kProgressSteps / (2 * total)), 0);
      }
      return 0;
    case kAnalysisEndedMessage:
      AnalysisEnded();
      return 0;
  }
  return std::nullopt;
}

void FrmDasm::ShowByteColumn() {
  if (!list_) return;
  // Narrowed: the first eight bytes ("8B 4C 24 04 E8 ..." is three characters a byte).
  constexpr size_t kNarrowChars = 8 * 3;
  size_t cut = 0;
  size_t from = listing::kByteColumnStart;
  switch (app_.byte_column()) {
    case App::ByteColumn::kWhole:
      break;
    case App::ByteColumn::kNarrow:
      from += kNarrowChars;
      cut = listing::kByteColumnLength - kNarrowChars;
      break;
    case App::ByteColumn::kHidden:
      cut = listing::kByteColumnLength;
      break;
  }
  list_->SetShownCut(from, cut, [](std::string_view line) {
    return listing::ParseInstructionLine(line).has_value();
  });
}

void FrmDasm::SelectLineAt(int screen_x, int screen_y) {
  if (!list_ || (screen_x == -1 && screen_y == -1)) return;  // from the keyboard
  POINT at{screen_x, screen_y};
  ScreenToClient(list_->GetHwnd(), &at);
  RECT client;
  GetClientRect(list_->GetHwnd(), &client);
  const int scroll_bar = list_->model().ScrollBarShown() ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  if (at.x < 0 || at.x >= client.right - scroll_bar || at.y < 0) return;
  const int line = list_->model().LineAt(at.y);
  const auto [first, last] = list_->SelectedRange();
  if (line >= 0 && (line < first || line > last)) list_->SetListIndex(line);
}

void FrmDasm::OnDestroy() {
  // The next listing window opens at this one's size.
  if (revealed_) {
    app_.settings().KeepPlacement(hwnd_, kPlacementKey);
    app_.settings().Save();
  }
  // Closing a listing window leaves the shared module state alone: other listings and those
  // made later keep their module names, labels and references.
  list_ = nullptr;
  stop_build_ = true;
  // The worker keeps its own share of the job and drops the analysis it makes.
  if (job_) job_->cancelled = true;
  job_ = nullptr;
}

void FrmDasm::OnCreate() {
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(app_.Font(UiFont::kArial9)), FALSE);
  RECT rc{kListMargin, kListMargin, kListMargin + kFirstListWidth, kListMargin + kFirstListHeight};
  list_ = CoolList::Create(hwnd_, IDC_LISTING, rc, controls::ListingWindowProperties());
  // The tip explains the marks a follow leaves on its target line.
  if (list_)
    list_->SetToolTip(kDasmToolTip,
                      {std::string(listing::kMarkDown), std::string(listing::kMarkUp)});
  ShowByteColumn();
  if (list_)
    navigator_ =
        std::make_unique<ListingNavigator>(app_, hwnd_, *list_, static_cast<ScanHost*>(this));

  status_bar_ =
      CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM | SBARS_SIZEGRIP, 0, 0, 0,
                  0, 0, hwnd_, IDC_DASM_STATUSBAR, app_.Font(UiFont::kArial9));
  SendMessageW(status_bar_, SB_SETMINHEIGHT, kStatusHeight, 0);
  progress_ = CreateChild(PROGRESS_CLASSW, nullptr, WS_CLIPSIBLINGS | PBS_SMOOTH, 0, 0, 0, 0, 0,
                          hwnd_, IDC_DASM_PROGRESS, nullptr);
  cancel_button_ = CreateChild(L"BUTTON", L"Cancel", WS_CLIPSIBLINGS | BS_PUSHBUTTON, 0, 0, 0, 0, 0,
                               hwnd_, IDC_DASM_CANCEL, app_.Font(UiFont::kArial9));
  SendMessageW(progress_, PBM_SETRANGE32, 0, kProgressSteps);
  ShowProgress(false);
  LayOut();
}

void FrmDasm::LayOut() {
  if (!status_bar_) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  RECT bar;
  GetWindowRect(status_bar_, &bar);
  const int bar_height = bar.bottom - bar.top;
  // Panel 1 holds the range, panel 2 the build's progress or notes of the module, panels 3
  // and 4 the place and the function of the selected line.
  const int first = std::min<int>(kPanelMinWidth, client.right / 2);
  const int function_width = std::min<int>(MulDiv(kFunctionPanelWidth, dpi_, 96), client.right / 4);
  const int place_width = std::min<int>(MulDiv(kPlacePanelWidth, dpi_, 96), client.right / 6);
  const int function_left = std::max<int>(first, client.right - function_width);
  int parts[4] = {first, std::max<int>(first, function_left - place_width), function_left, -1};
  SendMessageW(status_bar_, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(parts));
  if (list_) {
    const int margin = kListMargin;
    MoveWindow(list_->GetHwnd(), margin, margin, std::max<int>(client.right - 2 * margin, 0),
               std::max<int>(client.bottom - bar_height - 2 * margin, 0), TRUE);
  }
  RECT panel{};
  SendMessageW(status_bar_, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&panel));
  MapWindowPoints(status_bar_, hwnd_, reinterpret_cast<POINT*>(&panel), 2);
  const int button_width = std::min<int>(kCancelWidth, (panel.right - panel.left) / 3);
  const int grip = GetSystemMetrics(SM_CXVSCROLL);
  MoveWindow(cancel_button_, panel.right - grip - button_width, panel.top, button_width,
             panel.bottom - panel.top, TRUE);
  MoveWindow(progress_, panel.left + 2, panel.top + 2,
             std::max<int>(panel.right - grip - button_width - panel.left - 6, 0),
             std::max<int>(panel.bottom - panel.top - 4, 0), TRUE);
}

void FrmDasm::FitToListing() {
  // The list's text: the address, the byte column and the instruction with room for a mark,
  // at the list font's character width and line height, plus the list's borders and scroll
  // bar and the status bar.
  const int chars = list_->char_width();
  const int line = list_->model().LineHeight();
  const int edges = 2 * GetSystemMetrics(SM_CXEDGE) + 2 * kListMargin;
  int width = kInitialColumns * chars + GetSystemMetrics(SM_CXVSCROLL) + edges + 4;
  RECT bar;
  GetWindowRect(status_bar_, &bar);
  int height = kInitialLines * line + (bar.bottom - bar.top) + edges;

  // Within the work area of the main window's monitor (or the primary one).
  HWND main = nullptr;
  int listings = 0;
  for (HWND w : ThreadWindows()) {
    if (IsOfClass(w, kMainClass) && IsWindowVisible(w)) main = w;
    if (w != hwnd_ && IsOfClass(w, kDasmClass) && IsWindowVisible(w)) ++listings;
  }
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  GetMonitorInfoW(MonitorFromWindow(main ? main : hwnd_, MONITOR_DEFAULTTOPRIMARY), &mi);
  const RECT work = mi.rcWork;
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, kStyle, FALSE, kExStyle);

  // The size (and maximised state) of the listing window last closed, when kept.
  if (const std::optional<Settings::Placement> kept =
          app_.settings().KeptPlacement(kPlacementKey, kMinWidth, kMinHeight)) {
    outer = kept->rect;
    open_maximised_ = kept->maximised;
  }
  int width_out = std::min<int>(outer.right - outer.left, work.right - work.left);
  int height_out = std::min<int>(outer.bottom - outer.top, work.bottom - work.top);
  int x = work.left + (work.right - work.left - width_out) / 2;
  int y = work.top + (work.bottom - work.top - height_out) / 2;
  if (main) {
    // Cascaded from the main window: each listing one caption lower and further right (the
    // ninth back at the first step), shortened to fit the work area down to half its height,
    // and moved up and left where it still does not fit.
    RECT m;
    GetWindowRect(main, &m);
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME);
    const int k = listings % 8 + 1;
    x = m.left + k * step;
    y = m.top + k * step;
    height_out = std::max<int>(std::min<int>(height_out, work.bottom - y),
                               std::min<int>(height_out, (work.bottom - work.top) / 2));
    x = std::clamp<int>(x, work.left, std::max<int>(work.right - width_out, work.left));
    y = std::clamp<int>(y, work.top, std::max<int>(work.bottom - height_out, work.top));
  }
  SetWindowPos(hwnd_, nullptr, x, y, width_out, height_out, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring FrmDasm::RangeCaption(uint32_t from, uint32_t to, std::wstring title) const {
  // The module that holds the range's start, when one does, and the range.
  process::TargetSession& session = app_.session();
  uint32_t base = 0;
  uint32_t size = 0;
  const std::string module = process::FindModuleAt(session.modules, from, base, size);
  if (!module.empty()) title = std::wstring(kDasmCaption) + L"  - " + Widen(module);
  return title + L"  " + HexText(from) + L"-" + HexText(to);
}

void FrmDasm::ShowRange(uint32_t from, uint32_t to) {
  SetCaption(RangeCaption(from, to, kDasmCaption));
  from_ = from;
  to_ = to;
  SetStatusText(L"From(VA): " + HexText(from) + L" To(VA): " + HexText(to));
  ShowModuleNotes();
  ShowFunctionOfSelection();
  StartAnalysis();
}

void FrmDasm::ShowModuleNotes() {
  uint32_t base = 0;
  uint32_t size = 0;
  const std::wstring notes = ModuleNotes(
      app_.session().platform, process::FindModuleAt(app_.session().modules, from_, base, size));
  SendMessageW(status_bar_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(notes.c_str()));
  if (!notes.empty()) AddToolTip(status_bar_, notes.c_str());
}

std::wstring FrmDasm::Caption() const {
  return WindowText(hwnd_);
}

void FrmDasm::SetCaption(const std::wstring& caption) {
  std::wstring shown = caption;
  controls::win32::ShowControlCharacters(shown);
  SetWindowTextW(hwnd_, shown.c_str());
}

void FrmDasm::SetStatusText(const std::wstring& text) {
  SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void FrmDasm::ShowFunctionOfSelection() {
  std::wstring text;
  std::wstring place;
  const std::optional<uint32_t> address = navigator_ ? navigator_->SelectedAddress() : std::nullopt;
  if (address) {
    const listing::AddressPlace at = listing::PlaceOf(app_.session().modules, *address);
    if (!at.module.empty()) place = Widen(at.module) + L"+" + HexText(at.offset);
  }
  // The linear listing makes no analysis, and the status bar makes none either.
  if (address && !app_.linear_listing()) text = FunctionPlaceText(*app_.Analyses(), *address);
  controls::win32::ShowControlCharacters(place);
  SendMessageW(status_bar_, SB_SETTEXTW, kDasmPlacePanel, reinterpret_cast<LPARAM>(place.c_str()));
  controls::win32::ShowControlCharacters(text);
  SendMessageW(status_bar_, SB_SETTEXTW, kDasmFunctionPanel,
               reinterpret_cast<LPARAM>(text.c_str()));
}

void FrmDasm::ShowProgress(bool shown) {
  ShowWindow(progress_, shown ? SW_SHOW : SW_HIDE);
  ShowWindow(cancel_button_, shown ? SW_SHOW : SW_HIDE);
  if (shown) {
    SetWindowPos(progress_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(cancel_button_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  }
}

void FrmDasm::BuildStarting(uint32_t from, uint32_t to) {
  from_ = from;
  to_ = to;
  building_ = true;
  stop_build_ = false;
  user_moved_ = false;
  SetCaption(RangeCaption(from, to, Caption()));

  DisableOtherWindows();
  SendMessageW(progress_, PBM_SETPOS, 0, 0);
  ShowProgress(true);
  Reveal();
  SetForegroundWindow(hwnd_);
  SetFocus(list_->GetHwnd());
  last_pump_ = GetTickCount();
}

bool FrmDasm::KeepBuilding(uint64_t done, uint64_t total) {
  if (stop_build_ || !list_) return false;
  if (GetTickCount() - last_pump_ < kPumpEveryMs) return true;
  if (list_->ListIndex() < 0 && list_->ListCount() > 0) {
    list_->SetListIndex(0);
    user_moved_ = false;
  }
  const int step = total == 0 ? 0 : static_cast<int>(done * kProgressSteps / total);
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(step), 0);
  if (!PumpMessages()) return false;
  last_pump_ = GetTickCount();
  return !stop_build_ && list_ != nullptr;
}

// While a build or a shown scan runs, the program's other windows take no input: they could
// change the target or start another build.
void FrmDasm::DisableOtherWindows() {
  for (HWND w : ThreadWindows()) {
    if (w != hwnd_ && IsWindowVisible(w) && IsWindowEnabled(w)) {
      EnableWindow(w, FALSE);
      disabled_.push_back(w);
    }
  }
}

void FrmDasm::EnableOtherWindows() {
  for (HWND w : disabled_)
    if (IsWindow(w)) EnableWindow(w, TRUE);
  disabled_.clear();
}

namespace {
DWORD scan_progress_delay = 500;
uint64_t line_limit = listing::kWindowLineLimit;
}  // namespace

uint64_t FrmDasm::LineLimit() {
  return line_limit;
}

void FrmDasm::SetLineLimit(uint64_t lines) {
  line_limit = lines;
}

void FrmDasm::SetScanProgressDelay(DWORD milliseconds) {
  scan_progress_delay = milliseconds;
}

void FrmDasm::ScanStarting() {
  building_ = true;  // the window's keys and commands wait, Esc and Cancel stop the scan
  stop_build_ = false;
  scan_shown_ = false;
  scan_start_ = GetTickCount();
}

bool FrmDasm::KeepScanning(uint64_t done, uint64_t total) {
  if (stop_build_ || !list_) return false;
  const DWORD now = GetTickCount();
  if (!scan_shown_) {
    if (now - scan_start_ < scan_progress_delay) return true;
    scan_shown_ = true;
    DisableOtherWindows();
    ShowProgress(true);
  } else if (now - last_pump_ < kPumpEveryMs) {
    return true;
  }
  const int step =
      total == 0 ? 0 : static_cast<int>(std::min(done, total) * kProgressSteps / total);
  SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(step), 0);
  if (!PumpMessages()) return false;
  last_pump_ = GetTickCount();
  return !stop_build_ && list_ != nullptr;
}

void FrmDasm::ScanEnded() {
  building_ = false;
  EnableOtherWindows();
  if (scan_shown_ && list_) ShowProgress(false);
  scan_shown_ = false;
  if (close_after_build_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);  // closed while it ran
  if (job_ && list_) {
    ShowProgress(true);
    // An analysis that ended during the scan is taken now.
    if (job_->finished) PostMessageW(hwnd_, kAnalysisEndedMessage, 0, 0);
  }
}

void FrmDasm::BuildEnded() {
  building_ = false;
  EnableOtherWindows();
  if (!list_) return;
  ShowProgress(false);
  ShowModuleNotes();  // once the progress bar is gone
}

DWORD WINAPI FrmDasm::RunAnalysis(void* job) {
  const std::unique_ptr<std::shared_ptr<AnalysisJob>> held(
      static_cast<std::shared_ptr<AnalysisJob>*>(job));
  AnalysisJob& j = **held;
  for (std::unique_ptr<analysis::ModuleAnalyses::Pending>& p : j.pending) {
    if (j.cancelled) break;
    try {
      analysis::ModuleAnalyses::Run(*p);
    } catch (const std::exception&) {
      p->analysis = nullptr;  // out of memory: the module stays listed as it is
    }
    ++j.done;
    PostMessageW(j.window, kAnalysisProgressMessage, 0, 0);
  }
  j.finished = true;
  PostMessageW(j.window, kAnalysisEndedMessage, 0, 0);
  return 0;
}

void FrmDasm::StartAnalysis() {
  if (job_ || !list_ || building_ || app_.linear_listing()) return;
  // The modules the listing asked for and found unanalysed: the listed one, and those its
  // calls and jumps reach. Their images are read here, on the thread that reads the target.
  auto job = std::make_shared<AnalysisJob>();
  job->window = hwnd_;
  job->analyses = app_.Analyses();
  for (const uint32_t base : job->analyses->TakeWanted()) {
    if (auto pending = job->analyses->Prepare(base)) job->pending.push_back(std::move(pending));
  }
  if (job->pending.empty()) return;
  auto* held = new std::shared_ptr<AnalysisJob>(job);
  HANDLE thread = CreateThread(nullptr, 0, &FrmDasm::RunAnalysis, held, 0, nullptr);
  if (thread == nullptr) {
    delete held;  // no worker: the listing stays as it is
    return;
  }
  CloseHandle(thread);
  job_ = std::move(job);
  SendMessageW(progress_, PBM_SETPOS,
               static_cast<WPARAM>(kProgressSteps / (2 * job_->pending.size())), 0);
  ShowProgress(true);
}

void FrmDasm::AnalysisEnded() {
  if (!job_ || !job_->finished || !list_) return;
  if (building_) return;  // taken when the scan ends
  const std::shared_ptr<AnalysisJob> job = std::move(job_);
  job_ = nullptr;
  ShowProgress(false);
  ShowModuleNotes();
  if (app_.Analyses() != job->analyses) return;  // another target, or its modules changed
  for (std::unique_ptr<analysis::ModuleAnalyses::Pending>& p : job->pending)
    job->analyses->Store(std::move(p));
  // The listing made again with the analyses, the selected address kept in its place (and
  // the analyses this listing wants next started).
  navigator_->Refresh();
}

bool FrmDasm::LetTry(std::wstring_view from_text, std::wstring_view to_text,
                     const listing::ListingOptions& options) {
  listing::ListingResult result;
  const std::shared_ptr<bool> alive = alive_;
  {
    BuildHooks hooks(*this, app_.messages());
    GuardedList list(*list_, alive);
    // The program's listings share the analyses of the target's modules; the linear listing
    // option turns the analysis off.
    listing::ListingSources sources = listing::SourcesOf(app_.session());
    listing::ListingOptions analysed = options;
    analysed.mark_changes = true;
    analysed.confirm_above_lines = std::min(options.confirm_above_lines, LineLimit());
    analysed.analysed = options.analysed && !app_.linear_listing();
    if (analysed.analysed) sources.analyses = app_.Analyses();
    result = listing::LetTry(list, sources, app_.session().messages, hooks, Narrow(from_text),
                             Narrow(to_text), analysed);
  }
  if (!*alive) return false;  // destroyed during the build: this object is gone
  if (result != listing::ListingResult::kListed || close_after_build_ || !list_) {
    DestroyWindow(hwnd_);
    return false;
  }
  // The first line selected, or the entry point's when the range holds it and the selection
  // was not moved meanwhile.
  if (!user_moved_) {
    int entry = -1;
    const int count = list_->ListCount();
    for (int i = 0; i + 2 < count && entry < 0; ++i) {
      if (!list_->KeptInstructionAddress(i) && list_->ItemText(i) == listing::kEntryPointBanner)
        entry = i + 2;
    }
    if (entry >= 0)
      ShowLine(entry);
    else if (count > 0)
      list_->SetListIndex(0);
  }
  Reveal();
  SetFocus(list_->GetHwnd());
  navigator_->SetRange(from_, to_);
  ShowFunctionOfSelection();
  StartAnalysis();
  // A build stopped by Esc or Cancel says so in the status bar too, as its last line does.
  if (const int count = list_->ListCount(); count > 0) {
    const std::string_view last = list_->ItemText(count - 1);
    if (last.starts_with(listing::kCutShortPrefix)) {
      std::wstring note = Widen(last.substr(2));  // without the "* " of an annotation
      controls::win32::ShowControlCharacters(note);
      SendMessageW(status_bar_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(note.c_str()));
    }
  }
  return true;
}

void FrmDasm::Show() {
  Reveal();
}

void FrmDasm::Reveal() {
  if (!IsWindowVisible(hwnd_) && open_maximised_) ShowWindow(hwnd_, SW_SHOWMAXIMIZED);
  ShowAndPaint(hwnd_);
  revealed_ = true;
}

void FrmDasm::ShowLine(int index) {
  if (!list_ || index < 0 || index >= list_->ListCount()) return;
  list_->SetListIndex(index);
  const int top = std::clamp(index - kLinesAboveTarget, 0, list_->model().TopMax());
  list_->SetTopIndex(top);
}

bool FrmDasm::FollowSelection() {
  if (!list_ || building_) return false;
  const int from_line = list_->ListIndex();
  navigator_->OnDoubleClick();  // follows, remembering where it came from
  if (list_->ListIndex() != from_line) {
    ShowLine(list_->ListIndex());
    return true;
  }
  // A call or jump through a slot whose destination is not in this listing: the function the
  // slot is bound to, in its module's listing.
  const int index = list_->ListIndex();
  if (index < 0) return false;
  const std::string line(list_->ItemText(index));
  const auto parsed = listing::ParseInstructionLine(line);
  if (!parsed || parsed->text.find('[') == std::string_view::npos) return false;
  const auto target = listing::TargetOf(parsed->text);
  return target && target->through_slot && FollowImport(target->address);
}

bool FrmDasm::FollowImport(uint32_t slot) {
  process::TargetSession& session = app_.session();
  const std::optional<uint32_t> destination = listing::SlotDestination(session.target, slot);
  if (!destination) return false;
  const uint32_t function = *destination;
  uint32_t base = 0;
  uint32_t size = 0;
  const std::string module = process::FindModuleAt(session.modules, function, base, size);
  if (module.empty()) return false;

  // A listing already open that holds the function: there.
  for (HWND w : ThreadWindows()) {
    FrmDasm* other = FromWindow(w);
    if (!other || !other->list_ || other->building_ || function < other->from_ ||
        function >= other->to_)
      continue;
    const int line = listing::FindInstructionLine(*other->list_, function, 0);
    if (line < 0) continue;
    other->navigator_->ArrivedFrom(Departure());
    other->ShowLine(line);
    ShowAndPaint(w);
    SetForegroundWindow(w);
    return true;
  }

  // Else the module's code, as a module click proposes it (its whole image when the header's
  // code range does not hold the function).
  const process::ModuleRecord* record = nullptr;
  for (const process::ModuleRecord& r : session.modules.records())
    if (r.base == base && r.name == module) record = &r;
  uint32_t from = base;
  uint64_t to = uint64_t{base} + size;
  if (record) {
    const pe::FileHeaderInfo h = pe::ReadFileHeaders(process::StripNtPrefix(record->path),
                                                     session.platform, session.messages);
    const uint64_t code = uint64_t{base} + h.BaseOfCode;
    if (h.SizeOfCode != 0 && function >= code && function < code + h.SizeOfCode) {
      from = static_cast<uint32_t>(code);
      to = code + h.SizeOfCode;
    }
  }
  if (to > 0xFFFFFFFFu) to = 0xFFFFFFFFu;
  FrmDasm* listing = Create(app_);
  if (!listing) return false;
  const std::wstring from_text = HexText(from);
  const std::wstring to_text = HexText(static_cast<uint32_t>(to));
  listing->SetCaption(std::wstring(kDasmCaption) + L"  - " + Widen(module));
  listing->SetStatusText(L"From(VA): " + from_text + L" To(VA): " + to_text);
  const listing::ViewPlace departure = Departure();
  if (!listing->LetTry(from_text, to_text)) return false;
  listing->navigator_->ArrivedFrom(departure);
  listing->ShowLine(listing::FindInstructionLine(listing->list(), function, 0));
  return true;
}

listing::ViewPlace FrmDasm::Departure() const {
  listing::ViewPlace here = navigator_->Here();
  here.window = reinterpret_cast<uintptr_t>(hwnd_);
  return here;
}

int FrmDasm::FindLast(std::wstring_view address_text, int from_index) const {
  const std::optional<uint32_t> address = base::ParseHex32(Narrow(address_text));
  return list_ && address ? listing::FindInstructionLine(*list_, *address, from_index) : -1;
}

}  // namespace tarnwick::ui
