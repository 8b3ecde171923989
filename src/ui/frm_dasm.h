// frmDasm, a listing window: one listing of a range in the owner-drawn list (the design's `LS`)
// and a status bar that shows the range. The main window creates one per "Go!", sets its caption
// and status text, builds the listing with LetTry while the window is hidden, and shows it when
// that succeeded. A double-click on a jump or call line selects the line of its target.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "controls/win32/cool_list.h"
#include "controls/win32/window_object.h"
#include "listing/listing_builder.h"
#include "ui/form.h"
#include "ui/listing_commands.h"

namespace tarnwick::ui {

class App;

inline constexpr wchar_t kDasmCaption[] = L"Disassemble Result ";
// "Double-click to recognise JUMP and CALL"
inline constexpr wchar_t kDasmToolTip[] =
    L"\u53cc\u51fb\u9f20\u6807\u53ef\u4ee5\u8bc6\u522bJUMP\u548cCALL";

class FrmDasm : public Form {
 public:
  static bool RegisterWindowClass(HINSTANCE instance);
  // Creates the window hidden, centred on the screen, with an empty listing.
  static FrmDasm* Create(App& app);
  static FrmDasm* FromWindow(HWND hwnd);

  controls::win32::CoolList& list() { return *list_; }
  // Go to, history, find, references, strings, copy and save (listing_commands.h).
  ListingNavigator& navigator() { return *navigator_; }

  std::wstring Caption() const;
  void SetCaption(const std::wstring& caption);
  void SetStatusText(const std::wstring& text);

  // Builds the listing of the range from `from_text` to `to_text` (hexadecimal texts), asking
  // first when it is estimated above the window's limit. On failure (or a No) the reason has
  // been shown and the window has closed (this object is gone).
  bool LetTry(std::wstring_view from_text, std::wstring_view to_text,
              const listing::ListingOptions& options = {});
  void Show();

  // The first instruction line from `from_index` on whose address field is the address
  // `address_text` (1 to 8 hexadecimal digits); -1 when there is none or the text is no
  // address.
  int FindLast(std::wstring_view address_text, int from_index) const;

 private:
  friend struct controls::win32::WindowObject<FrmDasm>;

  explicit FrmDasm(App& app) : Form(app) {}
  LRESULT OnMessage(UINT msg, WPARAM wp, LPARAM lp);
  void OnCreate();

  controls::win32::CoolList* list_ = nullptr;
  std::unique_ptr<ListingNavigator> navigator_;
};

}  // namespace tarnwick::ui
