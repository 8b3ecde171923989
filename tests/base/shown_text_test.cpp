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

// Long runs are checked a word at a time: a byte to escape is found wherever it stands, next
// to a word boundary or not, whatever its value (a lone byte of 0x80 or more is not UTF-8).
TEST(ShownText, FindsEveryByteToEscapeInALongRun) {
  const std::string plain(24, 'a');
  for (size_t at = 0; at < plain.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string in = plain;
      in[at] = static_cast<char>(b);
      const bool as_is = b >= 0x20 && b < 0x7F;
      const char hex[] = "0123456789ABCDEF";
      const std::string escaped = std::string("\\x") + hex[b >> 4] + hex[b & 15];
      const std::string shown = as_is ? in : plain.substr(0, at) + escaped + plain.substr(at + 1);
      ASSERT_EQ(ShownText(in), shown) << "byte " << b << " at " << at;
    }
  }
}

}  // namespace
}  // namespace tarnwick::base
