// The decode frame: prefixes, dispatch to the opcode maps, the data-line fallback and
// the finishing step that composes the line (address, byte column, repeat word, text);
// `Decode` and the `DisAsm` wrapper over it.
#include "disasm/dis_asm.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "disasm/internal/data_lines.h"
#include "disasm/internal/frame.h"

namespace tarnwick::disasm {
namespace {

constexpr int kMaxPrefixes = 255;  // PrefixCount is a byte
constexpr int kMaxForward = 255;   // Forward is a byte

constexpr std::string_view kRepeatWords[4] = {"", "LOCK ", "REPNE ", "REP "};

// Records a prefix byte in the frame; false when b is no prefix.
bool TakePrefix(Frame& f, uint8_t b) {
  switch (b) {
    case 0x26:
      f.seg = "ES:";
      return true;
    case 0x2E:
      f.seg = "CS:";
      return true;
    case 0x36:
      f.seg = "SS:";
      return true;
    case 0x3E:
      f.seg = "DS:";
      return true;
    case 0x64:
      f.seg = "FS:";
      return true;
    case 0x65:
      f.seg = "GS:";
      return true;
    case 0x66:
      f.opsize = true;
      return true;
    case 0x67:
      f.addrsize = true;
      return true;
    case 0xF0:
      f.rep = 1;
      return true;
    case 0xF2:
      f.rep = 2;
      return true;
    case 0xF3:
      f.rep = 3;
      return true;
    default:
      return false;
  }
}

// The first n bytes of `bytes` as hex pairs, padded to the column width.
// Every byte's two hex digits and two spaces, so that a pair is one 4-byte copy.
constexpr auto kHexPairs = [] {
  std::array<std::array<char, 4>, 256> t{};
  for (size_t b = 0; b < 256; ++b) t[b] = {kHexDigits[b >> 4], kHexDigits[b & 0xF], ' ', ' '};
  return t;
}();

void AppendByteColumn(std::string& out, std::span<const uint8_t> bytes, int n) {
  // Pair i starts at column 3i; only the pairs that begin inside the 50 columns show.
  constexpr int kMaxPairs = (kByteColumnWidth + 2) / 3;
  char col[3 * kMaxPairs + 1];
  std::memset(col, ' ', sizeof col);
  const int shown = n < kMaxPairs ? n : kMaxPairs;
  for (int i = 0; i < shown; ++i) {
    std::memcpy(col + 3 * i, kHexPairs[bytes[static_cast<size_t>(i)]].data(), 4);
  }
  out.append(col, kByteColumnWidth);
}

// Decodes the instruction at bytes[0], whose address is `address`; bytes ends where the
// caller's array ends.
// The mode is a template parameter, so that 32-bit code pays for none of 64-bit mode's tests.
template <bool kX64>
Decoded DecodeAt(std::span<const uint8_t> bytes, uint64_t address, LineFormat format,
                 std::string& out) {
  const int64_t size = static_cast<int64_t>(bytes.size());
  Frame f;
  f.base = address;
  f.x64 = kX64;
  if (!format.text) {
    f.rm.Mute();
    f.rm_suffix.Mute();
    f.other.Mute();
    f.text.Mute();
  }

  // Prefixes.
  int64_t p = 0;
  bool ok = true;
  while (true) {
    if (p >= size) {  // prefixes up to the end of the array
      ok = false;
      break;
    }
    const uint8_t b = bytes[static_cast<size_t>(p)];
    if (TakePrefix(f, b)) {
      f.rex = 0;  // a REX counts only right before the opcode
    } else if (kX64 && (b & 0xF0) == 0x40) {
      f.rex = b;
    } else {
      break;
    }
    if (++f.prefix_count > kMaxPrefixes) {
      ok = false;
      break;
    }
    ++p;
  }
  f.p = static_cast<int32_t>(p);
  if (f.opsize) f.vregs = &Reg16Names;
  if constexpr (kX64) {
    // 64-bit mode ignores the ES, CS, SS and DS overrides: flat segments.
    if (!f.seg.empty() && f.seg[0] != 'F' && f.seg[0] != 'G') f.seg = {};
    if (f.rex != 0) {
      f.rex_w = (f.rex & 8) != 0;
      if (f.rex_w) f.vregs = &Reg64Names;
      f.ext_r = static_cast<uint8_t>((f.rex & 4) << 1);
      f.ext_x = static_cast<uint8_t>((f.rex & 2) << 2);
      f.ext_b = static_cast<uint8_t>((f.rex & 1) << 3);
    }
    if (!f.addrsize) f.addr_names = f.index_names = &Reg64Names;
  }

  int forward = 0;
  uint8_t status = kDecoded;
  if (ok) {
    if (size - p >= kWindow) {  // the usual case: a fixed-size copy the compiler inlines
      f.avail = kWindow;
      std::memcpy(f.win, bytes.data() + p, kWindow);
    } else {
      f.avail = static_cast<int>(size - p);
      std::memcpy(f.win, bytes.data() + p, static_cast<size_t>(f.avail));
    }
    const uint8_t b = f.win[0];
    if (b == 0x00 && !f.opsize) {
      int n = RunLength(bytes, f.p);
      if (n >= kMinRun && n + f.prefix_count <= kMaxForward) {
        WriteRunText(f.text, 0, n);
        forward = n + f.prefix_count;
        status = kDataRun;
      }
    }
    if (forward == 0) {
      if (b == 0x0F) {
        ok = DecodeTwoByte(f);
      } else if (b >= 0xD8 && b <= 0xDF) {
        ok = DecodeX87(f);
      } else {
        ok = kX64 ? DecodeOneByteX64(f) : DecodeOneByte(f);
      }
      // A read past the end of the array, or a length the byte counters cannot hold.
      if (ok && (f.len < 1 || f.len > f.avail || f.len + f.prefix_count > kMaxForward)) ok = false;
      if (ok) {
        forward = f.len + f.prefix_count;
        if (kX64 && f.rip) ResolveRipRelative(f, forward);
      }
    }
  }

  Decoded d;
  if (forward == 0) {
    // The undecodable path: a run of equal bytes, else the first byte alone. The
    // results a case may have set before it failed are dropped.
    f.res = DecodeResults{};
    f.rep = 0;
    int n = 0;
    if (!f.opsize && p < size) n = RunLength(bytes, f.p);
    if (n >= kMinRun && n + f.prefix_count <= kMaxForward) {
      WriteRunText(f.text, bytes[static_cast<size_t>(p)], n);
      forward = n + f.prefix_count;
      status = kDataRun;
    } else {
      WriteByteText(f.text, bytes[0]);
      forward = 1;
      status = kDataByte;
    }
  } else if (status == kDataRun) {
    f.rep = 0;
  } else {
    d.extension = f.extension;
  }
  d.length = static_cast<uint8_t>(forward);
  d.status = static_cast<DecodeStatus>(status);
  d.results = f.res;

  if (!format.text) {
    out.clear();
    return d;
  }
  if (!format.address && !format.byte_column && f.rep == 0) {
    out.assign(f.text.View());  // the text alone: one copy
    return d;
  }
  out.clear();
  if (format.address) {
    TextBuf<16> a;
    a.AppendHex(address);
    out.append(a.View());
    out.push_back('\t');
  }
  if (format.byte_column) AppendByteColumn(out, bytes, forward);
  out.append(kRepeatWords[f.rep]);
  out.append(f.text.View());
  return d;
}

}  // namespace

Decoded Decode(std::span<const uint8_t> code, uint64_t base, uint64_t address, LineFormat format,
               std::string& text) {
  const bool x64 = format.mode == DecodeMode::k64;
  const uint64_t offset = x64 ? address - base : static_cast<uint32_t>(address - base);
  if (offset >= code.size()) {
    // A caller error (the address must lie inside the code): nothing is read, and the
    // walk still advances.
    text.clear();
    return Decoded{};
  }
  if (x64) return DecodeAt<true>(code.subspan(offset), address, format, text);
  return DecodeAt<false>(code.subspan(offset), static_cast<uint32_t>(address), format, text);
}

DisAsm::DisAsm() = default;

std::string DisAsm::DisAssemble(std::span<const uint8_t> Data, int32_t Start, uint8_t& Forward,
                                uint8_t HexAdr, uint8_t BinDump, uint8_t& IsErr) {
  std::string out;
  DisAssemble(Data, Start, Forward, HexAdr, BinDump, IsErr, out);
  return out;
}

void DisAsm::DisAssemble(std::span<const uint8_t> Data, int32_t Start, uint8_t& Forward,
                         uint8_t HexAdr, uint8_t BinDump, uint8_t& IsErr, std::string& out) {
  Decoded d;
  if (Start < 0 || static_cast<uint64_t>(Start) >= Data.size()) {
    out.clear();  // a caller error: as Decode outside the code
  } else {
    d = DecodeAt<false>(Data.subspan(static_cast<size_t>(Start)),
                        base_ + static_cast<uint32_t>(Start),
                        LineFormat{.address = HexAdr == 1, .byte_column = BinDump == 1}, out);
  }
  results_ = d.results;
  Forward = d.length;
  IsErr = d.status;
}

void DisAsm::DisassembleBack(std::span<const uint8_t> Data, int32_t Start, uint8_t& Backward,
                             uint8_t& IsErr) {
  if (Start < 0 || Data.empty() || static_cast<size_t>(Start) > Data.size()) {  // a caller error
    Backward = 0;
    IsErr = kDataByte;
    return;
  }
  const int32_t d = Start - 49 < 0 ? Start : 49;
  std::string scratch;
  for (int32_t i = 0;; ++i) {
    int32_t c = Start - (d - i);
    do {
      DisAssemble(Data, c, Backward, 0, 0, IsErr, scratch);
      c += IsErr == kDataByte ? 2 : Backward;
    } while (c < Start);
    if (c == Start && IsErr != kDataByte) return;
    if (c > Start && i >= d) return;
    if (i >= d) return;  // c == Start with a data byte on the last try
  }
}

}  // namespace tarnwick::disasm
