// The two-byte opcode map (0F xx), general and system half: the system groups 6, 7 and
// 15, LAR/LSL, the fast system calls, moves to and from control, debug and test
// registers, prefetch hints, near conditional jumps, SETcc, CMOVcc, segment pushes and
// pops, CPUID, the bit tests, double shifts, compare-and-exchange, exchange-and-add,
// far-pointer loads, zero and sign extension and BSWAP. The MMX, SSE and SSE2 second
// bytes are passed on to DecodeTwoByteSimd.
//
// Offsets are from the 0F byte: f.At(1) is the second opcode byte S, f.At(2) the ModRM
// byte M, so the operand decoders get op = 1 and their length already counts the 0F byte.
#include "disasm/frame.h"

namespace tarnwick::disasm {
namespace {

// Operand forms, in operand notation. E = r/m (register or memory), M = memory only,
// G = the register of the reg field, R = a 32-bit register in r/m (register only),
// C/D/T = control, debug or test register of the reg field; v = 16 bits after a 66
// prefix, else 32; b, w, d, q = 8, 16, 32, 64 bits; p = far pointer.
enum Form : uint8_t {
  kUndefined,  // no instruction: the undecodable path
  kSimd,       // an MMX, SSE or SSE2 instruction: DecodeTwoByteSimd
  kNone,       // the mnemonic alone, two bytes long
  kGvEv,       // LAR EAX,DWORD PTR [EBX]   (after 66: AX, WORD PTR)
  kEvGv,       // BT DWORD PTR [EAX],ECX
  kMvGv,       // MOVNTI DWORD PTR [EAX],ECX (memory only)
  kEbGb,       // CMPXCHG BYTE PTR [EAX],CL
  kGvMp,       // LSS ESP,FWORD PTR [EAX]   (after 66: SP, DWORD PTR; memory only)
  kGvEb,       // MOVZX EAX,BYTE PTR [EAX] / MOVZX EAX,CL
  kGdEw,       // MOVZX EAX,WORD PTR [EAX] / MOVZX EAX,CX (66 changes nothing)
  kEvGvIb,     // SHLD EAX,EDX,4
  kEvGvCL,     // SHLD EAX,EDX,CL
  kEb,         // SETE AL
  kEv,         // NOP DWORD PTR [EAX+EAX]
  kMq,         // CMPXCHG8B QWORD PTR [EAX] (memory only, reg field 1)
  kRdSys,      // MOV EAX,CR0 (register only; the system register table is in the row)
  kSysRd,      // MOV CR3,EAX
  kJz,         // near jump with a 32-bit displacement; the row gives the FlowKind
  kZd,         // BSWAP ECX: the register is in the low three bits of S
  kGroup6,     // 0F 00
  kGroup7,     // 0F 01
  kGroup15,    // 0F AE
  kGroupBt,    // 0F BA: bit tests with an 8-bit immediate
  kPrefetch,   // 0F 0D
  kHint,       // 0F 18
};

struct Row {
  std::string_view name;
  Form form;
  const NameTable* sys = nullptr;  // kRdSys, kSysRd: the register table of the reg field
  uint8_t flow = kFlowNone;        // kJz: the FlowKind of the jump
};

constexpr Row kUndef{{}, kUndefined};
constexpr Row kSse{{}, kSimd};

// Indexed by the second opcode byte S.
// clang-format off
constexpr Row kTwoByteMap[] = {
    /* 00 */ {{}, kGroup6},
    /* 01 */ {{}, kGroup7},
    /* 02 */ {"LAR", kGvEv},
    /* 03 */ {"LSL", kGvEv},
    /* 04 */ kUndef,
    /* 05 */ {"SYSCALL", kNone},
    /* 06 */ {"CLTS", kNone},
    /* 07 */ {"SYSRet", kNone},
    /* 08 */ {"INVD", kNone},
    /* 09 */ {"WBINVD", kNone},
    /* 0A */ kUndef,
    /* 0B */ {"UD2", kNone},
    /* 0C */ kUndef,
    /* 0D */ {{}, kPrefetch},
    /* 0E */ {"FEMMS", kNone},
    /* 0F */ kUndef,  // 3DNow!: not decoded
    /* 10 */ kSse,
    /* 11 */ kSse,
    /* 12 */ kSse,
    /* 13 */ kSse,
    /* 14 */ kSse,
    /* 15 */ kSse,
    /* 16 */ kSse,
    /* 17 */ kSse,
    /* 18 */ {{}, kHint},
    /* 19 */ {"NOP", kEv},  // 19..1F: the hint space, shown as multi-byte NOPs
    /* 1A */ {"NOP", kEv},
    /* 1B */ {"NOP", kEv},
    /* 1C */ {"NOP", kEv},
    /* 1D */ {"NOP", kEv},
    /* 1E */ {"NOP", kEv},
    /* 1F */ {"NOP", kEv},
    /* 20 */ {"MOV", kRdSys, &ControlRegNames},
    /* 21 */ {"MOV", kRdSys, &DebugRegNames},
    /* 22 */ {"MOV", kSysRd, &ControlRegNames},
    /* 23 */ {"MOV", kSysRd, &DebugRegNames},
    /* 24 */ {"MOV", kRdSys, &TestRegNames},
    /* 25 */ kUndef,
    /* 26 */ {"MOV", kSysRd, &TestRegNames},
    /* 27 */ kUndef,
    /* 28 */ kSse,
    /* 29 */ kSse,
    /* 2A */ kSse,
    /* 2B */ kSse,
    /* 2C */ kSse,
    /* 2D */ kSse,
    /* 2E */ kSse,
    /* 2F */ kSse,
    /* 30 */ {"WRMSR", kNone},
    /* 31 */ {"RDTSC", kNone},
    /* 32 */ {"RDMSR", kNone},
    /* 33 */ {"RDPMC", kNone},
    /* 34 */ {"SYSENTER", kNone},
    /* 35 */ {"SYSEXIT", kNone},
    /* 36 */ kUndef,
    /* 37 */ kUndef,
    /* 38 */ kUndef,  // three-byte map: not decoded
    /* 39 */ kUndef,
    /* 3A */ kUndef,  // three-byte map: not decoded
    /* 3B */ kUndef,
    /* 3C */ kUndef,
    /* 3D */ kUndef,
    /* 3E */ kUndef,
    /* 3F */ kUndef,
    /* 40 */ {"CMOVO", kGvEv},
    /* 41 */ {"CMOVNO", kGvEv},
    /* 42 */ {"CMOVB", kGvEv},
    /* 43 */ {"CMOVAE", kGvEv},
    /* 44 */ {"CMOVE", kGvEv},
    /* 45 */ {"CMOVNE", kGvEv},
    /* 46 */ {"CMOVBE", kGvEv},
    /* 47 */ {"CMOVA", kGvEv},
    /* 48 */ {"CMOVS", kGvEv},
    /* 49 */ {"CMOVNS", kGvEv},
    /* 4A */ {"CMOVP", kGvEv},
    /* 4B */ {"CMOVNP", kGvEv},
    /* 4C */ {"CMOVL", kGvEv},
    /* 4D */ {"CMOVGE", kGvEv},
    /* 4E */ {"CMOVLE", kGvEv},
    /* 4F */ {"CMOVG", kGvEv},
    /* 50 */ kSse,
    /* 51 */ kSse,
    /* 52 */ kSse,
    /* 53 */ kSse,
    /* 54 */ kSse,
    /* 55 */ kSse,
    /* 56 */ kSse,
    /* 57 */ kSse,
    /* 58 */ kSse,
    /* 59 */ kSse,
    /* 5A */ kSse,
    /* 5B */ kSse,
    /* 5C */ kSse,
    /* 5D */ kSse,
    /* 5E */ kSse,
    /* 5F */ kSse,
    /* 60 */ kSse,
    /* 61 */ kSse,
    /* 62 */ kSse,
    /* 63 */ kSse,
    /* 64 */ kSse,
    /* 65 */ kSse,
    /* 66 */ kSse,
    /* 67 */ kSse,
    /* 68 */ kSse,
    /* 69 */ kSse,
    /* 6A */ kSse,
    /* 6B */ kSse,
    /* 6C */ kSse,
    /* 6D */ kSse,
    /* 6E */ kSse,
    /* 6F */ kSse,
    /* 70 */ kSse,
    /* 71 */ kSse,
    /* 72 */ kSse,
    /* 73 */ kSse,
    /* 74 */ kSse,
    /* 75 */ kSse,
    /* 76 */ kSse,
    /* 77 */ kSse,
    /* 78 */ kUndef,
    /* 79 */ kUndef,
    /* 7A */ kUndef,
    /* 7B */ kUndef,
    /* 7C */ kUndef,  // SSE3: not decoded
    /* 7D */ kUndef,  // SSE3: not decoded
    /* 7E */ kSse,
    /* 7F */ kSse,
    /* 80 */ {JccNames[0x0], kJz, nullptr, kFlowBranch},
    /* 81 */ {JccNames[0x1], kJz, nullptr, kFlowBranch},
    /* 82 */ {JccNames[0x2], kJz, nullptr, kFlowBranch},
    /* 83 */ {JccNames[0x3], kJz, nullptr, kFlowBranch},
    /* 84 */ {JccNames[0x4], kJz, nullptr, kFlowBranch},
    /* 85 */ {JccNames[0x5], kJz, nullptr, kFlowBranch},
    /* 86 */ {JccNames[0x6], kJz, nullptr, kFlowBranch},
    /* 87 */ {JccNames[0x7], kJz, nullptr, kFlowBranch},
    /* 88 */ {JccNames[0x8], kJz, nullptr, kFlowBranch},
    /* 89 */ {JccNames[0x9], kJz, nullptr, kFlowBranch},
    /* 8A */ {JccNames[0xA], kJz, nullptr, kFlowBranch},
    /* 8B */ {JccNames[0xB], kJz, nullptr, kFlowBranch},
    /* 8C */ {JccNames[0xC], kJz, nullptr, kFlowBranch},
    /* 8D */ {JccNames[0xD], kJz, nullptr, kFlowBranch},
    /* 8E */ {JccNames[0xE], kJz, nullptr, kFlowBranch},
    /* 8F */ {JccNames[0xF], kJz, nullptr, kFlowBranch},
    /* 90 */ {SetccNames[0x0], kEb},
    /* 91 */ {SetccNames[0x1], kEb},
    /* 92 */ {SetccNames[0x2], kEb},
    /* 93 */ {SetccNames[0x3], kEb},
    /* 94 */ {SetccNames[0x4], kEb},
    /* 95 */ {SetccNames[0x5], kEb},
    /* 96 */ {SetccNames[0x6], kEb},
    /* 97 */ {SetccNames[0x7], kEb},
    /* 98 */ {SetccNames[0x8], kEb},
    /* 99 */ {SetccNames[0x9], kEb},
    /* 9A */ {SetccNames[0xA], kEb},
    /* 9B */ {SetccNames[0xB], kEb},
    /* 9C */ {SetccNames[0xC], kEb},
    /* 9D */ {SetccNames[0xD], kEb},
    /* 9E */ {SetccNames[0xE], kEb},
    /* 9F */ {SetccNames[0xF], kEb},
    /* A0 */ {"PUSH FS", kNone},
    /* A1 */ {"POP FS", kNone},
    /* A2 */ {"CPUID", kNone},
    /* A3 */ {"BT", kEvGv},
    /* A4 */ {"SHLD", kEvGvIb},
    /* A5 */ {"SHLD", kEvGvCL},
    /* A6 */ {"XBTS", kGvEv},
    /* A7 */ {"IBTS", kEvGv},
    /* A8 */ {"PUSH GS", kNone},
    /* A9 */ {"POP GS", kNone},
    /* AA */ {"RSM", kNone},
    /* AB */ {"BTS", kEvGv},
    /* AC */ {"SHRD", kEvGvIb},
    /* AD */ {"SHRD", kEvGvCL},
    /* AE */ {{}, kGroup15},
    /* AF */ {"IMUL", kGvEv},
    /* B0 */ {"CMPXCHG", kEbGb},
    /* B1 */ {"CMPXCHG", kEvGv},
    /* B2 */ {"LSS", kGvMp},
    /* B3 */ {"BTR", kEvGv},
    /* B4 */ {"LFS", kGvMp},
    /* B5 */ {"LGS", kGvMp},
    /* B6 */ {"MOVZX", kGvEb},
    /* B7 */ {"MOVZX", kGdEw},
    /* B8 */ {"JMPE", kJz, nullptr, kFlowJump},
    /* B9 */ kUndef,  // kept undefined
    /* BA */ {{}, kGroupBt},
    /* BB */ {"BTC", kEvGv},
    /* BC */ {"BSF", kGvEv},
    /* BD */ {"BSR", kGvEv},
    /* BE */ {"MOVSX", kGvEb},
    /* BF */ {"MOVSX", kGdEw},
    /* C0 */ {"XADD", kEbGb},
    /* C1 */ {"XADD", kEvGv},
    /* C2 */ kSse,
    /* C3 */ {"MOVNTI", kMvGv},
    /* C4 */ kSse,
    /* C5 */ kSse,
    /* C6 */ kSse,
    /* C7 */ {"CMPXCHG8B", kMq},
    /* C8 */ {"BSWAP", kZd},
    /* C9 */ {"BSWAP", kZd},
    /* CA */ {"BSWAP", kZd},
    /* CB */ {"BSWAP", kZd},
    /* CC */ {"BSWAP", kZd},
    /* CD */ {"BSWAP", kZd},
    /* CE */ {"BSWAP", kZd},
    /* CF */ {"BSWAP", kZd},
    /* D0 */ kUndef,  // SSE3: not decoded
    /* D1 */ kSse,
    /* D2 */ kSse,
    /* D3 */ kSse,
    /* D4 */ kSse,
    /* D5 */ kSse,
    /* D6 */ kSse,
    /* D7 */ kSse,
    /* D8 */ kSse,
    /* D9 */ kSse,
    /* DA */ kSse,
    /* DB */ kSse,
    /* DC */ kSse,
    /* DD */ kSse,
    /* DE */ kSse,
    /* DF */ kSse,
    /* E0 */ kSse,
    /* E1 */ kSse,
    /* E2 */ kSse,
    /* E3 */ kSse,
    /* E4 */ kSse,
    /* E5 */ kSse,
    /* E6 */ kSse,
    /* E7 */ kSse,
    /* E8 */ kSse,
    /* E9 */ kSse,
    /* EA */ kSse,
    /* EB */ kSse,
    /* EC */ kSse,
    /* ED */ kSse,
    /* EE */ kSse,
    /* EF */ kSse,
    /* F0 */ kUndef,  // SSE3: not decoded
    /* F1 */ kSse,
    /* F2 */ kSse,
    /* F3 */ kSse,
    /* F4 */ kSse,
    /* F5 */ kSse,
    /* F6 */ kSse,
    /* F7 */ kSse,
    /* F8 */ kSse,
    /* F9 */ kSse,
    /* FA */ kSse,
    /* FB */ kSse,
    /* FC */ kSse,
    /* FD */ kSse,
    /* FE */ kSse,
    /* FF */ kUndef,
};
// clang-format on
static_assert(std::size(kTwoByteMap) == 256, "one row per second opcode byte");

// Names selected by the reg field where no shared table holds them.
constexpr std::string_view kPrefetchNames[2] = {"PREFETCH", "PREFETCHW"};  // 0F 0D /0../1
constexpr std::string_view kHintNames[4] = {"PREFETCHNTA", "PREFETCHT0", "PREFETCHT1",
                                            "PREFETCHT2"};                  // 0F 18 /0../3
constexpr std::string_view kBitTestNames[4] = {"BT", "BTS", "BTR", "BTC"};  // 0F BA /4../7

// Sets the text to a mnemonic that stands alone; `len` counts from the 0F byte.
bool Bare(Frame& f, std::string_view name, int len) {
  f.text.Append(name);
  f.len = len;
  return true;
}

// 0F 01: descriptor tables, machine status word, INVLPG and SWAPGS.
bool Group7(Frame& f) {
  const ModRM peek = PeekModRM(f, 1);
  const uint8_t reg = peek.reg;
  if (peek.is_reg) {
    if (reg == 7) return Bare(f, "SWAPGS", 3);  // every rm value
    if (reg != 4 && reg != 6) return false;
    DecodeModRM(f, 1, Reg16Names);
    ComposeRm(f, Group7Names[reg], kWord.first, true);  // SMSW AX, LMSW AX
    return true;
  }
  if (reg == 5) return false;
  DecodeModRM(f, 1, Reg16Names);
  std::string_view kw = reg < 4 ? kFword.first : reg == 7 ? kNoSize.first : kWord.first;
  ComposeRm(f, Group7Names[reg], kw, false);
  return true;
}

// 0F AE: FXSAVE ... CLFLUSH with a memory operand, the fences with a register form.
bool Group15(Frame& f) {
  const ModRM peek = PeekModRM(f, 1);
  const uint8_t reg = peek.reg;
  if (peek.is_reg) {
    switch (reg) {  // every rm value
      case 5:
        return Bare(f, "LFENCE", 3);
      case 6:
        return Bare(f, "MFENCE", 3);
      case 7:
        return Bare(f, "SFENCE", 3);
      default:
        return false;
    }
  }
  if (reg >= 4 && reg <= 6) return false;
  DecodeModRM(f, 1, Reg32Names);
  ComposeRm(f, Group15Names[reg], kNoSize.first, false);
  return true;
}

}  // namespace

bool DecodeTwoByte(Frame& f) {
  // The byte after S is fetched for every second byte, also where the instruction has no
  // ModRM byte: a 0F S pair at the very end of the bytes is not decoded.
  if (f.avail < 3) return false;
  const uint8_t s = f.At(1);
  const Row& row = kTwoByteMap[s];
  const ModRM peek = PeekModRM(f, 1);

  switch (row.form) {
    case kUndefined:
      return false;
    case kSimd:
      return DecodeTwoByteSimd(f);
    case kNone:
      return Bare(f, row.name, 2);
    case kZd:
      f.text.Append(row.name).Append(' ').Append(Reg32Names[s & 7]);
      f.len = 2;
      return true;
    case kJz:
      BranchRel32(f, row.name, 1);  // 32-bit displacement, also after a 66 prefix
      f.res.FlowKind = row.flow;
      return true;

    case kGvEv: {
      const NameTable& regs = f.VRegs();
      const ModRM m = DecodeModRM(f, 1, regs);
      f.other.Append(regs[m.reg]);
      ComposeRegRm(f, row.name, f.VKeyword().second, m.is_reg);
      return true;
    }
    case kMvGv:
      if (peek.is_reg) return false;
      [[fallthrough]];
    case kEvGv: {
      const NameTable& regs = f.VRegs();
      const ModRM m = DecodeModRM(f, 1, regs);
      f.other.Append(regs[m.reg]);
      ComposeRmReg(f, row.name, f.VKeyword().first, m.is_reg);
      return true;
    }
    case kEbGb: {
      const ModRM m = DecodeModRM(f, 1, Reg8Names);
      f.other.Append(Reg8Names[m.reg]);
      ComposeRmReg(f, row.name, kByte.first, m.is_reg);
      return true;
    }
    case kGvMp: {
      if (peek.is_reg) return false;
      const ModRM m = DecodeModRM(f, 1, Reg32Names);
      f.other.Append(f.VRegs()[m.reg]);
      ComposeRegRm(f, row.name, f.opsize ? kDword.second : kFword.second, false);
      return true;
    }
    case kGvEb: {
      const ModRM m = DecodeModRM(f, 1, Reg8Names);
      f.other.Append(f.VRegs()[m.reg]);
      ComposeRegRm(f, row.name, kByte.second, m.is_reg);
      return true;
    }
    case kGdEw: {
      const ModRM m = DecodeModRM(f, 1, Reg16Names);
      f.other.Append(Reg32Names[m.reg]);
      ComposeRegRm(f, row.name, kWord.second, m.is_reg);
      return true;
    }
    case kEvGvIb: {
      const NameTable& regs = f.VRegs();
      const ModRM m = DecodeModRMImm8(f, 1, regs);
      ComposeRmRegX(f, row.name, regs[m.reg], f.other, f.VKeyword().first, m.is_reg);
      return true;
    }
    case kEvGvCL: {
      const NameTable& regs = f.VRegs();
      const ModRM m = DecodeModRM(f, 1, regs);
      ComposeRmRegX(f, row.name, regs[m.reg], "CL", f.VKeyword().first, m.is_reg);
      return true;
    }
    case kEb: {
      const ModRM m = DecodeModRM(f, 1, Reg8Names);
      ComposeRm(f, row.name, kByte.first, m.is_reg);
      return true;
    }
    case kEv: {
      const ModRM m = DecodeModRM(f, 1, f.VRegs());
      ComposeRm(f, row.name, f.VKeyword().first, m.is_reg);
      return true;
    }
    case kMq:
      if (peek.is_reg || peek.reg != 1) return false;
      DecodeModRM(f, 1, Reg32Names);
      ComposeRm(f, row.name, kQword.first, false);
      return true;
    case kRdSys:
    case kSysRd: {
      if (!peek.is_reg) return false;
      DecodeModRM(f, 1, Reg32Names);
      f.other.Append((*row.sys)[peek.reg]);
      if (row.form == kRdSys) {
        ComposeRmReg(f, row.name, kDword.first, true);  // MOV EAX,CR0
      } else {
        ComposeRegRm(f, row.name, kDword.second, true);  // MOV CR3,EAX
      }
      return true;
    }

    case kGroup6: {
      if (peek.reg == 7) return false;
      const ModRM m = DecodeModRM(f, 1, Reg16Names);
      ComposeRm(f, Group6Names[m.reg], kWord.first, m.is_reg);
      return true;
    }
    case kGroup7:
      return Group7(f);
    case kGroup15:
      return Group15(f);
    case kGroupBt: {
      if (peek.reg < 4) return false;
      const ModRM m = DecodeModRMImm8(f, 1, f.VRegs());
      ComposeRmReg(f, kBitTestNames[m.reg - 4], f.VKeyword().first, m.is_reg);  // BT EAX,5
      return true;
    }
    case kPrefetch:
      if (peek.is_reg || peek.reg > 1) return false;
      DecodeModRM(f, 1, Reg32Names);
      ComposeRm(f, kPrefetchNames[peek.reg], kNoSize.first, false);
      return true;
    case kHint:
      if (peek.is_reg || peek.reg > 3) return false;
      DecodeModRM(f, 1, Reg32Names);
      ComposeRm(f, kHintNames[peek.reg], kNoSize.first, false);
      return true;
  }
  return false;
}

}  // namespace tarnwick::disasm
