#include "ui/frm_dasm.h"

#include <commctrl.h>

#include "controls/model/list_properties.h"
#include "controls/win32/wide_text.h"
#include "listing/listing_builder.h"
#include "listing/navigation.h"
#include "ui/app.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::CoolList;
using controls::win32::Narrow;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

// Design sizes, twips.
constexpr int kClientWidth = 11445;
constexpr int kClientHeight = 5070;
constexpr int kStatusHeight = 300;
constexpr int kPanelRight[2] = {6440, 6440 + 1440};

// While a listing is built into LS: its painting is locked (released on every way out) and
// its selection style set.
class ListHooks final : public listing::ListingHooks {
 public:
  explicit ListHooks(CoolList& list) : list_(list) {}
  ~ListHooks() override {
    if (locked_) LockWindowUpdate(nullptr);
  }
  void LockPainting() override { locked_ = LockWindowUpdate(list_.GetHwnd()) != FALSE; }
  void UnlockPainting() override {
    if (locked_) LockWindowUpdate(nullptr);
    locked_ = false;
  }
  void SetSelectModeStyle(int style) override { list_.SetSelectModeStyle(style); }

 private:
  CoolList& list_;
  bool locked_ = false;
};

}  // namespace

bool FrmDasm::RegisterWindowClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &FrmDasm::WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kDasmClass;
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

FrmDasm* FrmDasm::Create(App& app) {
  auto* self = new FrmDasm(app);
  SIZE outer = OuterSize(Px(kClientWidth), Px(kClientHeight), kStyle, kExStyle);
  // Its load centres it on the screen.
  POINT at = CentredOnScreen(outer.cx, outer.cy);
  HWND hwnd = CreateWindowExW(kExStyle, kDasmClass, kDasmCaption, kStyle, at.x, at.y, outer.cx,
                              outer.cy, nullptr, nullptr, app.instance(), self);
  if (!hwnd) {
    delete self;
    return nullptr;
  }
  if (!self->LS_) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return self;
}

FrmDasm* FrmDasm::FromWindow(HWND hwnd) {
  wchar_t name[64];
  if (!hwnd || !GetClassNameW(hwnd, name, 64) || lstrcmpW(name, kDasmClass) != 0) return nullptr;
  return reinterpret_cast<FrmDasm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK FrmDasm::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<FrmDasm*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<FrmDasm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete self;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  return self->OnMessage(msg, wp, lp);
}

LRESULT FrmDasm::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      app_.WindowOpened();
      return 0;
    case WM_NOTIFY: {
      const auto& nm = *reinterpret_cast<const NMHDR*>(lp);
      if (LS_ && nm.hwndFrom == LS_->GetHwnd() && nm.code == controls::win32::CLN_DBLCLK)
        listing::NavigateFromSelection(*LS_);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && LS_) SetFocus(LS_->GetHwnd());
      return 0;
    case WM_DESTROY:
      // Closing a listing window leaves the shared module state alone: other listings and
      // those made later keep their module names, labels and references.
      LS_ = nullptr;
      app_.WindowClosed();
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void FrmDasm::OnCreate() {
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app_.Icon()));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app_.SmallIcon()));
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(app_.Font(UiFont::kArial9)), FALSE);
  RECT rc{Px(45), Px(45), Px(45) + Px(11340), Px(45) + Px(4650)};
  LS_ = CoolList::Create(hwnd_, IDC_LS, rc, controls::ListingWindowProperties());
  if (LS_) LS_->SetToolTip(kDasmToolTip);

  statusBar_ = CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0, 0, 0, 0,
                           hwnd_, IDC_DASM_STATUSBAR, app_.Font(UiFont::kArial9));
  SendMessageW(statusBar_, SB_SETMINHEIGHT, Px(kStatusHeight), 0);
  SendMessageW(statusBar_, WM_SIZE, 0, 0);
  int parts[2] = {Px(kPanelRight[0]), Px(kPanelRight[1])};
  SendMessageW(statusBar_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
}

std::wstring FrmDasm::Caption() const {
  int length = GetWindowTextLengthW(hwnd_);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd_, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

void FrmDasm::SetCaption(const std::wstring& caption) { SetWindowTextW(hwnd_, caption.c_str()); }

void FrmDasm::SetStatusText(const std::wstring& text) {
  SendMessageW(statusBar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool FrmDasm::LetTry(std::wstring_view aString, std::wstring_view bString) {
  listing::LetTryResult result;
  {
    ListHooks hooks(*LS_);
    result = listing::LetTry(app_.session(), *LS_, hooks, Narrow(aString), Narrow(bString));
  }
  if (result != listing::LetTryResult::kListed) {
    DestroyWindow(hwnd_);
    return false;
  }
  return true;
}

void FrmDasm::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

int FrmDasm::FindLast(std::wstring_view fString, int FromIndex) const {
  return LS_ ? listing::FindLast(*LS_, Narrow(fString), FromIndex) : -1;
}

}  // namespace tarnwick::ui
