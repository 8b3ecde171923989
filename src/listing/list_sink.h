// The list a listing is written into and read back from: append, insert, modify, the text
// and count of the lines, and the selected line. The listing builder fills a listing through
// it and the navigation reads and edits it; the list model of the owner-drawn control, the
// Win32 control and the command-line front end implement it.
#pragma once

#include <string_view>

namespace tarnwick::listing {

// Outcome of a call that changes the list.
enum class ListError : int {
  kNone = 0,
  kOutOfMemory = 7,     // the line could not be stored; the list is unchanged
  kInvalidValue = 380,  // a property value out of its range (a selection index, a top line)
  kInvalidIndex = 381,  // a line index out of range, or an empty list where a line is needed
};

class ListSink {
 public:
  virtual ~ListSink() = default;

  // Removes every line; no line is selected afterwards.
  virtual void Clear() = 0;
  // Appends a line.
  virtual ListError AddItem(std::string_view text) = 0;
  // Inserts a line before line `index`; the line takes that index and the lines from `index`
  // on move down by one, the selection moving with its line. `index` == ListCount() appends.
  // kInvalidIndex when the list is empty or `index` is outside 0..ListCount().
  virtual ListError InsertItem(std::string_view text, int index) = 0;
  // Replaces the text of line `index`; kInvalidIndex outside 0..ListCount()-1.
  virtual ListError ModifyItem(std::string_view text, int index) = 0;
  // The text of line `index`; empty outside 0..ListCount()-1. The view stays valid until
  // the next change of the list.
  virtual std::string_view ItemText(int index) const = 0;
  // Number of lines.
  virtual int ListCount() const = 0;
  // The selected line, -1 for none.
  virtual int ListIndex() const = 0;
  // Selects line `index` (-1 removes the selection) and scrolls it into view;
  // kInvalidValue below -1 or above ListCount()-1.
  virtual ListError SetListIndex(int index) = 0;
};

}  // namespace tarnwick::listing
