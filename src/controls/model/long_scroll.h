// The list's own vertical scroll bar as geometry and values, without painting:
// ScrollBarGeometry works on the values 0..32767 (buttons, track, thumb, hit testing, thumb
// placement), and LineScrollMap maps a line range of any size onto those values and back, so that
// lists of millions of lines scroll with the same bar.
#pragma once

#include <cstdint>

namespace tarnwick::controls {

inline constexpr int kBarMax = 32767;
// Least thumb length, in the bar's drawing units.
inline constexpr int kMinThumbLength = 20;
// An arrow button held down steps once, waits this long, then keeps stepping.
inline constexpr int kArrowRepeatDelayMs = 300;

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Rect&) const = default;
};

// The track's colour: half the button-face colour, channel by channel, plus 7F7F7F.
uint32_t TrackColour(uint32_t button_face);

// Thumb length on a track of `track_length` for a bar whose values run 0..`range`: the
// track divided by the number of values, at least kMinThumbLength, at most the track.
int ThumbLength(int track_length, int range);

// Maps the lines 0..Max() (the list's top-line range, ListCount - visible lines) onto the
// bar's 0..32767 and back.
class LineScrollMap {
 public:
  void SetMax(int max_line) { max_ = max_line > 0 ? max_line : 0; }
  int Max() const { return max_; }

  // round(line / Max * 32767), kept off 0 and 32767 unless the line is at that end.
  int BarValue(int line) const;
  // round(bar / 32767 * Max).
  int Line(int bar_value) const;
  // The top line after one arrow step (`direction` -1 up, +1 down): one line while the
  // range fits the bar, else one bar value, about Max / 32767 lines.
  int ArrowStep(int line, int direction) const;

 private:
  int max_ = 0;
};

// Parts of the bar under a point.
enum class BarPart { kNone, kUpButton, kDownButton, kTrackAbove, kThumb, kTrackBelow };

// The bar's layout and value: an up button at the top and a down button at the bottom, both
// square (halved when the bar is shorter than two of them), the track between them, and the
// thumb on the track placed by the value.
class ScrollBarGeometry {
 public:
  void SetSize(int width, int height);
  int Value() const { return value_; }
  // Sets the value, clamped to 0..32767; true when it changed.
  bool SetValue(int value);

  Rect UpButton() const;
  Rect DownButton() const;
  Rect Track() const;
  Rect Thumb() const;
  BarPart HitTest(int x, int y) const;

  // Value that puts the thumb's centre under the pointer at `y`, within the track
  // (a press on the track).
  int ValueForThumbCentre(int y) const;
  // Value for the thumb's top edge at `thumb_top` (dragging the thumb), within the track.
  int ValueForThumbTop(int thumb_top) const;

 private:
  int ButtonLength() const;
  int ThumbTravel() const;  // track length less thumb length

  int width_ = 0;
  int height_ = 0;
  int value_ = 0;
};

}  // namespace tarnwick::controls
