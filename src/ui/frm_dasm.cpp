#include "ui/frm_dasm.h"

#include <commctrl.h>
#include <windowsx.h>

#include <optional>

#include "base/hex_text.h"
#include "controls/model/list_properties.h"
#include "controls/win32/wide_text.h"
#include "listing/navigation.h"
#include "ui/app.h"
#include "ui/message_box.h"
#include "ui/ui_ids.h"
#include "ui/ui_text.h"
#include "ui/window_text.h"

namespace tarnwick::ui {
namespace {

using controls::win32::CoolList;
using controls::win32::Narrow;

// Design sizes, twips.
constexpr int kClientWidth = 11445;
constexpr int kClientHeight = 5070;
constexpr int kStatusHeight = 300;
constexpr int kPanelRight[2] = {6440, 6440 + 1440};

// While a listing is built into the list: its painting is locked (released on every way out)
// and its selection style set; a listing above the window's limit is built only when the user
// says Yes.
class ListHooks final : public listing::ListingHooks {
 public:
  ListHooks(CoolList& list, BoxMessagePort& messages) : list_(list), messages_(messages) {}
  ~ListHooks() override {
    if (locked_) LockWindowUpdate(nullptr);
  }
  void LockPainting() override { locked_ = LockWindowUpdate(list_.GetHwnd()) != FALSE; }
  void UnlockPainting() override {
    if (locked_) LockWindowUpdate(nullptr);
    locked_ = false;
  }
  void SetSelectModeStyle(int style) override { list_.SetSelectModeStyle(style); }
  bool ConfirmLargeListing(uint64_t estimated_lines) override {
    return messages_.Ask(listing::LargeListingQuestion(estimated_lines), listing::kQuestionTitle);
  }

 private:
  CoolList& list_;
  BoxMessagePort& messages_;
  bool locked_ = false;
};

}  // namespace

bool FrmDasm::RegisterWindowClass(HINSTANCE instance) {
  return RegisterFormClass(instance, kDasmClass, &controls::win32::WindowObject<FrmDasm>::Proc);
}

FrmDasm* FrmDasm::Create(App& app) {
  auto owner = std::unique_ptr<FrmDasm>(new FrmDasm(app));
  auto* self = owner.get();
  // Its load centres it on the screen.
  HWND hwnd = CreateCentredWindow(app.instance(), kDasmClass, kDasmCaption, Px(kClientWidth),
                                  Px(kClientHeight), &owner);
  // On failure the object is gone: deleted by `owner` or, once attached, by the window.
  if (!hwnd) return nullptr;
  if (!self->list_) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return self;
}

FrmDasm* FrmDasm::FromWindow(HWND hwnd) {
  return controls::win32::ObjectOfWindow<FrmDasm>(hwnd, kDasmClass);
}

LRESULT FrmDasm::OnMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      app_.WindowOpened();
      return 0;
    case WM_NOTIFY: {
      const auto& nm = *reinterpret_cast<const NMHDR*>(lp);
      if (list_ && nm.hwndFrom == list_->GetHwnd() && nm.code == controls::win32::CLN_DBLCLK)
        navigator_->OnDoubleClick();  // follows, remembering where it came from
      if (list_ && nm.hwndFrom == list_->GetHwnd() && nm.code == controls::win32::CLN_KEYDOWN)
        return navigator_->OnKey(reinterpret_cast<const controls::win32::NMCOOLKEY&>(nm)) ? 1 : 0;
      return 0;
    }
    case WM_CONTEXTMENU:
      if (navigator_) navigator_->OnContextMenu(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
      return 0;
    case WM_COMMAND:
      if (navigator_ && navigator_->OnCommand(LOWORD(wp))) return 0;
      break;
    case WM_SYSKEYDOWN: {
      // Alt+Left and Alt+Right while the list has no focus.
      controls::win32::NMCOOLKEY key{};
      key.vk = static_cast<UINT>(wp);
      key.alt = true;
      if (navigator_ && navigator_->OnKey(key)) return 0;
      break;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) != WA_INACTIVE && list_) SetFocus(list_->GetHwnd());
      return 0;
    case WM_DESTROY:
      // Closing a listing window leaves the shared module state alone: other listings and
      // those made later keep their module names, labels and references.
      list_ = nullptr;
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
  list_ = CoolList::Create(hwnd_, IDC_LS, rc, controls::ListingWindowProperties());
  if (list_) list_->SetToolTip(kDasmToolTip);
  if (list_) navigator_ = std::make_unique<ListingNavigator>(app_, hwnd_, *list_);

  status_bar_ = CreateChild(STATUSCLASSNAMEW, nullptr, WS_CLIPSIBLINGS | CCS_BOTTOM, 0, 0, 0, 0, 0,
                            hwnd_, IDC_DASM_STATUSBAR, app_.Font(UiFont::kArial9));
  SendMessageW(status_bar_, SB_SETMINHEIGHT, Px(kStatusHeight), 0);
  SendMessageW(status_bar_, WM_SIZE, 0, 0);
  int parts[2] = {Px(kPanelRight[0]), Px(kPanelRight[1])};
  SendMessageW(status_bar_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
}

std::wstring FrmDasm::Caption() const {
  return WindowText(hwnd_);
}

void FrmDasm::SetCaption(const std::wstring& caption) {
  SetWindowTextW(hwnd_, caption.c_str());
}

void FrmDasm::SetStatusText(const std::wstring& text) {
  SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool FrmDasm::LetTry(std::wstring_view from_text, std::wstring_view to_text,
                     const listing::ListingOptions& options) {
  listing::ListingResult result;
  {
    ListHooks hooks(*list_, app_.messages());
    result =
        listing::LetTry(app_.session(), *list_, hooks, Narrow(from_text), Narrow(to_text), options);
  }
  if (result != listing::ListingResult::kListed) {
    DestroyWindow(hwnd_);
    return false;
  }
  std::string unused;
  const listing::ListingSources sources = listing::SourcesOf(app_.session());
  navigator_->SetRange(*listing::ReadAddressText(sources, "From", Narrow(from_text), unused),
                       *listing::ReadAddressText(sources, "To", Narrow(to_text), unused));
  return true;
}

void FrmDasm::Show() {
  ShowAndPaint(hwnd_);
}

int FrmDasm::FindLast(std::wstring_view address_text, int from_index) const {
  const std::optional<uint32_t> address = base::ParseHex32(Narrow(address_text));
  return list_ && address ? listing::FindInstructionLine(*list_, *address, from_index) : -1;
}

}  // namespace tarnwick::ui
