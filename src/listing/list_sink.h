// The list a listing is written into and read back from. The listing builder only appends
// lines, through the line sink; the window's layer around it (LetTry) and the navigation also
// empty, read, edit and select them, through the list sink. The list model of the owner-drawn
// control and the Win32 control implement the list; the command line writes each line out as
// it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::listing {

// Outcome of a call that changes the list.
enum class ListError {
  kNone,
  kOutOfMemory,   // the line could not be stored (or written out); the list is unchanged
  kInvalidValue,  // a property value out of its range (a selection index, a top line)
  kInvalidIndex,  // a line index out of range, or an empty list where a line is needed
};

// The code a listing was built from, which makes any of its instruction lines again: a list
// that keeps this can hold an instruction line as its offset in the code instead of its text
// (some 70 characters), and make the text when the line is painted or read.
class ListedCode {
 public:
  virtual ~ListedCode() = default;
  // Writes the instruction line at `offset` of the code into `out` (replacing its content),
  // exactly as the listing builder wrote it.
  virtual void LineText(uint32_t offset, std::string& out) const = 0;
  // The address of the code's first byte: the line at `offset` is the instruction at
  // Base() + offset.
  virtual uint32_t Base() const = 0;
  // Bytes held.
  virtual size_t MemoryBytes() const = 0;
};

// Where the listing builder writes its lines, in order.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // Appends a line.
  virtual ListError AddItem(std::string_view text) = 0;
  // The code of the listing whose lines follow. A sink that keeps it may store the
  // instruction lines added next by their offsets; the default keeps nothing.
  virtual void KeepListedCode(std::shared_ptr<const ListedCode> /*code*/) {}
  // Appends the instruction line `text`, which the code given last to KeepListedCode makes
  // again from `offset`. The default appends the text.
  virtual ListError AddInstruction(uint32_t /*offset*/, std::string_view text) {
    return AddItem(text);
  }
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
  // the next change of the list or the next call of ItemText (a list may make the text of
  // an instruction line when asked).
  virtual std::string_view ItemText(int index) const = 0;
  // The address of line `index` when the list holds it as an instruction of its listed code
  // (so that it is known without making the text); nullopt otherwise, and then only the
  // text tells.
  virtual std::optional<uint32_t> KeptInstructionAddress(int /*index*/) const {
    return std::nullopt;
  }
  // Number of lines.
  virtual int ListCount() const = 0;
  // The selected line, -1 for none.
  virtual int ListIndex() const = 0;
  // Selects line `index` (-1 removes the selection) and scrolls it into view;
  // kInvalidValue below -1 or above ListCount()-1.
  virtual ListError SetListIndex(int index) = 0;
};

}  // namespace tarnwick::listing
