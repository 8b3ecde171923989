#include "analysis/instruction_flow.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarnwick::analysis {
namespace {

bool IsPrefix(uint8_t b) {
  switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
      return true;
    default:
      return false;
  }
}

// One-byte opcodes that compiled 32-bit code does not use: segment pushes and pops, BCD
// arithmetic, BOUND, ARPL, I/O, far returns and calls, INTO, IRET, HLT, CLI, STI, and others of
// the kind. Seen in bytes taken for code, they show the bytes are data.
constexpr std::array<uint8_t, 32> kRareOpcodes = {
    0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x62, 0x63, 0x6C, 0x6D, 0x6E,
    0x6F, 0x9A, 0xCE, 0xCF, 0xD4, 0xD5, 0xD6, 0xE4, 0xE5, 0xE6, 0xE7, 0xEC, 0xED, 0xEE, 0xEF, 0xF4};

// kRareOpcodes as a table by opcode.
constexpr std::array<bool, 256> kRareOpcode = [] {
  std::array<bool, 256> t{};
  for (const uint8_t op : kRareOpcodes) t[op] = true;
  return t;
}();

bool Rare(uint8_t op, std::span<const uint8_t> rest) {
  if (kRareOpcode[op]) return true;
  switch (op) {
    case 0xC4:
    case 0xC5:  // LES, LDS
    case 0xCA:
    case 0xCB:  // RETF
    case 0xCD:  // INT n (INT 2E and 29 aside, compiled code does not)
      return op != 0xCD || rest.empty() || (rest[0] != 0x29 && rest[0] != 0x2E && rest[0] != 0x2C);
    case 0xFA:
    case 0xFB:  // CLI, STI
    case 0xF1:  // INT1
    case 0x8E:  // MOV Sreg
    case 0x8C:  // MOV r/m, Sreg
    case 0xD7:  // XLAT
    case 0xF5:  // CMC
      return true;
    default:
      break;
  }
  if (op == 0x0F && !rest.empty()) {
    const uint8_t b = rest[0];
    // System instructions and the legacy rest: LGDT.., LAR, LSL, CLTS, INVD, WBINVD, RDMSR,
    // WRMSR, SYSENTER/EXIT, MOV to/from control and debug registers, RSM.
    return b <= 0x03 || b == 0x06 || b == 0x08 || b == 0x09 || (b >= 0x20 && b <= 0x23) ||
           b == 0x30 || b == 0x32 || b == 0x34 || b == 0x35 || b == 0xAA || b == 0x07 ||
           b == 0x05 || b == 0xFF;
  }
  return false;
}

}  // namespace

Flow FlowOf(std::span<const uint8_t> bytes, const disasm::Decoded& decoded) {
  Flow f;
  if (decoded.status != disasm::kDecoded) {
    f.type = FlowType::kInvalid;
    return f;
  }
  size_t p = 0;
  while (p < bytes.size() && IsPrefix(bytes[p])) ++p;
  if (p >= bytes.size()) {
    f.type = FlowType::kInvalid;
    return f;
  }
  const uint8_t op = bytes[p];
  const std::span<const uint8_t> rest = bytes.subspan(p + 1);
  f.rare = Rare(op, rest);
  const disasm::DecodeResults& r = decoded.results;
  const uint32_t ref = static_cast<uint32_t>(r.RefAddress);
  switch (r.FlowKind) {
    case disasm::kFlowJump:
      f.type = FlowType::kJump;
      f.target = ref;
      return f;
    case disasm::kFlowBranch:
      f.type = FlowType::kBranch;
      f.target = ref;
      return f;
    case disasm::kFlowCall:
      f.type = FlowType::kCall;
      f.target = ref;
      return f;
    case disasm::kFlowCallIndirect:
    case disasm::kFlowJumpIndirect: {
      f.type = r.FlowKind == disasm::kFlowCallIndirect ? FlowType::kCallIndirect
                                                       : FlowType::kJumpIndirect;
      // FF /2 or /4 with mod 00 and r/m 101: an absolute memory operand.
      if (!rest.empty() && (rest[0] & 0xC7) == 0x05) {
        f.memory = true;
        f.target = ref;
      }
      return f;
    }
    case disasm::kFlowFarJump16:
    case disasm::kFlowFarJump32:
      f.type = FlowType::kStop;
      return f;
    default:
      break;
  }
  switch (op) {
    case 0xC3:
    case 0xC2:
    case 0xCA:
    case 0xCB:
    case 0xCF:
      f.type = FlowType::kReturn;
      return f;
    case 0xCC:
    case 0xF4:
      f.type = FlowType::kStop;
      return f;
    case 0x0F:
      if (!rest.empty() && (rest[0] == 0x0B || rest[0] == 0xB9)) f.type = FlowType::kStop;
      return f;
    case 0xFF:
      // JMP FAR through memory (FF /5).
      if (!rest.empty() && ((rest[0] >> 3) & 7) == 5) f.type = FlowType::kStop;
      return f;
    default:
      return f;
  }
}

uint32_t PaddingLength(std::span<const uint8_t> b) {
  if (b.empty()) return 0;
  auto is = [&](std::initializer_list<uint8_t> pattern) {
    return b.size() >= pattern.size() && std::equal(pattern.begin(), pattern.end(), b.begin());
  };
  switch (b[0]) {
    case 0xCC:
    case 0x90:
      return 1;
    case 0x00: {
      // Zeros: a run of at least two (a lone 00 is an ADD's first byte as often).
      size_t n = 0;
      while (n < b.size() && b[n] == 0) ++n;
      return n >= 2 ? static_cast<uint32_t>(n) : 0;
    }
    case 0x66:
      if (is({0x66, 0x90})) return 2;
      if (b.size() >= 2 && (b[1] == 0x66 || b[1] == 0x2E || b[1] == 0x0F)) {
        // 66 66 ... 2E 0F 1F 84 00 00 00 00 00 and shorter: prefixes on a 0F 1F NOP.
        size_t p = 0;
        while (p < b.size() && p < 8 && (b[p] == 0x66 || b[p] == 0x2E)) ++p;
        if (const uint32_t n = PaddingLength(b.subspan(p)); n != 0 && b[p] == 0x0F)
          return static_cast<uint32_t>(p) + n;
      }
      return 0;
    case 0x0F:
      if (b.size() >= 3 && b[1] == 0x1F && ((b[2] >> 3) & 7) == 0) {
        const uint8_t modrm = b[2];
        const uint8_t mod = modrm >> 6;
        const uint8_t rm = modrm & 7;
        uint32_t n = 3;
        if (mod != 3 && rm == 4) ++n;  // SIB
        if (mod == 1) n += 1;
        if (mod == 2 || (mod == 0 && rm == 5)) n += 4;
        return b.size() >= n ? n : 0;
      }
      return 0;
    case 0x8D:  // LEA r,[r+0] with a byte or dword displacement of 0, with or without SIB
      if (is({0x8D, 0x49, 0x00}) || is({0x8D, 0x40, 0x00}) || is({0x8D, 0x76, 0x00}) ||
          is({0x8D, 0x52, 0x00}) || is({0x8D, 0x5B, 0x00}) || is({0x8D, 0x7F, 0x00}) ||
          is({0x8D, 0x6D, 0x00}) || is({0x8D, 0x64, 0x24, 0x00}) || is({0x8D, 0x74, 0x26, 0x00}))
        return b[2] == 0x24 || b[2] == 0x26 ? 4 : 3;
      if (is({0x8D, 0x9B, 0, 0, 0, 0}) || is({0x8D, 0xB6, 0, 0, 0, 0}) ||
          is({0x8D, 0xBF, 0, 0, 0, 0}) || is({0x8D, 0x80, 0, 0, 0, 0}) ||
          is({0x8D, 0x89, 0, 0, 0, 0}) || is({0x8D, 0x92, 0, 0, 0, 0}))
        return 6;
      if (is({0x8D, 0xA4, 0x24, 0, 0, 0, 0}) || is({0x8D, 0xB4, 0x26, 0, 0, 0, 0}) ||
          is({0x8D, 0xBC, 0x27, 0, 0, 0, 0}))
        return 7;
      return 0;
    case 0x89:  // MOV r,r of one register (gcc's 89 F6, 89 FF)
      return b.size() >= 2 && (b[1] == 0xF6 || b[1] == 0xFF) ? 2 : 0;
    case 0x87:  // XCHG r,r of one register
      return b.size() >= 2 && (b[1] == 0xDB || b[1] == 0xC9 || b[1] == 0xD2) ? 2 : 0;
    default:
      return 0;
  }
}

}  // namespace tarnwick::analysis
