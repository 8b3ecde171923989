// The shared text helpers: hexadecimal text, ASCII case, path tails, code pages.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "base/ascii_case.h"
#include "base/code_page.h"
#include "base/hex_text.h"
#include "base/path_text.h"

namespace tarnwick::base {
namespace {

TEST(HexText, AppendsAndParses) {
  std::string s;
  AppendHex8(s, 0x401000);
  AppendHex(s, 0);
  AppendHex(s, 0xFFFFFFFF);
  AppendHexPair(s, 0x0A);
  // Traced: AppendHex8 pads to eight digits ("00401000"), AppendHex writes no leading zeros ("0",
  // "FFFFFFFF"), and AppendHexPair writes two digits ("0A"). All are appended with no separator.
  EXPECT_EQ(s, "004010000FFFFFFFF0A");
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"401000", 0x401000},   {"ffffFFFF", 0xFFFFFFFF},    {"0", 0},
      {"", std::nullopt},     {"123456789", std::nullopt}, {"40 10", std::nullopt},
      {"0x10", std::nullopt},
  };
  // ParseHex32 takes digits of either case, and refuses empty text, more than eight digits, inner
  // spaces and a "0x" prefix.
  for (auto [text, value] : cases) EXPECT_EQ(ParseHex32(text), value) << text;
}

TEST(HexText, BytesAndDecimals) {
  const uint8_t bytes[] = {0x8B, 0xFF, 0x05};
  EXPECT_EQ(HexBytesText(bytes, 3), "8B FF 05");
  EXPECT_EQ(HexBytesText(bytes, 9), "8B FF 05 ...");  // more bytes in the run than kept
  EXPECT_EQ(HexBytesText({}, 0), "");
  const std::pair<const char*, std::optional<uint32_t>> cases[] = {
      {"0", 0},
      {"4096", 4096},
      {"4294967295", 0xFFFFFFFF},
      {"", std::nullopt},
      {"4294967296", std::nullopt},  // one past 32 bits
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {"00000000001", std::nullopt},
  };
  // ParseDecimal32 refuses a sign, letters and anything above 4294967295, and also refuses the
  // eleven-digit "00000000001" though its value is 1.
  for (auto [text, value] : cases) EXPECT_EQ(ParseDecimal32(text), value) << text;
}

TEST(PathText, PathTail) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\WINNT\\SYSTEM32\\NTDLL.DLL", "NTDLL.DLL"},
      {"NTDLL.DLL", "NTDLL.DLL"},
      {"C:\\DIR\\", ""},
      {"", ""},
      {"/usr/lib/x.dll", "/usr/lib/x.dll"},
      {"\\??\\C:\\A\\CSRSS.EXE", "CSRSS.EXE"},
  };
  // Only a backslash ends a folder, so a slash path is kept whole and a trailing backslash leaves
  // an empty tail.
  for (auto [path, tail] : cases) EXPECT_EQ(base::PathTail(path), tail) << path;
}

TEST(PathText, WideTail) {
  EXPECT_EQ(PathTail(std::wstring_view(L"Z:\\WINE\\NOTEPAD.EXE")), L"NOTEPAD.EXE");
}

TEST(AsciiCase, ComparesOnlyAsciiLettersWithoutCase) {
  EXPECT_TRUE(SameNameNoCase("KERNEL32.dll", "kernel32.DLL"));
  EXPECT_FALSE(SameNameNoCase("kernel32.dll", "kernel32.dl"));
  EXPECT_FALSE(SameNameNoCase("\xC3\xA9", "\xC3\x89"));  // é and É are not folded
  EXPECT_EQ(UpperCase("ntdll.Dll@1"), "NTDLL.DLL@1");
}

TEST(CodePage, Windows1252AndUtf16) {
  std::string out;
  Windows1252ToUtf8("A\x80\x81\x9F\xA0\xE9\xFF", out);
  // In Windows-1252, 0x80 becomes U+20AC and 0x9F becomes U+0178. The unassigned 0x81 stays
  // U+0081, and 0xA0, 0xE9 and 0xFF keep their own code points as two-byte UTF-8.
  EXPECT_EQ(out, "A\xE2\x82\xAC\xC2\x81\xC5\xB8\xC2\xA0\xC3\xA9\xC3\xBF");
  out.clear();
  // A surrogate pair, then a lone high and a lone low surrogate.
  Utf16LeToUtf8(std::string_view("\x3D\xD8\x00\xDE\x00\xD8\x41\x00\x00\xDC", 10), out);
  // D83D DE00 joins into U+1F600 (F0 9F 98 80). The lone D800 and the lone DC00 each become U+FFFD
  // (EF BF BD), and the 'A' between them is kept.
  EXPECT_EQ(out,
            "\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tarnwick::base
