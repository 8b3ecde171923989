// The MMX, SSE and SSE2 half of the two-byte opcode map (0F xx): packed and scalar
// floating point, conversions, packed integers on MMX and XMM registers, shuffles and
// the packed compare with a predicate.
//
// Most second bytes are rows of one table in operand notation ({"ADDPS", V, Wx}), keyed
// by the second byte and the prefix that selects the row: none, 66, F3 or F2. A 66
// prefix picks the packed-double or XMM form; the last of F2/F3 picks the scalar form
// where the second byte has one, and is then no REP/REPNE word. Rows marked for both
// "none" and 66 serve the packed-integer instructions, whose operand kinds switch from
// MMX to XMM registers with the 66 prefix. The shifts by an immediate (0F 71..73) are
// code below the table.
#include <array>

#include "disasm/frame.h"

namespace tarnwick::disasm {
namespace {

// ---- Operand kinds ------------------------------------------------------------------
// Letters after the usual x86 operand notation: V/P/G name a register by the ModRM reg
// field, the others the ModRM r/m operand; the tail names the keyword of a memory operand.
enum Op : uint8_t {
  kOpNone,
  V,   // XMM register
  P,   // MMX register
  Pv,  // MMX register, XMM after 66
  G,   // 32-bit general register
  Wx,  // XMM or memory, XMMWORD
  Wq,  // XMM or memory, QWORD
  Wd,  // XMM or memory, DWORD
  Wm,  // XMM or memory, MMWORD
  Qq,  // MMX or memory, MMWORD
  Qv,  // MMX or memory, MMWORD; XMM or memory, XMMWORD after 66
  Qd,  // MMX or memory, XMM after 66; DWORD in both cases
  Ed,  // 32-bit general register or memory, DWORD
  Ew,  // 32-bit general register or memory, WORD
  Ux,  // XMM register only
  Nq,  // MMX register only
  Mx,  // memory only, XMMWORD
  Mq,  // memory only, QWORD
  Mm,  // memory only, MMWORD
  Ib,  // 8-bit immediate
  Ip,  // 8-bit comparison predicate: picks the mnemonic (CMPEQPS ...)
  kOpCount,
};

enum class Role : uint8_t { kNone, kReg, kRm, kImm };
enum class Only : uint8_t { kAny, kRegister, kMemory };

struct OpInfo {
  Role role;
  const NameTable* regs;    // register names (reg field or register form of r/m)
  const NameTable* regs66;  // the same after a 66 prefix
  const Keyword* kw;        // keyword of a memory operand
  const Keyword* kw66;      // the same after a 66 prefix
  Only only;
};

// clang-format off
constexpr std::array<OpInfo, kOpCount> kOpInfo = {{
    /* kOpNone */ {Role::kNone, nullptr, nullptr, nullptr, nullptr, Only::kAny},
    /* V  */ {Role::kReg, &XmmRegNames, &XmmRegNames, nullptr, nullptr, Only::kAny},
    /* P  */ {Role::kReg, &MmxRegNames, &MmxRegNames, nullptr, nullptr, Only::kAny},
    /* Pv */ {Role::kReg, &MmxRegNames, &XmmRegNames, nullptr, nullptr, Only::kAny},
    /* G  */ {Role::kReg, &Reg32Names, &Reg32Names, nullptr, nullptr, Only::kAny},
    /* Wx */ {Role::kRm, &XmmRegNames, &XmmRegNames, &kXmmword, &kXmmword, Only::kAny},
    /* Wq */ {Role::kRm, &XmmRegNames, &XmmRegNames, &kQword, &kQword, Only::kAny},
    /* Wd */ {Role::kRm, &XmmRegNames, &XmmRegNames, &kDword, &kDword, Only::kAny},
    /* Wm */ {Role::kRm, &XmmRegNames, &XmmRegNames, &kMmword, &kMmword, Only::kAny},
    /* Qq */ {Role::kRm, &MmxRegNames, &MmxRegNames, &kMmword, &kMmword, Only::kAny},
    /* Qv */ {Role::kRm, &MmxRegNames, &XmmRegNames, &kMmword, &kXmmword, Only::kAny},
    /* Qd */ {Role::kRm, &MmxRegNames, &XmmRegNames, &kDword, &kDword, Only::kAny},
    /* Ed */ {Role::kRm, &Reg32Names, &Reg32Names, &kDword, &kDword, Only::kAny},
    /* Ew */ {Role::kRm, &Reg32Names, &Reg32Names, &kWord, &kWord, Only::kAny},
    /* Ux */ {Role::kRm, &XmmRegNames, &XmmRegNames, &kNoSize, &kNoSize, Only::kRegister},
    /* Nq */ {Role::kRm, &MmxRegNames, &MmxRegNames, &kNoSize, &kNoSize, Only::kRegister},
    /* Mx */ {Role::kRm, &XmmRegNames, &XmmRegNames, &kXmmword, &kXmmword, Only::kMemory},
    /* Mq */ {Role::kRm, &XmmRegNames, &XmmRegNames, &kQword, &kQword, Only::kMemory},
    /* Mm */ {Role::kRm, &MmxRegNames, &MmxRegNames, &kMmword, &kMmword, Only::kMemory},
    /* Ib */ {Role::kImm, nullptr, nullptr, nullptr, nullptr, Only::kAny},
    /* Ip */ {Role::kImm, nullptr, nullptr, nullptr, nullptr, Only::kAny},
}};
// clang-format on

// ---- Rows -----------------------------------------------------------------------------
// The prefix that selects a row. kBoth rows serve "no prefix" and 66 alike.
enum Pfx : uint8_t { kNone, k66, kF3, kF2, kBoth };

struct Row {
  uint8_t opcode;  // the second byte
  Pfx pfx;
  std::string_view name;
  Op a = kOpNone, b = kOpNone, c = kOpNone;
  std::string_view reg_name = {};  // mnemonic when r/m is a register, if it differs
};

// clang-format off
constexpr Row kRows[] = {
    {0x10, kNone, "MOVUPS", V, Wx},
    {0x10, k66, "MOVUPD", V, Wx},
    {0x10, kF3, "MOVSS", V, Wd},
    {0x10, kF2, "MOVSD", V, Wq},
    {0x11, kNone, "MOVUPS", Wx, V},
    {0x11, k66, "MOVUPD", Wx, V},
    {0x11, kF3, "MOVSS", Wd, V},
    {0x11, kF2, "MOVSD", Wq, V},
    {0x12, kNone, "MOVLPS", V, Wq, kOpNone, "MOVHLPS"},
    {0x12, k66, "MOVLPD", V, Wq, kOpNone, "MOVHLPS"},
    {0x13, kNone, "MOVLPS", Mq, V},
    {0x13, k66, "MOVLPD", Mq, V},
    {0x14, kNone, "UNPCKLPS", V, Wx},
    {0x14, k66, "UNPCKLPD", V, Wx},
    {0x15, kNone, "UNPCKHPS", V, Wx},
    {0x15, k66, "UNPCKHPD", V, Wx},
    {0x16, kNone, "MOVHPS", V, Wq, kOpNone, "MOVLHPS"},
    {0x16, k66, "MOVHPD", V, Wq},
    {0x17, kNone, "MOVHPS", Mq, V},
    {0x17, k66, "MOVHPD", Mq, V},
    {0x28, kNone, "MOVAPS", V, Wx},
    {0x28, k66, "MOVAPD", V, Wx},
    {0x29, kNone, "MOVAPS", Wx, V},
    {0x29, k66, "MOVAPD", Wx, V},
    {0x2A, kNone, "CVTPI2PS", V, Qq},
    {0x2A, k66, "CVTPI2PD", V, Qq},
    {0x2A, kF3, "CVTSI2SS", V, Ed},
    {0x2A, kF2, "CVTSI2SD", V, Ed},
    {0x2B, kNone, "MOVNTPS", Mx, V},
    {0x2B, k66, "MOVNTPD", Mx, V},
    {0x2C, kNone, "CVTTPS2PI", P, Wm},
    {0x2C, k66, "CVTTPD2PI", P, Wx},
    {0x2C, kF3, "CVTTSS2SI", G, Wd},
    {0x2C, kF2, "CVTTSD2SI", G, Wq},
    {0x2D, kNone, "CVTPS2PI", P, Wm},
    {0x2D, k66, "CVTPD2PI", P, Wx},
    {0x2D, kF3, "CVTSS2SI", G, Wd},
    {0x2D, kF2, "CVTSD2SI", G, Wq},
    {0x2E, kNone, "UCOMISS", V, Wd},
    {0x2E, k66, "UCOMISD", V, Wm},
    {0x2F, kNone, "COMISS", V, Wd},
    {0x2F, k66, "COMISD", V, Wm},
    {0x50, kNone, "MOVMSKPS", G, Ux},
    {0x50, k66, "MOVMSKPD", G, Ux},
    {0x51, kNone, "SQRTPS", V, Wx},
    {0x51, k66, "SQRTPD", V, Wx},
    {0x51, kF3, "SQRTSS", V, Wd},
    {0x51, kF2, "SQRTSD", V, Wq},
    {0x52, kNone, "RSQRTPS", V, Wx},
    {0x52, kF3, "RSQRTSS", V, Wd},
    {0x53, kNone, "RCPPS", V, Wx},
    {0x53, kF3, "RCPSS", V, Wd},
    {0x54, kNone, "ANDPS", V, Wx},
    {0x54, k66, "ANDPD", V, Wx},
    {0x55, kNone, "ANDNPS", V, Wx},
    {0x55, k66, "ANDNPD", V, Wx},
    {0x56, kNone, "ORPS", V, Wx},
    {0x56, k66, "ORPD", V, Wx},
    {0x57, kNone, "XORPS", V, Wx},
    {0x57, k66, "XORPD", V, Wx},
    {0x58, kNone, "ADDPS", V, Wx},
    {0x58, k66, "ADDPD", V, Wx},
    {0x58, kF3, "ADDSS", V, Wd},
    {0x58, kF2, "ADDSD", V, Wq},
    {0x59, kNone, "MULPS", V, Wx},
    {0x59, k66, "MULPD", V, Wx},
    {0x59, kF3, "MULSS", V, Wd},
    {0x59, kF2, "MULSD", V, Wq},
    {0x5A, kNone, "CVTPS2PD", V, Wx},
    {0x5A, k66, "CVTPD2PS", V, Wx},
    {0x5A, kF3, "CVTSS2SD", V, Wd},
    {0x5A, kF2, "CVTSD2SS", V, Wq},
    {0x5B, kNone, "CVTDQ2PS", V, Wx},
    {0x5B, k66, "CVTPS2DQ", V, Wx},
    {0x5B, kF3, "CVTTPS2DQ", V, Wx},
    {0x5C, kNone, "SUBPS", V, Wx},
    {0x5C, k66, "SUBPD", V, Wx},
    {0x5C, kF3, "SUBSS", V, Wd},
    {0x5C, kF2, "SUBSD", V, Wq},
    {0x5D, kNone, "MINPS", V, Wx},
    {0x5D, k66, "MINPD", V, Wx},
    {0x5D, kF3, "MINSS", V, Wd},
    {0x5D, kF2, "MINSD", V, Wq},
    {0x5E, kNone, "DIVPS", V, Wx},
    {0x5E, k66, "DIVPD", V, Wx},
    {0x5E, kF3, "DIVSS", V, Wd},
    {0x5E, kF2, "DIVSD", V, Wq},
    {0x5F, kNone, "MAXPS", V, Wx},
    {0x5F, k66, "MAXPD", V, Wx},
    {0x5F, kF3, "MAXSS", V, Wd},
    {0x5F, kF2, "MAXSD", V, Wq},
    {0x60, kBoth, "PUNPCKLBW", Pv, Qd},
    {0x61, kBoth, "PUNPCKLWD", Pv, Qd},
    {0x62, kBoth, "PUNPCKLDQ", Pv, Qd},
    {0x63, kBoth, "PACKSSWB", Pv, Qv},
    {0x64, kBoth, "PCMPGTB", Pv, Qv},
    {0x65, kBoth, "PCMPGTW", Pv, Qv},
    {0x66, kBoth, "PCMPGTD", Pv, Qv},
    {0x67, kBoth, "PACKUSWB", Pv, Qv},
    {0x68, kBoth, "PUNPCKHBW", Pv, Qv},
    {0x69, kBoth, "PUNPCKHWD", Pv, Qv},
    {0x6A, kBoth, "PUNPCKHDQ", Pv, Qv},
    {0x6B, kBoth, "PACKSSDW", Pv, Qv},
    {0x6C, k66, "PUNPCKLQDQ", V, Wx},
    {0x6D, k66, "PUNPCKHQDQ", V, Wx},
    {0x6E, kBoth, "MOVD", Pv, Ed},
    {0x6F, kNone, "MOVQ", P, Qq},
    {0x6F, k66, "MOVDQA", V, Wx},
    {0x6F, kF3, "MOVDQU", V, Wx},
    {0x70, kNone, "PSHUFW", P, Qq, Ib},
    {0x70, k66, "PSHUFD", V, Wx, Ib},
    {0x70, kF3, "PSHUFHW", V, Wx, Ib},
    {0x70, kF2, "PSHUFLW", V, Wx, Ib},
    {0x74, kBoth, "PCMPEQB", Pv, Qv},
    {0x75, kBoth, "PCMPEQW", Pv, Qv},
    {0x76, kBoth, "PCMPEQD", Pv, Qv},
    {0x77, kBoth, "EMMS"},
    {0x7E, kBoth, "MOVD", Ed, Pv},
    {0x7E, kF3, "MOVQ", V, Wq},
    {0x7F, kNone, "MOVQ", Qq, P},
    {0x7F, k66, "MOVDQA", Wx, V},
    {0x7F, kF3, "MOVDQU", Wx, V},
    {0xC2, kNone, "CMPPS", V, Wx, Ip},
    {0xC2, k66, "CMPPD", V, Wx, Ip},
    {0xC2, kF3, "CMPSS", V, Wd, Ip},
    {0xC2, kF2, "CMPSD", V, Wq, Ip},
    {0xC4, kBoth, "PINSRW", Pv, Ew, Ib},
    {0xC5, kBoth, "PEXTRW", G, Qv, Ib},
    {0xC6, kNone, "SHUFPS", V, Wx, Ib},
    {0xC6, k66, "SHUFPD", V, Wx, Ib},
    {0xD1, kBoth, "PSRLW", Pv, Qv},
    {0xD2, kBoth, "PSRLD", Pv, Qv},
    {0xD3, kBoth, "PSRLQ", Pv, Qv},
    {0xD4, kBoth, "PADDQ", Pv, Qv},
    {0xD5, kBoth, "PMULLW", Pv, Qv},
    {0xD6, k66, "MOVQ", Wq, V},
    {0xD6, kF3, "MOVQ2DQ", V, Nq},
    {0xD6, kF2, "MOVDQ2Q", P, Ux},
    {0xD7, kBoth, "PMOVMSKB", G, Qv},
    {0xD8, kBoth, "PSUBUSB", Pv, Qv},
    {0xD9, kBoth, "PSUBUSW", Pv, Qv},
    {0xDA, kBoth, "PMINUB", Pv, Qv},
    {0xDB, kBoth, "PAND", Pv, Qv},
    {0xDC, kBoth, "PADDUSB", Pv, Qv},
    {0xDD, kBoth, "PADDUSW", Pv, Qv},
    {0xDE, kBoth, "PMAXUB", Pv, Qv},
    {0xDF, kBoth, "PANDN", Pv, Qv},
    {0xE0, kBoth, "PAVGB", Pv, Qv},
    {0xE1, kBoth, "PSRAW", Pv, Qv},
    {0xE2, kBoth, "PSRAD", Pv, Qv},
    {0xE3, kBoth, "PAVGW", Pv, Qv},
    {0xE4, kBoth, "PMULHUW", Pv, Qv},
    {0xE5, kBoth, "PMULHW", Pv, Qv},
    {0xE6, k66, "CVTTPD2DQ", V, Wx},
    {0xE6, kF3, "CVTDQ2PD", V, Wq},
    {0xE6, kF2, "CVTPD2DQ", V, Wx},
    {0xE7, kNone, "MOVNTQ", Mm, P},
    {0xE7, k66, "MOVNTDQ", Mx, V},
    {0xE8, kBoth, "PSUBSB", Pv, Qv},
    {0xE9, kBoth, "PSUBSW", Pv, Qv},
    {0xEA, kBoth, "PMINSW", Pv, Qv},
    {0xEB, kBoth, "POR", Pv, Qv},
    {0xEC, kBoth, "PADDSB", Pv, Qv},
    {0xED, kBoth, "PADDSW", Pv, Qv},
    {0xEE, kBoth, "PMAXSW", Pv, Qv},
    {0xEF, kBoth, "PXOR", Pv, Qv},
    {0xF1, kBoth, "PSLLW", Pv, Qv},
    {0xF2, kBoth, "PSLLD", Pv, Qv},
    {0xF3, kBoth, "PSLLQ", Pv, Qv},
    {0xF4, kBoth, "PMULUDQ", Pv, Qv},
    {0xF5, kBoth, "PMADDWD", Pv, Qv},
    {0xF6, kBoth, "PSADBW", Pv, Qv},
    {0xF7, kNone, "MASKMOVQ", P, Nq},
    {0xF7, k66, "MASKMOVDQU", V, Ux},
    {0xF8, kBoth, "PSUBB", Pv, Qv},
    {0xF9, kBoth, "PSUBW", Pv, Qv},
    {0xFA, kBoth, "PSUBD", Pv, Qv},
    {0xFB, kBoth, "PSUBQ", Pv, Qv},
    {0xFC, kBoth, "PADDB", Pv, Qv},
    {0xFD, kBoth, "PADDW", Pv, Qv},
    {0xFE, kBoth, "PADDD", Pv, Qv},
};
// clang-format on
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);
static_assert(kRowCount == 181, "one row per second byte and selecting prefix");
static_assert(kRowCount < 255, "row numbers are stored in a byte");

// Every row has one of the shapes the decoder below composes: no operands; register,
// r/m [, immediate]; or r/m, register. A single r/m operand is only for the shifts.
constexpr bool RowShapesAreValid() {
  for (const Row& r : kRows) {
    const Role a = kOpInfo[r.a].role, b = kOpInfo[r.b].role, c = kOpInfo[r.c].role;
    const bool none = a == Role::kNone && b == Role::kNone && c == Role::kNone;
    const bool reg_rm = a == Role::kReg && b == Role::kRm && c != Role::kRm && c != Role::kReg;
    const bool rm_reg = a == Role::kRm && b == Role::kReg && c == Role::kNone;
    if (!none && !reg_rm && !rm_reg) return false;
  }
  return true;
}
static_assert(RowShapesAreValid());

// Row lookup: kSlots[prefix][second byte] = row number + 1, 0 for no row. kBoth rows
// fill the "none" and 66 slots.
using Slots = std::array<std::array<uint8_t, 256>, 4>;

constexpr Slots BuildSlots() {
  Slots s{};
  for (size_t i = 0; i < kRowCount; ++i) {
    const Row& r = kRows[i];
    const auto n = static_cast<uint8_t>(i + 1);
    if (r.pfx == kBoth) {
      s[kNone][r.opcode] = n;
      s[k66][r.opcode] = n;
    } else {
      s[r.pfx][r.opcode] = n;
    }
  }
  return s;
}
constexpr Slots kSlots = BuildSlots();

// No two rows claim the same second byte and prefix.
constexpr bool RowsAreUnique() {
  size_t filled = 0;
  for (const auto& per_prefix : kSlots) {
    for (uint8_t n : per_prefix) filled += n != 0;
  }
  size_t wanted = 0;
  for (const Row& r : kRows) wanted += r.pfx == kBoth ? 2 : 1;
  return filled == wanted;
}
static_assert(RowsAreUnique());

// Shifts by an immediate, 0F 71..73 with a register operand, by the reg field. The last
// row is 0F 73 after a 66 prefix, which adds the whole-register byte shifts.
// clang-format off
constexpr std::array<NameTable, 4> kShiftImmNames = {{
    {"", "", "PSRLW", "", "PSRAW", "", "PSLLW", ""},   // 0F 71
    {"", "", "PSRLD", "", "PSRAD", "", "PSLLD", ""},   // 0F 72
    {"", "", "PSRLQ", "", "", "", "PSLLQ", ""},        // 0F 73
    {"", "", "PSRLQ", "PSRLDQ", "", "", "PSLLQ", "PSLLDQ"},  // 66 0F 73
}};
// clang-format on

// 0F 71, 72, 73: "PSRLW MM0,5"; XMM registers after 66. Memory operands are undefined.
bool DecodeShiftImm(Frame& f, uint8_t s) {
  const ModRM peek = PeekModRM(f, 1);
  const size_t group = (s == 0x73 && f.opsize) ? 3 : s - 0x71;
  const std::string_view name = kShiftImmNames[group][peek.reg];
  if (!peek.is_reg || name.empty()) return false;
  DecodeModRMImm8(f, 1, f.opsize ? XmmRegNames : MmxRegNames);
  ComposeRmReg(f, name, kNoSize.first, true);
  return true;
}

// The mnemonic of the packed compare: CMPEQPS ... CMPORDPS by the predicate, with the
// row's last two letters (PS, PD, SS, SD); a predicate above 7 gives "CMPSS".
void ComparisonName(TextBuf<16>& out, std::string_view row_name, int32_t predicate) {
  if (predicate > 7) {
    out.Append("CMPSS");
    return;
  }
  std::string_view base = CmpPsNames[static_cast<size_t>(predicate)];
  out.Append(base.substr(0, base.size() - 2)).Append(row_name.substr(row_name.size() - 2));
}

}  // namespace

bool DecodeTwoByteSimd(Frame& f) {
  // The byte after the second opcode byte is read for every instruction of the map.
  if (f.avail < 3) return false;
  const uint8_t s = f.At(1);
  if (s >= 0x71 && s <= 0x73) return DecodeShiftImm(f, s);

  uint8_t slot = 0;
  if (f.rep == 2 || f.rep == 3) {  // REPNE (F2) or REP (F3) last
    slot = kSlots[f.rep == 3 ? kF3 : kF2][s];
    if (slot != 0) f.rep = 0;  // the prefix selected the form: no repeat word
  }
  if (slot == 0) slot = kSlots[f.opsize ? k66 : kNone][s];
  if (slot == 0) return false;
  const Row& row = kRows[slot - 1];

  if (row.a == kOpNone) {  // EMMS
    f.text.Append(row.name);
    f.len = 2;
    return true;
  }

  const bool rm_first = kOpInfo[row.a].role == Role::kRm;
  const OpInfo& rm = kOpInfo[rm_first ? row.a : row.b];
  const OpInfo& reg = kOpInfo[rm_first ? row.b : row.a];
  const bool is_reg = PeekModRM(f, 1).is_reg;
  if ((rm.only == Only::kRegister && !is_reg) || (rm.only == Only::kMemory && is_reg)) {
    return false;
  }

  const NameTable& rm_regs = f.opsize ? *rm.regs66 : *rm.regs;
  const ModRM m = row.c != kOpNone ? DecodeModRMImm8(f, 1, rm_regs) : DecodeModRM(f, 1, rm_regs);
  const Keyword& kw = f.opsize ? *rm.kw66 : *rm.kw;
  const std::string_view reg_text = (f.opsize ? *reg.regs66 : *reg.regs)[m.reg];
  std::string_view name = (m.is_reg && !row.reg_name.empty()) ? row.reg_name : row.name;

  if (row.c != kOpNone) {  // register, r/m, immediate (the immediate's text is in other)
    TextBuf<16> cmp;
    if (row.c == Ip) {
      ComparisonName(cmp, row.name, f.res.ImmValue);
      name = cmp.View();
    }
    ComposeRegRmImm(f, name, reg_text, kw.second, m.is_reg);
    return true;
  }
  f.other.Clear();
  f.other.Append(reg_text);
  if (rm_first) {
    ComposeRmReg(f, name, kw.first, m.is_reg);
  } else {
    ComposeRegRm(f, name, kw.second, m.is_reg);
  }
  return true;
}

}  // namespace tarnwick::disasm
