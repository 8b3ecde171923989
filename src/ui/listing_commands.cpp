/*
 * Runs the commands of a listing window: ListingNavigator keeps the range the list shows as
 * [place_from_, place_to_), the list itself, a history of view places, and the last Go To, Find
 * and byte-pattern inputs, and dispatches menu, context-menu and key commands to its methods.
 * Relist is the single path that rebuilds the list, and GoToAddress, ListFunction, Restore,
 * Refresh and SetLinearListing all go through it, pushing the place they left onto the history
 * only once they succeed. Module-wide scans (references, strings, byte patterns) go through
 * RunScan, which reads the target through WatchedMemory so the window shows progress and takes a
 * Cancel, then opens a results window. Find in the listing uses WatchedTask for the same progress
 * and Cancel.
 */
#include "ui/listing_commands.h"

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "analysis/byte_search.h"
#include "analysis/module_scan.h"
#include "analysis/module_strings.h"
#include "analysis/reference_scan.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "controls/win32/wide_text.h"
#include "listing/address_expression.h"
#include "listing/navigation.h"
#include "process/host_path.h"
#include "process/target_session.h"
#include "symbols/module_file_report.h"
#include "symbols/module_symbols.h"
#include "ui/app.h"
#include "ui/frm_dasm.h"
#include "ui/frm_functions.h"
#include "ui/frm_results.h"
#include "ui/message_box.h"
#include "ui/prompt_box.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::Narrow;
using controls::win32::Widen;

// While a listing is rebuilt: its painting is locked, its selection style set, and a large
// one is built only when the user says Yes.
class RelistHooks final : public listing::ListingHooks {
 public:
  // The list is held only to lock its painting; the message port answers the large-listing
  // question through ListingHooks.
  RelistHooks(HWND list, BoxMessagePort& messages) : list_(list), messages_(messages) {}
  // Unlocks only if this object's own lock succeeded, so leaving a scope early never leaves the
  // list's painting locked.
  ~RelistHooks() override {
    if (locked_) LockWindowUpdate(nullptr);
  }
  // locked_ records whether LockWindowUpdate succeeded, so that a failed lock is never undone with
  // LockWindowUpdate(nullptr).
  void LockPainting() override { locked_ = LockWindowUpdate(list_) != FALSE; }
  void UnlockPainting() override {
    if (locked_) LockWindowUpdate(nullptr);
    locked_ = false;
  }
  // Yes returns true, and the listing is built in full.
  bool ConfirmLargeListing(uint64_t estimated_lines) override {
    return messages_.Ask(listing::LargeListingQuestion(estimated_lines), listing::kQuestionTitle);
  }

 private:
  HWND list_;
  BoxMessagePort& messages_;
  bool locked_ = false;
};

// Eight hex digits as wide text, for status notes, captions and result cells.
std::wstring Hex8(uint32_t v) {
  return Widen(base::Hex8Text(v));
}

// The module whose code a listing of [from, to) shows: the one that holds `from`.
std::optional<analysis::ModuleSpan> ModuleOf(const process::TargetSession& session, uint32_t from,
                                             std::string& error) {
  // An empty module name means the address lies in no loaded module, so nothing is opened.
  const listing::AddressPlace place = listing::PlaceOf(session.modules, from);
  if (place.module.empty()) {
    error = "no loaded module holds " + base::HexText(from);
    return std::nullopt;
  }
  std::optional<analysis::ModuleSpan> module =
      analysis::OpenModule(session.modules, session.target, place.module, error);
  // Long section names ("/4" in the image, an offset into the file's string table) as the
  // module's file resolves them, as the PE information window shows them.
  if (module &&
      std::any_of(module->sections.begin(), module->sections.end(),
                  [](const analysis::ModuleSection& s) { return s.name.starts_with('/'); })) {
    // Finds the module's record by its base, because that record holds the on-disk path to read
    // the section names from.
    for (const process::ModuleRecord& r : session.modules.records()) {
      if (r.base != module->base) continue;
      const symbols::ModuleFileReport file =
          symbols::ReadModuleFileReport(process::HostPath(process::StripNtPrefix(r.path)),
                                        symbols::SymbolOptionsFromEnvironment());
      // The names are used only when the file lists exactly as many sections as the opened module,
      // since they are matched by index; otherwise the '/' names stay.
      if (file.section_names.size() != module->sections.size()) break;
      for (size_t i = 0; i < module->sections.size(); ++i) {
        // Replaces only the '/' names, and only with non-empty names from the file; short names
        // taken from the image stay as they are.
        if (module->sections[i].name.starts_with('/') && !file.section_names[i].empty())
          module->sections[i].name = file.section_names[i];
      }
      break;
    }
  }
  // Null with `error` set when the module cannot be opened.
  return module;
}

// Puts `text` on the clipboard as CF_UNICODETEXT; false when the clipboard cannot be opened,
// memory cannot be had, or the data is refused.
bool SetClipboardText(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  // Emptying the clipboard while it is opened with `owner` makes that window the clipboard's
  // owner.
  EmptyClipboard();
  bool done = false;
  // One wchar_t more than the text holds, for the terminating null that CF_UNICODETEXT needs.
  if (HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t))) {
    if (auto* p = static_cast<wchar_t*>(GlobalLock(mem))) {
      std::copy(text.begin(), text.end(), p);
      p[text.size()] = L'\0';
      GlobalUnlock(mem);
      // Once SetClipboardData accepts the handle, the system owns the memory, so it must not be
      // freed here.
      done = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
    }
    // Freed only when it was not handed over, whether the lock failed or the data was refused.
    if (!done) GlobalFree(mem);
  }
  CloseClipboard();
  return done;
}

// The target's memory as a module-wide scan reads it from a listing window, `total` bytes in
// all: each read first lets the window show the progress and take a Cancel. Once the scan is
// cancelled, the rest of the target reads as unreadable, so that the scan ends at once with
// what it has found.
// A long task of a listing window (a scan, a find) from its start to its end: the window
// shows its progress and takes a Cancel while it runs (ScanHost).
class WatchedTask {
 public:
  // With no host, the object owns a flag that is always true, so KeepGoing and window_alive need
  // no null checks; with a host, the flag is shared with the window and turns false when the
  // window is destroyed.
  explicit WatchedTask(ScanHost* host)
      : host_(host), alive_(host ? host->Alive() : std::make_shared<bool>(true)) {
    if (host_) host_->ScanStarting();
  }
  // ScanEnded is sent only while the window lives; a destroyed host must not be called.
  ~WatchedTask() {
    if (host_ && *alive_) host_->ScanEnded();
  }
  WatchedTask(const WatchedTask&) = delete;
  WatchedTask& operator=(const WatchedTask&) = delete;

  // Shows the progress and lets the window's messages through; false once cancelled (or the
  // window is gone).
  bool KeepGoing(uint64_t done, uint64_t total) const {
    // The flag is read again after KeepScanning, because that call lets messages through and the
    // window may be destroyed during it.
    return !host_ || (*alive_ && host_->KeepScanning(done, total) && *alive_);
  }
  // False when the window went while the task ran: the caller is gone with it.
  bool window_alive() const { return *alive_; }

 private:
  ScanHost* host_;
  std::shared_ptr<bool> alive_;
};

// pe::TargetMemory over another memory: each read first reports progress through a WatchedTask and
// stops the whole scan after a Cancel.
class WatchedMemory final : public pe::TargetMemory {
 public:
  // total is at least 1, so the progress always has a nonzero total even for a module with no
  // bytes to read.
  WatchedMemory(const pe::TargetMemory& memory, ScanHost* host, uint64_t total)
      : memory_(memory), task_(host), total_(std::max<uint64_t>(total, 1)) {}

  // Const, like every TargetMemory read, so the progress count and the cancel flag are mutable.
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override {
    // After a Cancel, every later read fails without calling the host again.
    if (cancelled_) return false;
    // done_ is clamped to total_ because reads may add up to more than the estimate, and the
    // progress must not pass 100%.
    if (!task_.KeepGoing(std::min(done_, total_), total_)) {
      cancelled_ = true;
      return false;
    }
    // The requested size is counted before the read, so progress moves on even when the target
    // read fails.
    done_ += out.size();
    return memory_.ReadMemory(address, out);
  }
  bool cancelled() const { return cancelled_; }
  bool window_alive() const { return task_.window_alive(); }

 private:
  const pe::TargetMemory& memory_;
  WatchedTask task_;
  uint64_t total_;
  // Bytes asked for so far, counted over every read of the scan.
  mutable uint64_t done_ = 0;
  mutable bool cancelled_ = false;
};

// The bytes of the module's sections (of its code sections only with `code_only`).
uint64_t SectionBytes(const analysis::ModuleSpan& module, bool code_only) {
  // Adds up section sizes. For example, with a code section of 0x1000 bytes and a data section of
  // 0x500 bytes, this gives 0x1000 with `code_only` and 0x1500 without it.
  uint64_t total = 0;
  for (const analysis::ModuleSection& s : module.sections) {
    if (s.code || !code_only) total += s.size;
  }
  return total;
}

// What each scan reads: the code sections (references), those and then every section
// (strings and the references to them), every section (byte patterns).
uint64_t CodeBytes(const analysis::ModuleSpan& module) {
  return SectionBytes(module, true);
}
uint64_t CodeAndSectionBytes(const analysis::ModuleSpan& module) {
  // The code sections are counted twice because the string scan reads them once for the reference
  // index and again with every section; with the sizes above that gives 0x1000 + 0x1500 = 0x2500.
  return SectionBytes(module, true) + SectionBytes(module, false);
}
uint64_t AllSectionBytes(const analysis::ModuleSpan& module) {
  return SectionBytes(module, false);
}

// `n` things: "1 reference", "2 references".
std::wstring Counted(size_t n, const wchar_t* one, const wchar_t* many) {
  // The count followed by the singular or plural noun.
  return std::to_wstring(n) + L" " + (n == 1 ? one : many);
}

// What a results window's status adds for a scan Cancel ended.
constexpr wchar_t kCancelledNote[] = L", cancelled: the results found until then";

// The listing window's prompts: the command that opens each, its title and label, and the
// text of its check box (none when null).
struct PromptTexts {
  ListingCommand command;
  const wchar_t* title;
  const wchar_t* label;
  const wchar_t* check;
};
// Searched by PromptOf and Ask; the titles are also used for the Save As box.
constexpr PromptTexts kPrompts[] = {
    {IDM_GOTO, L"Go To",
     L"Address or expression (401000, notepad+1000, kernel32!CreateFileW, [40D4CC]):", nullptr},
    {IDM_FIND, L"Find", L"Text to find in the listing (letters of either case):",
     L"Regular expression"},
    {IDM_FIND_BYTES, L"Find Bytes",
     L"Byte pattern in the module's memory, ?? for any byte (8B ?? 24 ?? E8):", nullptr},
    {IDM_STRINGS_MIN, L"Strings", L"The fewest characters a string has (1 to 4096):", nullptr},
    {IDM_SAVE, L"Save Listing", nullptr, nullptr},  // the system's Save As box
};

// Dereferences the search result without checking for the end, so `command` must be one of the
// entries in kPrompts.
const PromptTexts& PromptOf(ListingCommand command) {
  return *std::find_if(std::begin(kPrompts), std::end(kPrompts),
                       [command](const PromptTexts& p) { return p.command == command; });
}

// Asks the one-line prompt of `command` over `window`, showing `text` (and the check box
// `checked`) at first; nullopt when the user cancels.
std::optional<PromptAnswer> Ask(HWND window, ListingCommand command, const std::wstring& text,
                                bool checked = false) {
  // The check box is set on the request only when the prompt has one, so Go To, Find Bytes and
  // Strings show none.
  const PromptTexts& prompt = PromptOf(command);
  PromptRequest request;
  request.title = prompt.title;
  request.label = prompt.label;
  request.text = text;
  if (prompt.check) request.check = prompt.check;
  request.checked = checked;
  return PromptText(window, request);
}

// Every failure is shown as a modal message box over `window`, titled "Error".
void ShowFailure(HWND window, const std::string& text) {
  ShowMessageBox(window, Widen(text), L"Error", MB_ICONEXCLAMATION);
}

// Whether `address` lies in a code section of `module`.
bool InCode(const analysis::ModuleSpan& module, uint32_t address) {
  // Unsigned subtraction checks both bounds at once: an address below s.start wraps to a huge
  // value. For example, with start 0x401000 and size 0x2000, 0x400FFF gives 0xFFFFFFFF, which is
  // not below 0x2000, while 0x402FFF gives 0x1FFF, which is.
  return std::any_of(
      module.sections.begin(), module.sections.end(),
      [address](const analysis::ModuleSection& s) { return s.code && address - s.start < s.size; });
}

// What a module-wide scan found, for its results window.
struct ScanResults {
  // Columns of the results list, shared by its rows; each row holds the address it goes to and its
  // cells.
  std::span<const ListColumn> columns;
  std::vector<ResultRow> rows;
  std::wstring status;
  std::wstring caption;
  std::wstring show_all;  // the check box that shows the minor rows too
};

// Runs a module-wide scan of the listing window `window` (its listing starts at
// `listed_from`): `scan(memory, module)` over the module that holds the listing, reading
// `bytes_read(module)` bytes through `memory`, with the wait cursor and the window's progress
// and Cancel (WatchedMemory); then shows what it found in a results window. False when there
// is no module to scan (after saying why), when the results window cannot be made, or when
// the listing window went while the scan ran (the navigator is gone with it).
template <class Scan>
bool RunScan(App& app, HWND window, ScanHost* host, uint32_t listed_from,
             uint64_t (*bytes_read)(const analysis::ModuleSpan& module), const Scan& scan) {
  // The module is found from the start of the listing, not from the selection, so a listing that
  // starts outside every module cannot be scanned.
  process::TargetSession& session = app.session();
  std::string error;
  const std::optional<analysis::ModuleSpan> module = ModuleOf(session, listed_from, error);
  if (!module) {
    ShowFailure(window, error);
    return false;
  }
  // The wait cursor covers the whole scan, up to the results window.
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  ScanResults results;
  {
    // The scope ends the WatchedMemory, and with it its WatchedTask and the host's ScanEnded,
    // before the results window is made.
    const WatchedMemory watched(session.target, host, bytes_read(*module));
    // Runs while the window takes messages, so the window may be closed before the scan returns.
    results = scan(watched, *module);
    // Once the window is gone this navigator is gone too, so nothing of it may be touched; the
    // function returns at once.
    if (!watched.window_alive()) return false;
    // A cancelled scan still shows what it found, with the note added to its status.
    if (watched.cancelled()) results.status += kCancelledNote;
  }
  SetCursor(old_cursor);
  // Rows are moved into the results window; true when the window was made.
  return FrmResults::Create(app, window, results.caption, results.columns, std::move(results.rows),
                            results.status, results.show_all) != nullptr;
}

}  // namespace

// Sets only the range; the list is filled by Relist, which calls this after a successful listing.
void ListingNavigator::SetRange(uint32_t from, uint32_t to) {
  place_from_ = from;
  place_to_ = to;
}

// Records the range, the selected line and the top line; the window field is left at its default,
// which Restore reads as this window.
listing::ViewPlace ListingNavigator::Here() const {
  return {place_from_, place_to_, list_.ListIndex(), list_.TopIndex()};
}

// Writes to part 1 of the window's status bar.
void ListingNavigator::Note(const std::wstring& text) {
  SendMessageW(GetDlgItem(window_, IDC_DASM_STATUSBAR), SB_SETTEXTW, 1,
               reinterpret_cast<LPARAM>(text.c_str()));
}

void ListingNavigator::Fail(const std::string& text) {
  ShowFailure(window_, text);
}

void ListingNavigator::Select(int line) {
  list_.SetListIndex(line);
  // The line a third of the way down, so that what leads to it shows too.
  const int top = std::clamp(line - list_.model().VisibleLines() / 3, 0, list_.model().TopMax());
  // Scrolls only when the top line changes.
  if (list_.TopIndex() != top) list_.SetTopIndex(top);
}

// Replaces the list's lines with a listing of [from, to). False, with the old listing left in
// place, when the range is empty or unreadable, the user answers No, or the listing fails. `ask`
// set to false skips the large-listing question.
bool ListingNavigator::Relist(uint32_t from, uint32_t to, bool ask) {
  process::TargetSession& session = app_.session();
  // An empty or reversed range is refused before anything is shown.
  if (from >= to) return false;
  // All or nothing: a range that cannot be read leaves the listing as it is.
  {
    std::vector<uint8_t> probe;
    // The whole range is read into a buffer the size of the range, so a range too large to
    // allocate fails here with a message.
    try {
      probe.resize(to - from);
    } catch (const std::bad_alloc&) {
      Fail(std::string(listing::kOutOfMemoryMessage));
      return false;
    }
    // The probe is dropped at the end of the scope; it only proves that every byte can be read.
    if (!session.target.ReadMemory(from, probe)) {
      Fail(std::string(listing::kInvalidMemoryMessage));
      return false;
    }
  }
  // A large range is asked about over this window before the listing is touched: No leaves
  // it, its selection and the history as they were.
  const uint64_t estimated = listing::EstimateListingLines(from, to);
  // The estimate is checked against the window's line limit before anything is changed.
  if (ask && estimated > FrmDasm::LineLimit()) {
    // Focus is saved before the message box so it can be put back inside this window afterwards.
    HWND focus = GetFocus();
    const bool yes = AskYesNo(window_, Widen(listing::LargeListingQuestion(estimated)),
                              Widen(listing::kQuestionTitle));
    // The box gone, the input back where it was (the system may hand it to another window).
    SetForegroundWindow(window_);
    // Focus is restored only to a control that still exists and still belongs to this top-level
    // window.
    if (focus && IsWindow(focus) && GetAncestor(focus, GA_ROOT) == window_) SetFocus(focus);
    if (!yes) return false;
  }
  // Looked up before the list changes, so ShowRange can update the window once the new range is
  // set.
  FrmDasm* window = FrmDasm::FromWindow(window_);
  listing::ListingSources sources = listing::SourcesOf(session);
  listing::ListingOptions options;
  options.confirm_above_lines = UINT64_MAX;  // asked above
  // The linear setting is read here, which is why SetLinearListing changes it before calling
  // Relist.
  options.analysed = !app_.linear_listing();
  if (options.analysed) sources.analyses = app_.Analyses();
  RelistHooks hooks(list_.GetHwnd(), app_.messages());
  // The old range and view are saved so a failed listing can be rebuilt in their place.
  const uint32_t old_from = place_from_;
  const uint32_t old_to = place_to_;
  const listing::ViewPlace old_place = Here();
  list_.Clear();
  listing::ListingResult result;
  {
    // Painting stays locked only while ListRange adds lines, so the list is not redrawn line by
    // line.
    hooks.LockPainting();
    result = listing::ListRange(list_, sources, hooks, from, to, options);
    hooks.UnlockPainting();
  }
  // Set after every build, on success and on failure, before the list is repainted.
  list_.SetSelectModeStyle(listing::kListingSelectModeStyle);
  InvalidateRect(list_.GetHwnd(), nullptr, FALSE);
  if (result != listing::ListingResult::kListed) {
    listing::ShowListingMessage(result, app_.messages());
    list_.Clear();
    // The old listing is rebuilt only when there was one and its range differs from the range just
    // tried; when the two are the same, the list stays cleared.
    if (old_to > old_from && (old_from != from || old_to != to)) {
      hooks.LockPainting();
      listing::ListRange(list_, sources, hooks, old_from, old_to, options);
      hooks.UnlockPainting();
      // The old view is put back only where it still fits the rebuilt list.
      if (old_place.selected < list_.ListCount()) list_.SetListIndex(old_place.selected);
      if (old_place.top >= 0 && old_place.top <= list_.model().TopMax())
        list_.SetTopIndex(old_place.top);
      InvalidateRect(list_.GetHwnd(), nullptr, FALSE);
    }
    return false;
  }
  // The range changes only on success, so place_from_ and place_to_ always describe what the list
  // last showed.
  SetRange(from, to);
  if (window) window->ShowRange(from, to);
  return true;
}

// Shows a history place again, whether in this window or in another listing window; false when
// that window is closed or the listing fails.
bool ListingNavigator::Restore(const listing::ViewPlace& place) {
  // A nonzero window field that is not this window's handle sends the place to the navigator of
  // that window.
  if (place.window != 0 && place.window != reinterpret_cast<uintptr_t>(window_)) {
    FrmDasm* other =
        FrmDasm::FromWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(place.window)));
    // A window that is still being built is treated as closed.
    if (!other || other->building()) {
      Note(L"That listing window is closed");
      return false;
    }
    listing::ViewPlace there = place;
    // Cleared so the other navigator restores the place as its own, without passing it on again.
    there.window = 0;
    if (!other->navigator().Restore(there)) return false;
    ShowWindow(other->hwnd(), SW_SHOW);
    SetForegroundWindow(other->hwnd());
    return true;
  }
  // The list is rebuilt only when the range differs; otherwise only the selection and top line are
  // set.
  if ((place.from != place_from_ || place.to != place_to_) && !Relist(place.from, place.to)) {
    return false;
  }
  // Lines out of range are ignored, so a place recorded from a longer listing restores what it
  // can.
  if (place.selected < list_.ListCount()) list_.SetListIndex(place.selected);
  if (place.top >= 0 && place.top <= list_.model().TopMax()) list_.SetTopIndex(place.top);
  return true;
}

// Selects the instruction line of `address`, first relisting the range that holds it when it lies
// outside the current listing.
bool ListingNavigator::GoToAddress(uint32_t address) {
  // The place is recorded before any relisting, because that place is what Back returns to.
  const listing::ViewPlace before = Here();
  if (address < place_from_ || address >= place_to_) {
    std::string error;
    const auto range =
        listing::RangeHolding(app_.session().modules, app_.session().target, address, error);
    if (!range) {
      Fail(base::HexText(address) + " is outside this listing and " + error);
      return false;
    }
    // The range comes from RangeHolding, which gives a failure message when there is none.
    if (!Relist(range->first, range->second)) return false;
  }
  const int line = listing::LineOfAddress(list_, address);
  if (line < 0) {
    Fail("no instruction of the listing starts at or before " + base::HexText(address));
    return false;
  }
  // The history grows only after the address has a line, so a failed Go To leaves it unchanged.
  history_.Push(before);
  Select(line);
  Note(L"At " + Hex8(address));
  return true;
}

bool ListingNavigator::ShowFunctions() {
  const std::shared_ptr<analysis::ModuleAnalyses> analyses = app_.Analyses();
  HCURSOR old_cursor = SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
  // Tries the module at the start of the listing first, then the one holding the selected
  // instruction.
  const analysis::ModuleAnalyses::Module* m = analyses->Make(place_from_);
  if (!m || !m->analysis) {
    if (const std::optional<uint32_t> at = SelectedAddress()) m = analyses->Make(*at);
  }
  SetCursor(old_cursor);
  if (!m || !m->analysis) {
    Fail("no analysed module holds " + base::HexText(place_from_));
    return false;
  }
  // The module's name becomes the title, with a row for each function of its analysis.
  return FrmFunctions::Create(app_, window_, Widen(base::ShownText(m->name)), FunctionRows(*m)) !=
         nullptr;
}

bool ListingNavigator::ListFunction() {
  const std::optional<uint32_t> address = SelectedAddress();
  if (!address) {
    Note(L"No instruction line selected");
    return false;
  }
  const std::shared_ptr<analysis::ModuleAnalyses> analyses = app_.Analyses();
  const analysis::ModuleAnalyses::Module* m = analyses->Make(*address);
  const analysis::Function* f =
      m && m->analysis ? m->analysis->FunctionContaining(*address - m->base) : nullptr;
  if (!f) {
    Note(L"No function holds " + Hex8(*address));
    return false;
  }
  const uint32_t start = m->base + f->start;
  // f->end is the last byte, so one is added for the exclusive end, then clamped to 32 bits. For
  // example, base 0x400000 with end 0x1FFF gives 0x402000.
  const uint64_t end = std::min<uint64_t>(uint64_t{m->base} + f->end + 1, 0xFFFFFFFFu);
  const listing::ViewPlace before = Here();
  if (!Relist(start, static_cast<uint32_t>(end))) return false;
  history_.Push(before);
  // When no line starts at the function's start, the first line is selected.
  Select(std::max(listing::LineOfAddress(list_, start), 0));
  Note(L"Function " + Widen(base::ShownText(analysis::FunctionNameIn(*m, f->start))));
  return true;
}

// The setting belongs to the App and is shared by every listing window.
void ListingNavigator::SetByteColumn(App::ByteColumn shown) {
  app_.set_byte_column(shown);
  // FindWindowExW with a null parent walks the top-level windows of the listing class, and each
  // one found redraws its byte column from the new setting.
  for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, kDasmClass, nullptr)) != nullptr;) {
    if (FrmDasm* listing = FrmDasm::FromWindow(w)) listing->ShowByteColumn();
  }
}

// Does nothing and returns true when the mode is already set.
bool ListingNavigator::SetLinearListing(bool linear) {
  if (app_.linear_listing() == linear) return true;
  // Set before Relist, which reads the mode to choose an analysed or a linear listing.
  app_.set_linear_listing(linear);
  // The selected address is read before the list is replaced and selected again in the new one.
  const std::optional<uint32_t> address = SelectedAddress();
  if (!Relist(place_from_, place_to_)) return false;
  if (address) {
    const int line = listing::LineOfAddress(list_, *address);
    if (line >= 0) Select(line);
  }
  return true;
}

namespace {

// A line of a listing found again in the listing made anew over the same range: the
// instruction at or below it, and how many lines above that instruction's line it lies.
struct LineAnchor {
  // The address of the instruction line at or below the remembered line.
  uint32_t address = 0;
  // Lines between the remembered line and that instruction's line, such as labels or comments
  // above an instruction.
  int above = 0;
  // False when no instruction line was found; LineOf then keeps the old line number.
  bool found = false;
};

LineAnchor AnchorOf(const listing::ListSink& list, int line) {
  if (line < 0) return {};
  const int at = listing::InstructionLineAtOrBelow(list, line);
  if (at < 0) return {};
  const std::optional<uint32_t> address = listing::InstructionLineAddress(list, at);
  if (!address) return {};
  return {*address, at - line, true};
}

// The anchor's line in `list`, or `otherwise` when no instruction holds its address.
int LineOf(const listing::ListSink& list, const LineAnchor& anchor, int otherwise) {
  const int line = anchor.found ? listing::LineOfAddress(list, anchor.address) : -1;
  return line < 0 ? otherwise : std::max(line - anchor.above, 0);
}

}  // namespace

// Rebuilds the same range, keeping the selection, the top line and the history places of this
// range on the same addresses, though their line numbers change.
bool ListingNavigator::Refresh() {
  // The selected and top lines of the window and of the places of its history over this
  // range, as addresses, to be found again in the new lines.
  const auto here = [this](const listing::ViewPlace& p) {
    // Only places of this window over this same range are re-anchored; others keep their line
    // numbers.
    return p.window == 0 && p.from == place_from_ && p.to == place_to_;
  };
  // One pair per matching place, in the order ForEachPlace visits them; the second pass relies on
  // the same order and the same matches.
  std::vector<std::pair<LineAnchor, LineAnchor>> kept;
  history_.ForEachPlace([&](listing::ViewPlace& p) {
    if (here(p)) kept.emplace_back(AnchorOf(list_, p.selected), AnchorOf(list_, p.top));
  });
  const LineAnchor selected = AnchorOf(list_, list_.ListIndex());
  const LineAnchor top = AnchorOf(list_, list_.TopIndex());
  const int old_selected = list_.ListIndex();
  const int old_top = list_.TopIndex();
  // Relist is called without asking, since the range is already on screen.
  if (!Relist(place_from_, place_to_, false)) return false;

  // The selected line stays at its height in the window when it was shown, else the top line
  // is kept.
  const int count = list_.ListCount();
  // Clamped to the last line, because the new listing may be shorter.
  const int line = count > 0 ? std::min(LineOf(list_, selected, old_selected), count - 1) : -1;
  if (line >= 0) list_.SetListIndex(line);
  // When the selected line was on screen, it keeps its distance from the top. For example,
  // selected 120 with top 100, then selected at 130 in the new listing, gives top 110; otherwise
  // the old top line's anchor is used.
  const int new_top = line >= 0 && selected.found && old_selected >= old_top
                          ? line - (old_selected - old_top)
                          : LineOf(list_, top, old_top);
  // Clamped so the top line stays within the list.
  list_.SetTopIndex(std::clamp(new_top, 0, list_.model().TopMax()));
  size_t i = 0;
  history_.ForEachPlace([&](listing::ViewPlace& p) {
    // The same test as the first pass; Relist left place_from_ and place_to_ unchanged, so the
    // same places match.
    if (!here(p)) return;
    p.selected = LineOf(list_, kept[i].first, p.selected);
    p.top = LineOf(list_, kept[i].second, p.top);
    ++i;
  });
  return true;
}

// Evaluates the expression against the session's modules and memory, then goes there as
// GoToAddress does, history included.
bool ListingNavigator::GoTo(std::string_view expression) {
  listing::AddressEvaluator evaluator(app_.session().modules, app_.session().target);
  std::string error;
  const std::optional<uint32_t> address = evaluator.Evaluate(expression, error);
  if (!address) {
    Fail("'" + base::ShownText(expression) + "': " + error);
    return false;
  }
  return GoToAddress(*address);
}

bool ListingNavigator::Back() {
  // Here() is handed to the history so the current place can be returned to with Forward.
  const std::optional<listing::ViewPlace> to = history_.Back(Here());
  if (!to) {
    Note(L"Nothing to go back to");
    return false;
  }
  if (Restore(*to)) return true;
  // Forward with the place just taken undoes the Back step.
  history_.Forward(*to);  // not gone back: the history as it was
  return false;
}

bool ListingNavigator::Forward() {
  const std::optional<listing::ViewPlace> to = history_.Forward(Here());
  if (!to) {
    Note(L"Nothing to go forward to");
    return false;
  }
  if (Restore(*to)) return true;
  // Back with the place just taken undoes the Forward step, so the history is as it was.
  history_.Back(*to);
  return false;
}

void ListingNavigator::OnDoubleClick() {
  const listing::ViewPlace before = Here();
  // Pushes the old place only when the selection led somewhere.
  if (listing::NavigateFromSelection(list_, &app_.session().target)) history_.Push(before);
}

// A query whose matcher cannot be made is refused and not stored, so F3 keeps the last query that
// worked.
bool ListingNavigator::Find(const listing::TextQuery& query) {
  std::string error;
  if (!listing::TextMatcher::Make(query, error)) {
    Fail(error);
    return false;
  }
  // Stored before the search, so Find Next repeats it even when nothing is found.
  last_query_ = query;
  return FindNext(true);
}

bool ListingNavigator::FindNext(bool forward) {
  // With no query yet, the Find prompt is opened; its answer runs Find, which searches in turn.
  if (!last_query_) {
    PromptFind();
    return false;
  }
  std::string error;
  const std::optional<listing::TextMatcher> matcher =
      listing::TextMatcher::Make(*last_query_, error);
  if (!matcher) return false;
  // A find over millions of lines runs as a scan does: the window's progress, Esc and
  // Cancel.
  listing::ListFind found;
  {
    // The task's scope ends before the result is shown, so the window's ScanEnded comes first.
    const WatchedTask task(scans_);
    found = listing::FindInList(
        list_, *matcher, list_.ListIndex(), forward,
        [&task](uint64_t done, uint64_t total) { return task.KeepGoing(done, total); });
    // Checked before touching members, since a closed window destroys this navigator.
    if (!task.window_alive()) return false;  // closed meanwhile: this navigator is gone
  }
  const std::wstring what = L"'" + Widen(base::ShownText(last_query_->pattern)) + L"'";
  if (found.stopped) {
    Note(what + L": the find was stopped");
    return false;
  }
  if (found.index < 0) {
    Note(what + L" not found");
    return false;
  }
  // A match found after going past the end or the top is still selected, and the note says so.
  Select(found.index);
  Note(found.wrapped ? what + (forward ? L": passed the end, went on from the top"
                                       : L": passed the top, went on from the end")
                     : what + L" found");
  return true;
}

// The address of the instruction line at or below the selected line; nullopt when nothing is
// selected or no instruction line follows.
std::optional<uint32_t> ListingNavigator::SelectedAddress() const {
  if (list_.ListIndex() < 0) return std::nullopt;
  const int line = listing::InstructionLineAtOrBelow(list_, list_.ListIndex());
  if (line < 0) return std::nullopt;
  return listing::ParseInstructionLine(list_.ItemText(line))->address;
}

bool ListingNavigator::ShowReferences() {
  process::TargetSession& session = app_.session();
  // The instruction line at or below the selection, as SelectedAddress finds it.
  const int line =
      list_.ListIndex() < 0 ? -1 : listing::InstructionLineAtOrBelow(list_, list_.ListIndex());
  std::optional<uint32_t> target;
  if (line >= 0) {
    // The referenced address is taken from the instruction's text, so a line without an address
    // operand gives none.
    target = listing::AddressReferredBy(session.modules, session.target, list_.ItemText(line));
  }
  if (!target) {
    Fail("select an instruction line to find the references to its address");
    return false;
  }
  static constexpr ListColumn kColumns[] = {
      {L"Address", 80}, {L"Kind", 72}, {L"Via", 80}, {L"Instruction", 360}};
  // Reads only the code sections, the same amount CodeBytes gives as the progress total.
  return RunScan(app_, window_, scans_, place_from_, &CodeBytes,
                 [&](const pe::TargetMemory& memory, const analysis::ModuleSpan& module) {
                   // The scan reads through the watched memory, so each of its reads reports
                   // progress and can be cancelled.
                   const listing::ListingSources sources{memory, session.modules, session.labels,
                                                         &session.symbols};
                   const analysis::ReferenceScan scan = analysis::FindReferences(
                       sources.memory, sources.modules, sources.labels, module, *target);
                   ScanResults results;
                   results.columns = kColumns;
                   results.rows.reserve(scan.references.size());
                   for (const analysis::Reference& r : scan.references) {
                     // Each row goes to the referring instruction; a zero via is shown empty.
                     results.rows.push_back(
                         {r.source,
                          {Hex8(r.source), Widen(analysis::ReferenceKindText(r.kind)),
                           r.via ? Hex8(r.via) : std::wstring(), Widen(base::ShownText(r.text))}});
                   }
                   const std::wstring name = Widen(base::ShownText(module.name));
                   results.status = Counted(results.rows.size(), L"reference", L"references") +
                                    L" in " + name + L" (" +
                                    Counted(scan.instructions, L"instruction", L"instructions") +
                                    L" scanned)";
                   // Said when the scan stopped early on its own.
                   if (scan.truncated) results.status += L", cut short";
                   results.caption = L"References to " + Hex8(*target) + L" in " + name;
                   return results;
                 });
}

// Lists the strings of the module holding the listing, with the code addresses that refer to each
// one; the reference index made along the way is kept for the next run.
bool ListingNavigator::ShowStrings(uint32_t min_length) {
  static constexpr ListColumn kColumns[] = {{L"Address", 80},
                                            {L"Encoding", 64},
                                            {L"Section", 64},
                                            {L"Referred to by", 150},
                                            {L"Text", 420}};
  // Read twice: the code for the references (the first time; the index is kept per module
  // while the target stays selected), then every section for the strings.
  const std::shared_ptr<analysis::ModuleAnalyses> analyses = app_.Analyses();
  // An index kept from an earlier run spares the code pass, so the progress total counts every
  // section only once.
  const analysis::ReferenceIndex* kept = analyses->KeptReferences(place_from_);
  return RunScan(
      app_, window_, scans_, place_from_, kept ? &AllSectionBytes : &CodeAndSectionBytes,
      [&](const WatchedMemory& memory, const analysis::ModuleSpan& module) {
        // The string walk stops at a million rows.
        constexpr size_t kMaxRows = 1'000'000;
        ScanResults results;
        results.columns = kColumns;
        std::vector<ResultRow>& rows = results.rows;
        std::optional<analysis::ReferenceIndex> made;
        // Built through the watched memory; a Cancel makes its remaining reads fail.
        if (!kept) made.emplace(memory, module);
        // Checked right after the index is built: only an index built without a Cancel is kept, so
        // a partial one is never reused.
        const bool made_whole = made && !memory.cancelled();
        const analysis::ReferenceIndex& index = kept ? *kept : *made;
        analysis::ForEachModuleString(
            memory, module, std::max<uint32_t>(min_length, 1),
            [&](const analysis::ModuleString& s) {
              const std::vector<uint32_t> sources = index.SourcesOf(s.address);
              std::wstring refs;
              // At most 16 referring addresses are listed, then ",..." for the rest.
              for (size_t i = 0; i < sources.size() && i < 16; ++i) {
                if (i != 0) refs += L",";
                refs += Hex8(sources[i]);
              }
              if (sources.size() > 16) refs += L",...";
              ResultRow row;
              // A referenced string goes to its first referrer; an unreferenced one has no go-to
              // address.
              if (!sources.empty()) row.go_to = sources.front();
              // Text found in code that no instruction names is mostly instruction bytes
              // that read as letters ("[^_]"): one click away.
              row.minor = sources.empty() && InCode(module, s.address);
              row.cells = {Hex8(s.address), Widen(analysis::StringEncodingText(s.encoding)),
                           Widen(base::ShownText(s.section)), refs, Widen(base::ShownText(s.text))};
              rows.push_back(std::move(row));
              // Returning false stops the walk once kMaxRows rows are held.
              return rows.size() < kMaxRows;
            });
        results.status = Counted(rows.size(), L"string", L"strings") + L" of at least " +
                         Counted(min_length, L"character", L"characters");
        results.caption = L"Strings of " + Widen(base::ShownText(module.name));
        results.show_all = L"Also unreferenced ones in code";
        // Moved into the module's analyses after the walk, keyed by the module base.
        if (made_whole) analyses->KeepReferences(module.base, std::move(*made));
        return results;
      });
}

// Searches every section of the module for a byte pattern with wildcards; a pattern that cannot be
// parsed is reported and nothing is scanned.
bool ListingNavigator::FindBytes(std::string_view pattern_text) {
  std::string error;
  const std::optional<analysis::BytePattern> pattern =
      analysis::ParseBytePattern(pattern_text, error);
  if (!pattern) {
    Fail(error);
    return false;
  }
  process::TargetSession& session = app_.session();
  static constexpr ListColumn kColumns[] = {{L"Address", 80}, {L"Place", 160}, {L"Bytes", 300}};
  return RunScan(
      app_, window_, scans_, place_from_, &AllSectionBytes,
      [&](const pe::TargetMemory& memory, const analysis::ModuleSpan& module) {
        // The search reads through the watched memory, so it shows progress and stops on a Cancel.
        const analysis::ByteSearch found = analysis::SearchBytes(memory, module, *pattern);
        ScanResults results;
        results.columns = kColumns;
        results.rows.reserve(found.hits.size());
        // The bytes shown are read from the target itself, past the scan's reads.
        std::vector<uint8_t> bytes(pattern->bytes.size());
        for (uint32_t hit : found.hits) {
          std::string shown;
          // Read through the session's target, not through the watched memory, so these reads are
          // not counted and are not stopped by a Cancel; a failed read leaves the cell empty.
          if (session.target.ReadMemory(hit, bytes)) {
            for (size_t i = 0; i < bytes.size(); ++i) {
              if (i != 0) shown += ' ';
              base::AppendHexPair(shown, bytes[i]);
            }
          }
          results.rows.push_back(
              {hit,
               {Hex8(hit),
                Widen(base::ShownText(module.name) + "+" + base::HexText(hit - module.base)),
                Widen(shown)}});
        }
        results.status = Counted(results.rows.size(), L"match", L"matches");
        if (found.truncated) results.status += L", cut short";
        results.caption = L"Bytes " + Widen(base::ShownText(pattern_text)) + L" in " +
                          Widen(base::ShownText(module.name));
        return results;
      });
}

// Every line of the selected range, each ended by CRLF, the last one too; empty when nothing is
// selected.
std::wstring ListingNavigator::SelectedText() const {
  const auto [first, last] = list_.SelectedRange();
  std::wstring text;
  if (first < 0) return text;
  for (int i = first; i <= last; ++i) {
    text += Widen(list_.ItemText(i));
    text += L"\r\n";
  }
  return text;
}

bool ListingNavigator::CopySelection() {
  const std::wstring text = SelectedText();
  if (text.empty()) {
    Note(L"No line selected");
    return false;
  }
  // The range is read again for the count in the note.
  const auto [first, last] = list_.SelectedRange();
  if (!SetClipboardText(window_, text)) {
    Fail("the clipboard cannot be opened");
    return false;
  }
  // last - first + 1 lines, with the singular form for one line.
  Note(std::to_wstring(last - first + 1) + (last == first ? L" line copied" : L" lines copied"));
  return true;
}

bool ListingNavigator::CopyAddress() {
  const std::optional<uint32_t> address = SelectedAddress();
  if (!address) {
    Note(L"No instruction line selected");
    return false;
  }
  // Copies the eight hex digits only, with no note.
  return SetClipboardText(window_, Hex8(*address));
}

bool ListingNavigator::Save(const std::wstring& path) {
  std::string text;
  // Lines joined with "\n" into one narrow string; the binary stream writes them with no line-end
  // conversion.
  listing::AppendListingText(list_, 0, list_.ListCount() - 1, "\n", text);
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  // Checked again after the write, so a failure to open and a failure to write both end in the
  // same message.
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) {
    Fail("the listing could not be written to " + Narrow(path));
    return false;
  }
  Note(L"Saved " + std::to_wstring(list_.ListCount()) + L" lines");
  return true;
}

void ListingNavigator::PromptGoTo() {
  // The prompt shows the last expression entered; it is kept even when it fails to evaluate, so it
  // can be corrected.
  if (const std::optional<PromptAnswer> a = Ask(window_, IDM_GOTO, last_goto_)) {
    last_goto_ = a->text;
    GoTo(Narrow(a->text));
  }
}

void ListingNavigator::PromptFind() {
  // The last query's pattern and regex choice are shown again; the first time, the box is empty.
  const std::optional<PromptAnswer> a =
      last_query_ ? Ask(window_, IDM_FIND, Widen(last_query_->pattern), last_query_->regex)
                  : Ask(window_, IDM_FIND, L"");
  // The third field is always false here.
  if (a) Find({Narrow(a->text), a->checked, false});
}

void ListingNavigator::PromptBytes() {
  // The last pattern is kept whether or not it parses.
  if (const std::optional<PromptAnswer> a = Ask(window_, IDM_FIND_BYTES, last_bytes_)) {
    last_bytes_ = a->text;
    FindBytes(Narrow(a->text));
  }
}

void ListingNavigator::PromptStrings() {
  // Offers 4 each time; the answer is not kept.
  const std::optional<PromptAnswer> a = Ask(window_, IDM_STRINGS_MIN, L"4");
  if (!a) return;
  const std::string text = Narrow(a->text);
  uint32_t n = 0;
  // At most four digits, so the value never exceeds 9999 and cannot overflow before the range
  // check.
  bool digits = !text.empty() && text.size() <= 4;
  for (char c : text) {
    // Once a non-digit is seen, digits stays false and n stops growing.
    digits = digits && c >= '0' && c <= '9';
    if (digits) n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  // An empty answer, a non-digit, 0 or anything above 4096 is refused.
  if (!digits || n < 1 || n > 4096) {
    Fail("'" + base::ShownText(text) + "' is no count from 1 to 4096");
    return;
  }
  ShowStrings(n);
}

void ListingNavigator::PromptSave() {
  // The suggested file name holds the listing's start address in hex.
  const std::wstring name = L"listing-" + HexText(place_from_) + L".txt";
  if (const std::optional<std::wstring> path =
          PromptSavePath(window_, PromptOf(IDM_SAVE).title, name)) {
    Save(*path);
  }
}

// True for every command it knows, whether or not the command succeeded; false lets the caller
// handle other ids.
bool ListingNavigator::OnCommand(int id) {
  switch (id) {
    case IDM_FOLLOW:
      OnDoubleClick();
      return true;
    case IDM_GOTO:
      PromptGoTo();
      return true;
    case IDM_FIND_REFERENCES:
      ShowReferences();
      return true;
    case IDM_COPY_LINE:
      CopySelection();
      return true;
    case IDM_COPY_ADDRESS:
      CopyAddress();
      return true;
    case IDM_SAVE:
      PromptSave();
      return true;
    case IDM_FIND:
      PromptFind();
      return true;
    case IDM_FIND_BYTES:
      PromptBytes();
      return true;
    case IDM_STRINGS:
      ShowStrings();
      return true;
    case IDM_STRINGS_MIN:
      PromptStrings();
      return true;
    case IDM_BACK:
      Back();
      return true;
    case IDM_FORWARD:
      Forward();
      return true;
    case IDM_FUNCTIONS:
      ShowFunctions();
      return true;
    case IDM_LIST_FUNCTION:
      ListFunction();
      return true;
    case IDM_LINEAR_LISTING:
      SetLinearListing(!app_.linear_listing());
      return true;
    case IDM_BYTES_WHOLE:
    case IDM_BYTES_NARROW:
    case IDM_BYTES_HIDDEN:
      // The three byte-column ids must be consecutive and in the order of App::ByteColumn;
      // OnContextMenu maps the other way with the same offset.
      SetByteColumn(static_cast<App::ByteColumn>(id - IDM_BYTES_WHOLE));
      return true;
  }
  return false;
}

bool ListingNavigator::OnKey(const controls::win32::NMCOOLKEY& key) {
  // Ctrl shortcuts take effect only without Alt.
  const bool ctrl = key.control && !key.alt;
  // Alt with arrows moves through the history; any other Alt key without Ctrl is left to the
  // caller.
  if (key.alt && !key.control) {
    if (key.vk == VK_LEFT) return Back(), true;
    if (key.vk == VK_RIGHT) return Forward(), true;
    return false;
  }
  switch (key.vk) {
    case VK_BACK:
      // Backspace goes back only when pressed alone.
      if (key.control || key.shift) return false;
      Back();
      return true;
    case VK_F3:
      if (key.control) return false;
      // F3 finds forward, Shift+F3 backward; Ctrl+F3 is not taken.
      FindNext(!key.shift);
      return true;
    case 'G':
      // The comma returns true after the call, whatever the command's result.
      if (ctrl) return PromptGoTo(), true;
      break;
    case 'F':
      if (ctrl) return PromptFind(), true;
      break;
    case 'R':
      if (ctrl) return ShowReferences(), true;
      break;
    case 'T':
      if (ctrl) return ShowStrings(), true;
      break;
    case 'B':
      if (ctrl) return PromptBytes(), true;
      break;
    case 'C':
      if (ctrl) return CopySelection(), true;
      break;
    case 'S':
      if (ctrl) return PromptSave(), true;
      break;
    case 'U':
      if (ctrl) return ShowFunctions(), true;
      break;
    case 'L':
      if (ctrl) return ListFunction(), true;
      break;
  }
  // Keys not taken here return false, so the list handles them itself.
  return false;
}

void ListingNavigator::OnContextMenu(int screen_x, int screen_y) {
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  // Commands that need a selected line are greyed when none is selected.
  const bool selected = list_.ListIndex() >= 0;
  const UINT when_selected = selected ? MF_STRING : MF_STRING | MF_GRAYED;
  AppendMenuW(menu, when_selected, IDM_FOLLOW, L"Follow\tDouble-click");
  AppendMenuW(menu, MF_STRING, IDM_GOTO, L"Go to...\tCtrl+G");
  AppendMenuW(menu, when_selected, IDM_FIND_REFERENCES, L"Find references\tCtrl+R");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, when_selected, IDM_COPY_LINE, L"Copy line\tCtrl+C");
  AppendMenuW(menu, when_selected, IDM_COPY_ADDRESS, L"Copy address");
  AppendMenuW(menu, MF_STRING, IDM_SAVE, L"Save...\tCtrl+S");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_FIND, L"Find...\tCtrl+F");
  AppendMenuW(menu, MF_STRING, IDM_FIND_BYTES, L"Find bytes...\tCtrl+B");
  AppendMenuW(menu, MF_STRING, IDM_STRINGS, L"Strings\tCtrl+T");
  AppendMenuW(menu, MF_STRING, IDM_STRINGS_MIN, L"Strings of at least...");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, IDM_FUNCTIONS, L"Functions\tCtrl+U");
  AppendMenuW(menu, when_selected, IDM_LIST_FUNCTION, L"List this function\tCtrl+L");
  AppendMenuW(menu, MF_STRING | (app_.linear_listing() ? MF_CHECKED : MF_UNCHECKED),
              IDM_LINEAR_LISTING, L"Linear listing");
  if (HMENU bytes = CreatePopupMenu()) {
    // The checked radio item is worked out from the current setting with the same offset as
    // OnCommand.
    const int shown = IDM_BYTES_WHOLE + static_cast<int>(app_.byte_column());
    AppendMenuW(bytes, MF_STRING, IDM_BYTES_WHOLE, L"Whole");
    AppendMenuW(bytes, MF_STRING, IDM_BYTES_NARROW, L"First bytes only");
    AppendMenuW(bytes, MF_STRING, IDM_BYTES_HIDDEN, L"Hidden");
    CheckMenuRadioItem(bytes, IDM_BYTES_WHOLE, IDM_BYTES_HIDDEN, static_cast<UINT>(shown),
                       MF_BYCOMMAND);
    // The submenu becomes part of the menu, so DestroyMenu on the menu frees it too.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(bytes), L"Byte column");
  }
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, history_.BackCount() ? MF_STRING : MF_STRING | MF_GRAYED, IDM_BACK,
              L"Back\tAlt+Left");
  AppendMenuW(menu, history_.ForwardCount() ? MF_STRING : MF_STRING | MF_GRAYED, IDM_FORWARD,
              L"Forward\tAlt+Right");
  // (-1, -1) is how a context menu opened from the keyboard is reported; the menu is placed 20
  // pixels inside the list's top-left corner.
  if (screen_x == -1 && screen_y == -1) {  // from the keyboard: at the selected line
    RECT rc;
    GetWindowRect(list_.GetHwnd(), &rc);
    screen_x = rc.left + 20;
    screen_y = rc.top + 20;
  }
  // TPM_RETURNCMD returns the chosen id rather than posting WM_COMMAND, so the command runs
  // through OnCommand once the menu is gone.
  const int id = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen_x, screen_y, 0,
                                window_, nullptr);
  DestroyMenu(menu);
  // Zero means the menu was dismissed without a choice.
  if (id != 0) OnCommand(id);
}

}  // namespace tarnwick::ui
