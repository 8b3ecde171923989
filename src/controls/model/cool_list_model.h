// The model of the owner-drawn list `CoolList`: its lines, the selected line (`ListIndex`),
// the first visible line (`TopIndex`), the layout of its line slots, and what keys, mouse
// and scroll bar do to them. Portable; the Win32 control only paints what this says and
// feeds its input in. Refused calls return kInvalidValue or kInvalidIndex.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "controls/model/line_store.h"
#include "controls/model/list_properties.h"
#include "controls/model/long_scroll.h"
#include "listing/list_sink.h"

namespace tarnwick::controls {

using listing::ListError;

enum class ListKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd };
enum class MouseButton { kLeft, kMiddle, kRight };

// Line height and slots for a surface size.
struct ListLayout {
  int line_height = 1;    // h
  int visible_lines = 1;  // v: fully visible lines
  int height = 1;         // v * h: the height the control gives its surface
  int width = 0;
};

// h is the font's text height with ItemHeightAuto on, else ItemHeight or the font's text
// height when that is larger; v is the surface height divided by h (at least 1).
ListLayout ComputeListLayout(const ListProperties& p, int font_text_height, int width, int height);
// Slot k spans the full width (up to the scroll bar, when shown) from k*h to (k+1)*h.
Rect SlotRect(const ListLayout& layout, int slot, int scroll_bar_width);
// The text rectangle of slot k: inset by ItemOffset, with ItemTextLeft more on the left.
Rect TextRect(const ListLayout& layout, const ListProperties& p, int slot, int scroll_bar_width);

// While the pointer is dragged outside the surface, the selection steps one line towards
// it, pausing between steps.
struct AutoScroll {
  int step = 0;  // -1 above the surface, +1 below, 0 on it
  int delay_ms = 0;
};
// Pause between auto-scroll steps: 500 ms less 20 ms per pixel of distance, at least 40.
int AutoScrollDelayMs(int distance);

class CoolListModel final : public listing::ListSink {
 public:
  // Lines.
  void Clear() override;
  ListError AddItem(std::string_view text) override;
  ListError InsertItem(std::string_view text, int index) override;
  ListError ModifyItem(std::string_view text, int index) override;
  std::string_view ItemText(int index) const override;
  int ListCount() const override { return lines_.Count(); }
  // Instruction lines are kept as offsets in the listed code and their texts made when
  // painted or read.
  void KeepListedCode(std::shared_ptr<const listing::ListedCode> code) override;
  ListError AddInstruction(uint32_t offset, std::string_view text) override;
  std::optional<uint32_t> KeptInstructionAddress(int index) const override;

  // Selection: setting a line scrolls it into view (it becomes the top line when above,
  // the last visible line when below); -1 removes the selection without scrolling.
  int ListIndex() const override { return list_index_; }
  ListError SetListIndex(int index) override;

  // A run of selected lines: from the anchor (where a plain selection last put it) to the
  // selected line, which moves while Shift is held. Setting ListIndex drops the anchor onto
  // the new line, so a single selection is a run of one line.
  int AnchorIndex() const { return anchor_; }
  // Moves the selected line to `index` keeping the anchor (set to the old selected line when
  // there was none); false for an index outside the list.
  bool ExtendSelection(int index);
  // The first and last selected lines; {-1, -1} without a selection.
  std::pair<int, int> SelectedRange() const;
  bool IsSelected(int index) const;

  // Scrolling. TopIndex is -1 when the list is empty; it can be set from 0 to TopMax().
  int TopIndex() const { return top_index_; }
  ListError SetTopIndex(int index);
  // Largest top line: ListCount - visible lines, 0 when every line fits.
  int TopMax() const;
  bool ScrollBarShown() const { return ListCount() > visible_; }
  // The scroll bar's value for the top line, and the top line for a bar value.
  int ScrollBarValue() const;
  void SetScrollBarValue(int bar_value);
  // One press of an arrow button (-1 up, +1 down).
  void ScrollArrow(int direction);

  // Layout.
  void ApplyLayout(const ListLayout& layout);
  int VisibleLines() const { return visible_; }
  int LineHeight() const { return line_height_; }
  // Slot of line `index` on the surface, -1 when it is not visible.
  int SlotOf(int index) const;

  // Keys act only while a line is selected; true when the selection changed. With `extend`
  // (Shift held) the run from the anchor grows or shrinks instead.
  bool HandleKey(ListKey key, bool extend = false);

  // The line under a point at `y` of the surface, -1 when there is none.
  int LineAt(int y) const;
  // A press selects the line under the pointer, unless with the right button; with
  // `extend` (Shift held) it selects the run from the anchor to that line.
  bool MouseDown(MouseButton button, int y, bool extend = false);
  // A move selects the line under the pointer while a button is held (or always with
  // HoverSelection); outside the surface it only reports the auto-scroll.
  bool MouseMove(int y, bool button_held);
  AutoScroll AutoScrollAt(int y) const;
  // Moves the selection by `delta` lines within the list; true when it changed.
  bool StepSelection(int delta, bool extend = false);

  const ListProperties& Properties() const { return props_; }
  // kInvalidValue, with nothing changed, when a value is out of its range.
  ListError SetProperties(const ListProperties& p);
  ListError SetSelectModeStyle(int style);

  // Bytes held for the lines.
  size_t MemoryBytes() const { return lines_.MemoryBytes(); }

 private:
  void AfterCountChange();
  void SetTop(int index);

  LineStore lines_;
  ListProperties props_;
  LineScrollMap scroll_;
  int list_index_ = -1;
  int anchor_ = -1;
  int top_index_ = -1;
  int visible_ = 1;
  int line_height_ = 1;
};

}  // namespace tarnwick::controls
