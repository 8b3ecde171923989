// What the files of the PE information window's tabs share (frm_peinfo*.cpp): the colour of
// a value that breaks a rule of the format, and the report lists of their tables.
#pragma once

#include <windows.h>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "controls/win32/wide_text.h"

namespace tarnwick::ui::peinfo {

inline constexpr COLORREF kMarkedText = RGB(200, 0, 0);

// The report's column titles, with more after them.
template <size_t N>
std::vector<std::wstring> Titles(const std::array<std::string_view, N>& names,
                                 std::initializer_list<const wchar_t*> more = {}) {
  std::vector<std::wstring> titles;
  for (std::string_view n : names) titles.push_back(controls::win32::Widen(n));
  for (const wchar_t* m : more) titles.push_back(m);
  return titles;
}

// A report list of `titles`, in `frame`, that asks for its cells (ReportTable).
HWND CreateTableList(HWND frame, int id, const std::vector<std::wstring>& titles);

}  // namespace tarnwick::ui::peinfo
