/*
 * Holds the scroll bar arithmetic: thumb length, the mapping between a top line and a bar value in
 * 0..32767, and the bar's rectangles and hit test. The rectangles are derived afresh from the size
 * and value on each call. Every division goes through RoundDiv on 64-bit operands, so products
 * such as line times 32767 cannot overflow an int.
 */
#include "controls/model/long_scroll.h"

#include <algorithm>

namespace tarnwick::controls {
namespace {

// round(num / den) for num >= 0, den > 0, halves rounded up.
int64_t RoundDiv(int64_t num, int64_t den) {
  // Adding den before doubling the divisor rounds to nearest, halves up: num 5, den 2 gives
  // (10+2)/4 = 3, which is 2.5 rounded up.
  return (2 * num + den) / (2 * den);
}

}  // namespace

uint32_t TrackColour(uint32_t button_face) {
  // The shift halves each channel, and the mask drops the bit that slides in from the next
  // channel. A halved channel is at most 7F, so adding 7F never carries: white FFFFFF gives 7F7F7F
  // + 7F7F7F = FEFEFE.
  return ((button_face & 0xFFFFFF) >> 1 & 0x7F7F7F) + 0x7F7F7F;
}

int ThumbLength(int track_length, int range) {
  if (track_length <= 0) return 0;
  int64_t values = int64_t{range < 0 ? 0 : range} + 1;
  // Example: a 200-pixel track with range 32767 has 32768 values, and 200/32768 is 0, so the thumb
  // gets the minimum 20. A track shorter than 20 caps it at the track's length.
  int64_t length = std::max<int64_t>(track_length / values, kMinThumbLength);
  return static_cast<int>(std::min<int64_t>(length, track_length));
}

int LineScrollMap::BarValue(int line) const {
  if (max_ == 0) return 0;
  line = std::clamp(line, 0, max_);
  int b = static_cast<int>(RoundDiv(int64_t{line} * kBarMax, max_));
  if (line > 0 && b == 0) b = 1;
  if (line < max_ && b == kBarMax) b = kBarMax - 1;
  return b;
}

int LineScrollMap::Line(int bar_value) const {
  bar_value = std::clamp(bar_value, 0, kBarMax);
  // This is BarValue's inverse without the end adjustments: bar value 1 with max_ 1,000,000 gives
  // round(30.5) = 31.
  return static_cast<int>(RoundDiv(int64_t{bar_value} * max_, kBarMax));
}

int LineScrollMap::ArrowStep(int line, int direction) const {
  direction = direction < 0 ? -1 : 1;
  // While every line has its own bar value, a step of exactly one line is possible.
  if (max_ <= kBarMax) return std::clamp(line + direction, 0, max_);
  // One bar value is more than a line here; each step still moves at least one line.
  return Line(BarValue(line) + direction);
}

void ScrollBarGeometry::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
}

bool ScrollBarGeometry::SetValue(int value) {
  value = std::clamp(value, 0, kBarMax);
  if (value == value_) return false;
  value_ = value;
  return true;
}

int ScrollBarGeometry::ButtonLength() const {
  // Buttons are as long as the bar is wide, but each is at most half the height. A bar shorter
  // than two widths therefore splits its height between the buttons and leaves a track of length
  // 0.
  return std::min(width_, height_ / 2);
}

Rect ScrollBarGeometry::UpButton() const {
  return {0, 0, width_, ButtonLength()};
}

Rect ScrollBarGeometry::DownButton() const {
  return {0, height_ - ButtonLength(), width_, height_};
}

Rect ScrollBarGeometry::Track() const {
  return {0, ButtonLength(), width_, height_ - ButtonLength()};
}

int ScrollBarGeometry::ThumbTravel() const {
  Rect t = Track();
  int length = t.bottom - t.top;
  // The thumb length is taken against the full bar range, not the line count, so the thumb's size
  // does not depend on the list's length.
  return length - ThumbLength(length, kBarMax);
}

Rect ScrollBarGeometry::Thumb() const {
  Rect t = Track();
  int length = ThumbLength(t.bottom - t.top, kBarMax);
  // Value 0 puts the thumb's top at the track's start, and value 32767 puts its bottom at the
  // track's end.
  int top = t.top + static_cast<int>(RoundDiv(int64_t{ThumbTravel()} * value_, kBarMax));
  return {0, top, width_, top + length};
}

BarPart ScrollBarGeometry::HitTest(int x, int y) const {
  // Points outside the bar report kNone. Inside it, the buttons are tested before the thumb and
  // the track.
  if (x < 0 || x >= width_ || y < 0 || y >= height_) return BarPart::kNone;
  if (y < UpButton().bottom) return BarPart::kUpButton;
  if (y >= DownButton().top) return BarPart::kDownButton;
  Rect th = Thumb();
  if (y < th.top) return BarPart::kTrackAbove;
  if (y >= th.bottom) return BarPart::kTrackBelow;
  return BarPart::kThumb;
}

int ScrollBarGeometry::ValueForThumbTop(int thumb_top) const {
  int travel = ThumbTravel();
  // A thumb that fills the whole track leaves no travel; returning 0 avoids dividing by zero.
  if (travel <= 0) return 0;
  int offset = std::clamp(thumb_top - Track().top, 0, travel);
  return static_cast<int>(RoundDiv(int64_t{offset} * kBarMax, travel));
}

int ScrollBarGeometry::ValueForThumbCentre(int y) const {
  Rect t = Track();
  int length = ThumbLength(t.bottom - t.top, kBarMax);
  // Taking off half the thumb length puts the thumb's centre under the pointer. ValueForThumbTop
  // then clamps the result into the track.
  return ValueForThumbTop(y - length / 2);
}

}  // namespace tarnwick::controls
