// The file name at the end of a Windows path, for narrow (UTF-8) and wide texts alike.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::base {

// The text after the last "\" of `path`: the whole text when there is none, empty when the
// text is empty or ends with "\". "/" is an ordinary character.
template <typename Char>
std::basic_string<Char> PathTail(std::basic_string_view<Char> path) {
  const size_t slash = path.rfind(Char('\\'));
  if (slash == std::basic_string_view<Char>::npos) return std::basic_string<Char>(path);
  return std::basic_string<Char>(path.substr(slash + 1));
}
inline std::string PathTail(std::string_view path) {
  return PathTail<char>(path);
}
inline std::wstring PathTail(std::wstring_view path) {
  return PathTail<wchar_t>(path);
}

}  // namespace tarnwick::base
