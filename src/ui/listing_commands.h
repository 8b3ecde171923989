// What a listing window does besides showing its listing: go to an address expression, back
// and forward through the places jumped between, find in the listing's text, the references
// to an address, the strings of the module, byte patterns, copying the selected lines and
// saving the listing, from keys and from the listing's context menu.
//
// Keys: Ctrl+G go to, Alt+Left or Backspace back, Alt+Right forward, Ctrl+F find, F3 and
// Shift+F3 find next and previous, Ctrl+R references, Ctrl+T strings, Ctrl+B byte pattern,
// Ctrl+C copy, Ctrl+S save, Ctrl+U the functions of the module, Ctrl+L list the function of the
// selected line; the menu also asks for the strings' fewest characters and switches between
// the analysed and the linear listing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "controls/win32/cool_list.h"
#include "listing/listing_builder.h"
#include "listing/listing_places.h"
#include "listing/listing_search.h"
#include "ui/app.h"

namespace tarnwick::process {
class TargetSession;
}

namespace tarnwick::ui {

class App;

// The context menu's commands.
enum ListingCommand : int {
  IDM_FOLLOW = 0x7100,
  IDM_GOTO,
  IDM_FIND_REFERENCES,
  IDM_COPY_LINE,
  IDM_COPY_ADDRESS,
  IDM_SAVE,
  IDM_FIND,
  IDM_FIND_BYTES,
  IDM_STRINGS,
  IDM_STRINGS_MIN,
  IDM_BACK,
  IDM_FORWARD,
  IDM_FUNCTIONS,
  IDM_LIST_FUNCTION,
  IDM_LINEAR_LISTING,
  IDM_BYTES_WHOLE,
  IDM_BYTES_NARROW,
  IDM_BYTES_HIDDEN,
};

// The window a module-wide scan (references, strings, byte patterns) reports to. Once the
// scan has run half a second the window shows its progress with a Cancel button and keeps
// the program's messages flowing; Cancel or Esc ends the scan with what it has found.
class ScanHost {
 public:
  virtual ~ScanHost() = default;
  // False once the window is gone (it may go while the messages flow).
  virtual std::shared_ptr<bool> Alive() const = 0;
  virtual void ScanStarting() = 0;
  // `done` of `total` bytes read; false when the scan is to stop.
  virtual bool KeepScanning(uint64_t done, uint64_t total) = 0;
  virtual void ScanEnded() = 0;
};

class ListingNavigator {
 public:
  ListingNavigator(App& app, HWND window, controls::win32::CoolList& list,
                   ScanHost* scans = nullptr)
      : app_(app), window_(window), list_(list), scans_(scans) {}

  // The window has listed [from, to).
  void SetRange(uint32_t from, uint32_t to);
  uint32_t from() const { return place_from_; }
  uint32_t to() const { return place_to_; }

  // Input from the window: true when handled.
  bool OnKey(const controls::win32::NMCOOLKEY& key);
  void OnDoubleClick();
  void OnContextMenu(int screen_x, int screen_y);
  bool OnCommand(int id);

  // The operations; each returns false after telling why (a box or the status bar), with the
  // listing, its selection and the history unchanged.
  bool GoTo(std::string_view expression);
  bool GoToAddress(uint32_t address);  // a jump: the place left goes onto the history
  bool Back();
  bool Forward();
  bool Find(const listing::TextQuery& query);  // from the selected line on
  bool FindNext(bool forward);
  bool ShowReferences();
  bool ShowStrings(uint32_t min_length = 4);
  bool FindBytes(std::string_view pattern);
  bool CopySelection();
  bool CopyAddress();
  bool Save(const std::wstring& path);
  // The functions window of the listed module (its analysis made first when it has none).
  bool ShowFunctions();
  // Lists the function that holds the selected line, from its start to its last byte.
  bool ListFunction();
  // Switches the program's listings between the linear and the analysed listing (kept in the
  // settings) and lists this window's range again, at the same place.
  bool SetLinearListing(bool linear);
  // Shows the byte column of the program's listing windows whole, narrowed to its first bytes
  // or hidden (kept in the settings); the text read, copied and saved stays whole.
  void SetByteColumn(App::ByteColumn shown);
  // The address of the instruction of the selected line (of the one below an annotation).
  std::optional<uint32_t> SelectedAddress() const;

  const listing::ViewHistory& history() const { return history_; }
  // The place shown now, in this window.
  listing::ViewPlace Here() const;
  // A follow from another window's place `from` has brought this window up: going back
  // returns there.
  void ArrivedFrom(const listing::ViewPlace& from) { history_.Push(from); }
  // The selected lines' text, one per line, each ended by CR LF.
  std::wstring SelectedText() const;
  // Lists the range shown again (after the analysis of its modules has been made), asking
  // nothing, with the selected address selected again at the same height in the list.
  bool Refresh();

 private:
  // Shows `place`, listing its range first when it is not the one shown; a place in another
  // listing window brings that window up there.
  bool Restore(const listing::ViewPlace& place);
  // `ask`: whether a large range is asked about first.
  bool Relist(uint32_t from, uint32_t to, bool ask = true);
  void Select(int line);
  void Note(const std::wstring& text);
  void Fail(const std::string& text);

  void PromptGoTo();
  void PromptFind();
  void PromptBytes();
  void PromptSave();
  void PromptStrings();

  App& app_;
  HWND window_;
  controls::win32::CoolList& list_;
  ScanHost* scans_;
  uint32_t place_from_ = 0;
  uint32_t place_to_ = 0;
  listing::ViewHistory history_;
  std::optional<listing::TextQuery> last_query_;
  std::wstring last_goto_;
  std::wstring last_bytes_;
};

}  // namespace tarnwick::ui
