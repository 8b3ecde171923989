// Control identifiers and window class names of the program's windows, in one place, so that the
// windows and the tests that drive them agree.
#pragma once

namespace tarnwick::ui {

inline constexpr wchar_t kMainClass[] = L"TarnwickFrmMain";
inline constexpr wchar_t kDasmClass[] = L"TarnwickFrmDasm";
inline constexpr wchar_t kPeinfoClass[] = L"TarnwickFrmPeinfo";
inline constexpr wchar_t kFrameClass[] = L"TarnwickFrame";
inline constexpr wchar_t kChangesClass[] = L"TarnwickFrmChanges";

// The main window
inline constexpr int IDC_PROCESS_LIST = 101;
inline constexpr int IDC_MODULE_LIST = 102;
inline constexpr int IDC_STATUSBAR = 103;
inline constexpr int IDC_RANGE_FROM = 104;  // the address fields over the status bar
inline constexpr int IDC_RANGE_TO = 105;
inline constexpr int IDC_GO = 106;  // "Go!": lists the range
inline constexpr int IDC_PROCESS_FILTER = 110;
inline constexpr int IDC_MODULE_FILTER = 111;
inline constexpr int IDC_REFRESH = 112;  // F5: the process list read again

// The main window's part of the changes window: its button and its module-list menu entry
inline constexpr int IDC_CHANGES_BUTTON = 107;
inline constexpr int IDM_MODULE_CHANGES = 108;
// ... and of the windows of the whole process: the memory map and the threads
inline constexpr int IDM_MEMORY_MAP = 120;
inline constexpr int IDM_THREADS = 121;

// A listing window
inline constexpr int IDC_LISTING = 201;  // the owner-drawn list of the listing
inline constexpr int IDC_DASM_STATUSBAR = 202;
inline constexpr int IDC_DASM_PROGRESS = 203;  // while a listing is built
inline constexpr int IDC_DASM_CANCEL = 204;
// The listing window's status bar panels: the range, notes or the build's progress, the
// selected line's place as module+offset, and the function that holds it.
inline constexpr int kDasmPlacePanel = 2;
inline constexpr int kDasmFunctionPanel = 3;

// The PE information window
inline constexpr int IDC_TABSTRIP = 301;
inline constexpr int IDC_TAB_FRAME = 310;  // the frame of tab i is IDC_TAB_FRAME + i
inline constexpr int kFrameCount = 4;
// Value box i is IDC_VALUE_BOX + i: the header values, then the address and size of each data
// directory, then the DLL characteristics (in the first tab, under the header values).
inline constexpr int IDC_VALUE_BOX = 400;
inline constexpr int kHeaderValueCount = 14;
inline constexpr int kFirstDirectoryBox = kHeaderValueCount;
inline constexpr int kDllCharacteristicsBox = kFirstDirectoryBox + 2 * 15;
inline constexpr int kValueBoxCount = kDllCharacteristicsBox + 1;
// The boxes' labels: directory i's is IDC_VALUE_LABEL + i, header value i's
// IDC_VALUE_LABEL + 15 + i, the DLL characteristics' IDC_VALUE_LABEL + 29.
inline constexpr int IDC_VALUE_LABEL = 500;
inline constexpr int IDC_SECTION_LIST = 320;
inline constexpr int IDC_IMPORT_TREE = 321;
inline constexpr int IDC_FUNCTION_LIST = 322;
inline constexpr int IDC_EXPORT_LIST = 323;
inline constexpr int IDC_IMPORTS_CAPTION = 324;
inline constexpr int IDC_EXPORTS_CAPTION = 325;
inline constexpr int IDC_PEINFO_STATUSBAR = 326;
inline constexpr int IDC_SYMBOL_LIST = 327;  // the debug and symbol rows of the fourth tab
inline constexpr int IDC_EXPORT_FILTER = 328;
inline constexpr int IDC_DECODED = 700;  // what value box i stands for is IDC_DECODED + i

// The changes window
inline constexpr int IDC_CHANGES_LIST = 601;
inline constexpr int IDC_CHANGES_STATUSBAR = 602;

// The results windows of a listing (references, strings, byte pattern hits)
inline constexpr wchar_t kResultsClass[] = L"TarnwickFrmResults";
inline constexpr int IDC_RESULTS_LIST = 611;
inline constexpr int IDC_RESULTS_STATUSBAR = 612;
inline constexpr int IDC_RESULTS_FILTER = 613;
inline constexpr int IDC_RESULTS_ALL = 614;  // shows the rows kept out of the first view

// The functions window of a listing's module
inline constexpr wchar_t kFunctionsClass[] = L"TarnwickFrmFunctions";
// The hex view window
inline constexpr wchar_t kHexClass[] = L"TarnwickFrmHex";
inline constexpr int IDC_HEX_TEXT = 631;
inline constexpr int IDC_HEX_CODE = 632;  // "Open as Code": a listing from the caret's line
inline constexpr int IDC_FUNCTIONS_FILTER = 621;
inline constexpr int IDC_FUNCTIONS_LIST = 622;
inline constexpr int IDC_FUNCTIONS_STATUSBAR = 623;

}  // namespace tarnwick::ui
