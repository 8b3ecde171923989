// Target text made safe to show: controls and invalid UTF-8 become escapes, the rest stays.
#include "base/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tarnwick::base {
namespace {

TEST(ShownText, EscapesControlsAndInvalidUtf8Only) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"GetProcAddress", "GetProcAddress"},
      {"C:\\windows\\system32\\kernel32.dll", "C:\\windows\\system32\\kernel32.dll"},
      {"", ""},
      {"a\nb", "a\\x0Ab"},
      {"\x1B[2J", "\\x1B[2J"},
      {"tab\there", "tab\\x09here"},
      {"nul\0end"s, "nul\\x00end"},
      {"del\x7F", "del\\x7F"},
      {"\xC2\x85next line", "\\u0085next line"},  // C1 NEL
      {"\xC2\x9B"
       "2J",
       "\\u009B2J"},  // C1 CSI
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"latin1 caf\xE9", "latin1 caf\\xE9"},         // a Windows-1252 byte, not UTF-8
      {"\x80\xBF", "\\x80\\xBF"},                    // stray continuation bytes
      {"\xC0\x80", "\\xC0\\x80"},                    // overlong NUL
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"cut \xE2\x82", "cut \\xE2\\x82"},            // sequence cut short at the end
  };
  for (const auto& [in, shown] : cases) {
    EXPECT_EQ(ShownText(in), shown) << in;
    EXPECT_EQ(IsShownAsIs(in), in == shown) << in;
  }
}

}  // namespace
}  // namespace tarnwick::base
