// The listing builder: turns one address range of the target into the annotated listing a
// listing window shows, one line per instruction ("AAAAAAAA:", four spaces, the 50-character
// byte column, the instruction), with annotation lines above an instruction: the entry-point
// banner or an export line, a "* Reference To: " line or a string line, each between blank
// lines, and optionally a "Jumps From:" cross-reference line before them all.
//
// The same code fills the desktop program's list control, the list model of the tests and the
// command line: it writes through the list interface, shows its messages through a message
// port, and leaves painting to the window through hooks around the build.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "base/message_port.h"
#include "listing/list_sink.h"
#include "pe/label_table.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"

namespace tarnwick::process {
class TargetSession;
}

namespace tarnwick::listing {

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

// The listing window paints its selected line with a horizontal two-colour gradient.
inline constexpr int kListingSelectModeStyle = 3;

// Where the annotations come from. All must stay unchanged while a listing is built.
struct ListingSources {
  const pe::TargetMemory& memory;
  const process::ModuleRegistry& modules;
  const pe::LabelTable& labels;
};

struct ListingOptions {
  bool cross_references = true;  // "[ADDR] Jumps From:..." lines
};

// What the window around the list does while a listing is built into it. The desktop
// program locks the painting of its control (LockWindowUpdate) and sets the selection style;
// the command line and tests need nothing.
class ListingHooks {
 public:
  virtual ~ListingHooks() = default;
  // Painting of the list stops until UnlockPainting, which is called on every way out.
  virtual void LockPainting() {}
  virtual void UnlockPainting() {}
  virtual void SetSelectModeStyle(int /*style*/) {}
};

// Outcome of LetTry; every value but kListed means the listing window closes.
enum class LetTryResult {
  kListed,
  kInvalidAddress,   // a text that is not 1 to 8 hexadecimal digits
  kEmptyRange,       // start at or above end
  kUnreadableRange,  // some byte of the range could not be read
  kOutOfMemory,      // the range's bytes or lines could not be held
};

// Lists the range from the start address text `aString` (included) to the end address text
// `bString` (excluded), both 1 to 8 hexadecimal digits, into `LS`. Empties `LS` first. On
// failure the reason has been shown through `messages` (title "Error" with the critical icon,
// or "Information" with the exclamation icon for an unreadable range) and `LS` holds no
// listing.
LetTryResult LetTry(ListSink& LS, const ListingSources& sources, base::MessagePort& messages,
                    ListingHooks& hooks, std::string_view aString, std::string_view bString,
                    const ListingOptions& options = {});

// The same for the program's selected target: its memory, modules, labels and message port.
// Records the name of the module that holds the start of the listing in the session.
LetTryResult LetTry(process::TargetSession& session, ListSink& LS, ListingHooks& hooks,
                    std::string_view aString, std::string_view bString,
                    const ListingOptions& options = {});

// The loop: lists `buffer`, whose element 0 lies at `From`, up to `To` (exclusive; at most
// buffer.size() bytes), appending to `LS`. Returns true when the loop finished, false when
// `LS` refused a line (out of memory).
bool BuildListing(ListSink& LS, const ListingSources& sources, std::span<const uint8_t> buffer,
                  uint32_t From, uint32_t To, const ListingOptions& options = {});

}  // namespace tarnwick::listing
