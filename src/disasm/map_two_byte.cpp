// The two-byte opcode map (0F xx), general and system half: the system groups 6, 7 and
// 15, LAR/LSL, the fast system calls, moves to and from control, debug and test
// registers, prefetch hints, near conditional jumps, SETcc, CMOVcc, segment pushes and
// pops, CPUID, the bit tests, double shifts, compare-and-exchange, exchange-and-add,
// far-pointer loads, zero and sign extension and BSWAP. The MMX, SSE and SSE2 second
// bytes are passed on to DecodeTwoByteSimd.
//
// Offsets are from the 0F byte: f.At(1) is the second opcode byte S, f.At(2) the ModRM
// byte M, so the operand decoders get op = 1 and their length already counts the 0F byte.
#include "disasm/internal/frame.h"
#include "disasm/internal/opcode_rows.h"

namespace tarnwick::disasm {
namespace {

// How a second byte is decoded: most are a row of operands in the shared vocabulary
// (opcode_rows.h), decoded by DecodeRow; the rest have handling of their own.
enum Form : uint8_t {
  kUndefined,  // no instruction: the undecodable path
  kOperands,   // the operands of the row: LAR EAX,WORD PTR [EBX], SETE AL, MOV EAX,CR0 ...
  kSimd,       // an MMX, SSE or SSE2 instruction: DecodeTwoByteSimd
  kGroup9,     // 0F C7
  kJz,         // near jump with a 32-bit displacement; the row gives the FlowKind
  kZd,         // BSWAP ECX: the register is in the low three bits of S
  kGroup6,     // 0F 00
  kGroup7,     // 0F 01
  kGroup15,    // 0F AE
  kGroupBt,    // 0F BA: bit tests with an 8-bit immediate
  kPrefetch,   // 0F 0D
  kHint,       // 0F 18
  kMap0F38,    // the three-byte maps 0F 38 and 0F 3A
  kMap0F3A,
  k3DNow,  // 0F 0F: 3DNow!, the operation in the last byte
};

using enum IsaExtension;

struct Row {
  Form form = kUndefined;
  OpRow row;                   // mnemonic, operands (kOperands) and extension
  FlowKinds flow = kFlowNone;  // kJz: the FlowKind of the jump
};

constexpr Row Ops(std::string_view name, IsaExtension ext, Opd a = kNoOpd, Opd b = kNoOpd,
                  Opd c = kNoOpd) {
  return {kOperands, OpRow(0, kPfxNone, name, ext, a, b, c)};
}
constexpr Row Special(Form form, IsaExtension ext, std::string_view name = {},
                      FlowKinds flow = kFlowNone) {
  return {form, OpRow(0, kPfxNone, name, ext), flow};
}

constexpr Row kUndef{};
constexpr Row kSimdRow{kSimd, {}};

// Indexed by the second opcode byte S.
// clang-format off
constexpr Row kTwoByteMap[] = {
    /* 00 */ Special(kGroup6, kSystem),
    /* 01 */ Special(kGroup7, kSystem),
    /* 02 */ Ops("LAR", kSystem, Gv, EvMw),
    /* 03 */ Ops("LSL", kSystem, Gv, EvMw),
    /* 04 */ kUndef,
    /* 05 */ Ops("SYSCALL", kSyscall),
    /* 06 */ Ops("CLTS", kSystem),
    /* 07 */ Ops("SYSRet", kSyscall),
    /* 08 */ Ops("INVD", kI486),
    /* 09 */ Ops("WBINVD", kI486),
    /* 0A */ kUndef,
    /* 0B */ Ops("UD2", kUd),
    /* 0C */ kUndef,
    /* 0D */ Special(kPrefetch, kPrefetchw),
    /* 0E */ Ops("FEMMS", k3dNow),
    /* 0F */ Special(k3DNow, k3dNow),
    /* 10 */ kSimdRow,
    /* 11 */ kSimdRow,
    /* 12 */ kSimdRow,
    /* 13 */ kSimdRow,
    /* 14 */ kSimdRow,
    /* 15 */ kSimdRow,
    /* 16 */ kSimdRow,
    /* 17 */ kSimdRow,
    /* 18 */ Special(kHint, kSse),
    /* 19 */ Ops("NOP", kNop, Ev),  // 19..1F: the hint space, shown as multi-byte NOPs
    /* 1A */ Ops("NOP", kNop, Ev),
    /* 1B */ Ops("NOP", kNop, Ev),
    /* 1C */ Ops("NOP", kNop, Ev),
    /* 1D */ Ops("NOP", kNop, Ev),
    /* 1E */ Ops("NOP", kNop, Ev),
    /* 1F */ Ops("NOP", kNop, Ev),
    /* 20 */ Ops("MOV", kSystem, Rd, Cd),
    /* 21 */ Ops("MOV", kSystem, Rd, Dd),
    /* 22 */ Ops("MOV", kSystem, Cd, Rd),
    /* 23 */ Ops("MOV", kSystem, Dd, Rd),
    /* 24 */ Ops("MOV", kSystem, Rd, Td),
    /* 25 */ kUndef,
    /* 26 */ Ops("MOV", kSystem, Td, Rd),
    /* 27 */ kUndef,
    /* 28 */ kSimdRow,
    /* 29 */ kSimdRow,
    /* 2A */ kSimdRow,
    /* 2B */ kSimdRow,
    /* 2C */ kSimdRow,
    /* 2D */ kSimdRow,
    /* 2E */ kSimdRow,
    /* 2F */ kSimdRow,
    /* 30 */ Ops("WRMSR", kPentium),
    /* 31 */ Ops("RDTSC", kPentium),
    /* 32 */ Ops("RDMSR", kPentium),
    /* 33 */ Ops("RDPMC", kPentium),
    /* 34 */ Ops("SYSENTER", kSysenter),
    /* 35 */ Ops("SYSEXIT", kSysenter),
    /* 36 */ kUndef,
    /* 37 */ Ops("GETSEC", kSmx),
    /* 38 */ Special(kMap0F38, kI386),
    /* 39 */ kUndef,
    /* 3A */ Special(kMap0F3A, kI386),
    /* 3B */ kUndef,
    /* 3C */ kUndef,
    /* 3D */ kUndef,
    /* 3E */ kUndef,
    /* 3F */ kUndef,
    /* 40 */ Ops("CMOVO", kCmov, Gv, Ev),
    /* 41 */ Ops("CMOVNO", kCmov, Gv, Ev),
    /* 42 */ Ops("CMOVB", kCmov, Gv, Ev),
    /* 43 */ Ops("CMOVAE", kCmov, Gv, Ev),
    /* 44 */ Ops("CMOVE", kCmov, Gv, Ev),
    /* 45 */ Ops("CMOVNE", kCmov, Gv, Ev),
    /* 46 */ Ops("CMOVBE", kCmov, Gv, Ev),
    /* 47 */ Ops("CMOVA", kCmov, Gv, Ev),
    /* 48 */ Ops("CMOVS", kCmov, Gv, Ev),
    /* 49 */ Ops("CMOVNS", kCmov, Gv, Ev),
    /* 4A */ Ops("CMOVP", kCmov, Gv, Ev),
    /* 4B */ Ops("CMOVNP", kCmov, Gv, Ev),
    /* 4C */ Ops("CMOVL", kCmov, Gv, Ev),
    /* 4D */ Ops("CMOVGE", kCmov, Gv, Ev),
    /* 4E */ Ops("CMOVLE", kCmov, Gv, Ev),
    /* 4F */ Ops("CMOVG", kCmov, Gv, Ev),
    /* 50 */ kSimdRow,
    /* 51 */ kSimdRow,
    /* 52 */ kSimdRow,
    /* 53 */ kSimdRow,
    /* 54 */ kSimdRow,
    /* 55 */ kSimdRow,
    /* 56 */ kSimdRow,
    /* 57 */ kSimdRow,
    /* 58 */ kSimdRow,
    /* 59 */ kSimdRow,
    /* 5A */ kSimdRow,
    /* 5B */ kSimdRow,
    /* 5C */ kSimdRow,
    /* 5D */ kSimdRow,
    /* 5E */ kSimdRow,
    /* 5F */ kSimdRow,
    /* 60 */ kSimdRow,
    /* 61 */ kSimdRow,
    /* 62 */ kSimdRow,
    /* 63 */ kSimdRow,
    /* 64 */ kSimdRow,
    /* 65 */ kSimdRow,
    /* 66 */ kSimdRow,
    /* 67 */ kSimdRow,
    /* 68 */ kSimdRow,
    /* 69 */ kSimdRow,
    /* 6A */ kSimdRow,
    /* 6B */ kSimdRow,
    /* 6C */ kSimdRow,
    /* 6D */ kSimdRow,
    /* 6E */ kSimdRow,
    /* 6F */ kSimdRow,
    /* 70 */ kSimdRow,
    /* 71 */ kSimdRow,
    /* 72 */ kSimdRow,
    /* 73 */ kSimdRow,
    /* 74 */ kSimdRow,
    /* 75 */ kSimdRow,
    /* 76 */ kSimdRow,
    /* 77 */ kSimdRow,
    /* 78 */ kSimdRow,
    /* 79 */ kSimdRow,
    /* 7A */ kUndef,
    /* 7B */ kUndef,
    /* 7C */ kSimdRow,
    /* 7D */ kSimdRow,
    /* 7E */ kSimdRow,
    /* 7F */ kSimdRow,
    /* 80 */ Special(kJz, kI386, JccNames[0x0], kFlowBranch),
    /* 81 */ Special(kJz, kI386, JccNames[0x1], kFlowBranch),
    /* 82 */ Special(kJz, kI386, JccNames[0x2], kFlowBranch),
    /* 83 */ Special(kJz, kI386, JccNames[0x3], kFlowBranch),
    /* 84 */ Special(kJz, kI386, JccNames[0x4], kFlowBranch),
    /* 85 */ Special(kJz, kI386, JccNames[0x5], kFlowBranch),
    /* 86 */ Special(kJz, kI386, JccNames[0x6], kFlowBranch),
    /* 87 */ Special(kJz, kI386, JccNames[0x7], kFlowBranch),
    /* 88 */ Special(kJz, kI386, JccNames[0x8], kFlowBranch),
    /* 89 */ Special(kJz, kI386, JccNames[0x9], kFlowBranch),
    /* 8A */ Special(kJz, kI386, JccNames[0xA], kFlowBranch),
    /* 8B */ Special(kJz, kI386, JccNames[0xB], kFlowBranch),
    /* 8C */ Special(kJz, kI386, JccNames[0xC], kFlowBranch),
    /* 8D */ Special(kJz, kI386, JccNames[0xD], kFlowBranch),
    /* 8E */ Special(kJz, kI386, JccNames[0xE], kFlowBranch),
    /* 8F */ Special(kJz, kI386, JccNames[0xF], kFlowBranch),
    /* 90 */ Ops(SetccNames[0x0], kI386, Eb),
    /* 91 */ Ops(SetccNames[0x1], kI386, Eb),
    /* 92 */ Ops(SetccNames[0x2], kI386, Eb),
    /* 93 */ Ops(SetccNames[0x3], kI386, Eb),
    /* 94 */ Ops(SetccNames[0x4], kI386, Eb),
    /* 95 */ Ops(SetccNames[0x5], kI386, Eb),
    /* 96 */ Ops(SetccNames[0x6], kI386, Eb),
    /* 97 */ Ops(SetccNames[0x7], kI386, Eb),
    /* 98 */ Ops(SetccNames[0x8], kI386, Eb),
    /* 99 */ Ops(SetccNames[0x9], kI386, Eb),
    /* 9A */ Ops(SetccNames[0xA], kI386, Eb),
    /* 9B */ Ops(SetccNames[0xB], kI386, Eb),
    /* 9C */ Ops(SetccNames[0xC], kI386, Eb),
    /* 9D */ Ops(SetccNames[0xD], kI386, Eb),
    /* 9E */ Ops(SetccNames[0xE], kI386, Eb),
    /* 9F */ Ops(SetccNames[0xF], kI386, Eb),
    /* A0 */ Ops("PUSH FS", kI386),
    /* A1 */ Ops("POP FS", kI386),
    /* A2 */ Ops("CPUID", kPentium),
    /* A3 */ Ops("BT", kI386, Ev, Gv),
    /* A4 */ Ops("SHLD", kI386, Ev, Gv, Ib),
    /* A5 */ Ops("SHLD", kI386, Ev, Gv, CL),
    /* A6 */ Ops("XBTS", kI386, Gv, Ev),
    /* A7 */ Ops("IBTS", kI386, Ev, Gv),
    /* A8 */ Ops("PUSH GS", kI386),
    /* A9 */ Ops("POP GS", kI386),
    /* AA */ Ops("RSM", kSystem),
    /* AB */ Ops("BTS", kI386, Ev, Gv),
    /* AC */ Ops("SHRD", kI386, Ev, Gv, Ib),
    /* AD */ Ops("SHRD", kI386, Ev, Gv, CL),
    /* AE */ Special(kGroup15, kI386),
    /* AF */ Ops("IMUL", kI386, Gv, Ev),
    /* B0 */ Ops("CMPXCHG", kI486, Eb, Gb),
    /* B1 */ Ops("CMPXCHG", kI486, Ev, Gv),
    /* B2 */ Ops("LSS", kI386, Gv, Mp),
    /* B3 */ Ops("BTR", kI386, Ev, Gv),
    /* B4 */ Ops("LFS", kI386, Gv, Mp),
    /* B5 */ Ops("LGS", kI386, Gv, Mp),
    /* B6 */ Ops("MOVZX", kI386, Gv, Eb),
    /* B7 */ Ops("MOVZX", kI386, Gv, Ew),
    /* B8 */ Special(kJz, kSystem, "JMPE", kFlowJump),
    /* B9 */ kUndef,  // kept undefined
    /* BA */ Special(kGroupBt, kI386),
    /* BB */ Ops("BTC", kI386, Ev, Gv),
    /* BC */ Ops("BSF", kI386, Gv, Ev),
    /* BD */ Ops("BSR", kI386, Gv, Ev),
    /* BE */ Ops("MOVSX", kI386, Gv, Eb),
    /* BF */ Ops("MOVSX", kI386, Gv, Ew),
    /* C0 */ Ops("XADD", kI486, Eb, Gb),
    /* C1 */ Ops("XADD", kI486, Ev, Gv),
    /* C2 */ kSimdRow,
    /* C3 */ Ops("MOVNTI", kSse2, Mv, Gv),
    /* C4 */ kSimdRow,
    /* C5 */ kSimdRow,
    /* C6 */ kSimdRow,
    /* C7 */ Special(kGroup9, kPentium),
    /* C8 */ Special(kZd, kI486, "BSWAP"),
    /* C9 */ Special(kZd, kI486, "BSWAP"),
    /* CA */ Special(kZd, kI486, "BSWAP"),
    /* CB */ Special(kZd, kI486, "BSWAP"),
    /* CC */ Special(kZd, kI486, "BSWAP"),
    /* CD */ Special(kZd, kI486, "BSWAP"),
    /* CE */ Special(kZd, kI486, "BSWAP"),
    /* CF */ Special(kZd, kI486, "BSWAP"),
    /* D0 */ kSimdRow,
    /* D1 */ kSimdRow,
    /* D2 */ kSimdRow,
    /* D3 */ kSimdRow,
    /* D4 */ kSimdRow,
    /* D5 */ kSimdRow,
    /* D6 */ kSimdRow,
    /* D7 */ kSimdRow,
    /* D8 */ kSimdRow,
    /* D9 */ kSimdRow,
    /* DA */ kSimdRow,
    /* DB */ kSimdRow,
    /* DC */ kSimdRow,
    /* DD */ kSimdRow,
    /* DE */ kSimdRow,
    /* DF */ kSimdRow,
    /* E0 */ kSimdRow,
    /* E1 */ kSimdRow,
    /* E2 */ kSimdRow,
    /* E3 */ kSimdRow,
    /* E4 */ kSimdRow,
    /* E5 */ kSimdRow,
    /* E6 */ kSimdRow,
    /* E7 */ kSimdRow,
    /* E8 */ kSimdRow,
    /* E9 */ kSimdRow,
    /* EA */ kSimdRow,
    /* EB */ kSimdRow,
    /* EC */ kSimdRow,
    /* ED */ kSimdRow,
    /* EE */ kSimdRow,
    /* EF */ kSimdRow,
    /* F0 */ kSimdRow,
    /* F1 */ kSimdRow,
    /* F2 */ kSimdRow,
    /* F3 */ kSimdRow,
    /* F4 */ kSimdRow,
    /* F5 */ kSimdRow,
    /* F6 */ kSimdRow,
    /* F7 */ kSimdRow,
    /* F8 */ kSimdRow,
    /* F9 */ kSimdRow,
    /* FA */ kSimdRow,
    /* FB */ kSimdRow,
    /* FC */ kSimdRow,
    /* FD */ kSimdRow,
    /* FE */ kSimdRow,
    /* FF */ Ops("UD0", kUd, Gv, Ev),
};
// clang-format on
static_assert(std::size(kTwoByteMap) == 256, "one row per second opcode byte");

// The operand rows are in the shapes DecodeRow composes.
constexpr bool OperandRowsWellFormed() {
  for (const Row& r : kTwoByteMap) {
    if (r.form != kOperands) continue;
    const OpRow one[1] = {r.row};
    if (!RowsWellFormed(one)) return false;
  }
  return true;
}
static_assert(OperandRowsWellFormed());

// Names selected by the reg field where no shared table holds them.
constexpr std::string_view kPrefetchNames[3] = {"PREFETCH", "PREFETCHW",
                                                "PREFETCHWT1"};  // 0F 0D /0../2
constexpr std::string_view kHintNames[4] = {"PREFETCHNTA", "PREFETCHT0", "PREFETCHT1",
                                            "PREFETCHT2"};                  // 0F 18 /0../3
constexpr std::string_view kBitTestNames[4] = {"BT", "BTS", "BTR", "BTC"};  // 0F BA /4../7

// Sets the text to a mnemonic that stands alone; `len` counts from the 0F byte.
bool Bare(Frame& f, std::string_view name, int len) {
  f.text.Append(name);
  f.len = len;
  return true;
}

// A register form of a group that is one whole ModRM byte (0F 01 C8 MONITOR ...), or one
// reg field of register forms (0F AE /5 LFENCE), with the mandatory prefix it needs.
struct FixedForm {
  uint8_t modrm;  // the ModRM byte; for a reg-field form, 0xC0 | reg << 3 with any_rm set
  Pfx pfx;
  std::string_view name;
  IsaExtension ext;
  bool any_rm = false;
};

// 0F 01 with a register ModRM (besides SMSW and LMSW).
// clang-format off
constexpr FixedForm kGroup7Registers[] = {
    {0xC0, kPfxNone, "ENCLV", kSystem},     {0xC1, kPfxNone, "VMCALL", kVmx},
    {0xC2, kPfxNone, "VMLAUNCH", kVmx},     {0xC3, kPfxNone, "VMRESUME", kVmx},
    {0xC4, kPfxNone, "VMXOFF", kVmx},       {0xC5, kPfxNone, "PCONFIG", kPconfig},
    {0xC8, kPfxNone, "MONITOR", kMonitor},  {0xC9, kPfxNone, "MWAIT", kMonitor},
    {0xCA, kPfxNone, "CLAC", kSmap},        {0xCB, kPfxNone, "STAC", kSmap},
    {0xCF, kPfxNone, "ENCLS", kSystem},     {0xD0, kPfxNone, "XGETBV", kXsave},
    {0xD1, kPfxNone, "XSETBV", kXsave},     {0xD4, kPfxNone, "VMFUNC", kVmx},
    {0xD5, kPfxNone, "XEND", kTsx},         {0xD6, kPfxNone, "XTEST", kTsx},
    {0xD7, kPfxNone, "ENCLU", kSystem},     {0xD8, kPfxNone, "VMRUN", kSvm},
    {0xD9, kPfxNone, "VMMCALL", kSvm},      {0xDA, kPfxNone, "VMLOAD", kSvm},
    {0xDB, kPfxNone, "VMSAVE", kSvm},       {0xDC, kPfxNone, "STGI", kSvm},
    {0xDD, kPfxNone, "CLGI", kSvm},         {0xDE, kPfxNone, "SKINIT", kSvm},
    {0xDF, kPfxNone, "INVLPGA", kSvm},      {0xE8, kPfxNone, "SERIALIZE", kSerialize},
    {0xE8, kPfxF3, "SETSSBSY", kCet},       {0xEA, kPfxF3, "SAVEPREVSSP", kCet},
    {0xEE, kPfxNone, "RDPKRU", kPku},       {0xEF, kPfxNone, "WRPKRU", kPku},
    {0xF9, kPfxNone, "RDTSCP", kRdtscp},    {0xFA, kPfxNone, "MONITORX", kMonitorx},
    {0xFB, kPfxNone, "MWAITX", kMonitorx},  {0xFC, kPfxNone, "CLZERO", kClzero},
    {0xFD, kPfxNone, "RDPRU", kRdpru},      {0xFE, kPfxNone, "INVLPGB", kSystem},
    {0xFF, kPfxNone, "TLBSYNC", kSystem},
};
// clang-format on

// The form of `table` for this ModRM byte and prefix; an F3 form takes the prefix, which
// is then no REP word. nullptr when there is none.
template <size_t N>
const FixedForm* FindFixed(Frame& f, const FixedForm (&table)[N], uint8_t modrm) {
  const Pfx pfx = f.rep == 3 ? kPfxF3 : f.rep == 2 ? kPfxF2 : f.opsize ? kPfx66 : kPfxNone;
  const FixedForm* plain = nullptr;
  for (const FixedForm& form : table) {
    const bool hit = form.any_rm ? (form.modrm & 0xF8) == (modrm & 0xF8) : form.modrm == modrm;
    if (!hit) continue;
    if (form.pfx == pfx) {
      if (pfx == kPfxF3 || pfx == kPfxF2) f.rep = 0;
      return &form;
    }
    if (form.pfx == kPfxNone) plain = &form;  // 66 or a repeat prefix is then ignored
  }
  return plain;
}

// 0F 01: descriptor tables, machine status word, INVLPG; the register forms are the
// system instructions of kGroup7Registers (SWAPGS, F8, does not exist in 32-bit mode).
bool Group7(Frame& f) {
  const ModRM peek = PeekModRM(f, 1);
  const uint8_t reg = peek.reg;
  if (peek.is_reg) {
    if (reg == 4 || reg == 6) {
      DecodeModRM(f, 1, Reg16Names);
      ComposeRm(f, Group7Names[reg], kWord.first, true);  // SMSW AX, LMSW AX
      return true;
    }
    if (f.At(2) == 0xF8 && f.x64) {  // SWAPGS exists in 64-bit mode only
      f.extension = kSystem;
      return Bare(f, "SWAPGS", 3);
    }
    const FixedForm* form = FindFixed(f, kGroup7Registers, f.At(2));
    if (form == nullptr) return false;
    f.extension = form->ext;
    return Bare(f, form->name, 3);
  }
  if (reg == 5) {  // F3 0F 01 /5: RSTORSSP m64
    if (f.rep != 3) return false;
    f.rep = 0;
    f.extension = kCet;
    DecodeModRM(f, 1, Reg32Names);
    ComposeRm(f, "RSTORSSP", kQword.first, false);
    return true;
  }
  DecodeModRM(f, 1, Reg16Names);
  std::string_view kw = reg < 4 ? kFword.first : reg == 7 ? kNoSize.first : kWord.first;
  ComposeRm(f, Group7Names[reg], kw, false);
  return true;
}

// 0F AE register forms: the fences and the prefixed ones of CET and WAITPKG, which name a
// general register.
// clang-format off
constexpr FixedForm kGroup15Registers[] = {
    {0xE0, kPfxF3, "PTWRITE", kPtwrite, true},    {0xE8, kPfxNone, "LFENCE", kSse2, true},
    {0xE8, kPfxF3, "INCSSPD", kCet, true},        {0xF0, kPfxNone, "MFENCE", kSse2, true},
    {0xF0, kPfxF3, "UMONITOR", kWaitpkg, true},   {0xF0, kPfxF2, "UMWAIT", kWaitpkg, true},
    {0xF0, kPfx66, "TPAUSE", kWaitpkg, true},     {0xF8, kPfxNone, "SFENCE", kSse, true},
};
// clang-format on

// 0F AE memory forms by reg field: none, 66, F3.
struct MemForm {
  std::string_view name;
  IsaExtension ext;
  const Keyword* kw;
};
// clang-format off
constexpr MemForm kGroup15Memory[3][8] = {
    {{"FXSAVE", kFxsr, &kNoSize}, {"FXRSTOR", kFxsr, &kNoSize}, {"LDMXCSR", kSse, &kNoSize},
     {"STMXCSR", kSse, &kNoSize}, {"XSAVE", kXsave, &kNoSize}, {"XRSTOR", kXsave, &kNoSize},
     {"XSAVEOPT", kXsaveopt, &kNoSize}, {"CLFLUSH", kClflush, &kNoSize}},
    {{}, {}, {}, {}, {}, {}, {"CLWB", kClwb, &kNoSize}, {"CLFLUSHOPT", kClflushopt, &kNoSize}},
    {{}, {}, {}, {}, {"PTWRITE", kPtwrite, &kDword}, {}, {"CLRSSBSY", kCet, &kQword}, {}},
};
// clang-format on

bool Group15(Frame& f) {
  const ModRM peek = PeekModRM(f, 1);
  if (peek.is_reg) {
    const FixedForm* form = FindFixed(f, kGroup15Registers, f.At(2));
    if (form == nullptr) return false;
    f.extension = form->ext;
    if (form->pfx == kPfxNone) return Bare(f, form->name, 3);  // the fences: any rm
    DecodeModRM(f, 1, Reg32Names);
    ComposeRm(f, form->name, kNoSize.first, true);  // INCSSPD EAX
    return true;
  }
  int row = 0;
  if (f.rep == 3 && !kGroup15Memory[2][peek.reg].name.empty()) {
    row = 2;
    f.rep = 0;
  } else if (f.opsize && !kGroup15Memory[1][peek.reg].name.empty()) {
    row = 1;
  }
  const MemForm& form = kGroup15Memory[row][peek.reg];
  if (form.name.empty()) return false;
  f.extension = form.ext;
  DecodeModRM(f, 1, Reg32Names);
  ComposeRm(f, form.name, form.kw->first, false);
  return true;
}

// 0F C7: CMPXCHG8B, the XSAVE family, the VMX pointer instructions (memory) and RDRAND,
// RDSEED, RDPID (register).
bool Group9(Frame& f) {
  const ModRM peek = PeekModRM(f, 1);
  const uint8_t reg = peek.reg;
  std::string_view name;
  const Keyword* kw = &kNoSize;
  if (peek.is_reg) {
    const NameTable& regs = f.VRegs();
    if (reg == 7 && f.rep == 3) {
      f.rep = 0;
      name = "RDPID";
      f.extension = kRdpid;
      DecodeModRM(f, 1, Reg32Names);
      ComposeRm(f, name, kNoSize.first, true);
      return true;
    }
    if (reg != 6 && reg != 7) return false;
    f.extension = reg == 6 ? kRdrand : kRdseed;
    DecodeModRM(f, 1, regs);
    ComposeRm(f, reg == 6 ? "RDRAND" : "RDSEED", kNoSize.first, true);
    return true;
  }
  switch (reg) {
    case 1:
      name = f.rex_w ? "CMPXCHG16B" : "CMPXCHG8B";
      kw = f.rex_w ? &kXmmword : &kQword;
      f.extension = kPentium;  // with CMPXCHG8B
      break;
    case 3:
      name = "XRSTORS";
      f.extension = kXsaves;
      break;
    case 4:
      name = "XSAVEC";
      f.extension = kXsavec;
      break;
    case 5:
      name = "XSAVES";
      f.extension = kXsaves;
      break;
    case 6:
      name = f.rep == 3 ? "VMXON" : f.opsize ? "VMCLEAR" : "VMPTRLD";
      if (f.rep == 3) f.rep = 0;
      kw = &kQword;
      f.extension = kVmx;
      break;
    case 7:
      name = "VMPTRST";
      kw = &kQword;
      f.extension = kVmx;
      break;
    default:
      return false;
  }
  DecodeModRM(f, 1, Reg32Names);
  ComposeRm(f, name, kw->first, false);
  return true;
}

// F3 0F 1E: ENDBR32 (FB), ENDBR64 (FA) and RDSSPD r32 (/1); other forms are the NOP.
bool Cet1E(Frame& f) {
  const uint8_t modrm = f.At(2);
  if (modrm == 0xFB || modrm == 0xFA) {
    f.rep = 0;
    f.extension = kCet;
    return Bare(f, modrm == 0xFB ? "ENDBR32" : "ENDBR64", 3);
  }
  if ((modrm & 0xF8) == 0xC8) {
    f.rep = 0;
    f.extension = kCet;
    DecodeModRM(f, 1, Reg32Names);
    ComposeRm(f, "RDSSPD", kNoSize.first, true);
    return true;
  }
  return false;
}

// F3 0F B8, BC, BD: POPCNT, TZCNT, LZCNT (the F3 is part of the opcode, no REP word).
bool CountBits(Frame& f, uint8_t s) {
  f.rep = 0;
  const NameTable& regs = f.VRegs();
  const ModRM m = DecodeModRM(f, 1, regs);
  f.other.Append(regs[m.xreg]);
  const std::string_view name = s == 0xB8 ? "POPCNT" : s == 0xBC ? "TZCNT" : "LZCNT";
  f.extension = s == 0xB8 ? kPopcnt : s == 0xBC ? kBmi1 : kLzcnt;
  ComposeRegRm(f, name, f.VKeyword().second, m.is_reg);
  return true;
}

}  // namespace

bool DecodeTwoByte(Frame& f) {
  // The byte after S is fetched for every second byte, also where the instruction has no
  // ModRM byte: a 0F S pair at the very end of the bytes is not decoded.
  if (f.avail < 3) return false;
  const uint8_t s = f.At(1);
  if (f.rep == 3 && (s == 0xB8 || s == 0xBC || s == 0xBD)) return CountBits(f, s);
  if (s == 0x1E && f.rep == 3 && Cet1E(f)) return true;
  if ((s == 0x1A || s == 0x1B) && DecodeTwoByteSimd(f)) return true;  // MPX, else the NOP
  const Row& row = kTwoByteMap[s];
  const ModRM peek = PeekModRM(f, 1);
  f.extension = row.row.ext;

  switch (row.form) {
    case kUndefined:
      return false;
    case kSimd:
      return DecodeTwoByteSimd(f);
    case kMap0F38:
      return Decode0F38(f);
    case kMap0F3A:
      return Decode0F3A(f);
    case k3DNow:
      return Decode3DNow(f);
    case kOperands:
      // Moves to and from control and debug registers are 64-bit in 64-bit mode.
      if (f.x64 && s >= 0x20 && s <= 0x23) {
        f.rex_w = true;
        f.vregs = &Reg64Names;
      }
      return DecodeRow(f, row.row, 1);
    case kZd:
      f.text.Append(row.row.name)
          .Append(' ')
          .Append((f.rex_w ? Reg64Names : Reg32Names)[(s & 7) | f.ext_b]);
      f.len = 2;
      return true;
    case kJz:
      BranchRel32(f, row.row.name, 1);  // 16-bit displacement after a 66 prefix
      f.res.FlowKind = row.flow;
      return true;
    case kGroup9:
      return Group9(f);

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
      if (peek.is_reg || peek.reg > 2) return false;
      if (peek.reg == 2) f.extension = kPrefetchwt1;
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
