// The list a listing is written into and read back from. The listing builder only appends
// lines, through the line sink; the window's layer around it (LetTry) and the navigation also
// empty, read, edit and select them, through the list sink. The list model of the owner-drawn
// control and the Win32 control implement the list; the command line writes each line out as
// it is made.
#pragma once

#include <string_view>

namespace tarnwick::listing {

// Outcome of a call that changes the list.
enum class ListError {
  kNone,
  kOutOfMemory,   // the line could not be stored (or written out); the list is unchanged
  kInvalidValue,  // a property value out of its range (a selection index, a top line)
  kInvalidIndex,  // a line index out of range, or an empty list where a line is needed
};

// Where the listing builder writes its lines, in order.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Appends a line.
  virtual ListError AddItem(std::string_view text) = 0;
};

class ListSink : public LineSink {
 public:
  // Removes every line; no line is selected afterwards.
  virtual void Clear() = 0;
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
