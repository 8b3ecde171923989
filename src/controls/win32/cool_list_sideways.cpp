// Sideways scrolling of the CoolList window: a line wider than the surface (a long annotation,
// a marked target) can be scrolled into view with the window's horizontal scroll bar, the
// arrow keys Left and Right, and the sideways wheel (or Shift with the wheel). The width that
// can be scrolled to is that of the longest line added so far, counted in the font's average
// character width, so that the cost does not depend on the number of lines.
#include <algorithm>

#include "controls/win32/cool_list.h"

namespace tarnwick::controls::win32 {
namespace {

// A line is never drawn beyond this many characters (cool_list_paint.cpp).
constexpr int kMaxScrolledChars = 2048;
// Characters moved by one press of Left or Right, or one step of the bar's arrows.
constexpr int kSidewaysStepChars = 4;

}  // namespace

void CoolList::NoteLineLength(size_t length) {
  const int capped = static_cast<int>(std::min<size_t>(length, kMaxScrolledChars));
  if (capped <= longest_line_) return;
  longest_line_ = capped;
  UpdateSideways();
}

void CoolList::UpdateSideways() {
  if (in_sideways_ || !hwnd_) return;
  in_sideways_ = true;
  const ListProperties& p = model_.Properties();
  const RECT surface = SurfaceRect();
  const int page = std::max<int>(surface.right - surface.left, 1);
  // The text starts ItemOffset + ItemTextLeft in; one character more keeps the end clear.
  // A cut column shortens the long lines (nearly all of them are those it applies to).
  const int longest = std::max<int>(longest_line_ - static_cast<int>(cut_length_), 0);
  const int content =
      p.word_wrap ? 0 : (longest + 1) * char_width_ + p.item_offset * 2 + p.item_text_left;
  const bool needed = content > page;
  const int old_offset = sideways_;
  sideways_ = needed ? std::clamp(sideways_, 0, content - page) : 0;
  if (needed != sideways_bar_) {
    sideways_bar_ = needed;
    ShowScrollBar(hwnd_, SB_HORZ, needed ? TRUE : FALSE);  // resizes the surface (WM_SIZE)
  }
  if (needed) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = content - 1;
    si.nPage = static_cast<UINT>(page);
    si.nPos = sideways_;
    SetScrollInfo(hwnd_, SB_HORZ, &si, TRUE);
  }
  if (sideways_ != old_offset) InvalidateSurface();
  in_sideways_ = false;
}

void CoolList::ScrollSidewaysTo(int x) {
  if (!sideways_bar_) return;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  GetScrollInfo(hwnd_, SB_HORZ, &si);
  const int max_offset = std::max<int>(si.nMax - si.nMin + 1 - static_cast<int>(si.nPage), 0);
  x = std::clamp(x, 0, max_offset);
  if (x == sideways_) return;
  sideways_ = x;
  SetScrollPos(hwnd_, SB_HORZ, x, TRUE);
  InvalidateSurface();
}

void CoolList::OnHScroll(int code) {
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, SB_HORZ, &si);
  const int step = kSidewaysStepChars * char_width_;
  switch (code) {
    case SB_LINELEFT:
      ScrollSidewaysTo(sideways_ - step);
      break;
    case SB_LINERIGHT:
      ScrollSidewaysTo(sideways_ + step);
      break;
    case SB_PAGELEFT:
      ScrollSidewaysTo(sideways_ - static_cast<int>(si.nPage));
      break;
    case SB_PAGERIGHT:
      ScrollSidewaysTo(sideways_ + static_cast<int>(si.nPage));
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      ScrollSidewaysTo(si.nTrackPos);
      break;
    case SB_LEFT:
      ScrollSidewaysTo(0);
      break;
    case SB_RIGHT:
      ScrollSidewaysTo(si.nMax);
      break;
    default:
      break;
  }
}

bool CoolList::OnSidewaysKey(UINT vk) {
  if (vk != VK_LEFT && vk != VK_RIGHT) return false;
  const int step = kSidewaysStepChars * char_width_;
  ScrollSidewaysTo(sideways_ + (vk == VK_LEFT ? -step : step));
  return true;
}

void CoolList::OnSidewaysWheel(int delta) {
  hwheel_rest_ += delta;
  const int notches = hwheel_rest_ / WHEEL_DELTA;
  if (notches == 0) return;
  hwheel_rest_ -= notches * WHEEL_DELTA;
  ScrollSidewaysTo(sideways_ + notches * kSidewaysStepChars * char_width_);
}

}  // namespace tarnwick::controls::win32
