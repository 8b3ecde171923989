// `CoolList`, the owner-drawn list as a Win32 window over the portable list model: it paints
// only the visible lines with the selection styles, draws its own vertical scroll bar
// (`ScrollBarGeometry`, mapped onto the lines by `LineScrollMap`), and turns mouse, wheel and keys
// into model calls. The listing is written into it through the list interface, so the listing
// builder and the navigation fill and edit it like any other list.
//
// The window raises its events to its parent as WM_NOTIFY (codes below) and answers the
// query messages below, so that a window or a test can drive it without pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/model/cool_list_model.h"
#include "controls/win32/window_object.h"
#include "listing/list_sink.h"

namespace tarnwick::controls::win32 {

inline constexpr wchar_t kCoolListClass[] = L"TarnwickCoolList";

// Query and command messages.
enum CoolListMessage : UINT {
  CLM_GETCOUNT = WM_APP + 0x300,  // -> ListCount
  CLM_GETLISTINDEX,               // -> ListIndex (-1 for none)
  CLM_SETLISTINDEX,               // wParam: index -> ListError
  CLM_GETTOPINDEX,                // -> TopIndex (-1 when empty)
  CLM_SETTOPINDEX,                // wParam: index -> ListError
  CLM_GETTEXTLENGTH,              // wParam: index -> length in UTF-16 units, -1 outside
  CLM_GETTEXT,                    // wParam: index, lParam: wchar_t[length + 1] -> length
  CLM_GETVISIBLELINES,            // -> v
  CLM_GETLINEHEIGHT,              // -> h
  CLM_GETSCROLLVALUE,             // -> the bar's value 0..32767, -1 while the bar is hidden
  CLM_GETSELECTSTYLE,             // -> SelectModeStyle
  CLM_GETSCROLLBARRECT,           // lParam: RECT* (client coordinates) -> 1 when shown
  CLM_GETANCHORINDEX,             // -> the other end of a run of selected lines
  CLM_EXTENDSELECTION,            // wParam: index -> 1 when the run now ends there
};

// Events, as NMHDR codes of WM_NOTIFY to the parent. Click and DblClick come only while a
// line is selected.
enum CoolListNotification : UINT {
  CLN_CLICK = 0u - 3100u,
  CLN_DBLCLK = 0u - 3101u,
  CLN_LISTINDEXCHANGE = 0u - 3102u,
  CLN_TOPINDEXCHANGE = 0u - 3103u,  // also the Scroll event: every change of the top line
  // A key the list itself does not use (NMCOOLKEY); the parent returns nonzero when it did.
  CLN_KEYDOWN = 0u - 3104u,
};

// CLN_KEYDOWN: the virtual key and the modifiers held with it.
struct NMCOOLKEY {
  NMHDR hdr;
  UINT vk;
  bool shift;
  bool control;
  bool alt;
};

// The text of line wParam as the list paints it (control characters as visible symbols, see
// ShownLineText): lParam: wchar_t[CLM_GETTEXTLENGTH + 1] -> length.
inline constexpr UINT CLM_GETSHOWNTEXT = WM_APP + 0x340;

// Wheel: lines scrolled per notch.
inline constexpr int kWheelLines = 3;
// An arrow button held down keeps stepping at this pace after the first pause.
inline constexpr UINT kArrowRepeatMs = 50;

class CoolList final : public listing::ListSink {
 public:
  // Registers the window class once per process; false when that fails.
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the control as a child of `parent` at `rect` (parent client coordinates) with the
  // given properties; it then fits its height to whole lines. The window owns the object,
  // which lives until the window is destroyed. nullptr on failure.
  static CoolList* Create(HWND parent, int id, const RECT& rect, const ListProperties& props);
  // The control of a CoolList window, or nullptr.
  static CoolList* FromWindow(HWND hwnd);

  CoolList(const CoolList&) = delete;
  CoolList& operator=(const CoolList&) = delete;

  // The window of the drawing surface (for the painting lock).
  HWND GetHwnd() const { return hwnd_; }

  // The list interface.
  void Clear() override;
  listing::ListError AddItem(std::string_view text) override;
  listing::ListError InsertItem(std::string_view text, int index) override;
  listing::ListError ModifyItem(std::string_view text, int index) override;
  std::string_view ItemText(int index) const override { return model_.ItemText(index); }
  void KeepListedCode(std::shared_ptr<const listing::ListedCode> code) override {
    model_.KeepListedCode(std::move(code));
  }
  listing::ListError AddInstruction(uint32_t offset, std::string_view text) override;
  std::optional<uint32_t> KeptInstructionAddress(int index) const override {
    return model_.KeptInstructionAddress(index);
  }
  int ListCount() const override { return model_.ListCount(); }
  int ListIndex() const override { return model_.ListIndex(); }
  listing::ListError SetListIndex(int index) override;
  // The selected run of lines (see CoolListModel); Shift with a click or an arrow key grows it.
  std::pair<int, int> SelectedRange() const { return model_.SelectedRange(); }
  bool ExtendSelection(int index);

  int TopIndex() const { return model_.TopIndex(); }
  listing::ListError SetTopIndex(int index);

  const ListProperties& Properties() const { return model_.Properties(); }
  listing::ListError SetProperties(const ListProperties& props);
  listing::ListError SetSelectModeStyle(int style);
  // The font's average character width, pixels.
  int char_width() const { return char_width_; }
  // Shows `text` as a tooltip over the part of a line from the first of `anchors` in it to
  // its end (the mark the tip explains), once the pointer has rested there for the system's
  // delay; in the tooltip's font or, where that lacks characters of `text`, a font that has
  // them; nowhere when no font at hand has them or `text` is empty.
  void SetToolTip(std::wstring_view text, std::vector<std::string> anchors);
  // Shows the lines `applies` to without their characters [from, from + length) (a column
  // narrowed or hidden); their text, as read, copied and saved, stays whole. A length of 0
  // shows every line whole.
  void SetShownCut(size_t from, size_t length, std::function<bool(std::string_view)> applies);
  // Line `index` as shown: its text, without the cut part where the cut applies.
  std::string_view ShownItemText(int index, std::string& buffer) const;
  // The tooltip window; null while there is none.
  HWND tooltip() const { return tooltip_; }

  const CoolListModel& model() const { return model_; }

 private:
  friend struct WindowObject<CoolList, ObjectOrigin::kPerWindow>;

  explicit CoolList(HWND hwnd);
  ~CoolList();
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  // The tooltip's place for a pointer at (x, y): the mark of the line under it, if any.
  void PlaceToolTip(int x, int y);

  // What the window shows; compared before and after a change to repaint only what changed.
  struct View {
    int count = 0;
    int top = -1;
    int index = -1;
    bool bar = false;
    int anchor = -1;
  };
  View Capture() const {
    return {model_.ListCount(), model_.TopIndex(), model_.ListIndex(), model_.ScrollBarShown(),
            model_.AnchorIndex()};
  }
  // Repaints what differs from `before` and raises the events of the change.
  void Sync(const View& before);
  // After a line was appended: repaints and scrolls as it needs, notes its length.
  void Added(const View& before, size_t length);

  void ApplyFonts();
  void Relayout();
  int ScrollBarWidth() const;
  RECT BarRect() const;
  RECT SurfaceRect() const;
  void InvalidateLine(int index);
  void InvalidateSurface();
  void InvalidateBar();
  void Notify(UINT code);

  // Painting (cool_list_paint.cpp).
  void OnPaint();
  void PaintSlot(HDC dc, int slot);
  void PaintSelectedBackground(HDC dc, const RECT& slot, const SelectionPaint& s);
  void PaintBar(HDC dc);
  COLORREF Resolve(Colour c) const;

  // Input.
  void OnButtonDown(MouseButton button, int x, int y, bool double_click);
  void OnMouseMove(int x, int y, bool button_held);
  void OnButtonUp();
  void OnTimer(UINT_PTR id);
  void AutoScrollStep(int y);
  // True when the key was the list's own (or its parent took it).
  bool OnKey(UINT vk);
  bool NotifyKey(UINT vk, bool alt = false);
  void OnWheel(int delta);
  void BarPress(int x, int y);
  void StopTracking();
  void ScrollToLine(int line);

  HWND hwnd_ = nullptr;
  HWND tooltip_ = nullptr;
  HFONT tip_font_ = nullptr;  // owned: the tooltip's font where its own lacks characters
  std::vector<std::string> tip_anchors_;
  size_t cut_from_ = 0;             // SetShownCut
  mutable std::string shown_line_;  // the line being painted, cut
  size_t cut_length_ = 0;
  std::function<bool(std::string_view)> cut_applies_;
  RECT tip_rect_{};  // where the tooltip shows now; empty: nowhere
  CoolListModel model_;
  ScrollBarGeometry bar_;
  ListLayout layout_;
  HFONT font_ = nullptr;            // owned when own_font_
  HFONT underline_font_ = nullptr;  // owned: style 5
  bool own_font_ = false;
  int font_height_ = 1;
  bool in_relayout_ = false;
  // The outer height the list was last given by its parent (0 before any): the whole-line fit
  // is made within it, so that the sideways bar coming and going does not shrink the list.
  int given_height_ = 0;

  enum class Track { kNone, kSurface, kArrowUp, kArrowDown, kThumb };
  Track track_ = Track::kNone;
  int thumb_grab_ = 0;  // pointer offset from the thumb's top while dragging it
  bool pressed_click_ = false;
  bool auto_scrolling_ = false;  // the auto-scroll timer runs
  int wheel_rest_ = 0;           // wheel delta not yet turned into lines

  // Back buffer for flicker-free painting of whole slots.
  HDC back_dc_ = nullptr;
  HBITMAP back_bitmap_ = nullptr;
  HGDIOBJ back_old_ = nullptr;
  SIZE back_size_{0, 0};
  std::wstring wide_;  // conversion buffer of one line

  // Sideways scrolling (cool_list_sideways.cpp): lines wider than the surface scroll with the
  // window's horizontal scroll bar, the arrow keys Left and Right and the sideways wheel.
  // Without WordWrap only.
  void NoteLineLength(size_t length);
  void UpdateSideways();
  void ScrollSidewaysTo(int x);
  void OnHScroll(int code);
  bool OnSidewaysKey(UINT vk);
  void OnSidewaysWheel(int delta);
  int longest_line_ = 0;  // UTF-8 bytes of the longest line so far (at least its characters)
  int sideways_ = 0;      // pixels the texts are scrolled to the left
  int char_width_ = 1;    // the font's average character width
  bool sideways_bar_ = false;
  bool in_sideways_ = false;
  int hwheel_rest_ = 0;
};

}  // namespace tarnwick::controls::win32
