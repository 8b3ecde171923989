// The listing builder: turns one address range of the target into the annotated listing a
// listing window shows, one line per instruction ("AAAAAAAA:", four spaces, the 50-character
// byte column, the instruction), with annotation lines above an instruction: the entry-point
// banner or an export line, a "* Reference To: " line or a string line, each between blank
// lines, and optionally a "Jumps From:" (or "Calls From:") cross-reference line before them all.
//
// The core works on numbers: ListRange lists [from, to) into any line sink (the desktop
// program's list control, the list model of the tests, the command line's output). LetTry is
// the listing window's thin layer over it: it takes the two address texts of the main window,
// empties the list, holds the painting lock and shows the outcome's message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/module_analyses.h"
#include "base/message_port.h"
#include "listing/list_sink.h"
#include "pe/label_table.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"
#include "symbols/symbol_table.h"

namespace tarnwick::process {
class TargetSession;
}

namespace tarnwick::listing {

class ChangeMarks;

// Messages of a listing that cannot be made.
inline constexpr std::string_view kInvalidAddressMessage =
    "Invalid Address! Use 1 to 8 hexadecimal digits.";
inline constexpr std::string_view kCodeSizeMessage = "Error In CodeSize Length!";
inline constexpr std::string_view kInvalidMemoryMessage =
    "Invalid Memory Data! (Entire or some parts of that Range)";
inline constexpr std::string_view kOutOfMemoryMessage =
    "Out Of Memory! The Range Is Too Large To List.";
inline constexpr std::string_view kErrorTitle = "Error";
inline constexpr std::string_view kInformationTitle = "Information";
inline constexpr std::string_view kQuestionTitle = "Question";

// The listing window paints its selected line with a horizontal two-colour gradient.
inline constexpr int kListingSelectModeStyle = 3;

// Where the annotations come from. All must stay unchanged while a listing is built.
struct ListingSources {
  const pe::TargetMemory& memory;
  const process::ModuleRegistry& modules;
  const pe::LabelTable& labels;
  // The modules' own symbols (COFF tables, PDBs), read as the listing reaches each module;
  // nullptr for none.
  const symbols::SymbolTable* symbols = nullptr;
  // What changed in the listed modules since they were loaded (change_marks.h); nullptr for
  // no marks, unless the options ask ListRange to compare.
  const ChangeMarks* changes = nullptr;
  // The analyses of the listed modules, kept from listing to listing; nullptr: an analysed
  // listing makes its own.
  std::shared_ptr<analysis::ModuleAnalyses> analyses = nullptr;
};

// The sources of the program's selected target: its memory, modules, labels and symbols.
ListingSources SourcesOf(const process::TargetSession& session);

// A listing's size is known only once it is built; before that it is estimated from the
// range: one line per this many bytes, about the length of an average instruction (runs of
// data and annotation lines balance out).
inline constexpr uint32_t kBytesPerEstimatedLine = 3;
// The lines a listing of [from, to) is estimated to hold; 0 for an empty range.
uint64_t EstimateListingLines(uint32_t from, uint32_t to);

// Above this many estimated lines (about 12 MiB of code, some 350 MB of lines in the list
// window of the 32-bit program) the listing window asks before building.
inline constexpr uint64_t kWindowLineLimit = 4'000'000;

// The question asked above the limit.
std::string LargeListingQuestion(uint64_t estimated_lines);

struct ListingOptions {
  bool cross_references = true;  // "[ADDR] Jumps From:..." / "Calls From:..." lines
  // Listings estimated above this many lines are built only when the hooks confirm them.
  uint64_t confirm_above_lines = kWindowLineLimit;
  // ListRange compares the listed modules with their files first (when the sources bring
  // no marks) and marks what changed since load. The program's listings do.
  bool mark_changes = false;
  // The analysed listing: the listed modules are analysed first, data in their code is shown
  // as data and the functions found are named. False: the linear sweep, every byte decoded in
  // turn.
  bool analysed = true;
};

// What the window around the list does while a listing is built into it. The desktop
// program locks the painting of its control (LockWindowUpdate), sets the selection style and
// asks before a large listing; the command line and tests need nothing.
class ListingHooks {
 public:
  virtual ~ListingHooks() = default;
  // Painting of the list stops until UnlockPainting, which is called on every way out.
  virtual void LockPainting() {}
  virtual void UnlockPainting() {}
  virtual void SetSelectModeStyle(int /*style*/) {}
  // Whether to build a listing estimated at `estimated_lines` lines, above the options'
  // limit.
  virtual bool ConfirmLargeListing(uint64_t /*estimated_lines*/) { return true; }
  // The range [from, to) has been read (and confirmed): its build starts.
  virtual void BuildStarting(uint32_t /*from*/, uint32_t /*to*/) {}
  // Asked now and then during the build (every kProgressInstructions instructions) with the
  // work done so far, in parts of `total`. False stops the build: the listing then ends with
  // a line saying where it was cut short (kCutShortPrefix).
  virtual bool KeepBuilding(uint64_t /*done*/, uint64_t /*total*/) { return true; }
};

// Outcome of ListRange and LetTry; every value but kListed means no listing was made (and
// the listing window closes).
enum class ListingResult {
  kListed,
  kInvalidAddress,   // LetTry: a text that is not 1 to 8 hexadecimal digits
  kEmptyRange,       // start at or above end
  kUnreadableRange,  // some byte of the range could not be read
  kDeclined,         // a listing above the limit was not confirmed
  kOutOfMemory,      // the range's bytes or lines could not be held, or the sink refused a line
};

// Lists the range from `from` (included) to `to` (excluded), appending to `sink`: reads the
// range (all or nothing), asks `hooks` to confirm a listing estimated above the options'
// limit, and builds. Shows nothing; on failure `sink` may hold part of a listing.
ListingResult ListRange(LineSink& sink, const ListingSources& sources, ListingHooks& hooks,
                        uint32_t from, uint32_t to, const ListingOptions& options = {});

// Shows the message of a failed listing through `messages`: "Error" with the critical icon,
// or "Information" with the exclamation icon for an unreadable range; nothing for kListed
// and kDeclined.
void ShowListingMessage(ListingResult result, base::MessagePort& messages);

// An address as typed in the listing's From and To fields: 1 to 8 hexadecimal digits, or an
// address expression (listing/address_expression.h) over the sources' modules and memory.
// nullopt with "WHAT: reason" in `error` when it does not resolve.
std::optional<uint32_t> ReadAddressText(const ListingSources& sources, std::string_view what,
                                        std::string_view text, std::string& error);

// The listing window's layer: lists the range from the start address text `from_text`
// (included) to the end address text `to_text` (excluded), each read by ReadAddressText,
// into `list`, emptied first, with painting locked and the selection style set. On failure
// the reason has been shown through `messages` (for an address that does not resolve,
// kInvalidAddressMessage and, on a line of its own, which one and why) and `list` holds no
// listing.
ListingResult LetTry(ListSink& list, const ListingSources& sources, base::MessagePort& messages,
                     ListingHooks& hooks, std::string_view from_text, std::string_view to_text,
                     const ListingOptions& options = {});

// The same for the program's selected target, with its message port; its listings mark what
// changed since load.
ListingResult LetTry(process::TargetSession& session, ListSink& list, ListingHooks& hooks,
                     std::string_view from_text, std::string_view to_text,
                     const ListingOptions& options = {});

// The loop: lists `buffer`, whose element 0 lies at `from`, up to `to` (exclusive; at most
// buffer.size() bytes), appending to `sink`. Returns true when the loop finished (or was
// stopped by `hooks`, KeepBuilding), false when `sink` refused a line. Instruction lines
// go through the sink's AddInstruction with their offsets in `buffer`: a sink that keeps
// listed code must have been given this buffer's (ListRange does that).
bool BuildListing(LineSink& sink, const ListingSources& sources, std::span<const uint8_t> buffer,
                  uint32_t from, uint32_t to, const ListingOptions& options = {},
                  ListingHooks* hooks = nullptr);

// The last line of a listing stopped at `reached` before the end `to` of its range.
std::string CutShortLine(uint32_t reached, uint32_t to);

}  // namespace tarnwick::listing
