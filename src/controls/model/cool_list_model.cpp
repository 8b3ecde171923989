/*
 * Layout arithmetic as free functions, plus CoolListModel, which stores lines in a LineStore and
 * keeps three indices consistent: the selected line, the anchor and the top line, each -1 for
 * none. Count changes go through AfterCountChange and internal scrolling through SetTop, which
 * clamps the top line to 0..TopMax. ApplyLayout must follow any change of surface size, since
 * visible_ and line_height_ drive TopMax, SlotOf, LineAt, paging and auto-scroll.
 */
#include "controls/model/cool_list_model.h"

#include <algorithm>

namespace tarnwick::controls {

// With font height 16, ItemHeight 20 and auto off, h is 20; a surface 105 high gives 5 visible
// lines and a height of 100, so a partly visible line is never counted.
ListLayout ComputeListLayout(const ListProperties& p, int font_text_height, int width, int height) {
  ListLayout l;
  int h = std::max(font_text_height, 1);
  if (!p.item_height_auto && p.item_height > h) h = p.item_height;
  l.line_height = h;
  l.visible_lines = std::max(height / h, 1);
  l.height = l.visible_lines * h;
  l.width = std::max(width, 0);
  return l;
}

Rect SlotRect(const ListLayout& layout, int slot, int scroll_bar_width) {
  int top = slot * layout.line_height;
  // A negative scroll bar width counts as zero, so the slot never grows past the surface width.
  return {0, top, layout.width - std::max(scroll_bar_width, 0), top + layout.line_height};
}

Rect TextRect(const ListLayout& layout, const ListProperties& p, int slot, int scroll_bar_width) {
  Rect r = SlotRect(layout, slot, scroll_bar_width);
  return {r.left + p.item_offset + p.item_text_left, r.top + p.item_offset, r.right - p.item_offset,
          r.bottom - p.item_offset};
}

int AutoScrollDelayMs(int distance) {
  // Distance 10 gives 300 ms; from 23 pixels on, the floor of 40 ms holds, and a negative distance
  // counts as zero.
  return std::max(500 - 20 * std::max(distance, 0), 40);
}

void CoolListModel::Clear() {
  lines_.Clear();
  list_index_ = -1;
  anchor_ = -1;
  top_index_ = -1;
  scroll_.SetMax(0);
}

// With no scroll bar every line fits, so the top goes back to 0; otherwise a valid top line is
// kept where it was.
void CoolListModel::AfterCountChange() {
  scroll_.SetMax(TopMax());
  if (ListCount() == 0) {
    top_index_ = -1;
  } else if (!ScrollBarShown() || top_index_ < 0) {
    top_index_ = 0;
  }
}

ListError CoolListModel::AddItem(std::string_view text) {
  if (!lines_.Append(text)) return ListError::kOutOfMemory;
  AfterCountChange();
  return ListError::kNone;
}

ListError CoolListModel::InsertItem(std::string_view text, int index) {
  // An empty list refuses inserts, so the first line must come from AddItem; index == ListCount
  // appends.
  if (ListCount() == 0 || index < 0 || index > ListCount()) return ListError::kInvalidIndex;
  if (!lines_.Insert(index, text)) return ListError::kOutOfMemory;
  // Selection and anchor move down with their lines so that they stay on the same text.
  if (list_index_ >= index) ++list_index_;
  if (anchor_ >= index) ++anchor_;
  AfterCountChange();
  return ListError::kNone;
}

ListError CoolListModel::ModifyItem(std::string_view text, int index) {
  if (index < 0 || index >= ListCount()) return ListError::kInvalidIndex;
  if (!lines_.Replace(index, text)) return ListError::kOutOfMemory;
  return ListError::kNone;
}

void CoolListModel::KeepListedCode(std::shared_ptr<const listing::ListedCode> code) {
  // Out of memory the lines of the earlier code stay as they are, and so does its code.
  lines_.KeepCode(std::move(code));
}

ListError CoolListModel::AddInstruction(uint32_t offset, std::string_view text) {
  if (!lines_.AppendInstruction(offset, text)) return ListError::kOutOfMemory;
  AfterCountChange();
  return ListError::kNone;
}

std::optional<uint32_t> CoolListModel::KeptInstructionAddress(int index) const {
  if (index < 0 || index >= ListCount()) return std::nullopt;
  return lines_.KeptAddress(index);
}

std::string_view CoolListModel::ItemText(int index) const {
  if (index < 0 || index >= ListCount()) return {};
  return lines_.Text(index);
}

ListError CoolListModel::SetListIndex(int index) {
  // -1 is accepted and clears both selection and anchor.
  if (index < -1 || index > ListCount() - 1) return ListError::kInvalidValue;
  list_index_ = index;
  anchor_ = index;
  if (index < 0) return ListError::kNone;
  if (index < top_index_) {
    SetTop(index);
  } else if (index >= top_index_ + visible_) {
    SetTop(index - visible_ + 1);
  }
  return ListError::kNone;
}

bool CoolListModel::ExtendSelection(int index) {
  if (index < 0 || index >= ListCount()) return false;
  // The anchor comes from the existing anchor, then the selected line, then the new index itself.
  const int anchor = anchor_ >= 0 ? anchor_ : (list_index_ >= 0 ? list_index_ : index);
  SetListIndex(index);
  // SetListIndex moved the anchor onto `index`; it is put back so the run keeps its start.
  anchor_ = anchor;
  return true;
}

std::pair<int, int> CoolListModel::SelectedRange() const {
  if (list_index_ < 0) return {-1, -1};
  const int anchor = anchor_ >= 0 ? anchor_ : list_index_;
  return {std::min(anchor, list_index_), std::max(anchor, list_index_)};
}

bool CoolListModel::IsSelected(int index) const {
  const auto [first, last] = SelectedRange();
  // The index >= 0 test keeps -1 from matching the {-1, -1} range of no selection.
  return index >= 0 && index >= first && index <= last;
}

int CoolListModel::TopMax() const {
  return std::max(ListCount() - visible_, 0);
}

void CoolListModel::SetTop(int index) {
  if (ListCount() == 0) return;
  top_index_ = std::clamp(index, 0, TopMax());
}

ListError CoolListModel::SetTopIndex(int index) {
  // Unlike SetTop, an out-of-range value is refused here rather than clamped.
  if (ListCount() == 0 || index < 0 || index > TopMax()) return ListError::kInvalidValue;
  top_index_ = index;
  return ListError::kNone;
}

int CoolListModel::ScrollBarValue() const {
  return scroll_.BarValue(std::max(top_index_, 0));
}

void CoolListModel::SetScrollBarValue(int bar_value) {
  SetTop(scroll_.Line(bar_value));
}

void CoolListModel::ScrollArrow(int direction) {
  SetTop(scroll_.ArrowStep(std::max(top_index_, 0), direction));
}

void CoolListModel::ApplyLayout(const ListLayout& layout) {
  visible_ = std::max(layout.visible_lines, 1);
  line_height_ = std::max(layout.line_height, 1);
  scroll_.SetMax(TopMax());
  // The new layout may lower TopMax, so the current top line is clamped again.
  SetTop(top_index_);
}

int CoolListModel::SlotOf(int index) const {
  if (index < 0 || index >= ListCount() || index < top_index_ || index >= top_index_ + visible_)
    return -1;
  return index - top_index_;
}

bool CoolListModel::StepSelection(int delta, bool extend) {
  if (list_index_ < 0) return false;
  // Computed in 64 bits so a large delta cannot overflow; index 3 with PageUp over 10 visible
  // lines lands on 0.
  int64_t target = std::clamp<int64_t>(int64_t{list_index_} + delta, 0, ListCount() - 1);
  if (target == list_index_) return false;
  if (extend) {
    ExtendSelection(static_cast<int>(target));
  } else {
    SetListIndex(static_cast<int>(target));
  }
  return true;
}

bool CoolListModel::HandleKey(ListKey key, bool extend) {
  if (ListCount() == 0 || list_index_ < 0) return false;
  switch (key) {
    case ListKey::kUp:
      return StepSelection(-1, extend);
    case ListKey::kDown:
      return StepSelection(1, extend);
    case ListKey::kPageUp:
      return StepSelection(-visible_, extend);
    case ListKey::kPageDown:
      return StepSelection(visible_, extend);
    case ListKey::kHome:
      return StepSelection(-list_index_, extend);
    case ListKey::kEnd:
      return StepSelection(ListCount() - 1 - list_index_, extend);
  }
  return false;
}

int CoolListModel::LineAt(int y) const {
  if (y < 0 || y >= visible_ * line_height_ || top_index_ < 0) return -1;
  // Added in 64 bits because the top line plus the row under y can exceed int.
  int64_t line = int64_t{top_index_} + y / line_height_;
  return line < ListCount() ? static_cast<int>(line) : -1;
}

bool CoolListModel::MouseDown(MouseButton button, int y, bool extend) {
  if (button == MouseButton::kRight) return false;
  int line = LineAt(y);
  if (line < 0) return false;
  if (extend && list_index_ >= 0) return ExtendSelection(line);
  // A press on a line that is already selected on its own reports no change.
  if (line == list_index_ && anchor_ == list_index_) return false;
  SetListIndex(line);
  return true;
}

bool CoolListModel::MouseMove(int y, bool button_held) {
  if (!button_held && !props_.hover_selection) return false;
  int line = LineAt(y);
  if (line < 0 || line == list_index_) return false;
  SetListIndex(line);
  return true;
}

AutoScroll CoolListModel::AutoScrollAt(int y) const {
  const int bottom = visible_ * line_height_;
  // 10 pixels above gives step -1 with a 300 ms pause; the first row below the surface counts as
  // distance 1, giving 480 ms.
  if (y < 0) return {-1, AutoScrollDelayMs(-y)};
  if (y >= bottom) return {1, AutoScrollDelayMs(y - bottom + 1)};
  return {};
}

ListError CoolListModel::SetProperties(const ListProperties& p) {
  if (!ValidProperties(p)) return ListError::kInvalidValue;
  props_ = p;
  return ListError::kNone;
}

ListError CoolListModel::SetSelectModeStyle(int style) {
  // The whole set is validated, so one bad style leaves every property unchanged.
  ListProperties p = props_;
  p.select_mode_style = style;
  return SetProperties(p);
}

}  // namespace tarnwick::controls
