// The three windows on the loaded-image process of notepad.exe (Debian's libwine:i386): the
// process and module lists, the proposed range, "Go!" and its listing window, navigation by
// double-click, the PE information window, the error messages, and several listing windows.
#include <gtest/gtest.h>

#include "controls/win32/cool_list.h"
#include "controls/win32/wide_text.h"
#include "gui_support.h"
#include "listing/navigation.h"
#include "pe/pe_report.h"
#include "ui/frm_dasm.h"
#include "ui/frm_main.h"
#include "ui/frm_peinfo.h"
#include "ui/ui_ids.h"

namespace tarnwick::gui_test {
namespace {

using controls::win32::Narrow;

class NotepadWindows : public MainWindowTest {
 protected:
  // Status panel 0 shows the clicked module's path; panels 1 and 3 hold the From and To labels.
  std::wstring Panel(int i) const { return StatusText(Item(ui::IDC_STATUSBAR), i); }
  std::wstring From() const { return WindowText(Item(ui::IDC_RANGE_FROM)); }
  std::wstring To() const { return WindowText(Item(ui::IDC_RANGE_TO)); }
  void SetFields(const wchar_t* from, const wchar_t* to) {
    SetWindowTextW(Item(ui::IDC_RANGE_FROM), from);
    SetWindowTextW(Item(ui::IDC_RANGE_TO), to);
  }
  // The loaded-image platform lists one process; more than five module rows after the click shows
  // that its modules were read.
  void SelectNotepadProcess() {
    ASSERT_EQ(ListCount(Processes()), 1);
    ClickListRow(Processes(), 0);
    ASSERT_GT(ListCount(Modules()), 5);
  }
  // Clicks the module row whose text contains `name`; returns its row.
  int ClickModule(const std::wstring& name, bool double_click = false) {
    int row = FindListRow(Modules(), name);
    // A missing row is reported as a failure, but the test goes on: nothing is clicked and -1 is
    // returned.
    EXPECT_GE(row, 0) << Narrow(name);
    if (row >= 0) ClickListRow(Modules(), row, double_click);
    return row;
  }
  void Go() { SendMessageW(Item(ui::IDC_GO), BM_CLICK, 0, 0); }
  HWND NewestListing() const {
    // The newest listing is the last one WindowsOfClass returns.
    auto w = WindowsOfClass(ui::kDasmClass);
    return w.empty() ? nullptr : w.back();
  }
  static HWND ListOf(HWND listing) { return GetDlgItem(listing, ui::IDC_LISTING); }
};

// Same prefix rule as the scenes' FindLine, but over lines already read with AllLines.
int FindLine(const std::vector<std::wstring>& lines, const std::wstring& start) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return static_cast<int>(i);
  return -1;
}

TEST_F(NotepadWindows, MainWindowListsTheProcessAndItsModulesWithFileHeaderValues) {
  EXPECT_EQ(WindowText(hwnd_), L"Tarnwick 0.2");
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  EXPECT_TRUE((style & WS_THICKFRAME) && (style & WS_MAXIMIZEBOX));
  RECT outer;
  GetWindowRect(hwnd_, &outer);
  // The window is centred across the screen: a width of 800 on a 1024-pixel screen puts left at
  // 112.
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);

  ASSERT_EQ(ListCount(Processes()), 1);
  EXPECT_EQ(ListText(Processes(), 0, 0), L"000004");
  EXPECT_EQ(ListText(Processes(), 0, 1), L"NOTEPAD.EXE");
  // The module list stays empty until a process row is clicked.
  EXPECT_EQ(ListCount(Modules()), 0);
  EXPECT_EQ(Panel(1), L"From(VA):");
  EXPECT_EQ(Panel(3), L"To(VA):");

  SelectNotepadProcess();
  // Row 0 is the EXE: its file name, the header values of its file, its path in upper case.
  EXPECT_EQ(ListText(Modules(), 0, 0), L"NOTEPAD.EXE");
  EXPECT_NE(ListText(Modules(), 0, 6).find(L"\\WINE-I386\\NOTEPAD.EXE"), std::wstring::npos);
  const wchar_t* notepad[] = {L"400000", L"63000", L"401000", L"7000"};
  // Columns 1 to 4 hold the values as hexadecimal without leading zeros.
  for (int c = 0; c < 4; ++c) EXPECT_EQ(ListText(Modules(), 0, c + 1), notepad[c]) << c;
  int kernel32 = FindListRow(Modules(), L"\\KERNEL32.DLL");
  ASSERT_GE(kernel32, 0);
  EXPECT_EQ(ListText(Modules(), kernel32, 1), L"7B600000");
  EXPECT_EQ(ListText(Modules(), kernel32, 3), L"7B601000");
  EXPECT_EQ(ListText(Modules(), kernel32, 5), L"7B600000");  // where it is loaded
  // Every path in column 6 is in upper case, for every row.
  for (int r = 0; r < ListCount(Modules()); ++r) {
    std::wstring text = ListText(Modules(), r, 6);
    for (wchar_t c : text) EXPECT_FALSE(c >= L'a' && c <= L'z') << Narrow(text);
  }
}

TEST_F(NotepadWindows, ModuleClickProposesTheModulesCodeAsTheRange) {
  SelectNotepadProcess();
  int row = ClickModule(L"\\NOTEPAD.EXE");
  EXPECT_EQ(Panel(0), ListText(Modules(), row, 6));
  // The range runs from the code start to the code start plus the code size: 0x401000 + 0x7000 =
  // 0x408000, and for kernel32 0x7B601000 + 0x2E000 = 0x7B62F000.
  EXPECT_EQ(From(), L"401000");
  EXPECT_EQ(To(), L"408000");
  EXPECT_EQ(main_->selected_image_base(), 0x400000u);

  ClickModule(L"\\KERNEL32.DLL");
  EXPECT_EQ(From(), L"7B601000");
  EXPECT_EQ(To(), L"7B62F000");

  // Selecting the process again empties the module rows until they are read anew.
  ClickListRow(Processes(), 0);
  // Clicking the process again also resets the selected image base to 0.
  EXPECT_EQ(main_->selected_image_base(), 0u);
}

TEST_F(NotepadWindows, GoOpensAListingWindowWithCaptionStatusAndAnnotatedLines) {
  SelectNotepadProcess();
  ClickModule(L"\\NOTEPAD.EXE");
  Go();
  HWND listing = NewestListing();
  ASSERT_NE(listing, nullptr);
  EXPECT_TRUE(IsWindowVisible(listing));
  // The title names the module that holds the range and the range.
  EXPECT_EQ(WindowText(listing), L"Disassemble Result   - notepad.exe  401000-408000");
  EXPECT_EQ(StatusText(GetDlgItem(listing, ui::IDC_DASM_STATUSBAR), 0),
            L"From(VA): 401000 To(VA): 408000");
  // The main window is ready for the next range.
  EXPECT_EQ(Panel(0), L"");
  EXPECT_EQ(From(), L"");
  EXPECT_EQ(To(), L"");

  HWND ls = ListOf(listing);
  EXPECT_EQ(SendMessageW(ls, controls::win32::CLM_GETSELECTSTYLE, 0, 0), 3);
  // 18 pixels per line; the double-click test below works out its click positions from this
  // height.
  EXPECT_EQ(SendMessageW(ls, controls::win32::CLM_GETLINEHEIGHT, 0, 0), 18);
  EXPECT_GT(SendMessageW(ls, controls::win32::CLM_GETVISIBLELINES, 0, 0), 20);
  std::vector<std::wstring> lines = AllLines(ls);
  ASSERT_GT(lines.size(), 7000u);
  // The first function's name from the program's symbol table, then its first instruction.
  EXPECT_EQ(lines[1], L"* Function: notepad.DIALOG_PAGESETUP_DlgProc");
  // The address takes the first 13 characters and the instruction text starts at column 63.
  EXPECT_EQ(lines[3].substr(0, 13), L"00401000:    ");
  EXPECT_EQ(lines[3].substr(63), L"LEA ECX,[ESP+4]");
  // The entry point's banner between blank lines, right above its instruction.
  int entry = FindLine(lines, L"00407020:");
  ASSERT_GT(entry, 3);
  EXPECT_EQ(LineIndex(ls), entry);  // the range holds the entry point: its line is selected
  // The entry banner sits two lines above the entry instruction, with a blank line on each side of
  // it.
  EXPECT_EQ(lines[entry - 2],
            L"//******************** Program Entry Point ******************** \\\\");
  EXPECT_EQ(lines[entry - 1], L"");
  EXPECT_EQ(lines[entry - 3], L"");
  // An import call resolved through its slot.
  int call = FindLine(lines, L"00401058:");
  ASSERT_GT(call, 1);
  EXPECT_EQ(lines[call - 2], L"* Reference To: user32.SetDlgItemTextW");
  // The last line starts before the end of the range.
  int last_instruction = -1;
  // Walks back from the end to the last line that ParseInstructionLine accepts, skipping blank
  // lines and annotations.
  for (int i = static_cast<int>(lines.size()) - 1; i >= 0 && last_instruction < 0; --i)
    if (listing::ParseInstructionLine(Narrow(lines[i]))) last_instruction = i;
  ASSERT_GE(last_instruction, 0);
  // Both strings are eight upper-case hexadecimal digits, so comparing them as text orders them
  // the same way as comparing the numbers.
  EXPECT_LT(lines[last_instruction].substr(0, 8), L"00408000");
}

TEST_F(NotepadWindows, EditedFieldsAreUsedAsTyped) {
  SelectNotepadProcess();
  ClickModule(L"\\NOTEPAD.EXE");
  SetFields(L"401000", L"401005");
  Go();
  HWND listing = NewestListing();
  ASSERT_NE(listing, nullptr);
  std::vector<std::wstring> lines = AllLines(ListOf(listing));
  // The function's block, LEA ECX,[ESP+4] and the first byte of AND ESP,...
  ASSERT_EQ(lines.size(), 5u);
  // With a To of 401005, the listing ends with the instruction that starts at 00401004.
  EXPECT_EQ(lines[4].substr(0, 9), L"00401004:");
}

TEST_F(NotepadWindows, DoubleClickOnAJumpSelectsAndMarksItsTarget) {
  SelectNotepadProcess();
  ClickModule(L"\\NOTEPAD.EXE");
  Go();
  HWND ls = ListOf(NewestListing());
  std::vector<std::wstring> lines = AllLines(ls);
  int source = FindLine(lines, L"00401021:");  // JE 401058, forwards
  int target = FindLine(lines, L"00401058:");
  ASSERT_GE(source, 0);
  ASSERT_GT(target, source);
  ASSERT_NE(lines[source].find(L"JE 401058"), std::wstring::npos);

  // Bring the source line into view and double-click it as the mouse would.
  SendMessageW(ls, controls::win32::CLM_SETTOPINDEX, static_cast<WPARAM>(source - 2), 0);
  // With the top at source - 2, the source is the third visible line, and 2 * 18 + 9 = 45 is the
  // middle of that line.
  int y = 2 * 18 + 9;
  SendMessageW(ls, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, y));
  SendMessageW(ls, WM_LBUTTONUP, 0, MAKELPARAM(40, y));
  EXPECT_EQ(LineIndex(ls), source);
  // The button down and up select the source line first; the double-click then follows its jump.
  SendMessageW(ls, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, y));
  SendMessageW(ls, WM_LBUTTONUP, 0, MAKELPARAM(40, y));

  EXPECT_EQ(LineIndex(ls), target);
  // The target line gets a mark naming the line the jump came from.
  EXPECT_EQ(LineText(ls, target), lines[target] + L"    \u2191 Jump From: 00401021:");
  int top = TopLine(ls);
  // The view is taken as at least 17 lines high.
  EXPECT_TRUE(target >= top && target < top + 17);  // scrolled into view
  // Back from the target's own jumps: a second double-click on a plain line changes nothing.
  SendMessageW(ls, controls::win32::CLM_SETLISTINDEX, 0, 0);
  SendMessageW(ls, controls::win32::CLM_SETTOPINDEX, 0, 0);
  SendMessageW(ls, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(40, 9));
  SendMessageW(ls, WM_LBUTTONUP, 0, MAKELPARAM(40, 9));
  EXPECT_EQ(LineIndex(ls), 0);
  EXPECT_EQ(LineText(ls, 0), lines[0]);
}

struct ErrorCase {
  const char* name;
  bool click_module;
  const wchar_t* from;
  const wchar_t* to;
  const wchar_t* text;
  const wchar_t* title;
  // Compared against the box's flags masked by MB_ICONMASK, so button flags do not matter.
  UINT icon;
};

TEST_F(NotepadWindows, GoReportsEachErrorInItsBoxAndLeavesNoListingWindow) {
  const ErrorCase cases[] = {
      {"no module clicked", false, L"401000", L"401010",
       L"Please Select A Process Or A Module To Dasm!", L"Error", MB_ICONEXCLAMATION},
      {"empty range", true, L"401010", L"401010", L"Error In CodeSize Length!", L"Error",
       MB_ICONHAND},
      {"start above end", true, L"401010", L"401000", L"Error In CodeSize Length!", L"Error",
       MB_ICONHAND},
      {"unmapped range", true, L"10000", L"10010",
       L"Invalid Memory Data! (Entire or some parts of that Range)", L"Information",
       MB_ICONEXCLAMATION},
      {"range running off the image", true, L"462FF0", L"463010",
       L"Invalid Memory Data! (Entire or some parts of that Range)", L"Information",
       MB_ICONEXCLAMATION},
      {"the whole address space", true, L"0", L"FFFFFFFF",
       L"Invalid Memory Data! (Entire or some parts of that Range)", L"Information",
       MB_ICONEXCLAMATION},
      {"not an address", true, L"40G000", L"408000",
       L"Invalid Address! Use 1 to 8 hexadecimal digits.\nFrom: '40G000' is neither a "
       L"hexadecimal number nor a loaded module",
       L"Error", MB_ICONHAND},
  };
  SelectNotepadProcess();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with click_module click the module anew before their fields are set; the first case
    // checks the error for no module clicked.
    if (c.click_module) ClickModule(L"\\NOTEPAD.EXE");
    SetFields(c.from, c.to);
    auto boxes = CatchMessageBoxes([&] { Go(); });
    // CatchMessageBoxes collects the boxes that appear while Go runs; each error must show exactly
    // one.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].title, c.title);
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, c.icon);
    EXPECT_TRUE(WindowsOfClass(ui::kDasmClass).empty());
    EXPECT_EQ(Panel(0), L"");
    // From is checked only where a module was clicked, since that click is what filled the fields.
    if (c.click_module) {
      EXPECT_EQ(From(), L"");
    }
  }
}

TEST_F(NotepadWindows, AListingAboveTheLimitAsksFirstAndANoClosesTheWindow) {
  SelectNotepadProcess();
  ClickModule(L"\\NOTEPAD.EXE");
  ui::FrmDasm* listing = ui::FrmDasm::Create(NotepadApp());
  ASSERT_NE(listing, nullptr);
  listing::ListingOptions options;
  options.confirm_above_lines = 1000;  // notepad's code is estimated at some 9500 lines
  bool listed = true;
  // LetTry is called directly on a window made by hand, with the limit lowered so that notepad's
  // code needs the question.
  auto boxes = CatchMessageBoxes([&] { listed = listing->LetTry(From(), To(), options); });
  EXPECT_FALSE(listed);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, L"Question");
  EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_NE(boxes[0].text.find(L"Lines To List"), std::wstring::npos) << Narrow(boxes[0].text);
  // After the question, the window made above is no longer among the listing windows.
  EXPECT_TRUE(WindowsOfClass(ui::kDasmClass).empty());
}

TEST_F(NotepadWindows, TwoListingWindowsKeepTheirOwnListings) {
  SelectNotepadProcess();
  ClickModule(L"\\NOTEPAD.EXE");
  Go();
  ClickModule(L"\\NOTEPAD.EXE");
  // The second range is narrower, so its listing is shorter but starts with the same first line.
  SetFields(L"401000", L"401100");
  Go();
  auto windows = WindowsOfClass(ui::kDasmClass);
  ASSERT_EQ(windows.size(), 2u);
  HWND first = ListOf(windows[0]);
  HWND second = ListOf(windows[1]);
  const int first_selected = LineIndex(first);
  std::vector<std::wstring> first_lines = AllLines(first);
  std::vector<std::wstring> second_lines = AllLines(second);
  EXPECT_GT(first_lines.size(), second_lines.size());
  EXPECT_EQ(first_lines[0], second_lines[0]);

  // A double-click in the second window marks a line there only.
  int source = FindLine(second_lines, L"00401021:");
  ASSERT_GE(source, 0);
  SendMessageW(second, controls::win32::CLM_SETLISTINDEX, static_cast<WPARAM>(source), 0);
  NMHDR nm{second, static_cast<UINT_PTR>(ui::IDC_LISTING), controls::win32::CLN_DBLCLK};
  // A hand-made CLN_DBLCLK to the second window moves its selection and adds a mark, and leaves
  // the first window's lines and selection as they were.
  SendMessageW(windows[1], WM_NOTIFY, ui::IDC_LISTING, reinterpret_cast<LPARAM>(&nm));
  EXPECT_NE(LineIndex(second), source);
  EXPECT_NE(AllLines(second), second_lines);
  EXPECT_EQ(AllLines(first), first_lines);
  EXPECT_EQ(LineIndex(first), first_selected);
}

TEST_F(NotepadWindows, ClosingAListingWindowKeepsTheModuleAnnotationsOfLaterListings) {
  SelectNotepadProcess();
  ClickModule(L"\\NOTEPAD.EXE");
  Go();
  std::vector<std::wstring> before = AllLines(ListOf(NewestListing()));
  SendMessageW(NewestListing(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(WindowsOfClass(ui::kDasmClass).empty());
  ClickModule(L"\\NOTEPAD.EXE");
  Go();
  // After the first window is closed, a new listing of the same range has exactly the same lines.
  EXPECT_EQ(AllLines(ListOf(NewestListing())), before);  // banner, exports and references
}

TEST_F(NotepadWindows, PeInformationWindowShowsHeadersSectionsImportsAndExports) {
  SelectNotepadProcess();
  int row = ClickModule(L"\\NOTEPAD.EXE", /*double_click=*/true);
  auto windows = WindowsOfClass(ui::kPeinfoClass);
  ASSERT_EQ(windows.size(), 1u);
  HWND pe = windows[0];
  EXPECT_EQ(WindowText(pe), L"PE Information: " + ListText(Modules(), row, 6));
  auto box = [pe](int i) {
    return WindowText(
        GetDlgItem(GetDlgItem(pe, ui::IDC_TAB_FRAME + (i < 14 ? 0 : 1)), ui::IDC_VALUE_BOX + i));
  };
  const std::pair<int, const wchar_t*> values[] = {
      {0, L"00007020"},  {1, L"00400000"},  {2, L"00063000"},  {3, L"00001000"},
      {4, L"00007000"},  {7, L"00000002"},  {8, L"0000000F"},  {9, L"00000106"},
      {11, L"0000014C"}, {13, L"000000E0"}, {16, L"0000D000"},  // import directory
      {14, L"00000000"},                                        // no export directory
  };
  for (auto [i, text] : values) EXPECT_EQ(box(i), text) << "value box " << i;

  HWND frame0 = GetDlgItem(pe, ui::IDC_TAB_FRAME);
  HWND sections = GetDlgItem(frame0, ui::IDC_SECTION_LIST);
  // Fifteen section rows, with .reloc at row 7.
  ASSERT_EQ(ListCount(sections), 15);
  EXPECT_EQ(ListText(sections, 0, 0), L".text");
  EXPECT_EQ(ListText(sections, 0, 1), L"00001000");
  EXPECT_EQ(ListText(sections, 0, 2), L"000061D0");
  EXPECT_EQ(ListText(sections, 7, 0), L".reloc");

  // Tabs: the first frame shows first; a tab change shows its frame only.
  HWND tabs = GetDlgItem(pe, ui::IDC_TABSTRIP);
  ASSERT_EQ(TabCtrl_GetItemCount(tabs), 4);
  wchar_t caption[64];
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = caption;
  item.cchTextMax = 64;
  TabCtrl_GetItem(tabs, 2, &item);
  EXPECT_STREQ(caption, L"ImportTable && ExportTable");
  EXPECT_TRUE(IsWindowVisible(frame0));
  TabCtrl_SetCurSel(tabs, 2);
  NMHDR change{tabs, static_cast<UINT_PTR>(ui::IDC_TABSTRIP), static_cast<UINT>(TCN_SELCHANGE)};
  // As in the scenes, TCN_SELCHANGE is sent by hand, because TabCtrl_SetCurSel does not send it.
  SendMessageW(pe, WM_NOTIFY, ui::IDC_TABSTRIP, reinterpret_cast<LPARAM>(&change));
  HWND frame2 = GetDlgItem(pe, ui::IDC_TAB_FRAME + 2);
  EXPECT_TRUE(IsWindowVisible(frame2));
  EXPECT_FALSE(IsWindowVisible(frame0));

  // The import tree: the module under its root, one child per imported DLL, all expanded.
  HWND tree = GetDlgItem(frame2, ui::IDC_IMPORT_TREE);
  // The root plus one child for each of the nine DLLs makes 10 items.
  ASSERT_EQ(TreeView_GetCount(tree), 10u);  // notepad imports 9 DLLs
  HTREEITEM root = TreeView_GetRoot(tree);
  wchar_t text[260];
  TVITEMW tvi{};
  tvi.mask = TVIF_TEXT | TVIF_STATE;
  tvi.pszText = text;
  tvi.cchTextMax = 260;
  tvi.hItem = root;
  TreeView_GetItem(tree, &tvi);
  EXPECT_STREQ(text, L"NOTEPAD.EXE");
  // The state is filled because the mask asks for TVIF_STATE as well as the text.
  EXPECT_TRUE(tvi.state & TVIS_EXPANDED);
  HWND functions = GetDlgItem(frame2, ui::IDC_FUNCTION_LIST);
  HTREEITEM kernel32 = nullptr;
  for (HTREEITEM h = TreeView_GetChild(tree, root); h; h = TreeView_GetNextSibling(tree, h)) {
    tvi.hItem = h;
    TreeView_GetItem(tree, &tvi);
    if (lstrcmpiW(text, L"kernel32.dll") == 0) kernel32 = h;
  }
  ASSERT_NE(kernel32, nullptr);
  // Selecting a DLL in the tree fills the function list with that DLL's imports.
  TreeView_SelectItem(tree, kernel32);
  ASSERT_GT(ListCount(functions), 10);
  for (int r = 0; r < ListCount(functions); ++r) {
    std::wstring calling = ListText(functions, r, 1);
    // Every slot is bound to an address inside the loaded kernel32 (or a DLL it forwards to).
    EXPECT_NE(calling, controls::win32::Widen(pe::kNotLoadedYet))
        << Narrow(ListText(functions, r, 0));
    // Column 3's text must end in 'h'.
    EXPECT_EQ(ListText(functions, r, 3).back(), L'h');
  }
  TreeView_SelectItem(tree, root);
  // Selecting the root leaves the function list empty.
  EXPECT_EQ(ListCount(functions), 0);
  EXPECT_EQ(ListCount(GetDlgItem(frame2, ui::IDC_EXPORT_LIST)), 0);  // notepad exports nothing

  // kernel32's window lists its exports, name, ordinal and address.
  ClickModule(L"\\KERNEL32.DLL", true);
  windows = WindowsOfClass(ui::kPeinfoClass);
  // kernel32's window is newer, so it comes second in the list of PE windows.
  ASSERT_EQ(windows.size(), 2u);
  HWND exports = GetDlgItem(GetDlgItem(windows[1], ui::IDC_TAB_FRAME + 2), ui::IDC_EXPORT_LIST);
  ASSERT_GT(ListCount(exports), 500);
  int load_library = FindListRow(exports, L"LoadLibraryA");
  ASSERT_GE(load_library, 0);
  EXPECT_EQ(ListText(exports, load_library, 1).back(), L'h');
  // The export's address starts with 7B6, inside kernel32, which is loaded at 7B600000.
  EXPECT_EQ(ListText(exports, load_library, 2).substr(0, 3), L"7B6");
}

}  // namespace
}  // namespace tarnwick::gui_test
