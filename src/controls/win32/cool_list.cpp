// The CoolList window: creation, the list interface with its repaints, layout, and input.
// Painting lives in cool_list_paint.cpp.
#include "controls/win32/cool_list.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

#include "controls/win32/wide_text.h"

namespace tarnwick::controls::win32 {
namespace {

using listing::ListError;

// Timer ids for a held arrow button and for auto-scroll while a drag is outside the surface.
// StopTracking kills both.
constexpr UINT_PTR kTimerArrow = 1;
constexpr UINT_PTR kTimerAutoScroll = 2;

// A null module name yields the executable's own module, which serves as the instance for the
// class and for every window made here.
HINSTANCE ModuleInstance() {
  return GetModuleHandleW(nullptr);
}

}  // namespace

bool CoolList::RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  // A class that is already registered counts as success, so Create can call this for every
  // window.
  if (GetClassInfoExW(instance, kCoolListClass, &wc)) return true;
  wc.cbSize = sizeof wc;
  // CS_DBLCLKS is what makes the system send the WM_LBUTTONDBLCLK that OnButtonDown treats as a
  // double-click.
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &WindowObject<CoolList, ObjectOrigin::kPerWindow>::Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kCoolListClass;
  return RegisterClassExW(&wc) != 0;
}

CoolList* CoolList::Create(HWND parent, int id, const RECT& rect, const ListProperties& props) {
  HINSTANCE instance = ModuleInstance();
  if (!RegisterWindowClass(instance)) return nullptr;
  // The copy goes in as the create parameter and is read by WM_CREATE inside CreateWindowExW, so
  // it only has to live until that call returns.
  ListProperties copy = props;
  // A 3-D single border becomes the sunken client edge and a flat one becomes WS_BORDER; with no
  // border set, neither is added.
  DWORD ex_style = props.border_single && props.appearance_3d ? WS_EX_CLIENTEDGE : 0;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS;
  if (props.border_single && !props.appearance_3d) style |= WS_BORDER;
  if (!props.enabled) style |= WS_DISABLED;
  HWND hwnd = CreateWindowExW(ex_style, kCoolListClass, L"", style, rect.left, rect.top,
                              rect.right - rect.left, rect.bottom - rect.top, parent,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, &copy);
  // When WM_CREATE returns -1 because the model rejected the properties, CreateWindowExW fails and
  // the result is null.
  return hwnd ? FromWindow(hwnd) : nullptr;
}

CoolList* CoolList::FromWindow(HWND hwnd) {
  return ObjectOfWindow<CoolList>(hwnd, kCoolListClass);
}

CoolList::CoolList(HWND hwnd) : hwnd_(hwnd) {}

CoolList::~CoolList() {
  if (tip_font_) DeleteObject(tip_font_);
  // The font is deleted only when ApplyFonts created it. A font taken from the container or the
  // stock objects is left alone.
  if (own_font_ && font_) DeleteObject(font_);
  if (underline_font_) DeleteObject(underline_font_);
  if (back_dc_) {
    // The back buffer's original object is selected back in before the DC is deleted, and the
    // bitmap is deleted after that.
    SelectObject(back_dc_, back_old_);
    DeleteDC(back_dc_);
  }
  if (back_bitmap_) DeleteObject(back_bitmap_);
}

// --- The list interface -------------------------------------------------------------------

void CoolList::Clear() {
  // Every change here uses the same pattern: Capture before it and Sync after it. Sync compares
  // the two views to choose repaints and notifications.
  View before = Capture();
  model_.Clear();
  InvalidateRect(hwnd_, nullptr, FALSE);
  Sync(before);
  // The widest-line record starts again from zero, and UpdateSideways then works from the empty
  // list.
  longest_line_ = 0;
  UpdateSideways();
}

ListError CoolList::AddItem(std::string_view text) {
  View before = Capture();
  ListError e = model_.AddItem(text);
  // Repaints and notifications follow only a successful add.
  if (e == ListError::kNone) Added(before, text.size());
  return e;
}

ListError CoolList::AddInstruction(uint32_t offset, std::string_view text) {
  View before = Capture();
  ListError e = model_.AddInstruction(offset, text);
  if (e == ListError::kNone) Added(before, text.size());
  return e;
}

void CoolList::Added(const View& before, size_t length) {
  InvalidateLine(model_.ListCount() - 1);  // only when it lies in a visible slot
  Sync(before);
  NoteLineLength(length);
}

ListError CoolList::InsertItem(std::string_view text, int index) {
  View before = Capture();
  ListError e = model_.InsertItem(text, index);
  if (e != ListError::kNone) return e;
  // The lines from `index` on move down: repaint when that shows.
  if (index < model_.TopIndex() + model_.VisibleLines()) InvalidateSurface();
  Sync(before);
  NoteLineLength(text.size());
  return e;
}

ListError CoolList::ModifyItem(std::string_view text, int index) {
  const size_t length = text.size();  // (the view may be of the line itself)
  // No Capture and Sync pair is used here: only the changed line's own slot is repainted, and only
  // on success.
  ListError e = model_.ModifyItem(text, index);
  if (e == ListError::kNone) InvalidateLine(index);
  if (e == ListError::kNone) NoteLineLength(length);
  return e;
}

ListError CoolList::SetListIndex(int index) {
  View before = Capture();
  ListError e = model_.SetListIndex(index);
  Sync(before);
  return e;
}

bool CoolList::ExtendSelection(int index) {
  View before = Capture();
  bool done = model_.ExtendSelection(index);
  Sync(before);
  return done;
}

ListError CoolList::SetTopIndex(int index) {
  View before = Capture();
  ListError e = model_.SetTopIndex(index);
  Sync(before);
  return e;
}

ListError CoolList::SetProperties(const ListProperties& props) {
  ListError e = model_.SetProperties(props);
  if (e != ListError::kNone) return e;
  // Fonts come first because Relayout sizes lines from font_height_. After that the whole client
  // area is repainted.
  ApplyFonts();
  Relayout();
  InvalidateRect(hwnd_, nullptr, FALSE);
  return e;
}

ListError CoolList::SetSelectModeStyle(int style) {
  ListError e = model_.SetSelectModeStyle(style);
  // Only the selected line shows the style, so only its slot is repainted.
  if (e == ListError::kNone) InvalidateLine(model_.ListIndex());
  return e;
}

namespace {

// Whether `font` has a glyph for every character of `text`.
bool FontHasCharacters(HFONT font, std::wstring_view text) {
  // A screen DC is enough to look up glyph indexes. The font is selected in and back out again
  // before the DC is released.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  std::vector<WORD> glyphs(text.size());
  const DWORD done = GetGlyphIndicesW(dc, text.data(), static_cast<int>(text.size()), glyphs.data(),
                                      GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // GGI_MARK_NONEXISTING_GLYPHS marks a missing character as 0xFFFF, so a single such index means
  // the font cannot show the text.
  return done != GDI_ERROR && std::find(glyphs.begin(), glyphs.end(), WORD{0xFFFF}) == glyphs.end();
}

// Fonts with the characters of the program's Chinese texts, tried in turn.
constexpr const wchar_t* kFallbackFaces[] = {
    L"Microsoft YaHei", L"SimSun", L"NSimSun", L"SimHei", L"MS UI Gothic", L"Arial Unicode MS"};

}  // namespace

void CoolList::SetToolTip(std::wstring_view text, std::vector<std::string> anchors) {
  // The earlier tip and its font are dropped first, so an empty text only removes the tip.
  if (tooltip_) DestroyWindow(tooltip_);
  tooltip_ = nullptr;
  if (tip_font_) DeleteObject(tip_font_);
  tip_font_ = nullptr;
  tip_anchors_ = std::move(anchors);
  tip_rect_ = {};
  if (text.empty()) return;
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                             nullptr, ModuleInstance(), nullptr);
  if (!tip) return;
  // Its own font, else the first fallback of the same height that has every character.
  HFONT own = reinterpret_cast<HFONT>(SendMessageW(tip, WM_GETFONT, 0, 0));
  if (!own) own = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!FontHasCharacters(own, text)) {
    LOGFONTW lf{};
    GetObjectW(own, sizeof lf, &lf);
    // DEFAULT_CHARSET lets the mapper choose by face name rather than by the first font's
    // character set. The height and the other fields are kept from the tip's own font.
    lf.lfCharSet = DEFAULT_CHARSET;
    for (const wchar_t* face : kFallbackFaces) {
      lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
      HFONT candidate = CreateFontIndirectW(&lf);
      if (candidate && FontHasCharacters(candidate, text)) {
        tip_font_ = candidate;
        break;
      }
      // A candidate that lacks characters is deleted. The one that is kept belongs to tip_font_
      // until the destructor or the next SetToolTip.
      if (candidate) DeleteObject(candidate);
    }
    if (!tip_font_) {  // shown as boxes: better not at all
      DestroyWindow(tip);
      return;
    }
    SendMessageW(tip, WM_SETFONT, reinterpret_cast<WPARAM>(tip_font_), FALSE);
  }
  tooltip_ = tip;
  // TTM_ADDTOOLW copies the text, so the local copy only has to outlive the send. It also gives
  // the writable pointer that lpszText takes.
  std::wstring copy(text);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // With TTF_SUBCLASS the tip watches the list's mouse messages itself; PlaceToolTip only moves
  // the tool's rectangle.
  ti.uFlags = TTF_SUBCLASS;
  ti.hwnd = hwnd_;
  ti.uId = 1;
  ti.rect = tip_rect_;  // empty until the pointer is over a mark
  ti.lpszText = copy.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CoolList::SetShownCut(size_t from, size_t length,
                           std::function<bool(std::string_view)> applies) {
  cut_from_ = from;
  // Without a predicate no cut is made, because a length of 0 turns the cut off in ShownItemText.
  cut_length_ = applies ? length : 0;
  cut_applies_ = std::move(applies);
  // Resetting the rectangle makes the next mouse move place the tip against the newly shown text.
  tip_rect_ = {};
  UpdateSideways();
  InvalidateRect(hwnd_, nullptr, FALSE);
}

std::string_view CoolList::ShownItemText(int index, std::string& buffer) const {
  const std::string_view text = model_.ItemText(index);
  // Example: cut_from_ 4 and cut_length_ 3 turn "abcdefghij" into "abcdhij". A text of at most 4
  // characters, or one the predicate refuses, comes back unchanged from the store, and only a cut
  // text lives in `buffer`.
  if (cut_length_ == 0 || text.size() <= cut_from_ || !cut_applies_(text)) return text;
  buffer.assign(text.substr(0, cut_from_));
  if (text.size() > cut_from_ + cut_length_) buffer.append(text.substr(cut_from_ + cut_length_));
  return buffer;
}

void CoolList::PlaceToolTip(int x, int y) {
  if (!tooltip_) return;
  RECT place{};
  const int line = model_.LineAt(y);
  const int slot = line >= 0 ? model_.SlotOf(line) : -1;
  // A tip can appear only for a point over a visible line and left of the vertical bar.
  if (slot >= 0 && x < layout_.width - ScrollBarWidth()) {
    std::string shown;
    const std::string_view utf8 = ShownItemText(line, shown);
    size_t at = std::string_view::npos;
    // The earliest of all the anchors in the line wins. An anchor that is absent gives npos, which
    // never lowers the minimum.
    for (const std::string& anchor : tip_anchors_) at = std::min(at, utf8.find(anchor));
    if (at != std::string_view::npos) {
      std::wstring before;
      std::wstring mark;
      // Both parts are converted the same way and measured with the list's font, so lead.cx is the
      // mark's distance from the start of the text.
      ShownLineText(utf8.substr(0, at), before);
      ShownLineText(utf8.substr(at), mark);
      HDC dc = GetDC(hwnd_);
      HGDIOBJ old = SelectObject(dc, font_);
      SIZE lead{};
      SIZE size{};
      GetTextExtentPoint32W(dc, before.data(), static_cast<int>(before.size()), &lead);
      GetTextExtentPoint32W(dc, mark.data(), static_cast<int>(mark.size()), &size);
      SelectObject(dc, old);
      ReleaseDC(hwnd_, dc);
      const Rect t = TextRect(layout_, model_.Properties(), slot, ScrollBarWidth());
      // The text is shifted left by sideways_ when scrolled sideways, and the mark's rectangle is
      // clipped to the text rectangle.
      const int left = t.left - sideways_ + lead.cx;
      RECT over{std::max<int>(left, t.left), t.top, std::min<int>(left + size.cx, t.right),
                t.bottom};
      // The pointer must be over the mark itself. Otherwise `place` stays empty and the tip is
      // hidden.
      if (over.left < over.right && x >= over.left && x < over.right) place = over;
    }
  }
  // Most mouse moves leave the rectangle as it was, and then nothing is sent to the tip.
  if (EqualRect(&place, &tip_rect_)) return;
  tip_rect_ = place;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd_;
  ti.uId = 1;
  ti.rect = place;
  SendMessageW(tooltip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  // An empty rectangle also takes down a tip that is already showing.
  if (IsRectEmpty(&place)) SendMessageW(tooltip_, TTM_POP, 0, 0);
}

// --- Repaints and events ------------------------------------------------------------------

void CoolList::Sync(const View& before) {
  View now = Capture();
  // The checks go from the widest repaint to the narrowest. A bar that appears or disappears
  // changes the text width, and a new top line moves every line. A selected run may change
  // anywhere. A single-line selection change touches only the old and the new line.
  if (now.bar != before.bar) {
    InvalidateRect(hwnd_, nullptr, FALSE);  // the text rectangles end at the bar when shown
    UpdateSideways();
  } else if (now.top != before.top) {
    InvalidateSurface();
  } else if (now.anchor != now.index || before.anchor != before.index) {
    InvalidateSurface();  // a run of lines was or is selected
  } else if (now.index != before.index) {
    InvalidateLine(before.index);
    InvalidateLine(now.index);
  }
  // While the thumb is dragged, the bar keeps the pointer's exact value rather than the model's
  // rounded one. StopTracking settles it afterwards.
  if (now.bar && track_ != Track::kThumb && bar_.SetValue(model_.ScrollBarValue())) InvalidateBar();
  // Notifications go out once the state is final and the repaints are queued.
  if (now.index != before.index) Notify(CLN_LISTINDEXCHANGE);
  if (now.top != before.top) Notify(CLN_TOPINDEXCHANGE);
}

void CoolList::Notify(UINT code) {
  NMHDR nm{};
  nm.hwndFrom = hwnd_;
  nm.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
  nm.code = code;
  // SendMessageW is synchronous, so the parent's handler runs to its end before Notify returns.
  SendMessageW(GetParent(hwnd_), WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
}

int CoolList::ScrollBarWidth() const {
  // The bar takes the system's vertical scroll bar width. When it is hidden the width is 0 and the
  // surface spans the whole client width.
  return model_.ScrollBarShown() ? GetSystemMetrics(SM_CXVSCROLL) : 0;
}

RECT CoolList::BarRect() const {
  int w = ScrollBarWidth();
  return {layout_.width - w, 0, layout_.width, layout_.height};
}

RECT CoolList::SurfaceRect() const {
  return {0, 0, layout_.width - ScrollBarWidth(), layout_.height};
}

void CoolList::InvalidateLine(int index) {
  // A line outside every visible slot needs no repaint.
  int slot = model_.SlotOf(index);
  if (slot < 0) return;
  Rect r = SlotRect(layout_, slot, ScrollBarWidth());
  RECT rc{r.left, r.top, r.right, r.bottom};
  InvalidateRect(hwnd_, &rc, FALSE);
}

void CoolList::InvalidateSurface() {
  RECT rc = SurfaceRect();
  InvalidateRect(hwnd_, &rc, FALSE);
}

void CoolList::InvalidateBar() {
  if (!model_.ScrollBarShown()) return;
  RECT rc = BarRect();
  InvalidateRect(hwnd_, &rc, FALSE);
}

// --- Layout -------------------------------------------------------------------------------

void CoolList::ApplyFonts() {
  // Fonts this control created are deleted before new ones are made. Borrowed fonts are only
  // forgotten.
  if (own_font_ && font_) DeleteObject(font_);
  if (underline_font_) DeleteObject(underline_font_);
  font_ = nullptr;
  underline_font_ = nullptr;
  own_font_ = false;
  const ListProperties& p = model_.Properties();
  HDC screen = GetDC(hwnd_);
  if (p.font) {
    std::wstring name = Widen(p.font->name);
    // Points become pixels at the screen's DPI: 9 points at 96 DPI give 12, negated. The negative
    // height asks for the character height rather than the cell height.
    int height = -MulDiv(p.font->points, GetDeviceCaps(screen, LOGPIXELSY), 72);
    // Fixed pitch asks the font mapper for a monospaced stand-in where the named font is
    // missing, so that the listing's columns stay aligned.
    font_ = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                        static_cast<BYTE>(p.font->charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, name.c_str());
    own_font_ = font_ != nullptr;
  }
  if (!font_) {  // the container's font
    font_ = reinterpret_cast<HFONT>(SendMessageW(GetParent(hwnd_), WM_GETFONT, 0, 0));
    if (!font_) font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  LOGFONTW lf{};
  // The underlined variant copies the chosen font's attributes, whichever source that font came
  // from.
  if (GetObjectW(font_, sizeof lf, &lf)) {
    lf.lfUnderline = TRUE;
    underline_font_ = CreateFontIndirectW(&lf);
  }
  HGDIOBJ old = SelectObject(screen, font_);
  TEXTMETRICW tm{};
  GetTextMetricsW(screen, &tm);
  SelectObject(screen, old);
  ReleaseDC(hwnd_, screen);
  // Both values are kept at least 1 pixel. If GetTextMetricsW fails, the zeroed metrics still give
  // positive sizes.
  font_height_ = std::max<int>(tm.tmHeight, 1);
  char_width_ = std::max<int>(tm.tmAveCharWidth, 1);
}

void CoolList::Relayout() {
  RECT client;
  GetClientRect(hwnd_, &client);
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  // Borders and the sideways bar; the lines get the rest of the height given.
  const int frame = (outer.bottom - outer.top) - client.bottom;
  // The room comes from the height asked for from outside, not from the current client height. A
  // layout cut to whole lines therefore does not shrink further on every relayout.
  const int room = given_height_ > 0 ? std::max(given_height_ - frame, 0) : client.bottom;
  layout_ = ComputeListLayout(model_.Properties(), font_height_, client.right, room);
  View before = Capture();
  model_.ApplyLayout(layout_);
  bar_.SetSize(GetSystemMetrics(SM_CXVSCROLL), layout_.height);
  bar_.SetValue(model_.ScrollBarValue());
  // The control fits its height to whole lines.
  if (layout_.height != client.bottom && !in_relayout_) {
    // in_relayout_ stops the WM_SIZE from this SetWindowPos from running Relayout again, and stops
    // its WM_WINDOWPOSCHANGING from replacing given_height_.
    in_relayout_ = true;
    SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, frame + layout_.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    in_relayout_ = false;
  }
  View now = Capture();
  // A new layout can move the top line. The parent is told even though no Sync runs here.
  if (now.top != before.top) Notify(CLN_TOPINDEXCHANGE);
}

// --- Input --------------------------------------------------------------------------------

void CoolList::OnButtonDown(MouseButton button, int x, int y, bool double_click) {
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  RECT bar = BarRect();
  // Presses on the bar never reach the model, and only the left button acts on the bar.
  if (model_.ScrollBarShown() && x >= bar.left) {
    if (button == MouseButton::kLeft) BarPress(x - bar.left, y);
    return;
  }
  if (button == MouseButton::kRight) return;  // the right button does not select
  View before = Capture();
  // Shift extends the selection, except on a double-click.
  model_.MouseDown(button, y, !double_click && (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  Sync(before);
  if (double_click) {
    // No drag after a double-click: the handler may have moved the selection elsewhere.
    if (button == MouseButton::kLeft && model_.ListIndex() >= 0) Notify(CLN_DBLCLK);
    return;
  }
  // The capture keeps mouse moves coming once the pointer leaves the window, which auto-scroll
  // needs. The middle button drags too, but it never sends a click.
  track_ = Track::kSurface;
  pressed_click_ = button == MouseButton::kLeft;  // Click is the left button's
  SetCapture(hwnd_);
}

void CoolList::OnMouseMove(int x, int y, bool button_held) {
  (void)x;
  switch (track_) {
    case Track::kThumb: {
      // thumb_grab_ keeps the pointer on the same spot of the thumb where it was pressed.
      int value = bar_.ValueForThumbTop(y - thumb_grab_);
      if (bar_.SetValue(value)) {
        View before = Capture();
        // The model takes the raw value. Sync then leaves the bar alone because track_ is kThumb.
        model_.SetScrollBarValue(value);
        InvalidateBar();
        Sync(before);
      }
      return;
    }
    case Track::kSurface: {
      // (A move without the button, say from the pointer being placed, changes nothing: the
      // press ends with its button-up or the loss of the capture.)
      if (!button_held) return;
      AutoScroll a = model_.AutoScrollAt(y);
      // Inside the surface the drag selects directly, and any running auto-scroll stops.
      if (a.step == 0) {
        auto_scrolling_ = false;
        KillTimer(hwnd_, kTimerAutoScroll);
        View before = Capture();
        model_.MouseMove(y, true);
        Sync(before);
      } else if (!auto_scrolling_) {
        // Outside the surface the selection steps towards the pointer, paced by its distance.
        auto_scrolling_ = true;
        AutoScrollStep(y);  // the first step at once, from where this move put the pointer
      }
      return;
    }
    case Track::kNone:
      // Without a press, the selection follows the pointer only when hover_selection is set.
      if (model_.Properties().hover_selection) {
        View before = Capture();
        model_.MouseMove(y, false);
        Sync(before);
      }
      return;
    default:
      return;
  }
}

void CoolList::OnButtonUp() {
  // The click is decided before StopTracking clears track_ and pressed_click_.
  bool click = track_ == Track::kSurface && pressed_click_ && model_.ListIndex() >= 0;
  // ReleaseCapture sends WM_CAPTURECHANGED, which may already run StopTracking. The second call
  // then finds track_ at kNone and only kills the timers again.
  if (GetCapture() == hwnd_) ReleaseCapture();
  StopTracking();
  if (click) Notify(CLN_CLICK);
}

void CoolList::StopTracking() {
  KillTimer(hwnd_, kTimerArrow);
  KillTimer(hwnd_, kTimerAutoScroll);
  auto_scrolling_ = false;
  // Only arrow and thumb tracking move the bar by hand, so only they need it set back to the
  // model's value.
  bool bar_changed = track_ != Track::kNone && track_ != Track::kSurface;
  track_ = Track::kNone;
  pressed_click_ = false;
  if (bar_changed && model_.ScrollBarShown()) {
    bar_.SetValue(model_.ScrollBarValue());  // the thumb settles on its line
    InvalidateBar();
  }
}

void CoolList::OnTimer(UINT_PTR id) {
  if (id == kTimerArrow) {
    // A timer left over from a finished press stops itself.
    if (track_ != Track::kArrowUp && track_ != Track::kArrowDown) {
      KillTimer(hwnd_, kTimerArrow);
      return;
    }
    View before = Capture();
    model_.ScrollArrow(track_ == Track::kArrowUp ? -1 : 1);
    Sync(before);
    // The first tick comes after kArrowRepeatDelayMs; each tick then resets the timer to
    // kArrowRepeatMs.
    SetTimer(hwnd_, kTimerArrow, kArrowRepeatMs, nullptr);
  } else if (id == kTimerAutoScroll) {
    POINT pt;
    // The pointer is read now rather than taken from the last move, because it may sit still
    // outside the window.
    GetCursorPos(&pt);
    ScreenToClient(hwnd_, &pt);
    AutoScrollStep(pt.y);
  }
}

// One step of the selection towards a pointer at `y` outside the surface, and the timer for
// the next, paced by its distance; the end of the auto-scroll when it is back inside.
void CoolList::AutoScrollStep(int y) {
  AutoScroll a = model_.AutoScrollAt(y);
  if (track_ != Track::kSurface || a.step == 0) {
    auto_scrolling_ = false;
    KillTimer(hwnd_, kTimerAutoScroll);
    return;
  }
  View before = Capture();
  model_.StepSelection(a.step);
  Sync(before);
  // The model gives the delay anew at each step, so the pace follows the pointer's current
  // distance.
  SetTimer(hwnd_, kTimerAutoScroll, static_cast<UINT>(a.delay_ms), nullptr);
}

void CoolList::BarPress(int x, int y) {
  View before = Capture();
  switch (bar_.HitTest(x, y)) {
    case BarPart::kUpButton:
    case BarPart::kDownButton: {
      bool up = bar_.HitTest(x, y) == BarPart::kUpButton;
      track_ = up ? Track::kArrowUp : Track::kArrowDown;
      model_.ScrollArrow(up ? -1 : 1);
      SetCapture(hwnd_);
      SetTimer(hwnd_, kTimerArrow, kArrowRepeatDelayMs, nullptr);
      InvalidateBar();  // pressed look
      break;
    }
    case BarPart::kTrackAbove:
    case BarPart::kTrackBelow: {
      // The thumb's centre goes under the pointer; the press then drags it on.
      int value = bar_.ValueForThumbCentre(y);
      // The bar and the model take the same value at once. The thumb is then grabbed at the
      // pointer, so the following moves drag it.
      bar_.SetValue(value);
      model_.SetScrollBarValue(value);
      Rect th = bar_.Thumb();
      thumb_grab_ = y - th.top;
      track_ = Track::kThumb;
      SetCapture(hwnd_);
      InvalidateBar();
      break;
    }
    case BarPart::kThumb:
      thumb_grab_ = y - bar_.Thumb().top;
      track_ = Track::kThumb;
      SetCapture(hwnd_);
      break;
    case BarPart::kNone:
      // A miss returns before Sync because nothing changed.
      return;
  }
  Sync(before);
}

bool CoolList::NotifyKey(UINT vk, bool alt) {
  NMCOOLKEY nm{};
  nm.hdr.hwndFrom = hwnd_;
  nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
  nm.hdr.code = CLN_KEYDOWN;
  nm.vk = vk;
  nm.shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  nm.control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  // `alt` arrives true from WM_SYSKEYDOWN; otherwise the Alt key's state is read.
  nm.alt = alt || (GetKeyState(VK_MENU) & 0x8000) != 0;
  // A non-zero result from the parent marks the key as handled.
  return SendMessageW(GetParent(hwnd_), WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm)) !=
         0;
}

bool CoolList::OnKey(UINT vk) {
  ListKey key;
  switch (vk) {
    case VK_UP:
      key = ListKey::kUp;
      break;
    case VK_DOWN:
      key = ListKey::kDown;
      break;
    case VK_PRIOR:
      key = ListKey::kPageUp;
      break;
    case VK_NEXT:
      key = ListKey::kPageDown;
      break;
    case VK_HOME:
      key = ListKey::kHome;
      break;
    case VK_END:
      key = ListKey::kEnd;
      break;
    default:
      // Keys that do not move the selection go to the parent.
      return NotifyKey(vk);
  }
  // With Control or Alt held, even the navigation keys go to the parent.
  if ((GetKeyState(VK_CONTROL) & 0x8000) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0)
    return NotifyKey(vk);
  View before = Capture();
  model_.HandleKey(key, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
  Sync(before);
  return true;
}

void CoolList::OnWheel(int delta) {
  wheel_rest_ += delta;
  // Partial deltas add up: two turns of 60 make one 120-unit notch. Division truncates toward
  // zero, so -150 gives one notch up and leaves a rest of -30 for the same direction.
  int notches = wheel_rest_ / WHEEL_DELTA;
  if (notches == 0) return;
  wheel_rest_ -= notches * WHEEL_DELTA;
  // The sum is worked out in 64 bits so that a large notch count cannot overflow before the clamp.
  // A positive delta, wheel up, moves the top line up.
  int64_t line = int64_t{std::max(model_.TopIndex(), 0)} - int64_t{notches} * kWheelLines;
  ScrollToLine(static_cast<int>(std::clamp<int64_t>(line, 0, model_.TopMax())));
}

void CoolList::ScrollToLine(int line) {
  // An empty list has no top line to set.
  if (model_.ListCount() == 0) return;
  View before = Capture();
  model_.SetTopIndex(std::clamp(line, 0, model_.TopMax()));
  Sync(before);
}

// --- Messages -----------------------------------------------------------------------------

LRESULT CoolList::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      // The height asked for at creation, from which Relayout sizes the lines.
      given_height_ = cs->cy;
      if (cs->lpCreateParams) {
        // Returning -1 makes CreateWindowExW fail, and Create then returns null.
        if (model_.SetProperties(*static_cast<const ListProperties*>(cs->lpCreateParams)) !=
            ListError::kNone)
          return -1;
      }
      ApplyFonts();
      Relayout();
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lp);
      // Sizes asked for from outside are recorded. Relayout's own SetWindowPos is left out so that
      // its whole-line height does not become the asked height.
      if (!in_relayout_ && !(pos->flags & SWP_NOSIZE)) given_height_ = pos->cy;
      break;
    }
    case WM_SIZE:
      if (!in_relayout_) Relayout();
      InvalidateRect(hwnd_, nullptr, FALSE);
      UpdateSideways();
      return 0;
    case WM_HSCROLL:
      OnHScroll(LOWORD(wp));
      return 0;
    case WM_MOUSEHWHEEL:
      OnSidewaysWheel(GET_WHEEL_DELTA_WPARAM(wp));
      return 0;
    case WM_ERASEBKGND:
      // Returning 1 reports the background as erased, so the default erase does not run.
      return 1;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(MouseButton::kLeft, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), msg == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      // A middle double-click counts as a plain press.
      OnButtonDown(MouseButton::kMiddle, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), false);
      return 0;
    case WM_RBUTTONDOWN:
      OnButtonDown(MouseButton::kRight, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), false);
      // Unlike the other buttons, this one goes on to DefWindowProcW after the focus is taken.
      break;
    case WM_MOUSEMOVE:
      PlaceToolTip(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      // Either held button keeps a drag going.
      OnMouseMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp), (wp & (MK_LBUTTON | MK_MBUTTON)) != 0);
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
      OnButtonUp();
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window ends a press like a release, but without a click.
      if (reinterpret_cast<HWND>(lp) != hwnd_ && track_ != Track::kNone) StopTracking();
      return 0;
    case WM_TIMER:
      OnTimer(wp);
      return 0;
    case WM_KEYDOWN:
      // The sideways keys are tried before the list's own keys.
      if (OnSidewaysKey(static_cast<UINT>(wp))) return 0;
      OnKey(static_cast<UINT>(wp));
      return 0;
    case WM_SYSKEYDOWN:
      // Alt with a key: the parent's (Alt+Left goes back). The system sees the key too, used
      // or not: it then knows that the Alt was pressed for a key and opens no menu when the
      // Alt is let go.
      if (wp != VK_MENU) NotifyKey(static_cast<UINT>(wp), true);
      break;
    case WM_GETDLGCODE:
      // Inside a dialog, the arrow keys and characters come to the list instead of moving the
      // focus.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_MOUSEWHEEL:
      // Shift turns the vertical wheel sideways. The sign is flipped so that turning the wheel
      // down scrolls right.
      if (GetKeyState(VK_SHIFT) & 0x8000)
        OnSidewaysWheel(-GET_WHEEL_DELTA_WPARAM(wp));
      else
        OnWheel(GET_WHEEL_DELTA_WPARAM(wp));
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus shows on the selected line only when the focus property is set.
      if (model_.Properties().focus) InvalidateLine(model_.ListIndex());
      break;
    case WM_ENABLE:
      InvalidateRect(hwnd_, nullptr, FALSE);
      break;

    case CLM_GETCOUNT:
      return model_.ListCount();
    case CLM_GETLISTINDEX:
      return model_.ListIndex();
    case CLM_SETLISTINDEX:
      return static_cast<LRESULT>(SetListIndex(static_cast<int>(wp)));
    case CLM_GETTOPINDEX:
      return model_.TopIndex();
    case CLM_SETTOPINDEX:
      return static_cast<LRESULT>(SetTopIndex(static_cast<int>(wp)));
    case CLM_GETTEXTLENGTH:
    case CLM_GETTEXT:
    case CLM_GETSHOWNTEXT: {
      int index = static_cast<int>(wp);
      // An index out of range returns -1 and writes nothing.
      if (index < 0 || index >= model_.ListCount()) return -1;
      std::string shown;
      std::wstring text =
          Widen(msg == CLM_GETSHOWNTEXT ? ShownItemText(index, shown) : model_.ItemText(index));
      if (msg == CLM_GETSHOWNTEXT) ShowControlCharacters(text);
      // A null lp returns only the length. For shown text this is how to size the buffer, because
      // the cut makes it differ from CLM_GETTEXTLENGTH. The buffer must hold the length plus one
      // character.
      if (msg != CLM_GETTEXTLENGTH && lp) {
        auto* out = reinterpret_cast<wchar_t*>(lp);
        std::copy(text.begin(), text.end(), out);
        out[text.size()] = L'\0';
      }
      return static_cast<LRESULT>(text.size());
    }
    case CLM_GETVISIBLELINES:
      return model_.VisibleLines();
    case CLM_GETLINEHEIGHT:
      return model_.LineHeight();
    case CLM_GETSCROLLVALUE:
      // The result is -1 while the bar is hidden.
      return model_.ScrollBarShown() ? bar_.Value() : -1;
    case CLM_GETSELECTSTYLE:
      return model_.Properties().select_mode_style;
    case CLM_GETANCHORINDEX:
      return model_.AnchorIndex();
    case CLM_EXTENDSELECTION:
      return ExtendSelection(static_cast<int>(wp)) ? 1 : 0;
    case CLM_GETSCROLLBARRECT:
      if (lp) *reinterpret_cast<RECT*>(lp) = BarRect();
      // The rectangle is written even when the bar is hidden, with zero width then. The result
      // tells whether the bar is shown.
      return model_.ScrollBarShown() ? 1 : 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace tarnwick::controls::win32
