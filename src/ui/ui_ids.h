// Control identifiers and window class names of the three windows, in one place, so that the
// windows and the tests that drive them agree.
#pragma once

namespace tarnwick::ui {

inline constexpr wchar_t kMainClass[] = L"TarnwickFrmMain";
inline constexpr wchar_t kDasmClass[] = L"TarnwickFrmDasm";
inline constexpr wchar_t kPeinfoClass[] = L"TarnwickFrmPeinfo";
inline constexpr wchar_t kFrameClass[] = L"TarnwickFrame";
inline constexpr wchar_t kChangesClass[] = L"TarnwickFrmChanges";

// frmMain
inline constexpr int IDC_LSTPROCESS = 101;
inline constexpr int IDC_LSTMODULE = 102;
inline constexpr int IDC_STATUSBAR = 103;
inline constexpr int IDC_TEXT3_FROM = 104;  // Text3(0)
inline constexpr int IDC_TEXT3_TO = 105;    // Text3(1)
inline constexpr int IDC_CMDGO = 106;
inline constexpr int IDC_PROCESS_FILTER = 110;
inline constexpr int IDC_MODULE_FILTER = 111;
inline constexpr int IDC_REFRESH = 112;  // F5: the process list read again

// frmMain's part of frmChanges: its button and its module-list menu entry
inline constexpr int IDC_CMDCHANGES = 107;
inline constexpr int IDM_MODULE_CHANGES = 108;

// frmDasm
inline constexpr int IDC_LS = 201;
inline constexpr int IDC_DASM_STATUSBAR = 202;
inline constexpr int IDC_DASM_PROGRESS = 203;  // while a listing is built
inline constexpr int IDC_DASM_CANCEL = 204;

// frmPeinfo
inline constexpr int IDC_TABSTRIP = 301;
inline constexpr int IDC_FAMINFO = 310;  // famInfo(i) is IDC_FAMINFO + i, i = 0..3
// txtInfo(i) is IDC_TXTINFO + i, i = 0..43; 44: DllCharacteristics
inline constexpr int IDC_TXTINFO = 400;
// lblInfo(i) is IDC_LBLINFO + i, i = 0..28; 29: DllCharacteristics
inline constexpr int IDC_LBLINFO = 500;
inline constexpr int IDC_LSTSECTION = 320;
inline constexpr int IDC_TREEIMPORT = 321;
inline constexpr int IDC_LSTFUNCTION = 322;
inline constexpr int IDC_LSTEXPORT = 323;
inline constexpr int IDC_LBLIMPORTS = 324;
inline constexpr int IDC_LBLEXPORTS = 325;
inline constexpr int IDC_PEINFO_STATUSBAR = 326;
inline constexpr int IDC_LSTSYMBOLS = 327;  // the debug and symbol rows of the fourth tab
inline constexpr int IDC_EXPORT_FILTER = 328;
inline constexpr int IDC_DECODED = 700;  // what value box i stands for is IDC_DECODED + i

// frmChanges
inline constexpr int IDC_LSTCHANGES = 601;
inline constexpr int IDC_CHANGES_STATUSBAR = 602;

// The results windows of a listing (references, strings, byte pattern hits)
inline constexpr wchar_t kResultsClass[] = L"TarnwickFrmResults";
inline constexpr int IDC_RESULTS_LIST = 611;
inline constexpr int IDC_RESULTS_STATUSBAR = 612;

inline constexpr int kValueBoxCount = 44;  // txtInfo(0..43)
inline constexpr int kFrameCount = 4;

}  // namespace tarnwick::ui
