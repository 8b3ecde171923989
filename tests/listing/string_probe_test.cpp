// The string probe: which windows of target memory give a string line, and what text.
#include "listing/string_probe.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace tarnwick::listing {
namespace {

// Little-endian 32-bit value, used as the length prefix in the four bytes before the candidate;
// Le32(10) gives 0A 00 00 00.
std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Ansi(std::string_view s) {
  return {s.begin(), s.end()};
}
// Each ASCII character is followed by a zero byte, i.e. UTF-16LE text; no terminator is added, so
// cases that want one append {0, 0}.
std::vector<uint8_t> Wide(std::string_view ascii) {
  std::vector<uint8_t> b;
  for (char c : ascii) b.insert(b.end(), {static_cast<uint8_t>(c), 0});
  return b;
}
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One probe scenario: the bytes placed around the candidate address, the readable span of memory,
// and the expected string line text; an empty expected value means no string line.
struct ProbeCase {
  const char* name;
  uint32_t value;             // the candidate, as RefAddress (or ImmValue with from_imm)
  std::vector<uint8_t> data;  // the bytes from value - 4 on (prefix, then text)
  std::string expected;
  // The default of 4 makes the whole length prefix readable; the case with 3 leaves its first byte
  // outside memory.
  int64_t readable_before = 4;    // readable bytes before the candidate
  // Together, the 255 and 256 cases expect the probe to need 256 readable bytes from the candidate
  // on; 16-bit text in that window is at most 128 characters.
  int64_t readable_after = 4096;  // readable bytes from the candidate on
  bool from_imm = false;
};

TEST(StringProbe, Windows) {
  const std::string s300(300, 'x');
  const std::string wide200(200, 'w');
  const ProbeCase cases[] = {
      {"8-bit text", 0x403004, Cat(Le32(0), Ansi("Hello, world")), "Hello, world"},
      {"FFFF is never probed", 0xFFFF, Cat(Le32(0), Ansi("Hello")), ""},
      {"10000 is probed", 0x10000, Cat(Le32(0), Ansi("Hello")), "Hello"},
      {"immediate when no address", 0x403004, Cat(Le32(0), Ansi("imm")), "imm", 4, 4096, true},
      {"255 characters at most", 0x403004, Cat(Le32(0), Ansi(s300)), std::string(255, 'x')},
      {"line feed is not text", 0x403004, Cat(Le32(0), Ansi("ab\ncd")), ""},
      {"tab and carriage return stay", 0x403004, Cat(Le32(0), Ansi("a\tb\rc\"d")), "a\tb\rc\"d"},
      {"bytes above 128 are not text", 0x403004, Cat(Le32(0), {0x63, 0x61, 0x66, 0xE9}), ""},
      {"byte 128 is text", 0x403004, Cat(Le32(0), {0x31, 0x80}), "1\xE2\x82\xAC"},
      {"empty text", 0x403004, Cat(Le32(0), {0, 0x41}), ""},
      {"16-bit, prefix 10", 0x403004, Cat(Le32(10), Cat(Wide("Hello"), {0, 0})), "Hello"},
      {"16-bit, prefix 12: zero-terminated 16-bit text", 0x403004,
       Cat(Le32(12), Cat(Wide("Hello"), {0, 0})), "Hello"},
      {"16-bit, odd prefix", 0x403004, Cat(Le32(9), Cat(Wide("Hello"), {0, 0})), "Hello"},
      {"16-bit, zero-terminated, no prefix", 0x403004, Cat(Le32(0), Cat(Wide("Notepad"), {0, 0})),
       "Notepad"},
      {"16-bit, one character stays 8-bit text", 0x403004, Cat(Le32(0), Cat(Wide("A"), {0, 0})),
       "A"},
      {"16-bit, a unit that is no text: 8 bits", 0x403004,
       Cat(Le32(0), Cat(Wide("Hi"), {0x0A, 0, 0x41, 0, 0, 0})), "H"},
      {"16-bit, a unit above FF: 8 bits", 0x403004,
       Cat(Le32(0), Cat(Wide("Hi"), {0x41, 0x30, 0, 0})), "H"},
      {"16-bit, zero-terminated, fills the window: 128 characters", 0x403004,
       Cat(Le32(0), Wide(wide200)), std::string(128, 'w')},
      {"16-bit text is not checked", 0x403004, Cat(Le32(4), {0x0A, 0, 0xE9, 0, 0, 0}),
       "\n\xC3\xA9"},
      {"16-bit, longer than the window: 128 characters", 0x403004, Cat(Le32(400), Wide(wide200)),
       std::string(128, 'w')},
      {"16-bit, prefix above FFFF is not a length", 0x403004,
       Cat(Le32(0x10000), Cat(Wide("Hi"), {0, 0})), "Hi"},
      {"window starts before readable memory", 0x403004, Cat(Le32(0), Ansi("Hello")), "", 3},
      {"window ends one byte into unreadable memory", 0x403004, Cat(Le32(0), Ansi("Hello")), "", 4,
       255},
      {"window ends at unreadable memory", 0x403004, Cat(Le32(0), Ansi("Hello")), "Hello", 4, 256},
      {"window past the top of the address space", 0xFFFFFFF0, {}, "", 4, 16},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The region is zero-filled, so text shorter than the region ends at a zero byte; it covers
    // value - readable_before up to value + readable_after.
    std::vector<uint8_t> region(c.readable_before + c.readable_after, 0);
    // data[0] lies at value - 4, which is index readable_before - 4 of the region.
    for (size_t i = 0; i < c.data.size(); ++i) {
      // Bytes that land outside the region are dropped: with readable_before 3, data[0] would sit
      // at index -1.
      const int64_t at = c.readable_before - 4 + static_cast<int64_t>(i);
      if (at >= 0 && at < static_cast<int64_t>(region.size())) region[at] = c.data[i];
    }
    process::FakeMemory memory;
    // For the top-of-address-space case the region runs from 0xFFFFFFEC to the last byte below
    // 2^32, with no data in it.
    memory.AddRegion(static_cast<uint32_t>(c.value - c.readable_before), region);
    disasm::DecodeResults r;
    r.HasRef = true;
    // Only one of the two candidates is set, so each case checks that source alone.
    if (c.from_imm) {
      r.ImmValue = c.value;
    } else {
      r.RefAddress = c.value;
    }
    EXPECT_EQ(ProbeString(r, memory), c.expected);
  }
}

}  // namespace
}  // namespace tarnwick::listing
