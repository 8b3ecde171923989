// The one table vocabulary of the opcode maps: operand kinds in the notation of the
// processor manuals, what each kind means (where its bits are, which register file
// names it, which size keyword a memory form takes), and the opcode row that the
// SIMD, three-byte, VEX, EVEX and XOP maps are written in.
//
// A row names its opcode byte, the mandatory prefix that selects it (none, 66, F3, F2
// or, for VEX/EVEX/XOP, the pp field), its mnemonic, up to four operand kinds and its
// instruction-set extension, plus the few constraints that tell rows of one opcode
// apart (W, vector length, ModRM reg field). DecodeRow walks the operands of a row and
// writes the text in the house style.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "disasm/internal/frame.h"

namespace tarnwick::disasm {

// ---- Operand kinds ---------------------------------------------------------------------
// Letters as in the manuals' opcode maps:
//   E  ModRM r/m, register or memory     G  general register of the reg field
//   M  memory only                        R  general register in r/m (register only)
//   V  vector register of the reg field   W  vector register or memory in r/m
//   U  vector register in r/m only        H  vector register in VEX/EVEX.vvvv
//   L  vector register in imm8[7:4]       B  general register in VEX.vvvv
//   P  MMX register of the reg field      Q  MMX register or memory      N  MMX in r/m
//   K  mask register (KG reg field, KR r/m, KH vvvv, KW* register or memory)
//   I  immediate byte                     S  segment register; C/D/T control, debug, test
//   Z  register in the opcode's low bits  J  relative branch target   A  far pointer
//   O  direct address (moffs)             X  DS:[ESI] string source   Y  ES:[EDI] destination
// Size tails: b w d q byte..quad; v 16/32 bits by the operand size; x the vector length
// (XMM, YMM or ZMM by VEX.L / EVEX.L'L; always XMM in the legacy maps); h, q4, e8 a
// half, quarter and eighth of it; o always 128 bits; y always 256 bits.
// clang-format off
enum Opd : uint8_t {
  kNoOpd = 0,
  // general registers and memory
  Eb, Ew, Ed, Ev, Gb, Gw, Gd, Gv, Rd, M, Mb, Mw, Md, Mq, Mp, Ma, Mt, Mx, Mo, My,
  Sw, Cd, Dd, Td, EdMb, EdMw, By,
  // one-byte map shapes handled by its own code
  Zb, Zv, Ib, Ibs, Iw, Iz, Jb, Jz, Ap, Ob, Ov, Xb, Xv, Yb, Yv, AL, eAX, DX, CL, One,
  // MMX
  P, Pv, Qq, Qv, Qd, Nq, Nv, Mm,
  // vectors
  Vx, Vh, Vq4, Vo, Hx, Hh, Ho, Wx, Wh, Wq4, We8, Wo, Wy, Wq, Wd, Ww, Wb, Wm, Ux, Uo, Lx,
  VsibD, VsibQ, VsibHQ, Xmm0, Mv, IbIb, Wdup, EvMw,
  // mask and bound registers
  KG, KR, KH, KWb, KWw, KWd, KWq, BndG, BndE, BndM,
  // predicate immediate (the compare names) and the 3DNow! suffix
  Ip,
  kOpdCount,
};
// clang-format on

enum class Role : uint8_t {
  kNone,
  kReg,      // ModRM reg field
  kRm,       // ModRM r/m
  kVvvv,     // VEX/EVEX/XOP vvvv
  kIs4,      // imm8[7:4]
  kImm8,     // the immediate byte after the operand bytes
  kFixed,    // a register named by the opcode (XMM0 of BLENDVPS)
  kSpecial,  // the one-byte map's own shapes
};

// Which names a register operand takes.
enum class File : uint8_t {
  kNone,
  kGpr8,
  kGpr16,
  kGpr32,
  kGprV,
  kMmx,
  kMmx66,
  kXmm,
  kYmm,
  kVec,   // by vector length
  kVecH,  // half the vector length, at least XMM
  kVecQ,  // a quarter, at least XMM
  kVecE,  // an eighth, at least XMM
  kMask,
  kBnd,
  kSeg,
  kCr,
  kDr,
  kTr,
};

// The size keyword of a memory operand.
enum class Size : uint8_t {
  kNone,
  kByte,
  kWord,
  kDword,
  kFword,
  kQword,
  kMmword,
  kTbyte,
  kXmmword,
  kYmmword,
  kZmmword,
  kV,      // WORD after 66, else DWORD
  kP,      // far pointer: DWORD after 66, else FWORD
  kA,      // BOUND pair: DWORD after 66, else QWORD
  kMmx66,  // MMWORD, XMMWORD after 66
  kD66,    // DWORD, XMMWORD after 66
  kVec,    // the vector length
  kVecH,   // half of it
  kVecQ,   // a quarter
  kVecE,   // an eighth
  kDup,    // MOVDDUP's source: a QWORD at 128 bits, else the vector length
};

enum class Only : uint8_t { kAny, kRegister, kMemory };

struct OpdInfo {
  Role role;
  File file;
  Size size;
  Only only = Only::kAny;
  bool vsib = false;  // the r/m memory operand is a vector-index (VSIB) address
  uint8_t index = 0;  // kFixed: the register's number in its file
};

// clang-format off
inline constexpr std::array<OpdInfo, kOpdCount> kOpdInfo = [] {
  std::array<OpdInfo, kOpdCount> t{};
  auto set = [&t](Opd o, Role r, File f, Size s, Only only = Only::kAny) { t[o] = {r, f, s, only}; };
  using enum Role;
  set(Eb, kRm, File::kGpr8, Size::kByte);
  set(Ew, kRm, File::kGpr16, Size::kWord);
  set(Ed, kRm, File::kGpr32, Size::kDword);
  set(Ev, kRm, File::kGprV, Size::kV);
  set(Gb, kReg, File::kGpr8, Size::kNone);
  set(Gw, kReg, File::kGpr16, Size::kNone);
  set(Gd, kReg, File::kGpr32, Size::kNone);
  set(Gv, kReg, File::kGprV, Size::kNone);
  set(Rd, kRm, File::kGpr32, Size::kNone, Only::kRegister);
  set(M, kRm, File::kGpr32, Size::kNone, Only::kMemory);
  set(Mb, kRm, File::kGpr32, Size::kByte, Only::kMemory);
  set(Mw, kRm, File::kGpr32, Size::kWord, Only::kMemory);
  set(Md, kRm, File::kGpr32, Size::kDword, Only::kMemory);
  set(Mq, kRm, File::kGpr32, Size::kQword, Only::kMemory);
  set(Mp, kRm, File::kGprV, Size::kP, Only::kMemory);
  set(Ma, kRm, File::kGprV, Size::kA, Only::kMemory);
  set(Mt, kRm, File::kGpr32, Size::kTbyte, Only::kMemory);
  set(Mx, kRm, File::kVec, Size::kVec, Only::kMemory);
  set(Mo, kRm, File::kXmm, Size::kXmmword, Only::kMemory);
  set(My, kRm, File::kYmm, Size::kYmmword, Only::kMemory);
  set(Sw, kReg, File::kSeg, Size::kNone);
  set(Cd, kReg, File::kCr, Size::kNone);
  set(Dd, kReg, File::kDr, Size::kNone);
  set(Td, kReg, File::kTr, Size::kNone);
  set(EdMb, kRm, File::kGpr32, Size::kByte);
  set(EdMw, kRm, File::kGpr32, Size::kWord);
  set(By, kVvvv, File::kGpr32, Size::kNone);
  for (Opd o : {Zb, Zv, Ib, Ibs, Iw, Iz, Jb, Jz, Ap, Ob, Ov, Xb, Xv, Yb, Yv, AL, eAX, DX, One})
    set(o, kSpecial, File::kNone, Size::kNone);
  set(CL, kFixed, File::kGpr8, Size::kNone);
  t[CL].index = 1;
  set(Ib, kImm8, File::kNone, Size::kNone);
  set(Ip, kImm8, File::kNone, Size::kNone);
  set(P, kReg, File::kMmx, Size::kNone);
  set(Pv, kReg, File::kMmx66, Size::kNone);
  set(Qq, kRm, File::kMmx, Size::kMmword);
  set(Qv, kRm, File::kMmx66, Size::kMmx66);
  set(Qd, kRm, File::kMmx66, Size::kD66);
  set(Nq, kRm, File::kMmx, Size::kNone, Only::kRegister);
  set(Nv, kRm, File::kMmx66, Size::kNone, Only::kRegister);
  set(Mm, kRm, File::kMmx, Size::kMmword, Only::kMemory);
  set(Vx, kReg, File::kVec, Size::kNone);
  set(Vh, kReg, File::kVecH, Size::kNone);
  set(Vq4, kReg, File::kVecQ, Size::kNone);
  set(Vo, kReg, File::kXmm, Size::kNone);
  set(Hx, kVvvv, File::kVec, Size::kNone);
  set(Hh, kVvvv, File::kVecH, Size::kNone);
  set(Ho, kVvvv, File::kXmm, Size::kNone);
  set(Wx, kRm, File::kVec, Size::kVec);
  set(Wh, kRm, File::kVecH, Size::kVecH);
  set(Wq4, kRm, File::kVecQ, Size::kVecQ);
  set(We8, kRm, File::kVecE, Size::kVecE);
  set(Wo, kRm, File::kXmm, Size::kXmmword);
  set(Wy, kRm, File::kYmm, Size::kYmmword);
  set(Wq, kRm, File::kXmm, Size::kQword);
  set(Wd, kRm, File::kXmm, Size::kDword);
  set(Ww, kRm, File::kXmm, Size::kWord);
  set(Wb, kRm, File::kXmm, Size::kByte);
  set(Wm, kRm, File::kXmm, Size::kMmword);
  set(Ux, kRm, File::kVec, Size::kNone, Only::kRegister);
  set(Uo, kRm, File::kXmm, Size::kNone, Only::kRegister);
  set(Lx, kIs4, File::kVec, Size::kNone);
  set(VsibD, kRm, File::kVec, Size::kDword, Only::kMemory);
  set(VsibQ, kRm, File::kVec, Size::kQword, Only::kMemory);
  set(VsibHQ, kRm, File::kVecH, Size::kQword, Only::kMemory);
  t[VsibD].vsib = t[VsibQ].vsib = t[VsibHQ].vsib = true;
  set(EvMw, kRm, File::kGprV, Size::kWord);
  set(Wdup, kRm, File::kVec, Size::kDup);
  set(Mv, kRm, File::kGprV, Size::kV, Only::kMemory);
  set(IbIb, kImm8, File::kNone, Size::kNone);
  set(Xmm0, kFixed, File::kXmm, Size::kNone);
  set(KG, kReg, File::kMask, Size::kNone);
  set(KR, kRm, File::kMask, Size::kNone, Only::kRegister);
  set(KH, kVvvv, File::kMask, Size::kNone);
  set(KWb, kRm, File::kMask, Size::kByte);
  set(KWw, kRm, File::kMask, Size::kWord);
  set(KWd, kRm, File::kMask, Size::kDword);
  set(KWq, kRm, File::kMask, Size::kQword);
  set(BndG, kReg, File::kBnd, Size::kNone);
  set(BndE, kRm, File::kBnd, Size::kQword);
  set(BndM, kRm, File::kGpr32, Size::kNone, Only::kMemory);
  return t;
}();
// clang-format on

// ---- Rows ------------------------------------------------------------------------------
// The prefix that selects a row: in the legacy maps the last of F2/F3, else 66, else none;
// in VEX, EVEX and XOP the pp field. kPfxBoth rows serve none and 66 alike (the MMX forms
// whose operands turn into XMM registers after 66).
enum Pfx : uint8_t { kPfxNone, kPfx66, kPfxF3, kPfxF2, kPfxBoth };

// Row constraints and EVEX abilities.
enum RowFlag : uint32_t {
  kW0 = 1 << 0,              // only with W = 0 (VEX/EVEX/XOP)
  kW1 = 1 << 1,              // only with W = 1
  kLIG = 1 << 2,             // vector length ignored: registers are XMM (scalar forms)
  kL128 = 1 << 3,            // only with a 128-bit length (VEX.L 0, EVEX.L'L 0)
  kL256 = 1 << 4,            // 256 bits
  kL512 = 1 << 5,            // 512 bits
  kBcst4 = 1 << 6,           // EVEX.b on memory broadcasts a dword
  kBcst8 = 1 << 7,           // ... a quadword
  kBcst2 = kBcst4 | kBcst8,  // ... a word (FP16)
  kEr = 1 << 8,              // EVEX.b on registers: embedded rounding
  kSae = 1 << 9,             // EVEX.b on registers: suppress all exceptions
  kAvx2L = 1 << 10,          // an AVX integer row whose 256-bit form is AVX2
  kT1s = 1 << 11,            // EVEX disp8 x N counts single elements: 4 (W0) or 8 (W1)
  kT1sBW = 1 << 12,          // ... bytes (W0) or words (W1)
  kNoMask = 1 << 13,         // EVEX: no opmask and no zeroing
  kDistinct = 1 << 14,       // the destination register differs from the sources
  kOnly64 = 1 << 15,         // only in 64-bit mode
};
inline constexpr uint32_t kLengths = kL128 | kL256 | kL512;

struct OpRow {
  uint8_t opcode = 0;
  Pfx pfx = kPfxNone;
  std::string_view name;
  std::array<Opd, 4> ops{};
  IsaExtension ext = IsaExtension::kI386;
  uint32_t flags = 0;
  uint8_t reg = 0xFF;  // ModRM reg field the row needs (0xFF: any)

  constexpr OpRow() = default;
  constexpr OpRow(uint8_t op, Pfx p, std::string_view n, IsaExtension e, Opd a = kNoOpd,
                  Opd b = kNoOpd, Opd c = kNoOpd, Opd d = kNoOpd)
      : opcode(op), pfx(p), name(n), ops{a, b, c, d}, ext(e) {}

  constexpr OpRow F(uint32_t f) const {
    OpRow r = *this;
    r.flags |= f;
    return r;
  }
  constexpr OpRow Reg(uint8_t field) const {
    OpRow r = *this;
    r.reg = field;
    return r;
  }
};

// First row of each opcode byte in a table sorted by opcode (rows of one opcode are
// contiguous); kNoRow where the opcode has none.
inline constexpr uint16_t kNoRow = 0xFFFF;
template <size_t N>
constexpr std::array<uint16_t, 256> IndexRows(const OpRow (&rows)[N]) {
  std::array<uint16_t, 256> first{};
  first.fill(kNoRow);
  for (size_t i = N; i-- > 0;) first[rows[i].opcode] = static_cast<uint16_t>(i);
  return first;
}
template <size_t N>
constexpr bool RowsSorted(const OpRow (&rows)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (rows[i].opcode < rows[i - 1].opcode) return false;
  }
  return true;
}
// Every row has operands in the shapes DecodeRow composes: at most one r/m operand, at
// most one immediate, no one-byte-map shapes.
template <size_t N>
constexpr bool RowsWellFormed(const OpRow (&rows)[N]) {
  for (const OpRow& r : rows) {
    int rm = 0, imm = 0;
    for (Opd o : r.ops) {
      const Role role = kOpdInfo[o].role;
      if (role == Role::kSpecial) return false;
      rm += role == Role::kRm;
      imm += role == Role::kImm8 || role == Role::kIs4;
    }
    if (rm > 1 || imm > 1 || r.name.empty() || r.pfx > kPfxBoth) return false;
  }
  return true;
}

// A table with its index.
struct RowTable {
  const OpRow* rows;
  size_t count;
  const std::array<uint16_t, 256>* first;
};

// Finds the row of opcode `op` for prefix selector `pfx` whose constraints the frame
// meets (W, vector length, ModRM reg field and mod), or nullptr. `modrm_at` is the
// offset of the ModRM byte.
const OpRow* FindRow(const Frame& f, const RowTable& t, uint8_t op, Pfx pfx, int modrm_at);

// The row of a legacy map (no VEX): the last of F2/F3 selects a form where the opcode has
// one (and is then no repeat word, even when the form turns out undefined); else 66 or
// none.
const OpRow* FindLegacyRow(Frame& f, const RowTable& t, uint8_t op, int modrm_at);

// Decodes the operands of `row` (ModRM at offset op + 1, then the immediate byte) and
// writes the text. False for an encoding the row's operands do not allow.
bool DecodeRow(Frame& f, const OpRow& row, int op);

// The 32 predicates of the packed compares (CMPPS ... VCMPPD): 0..7 in the legacy maps,
// all of them with VEX and EVEX.
// clang-format off
inline constexpr std::array<std::string_view, 32> kComparePredicates = {
    "EQ", "LT", "LE", "UNORD", "NEQ", "NLT", "NLE", "ORD",
    "EQ_UQ", "NGE", "NGT", "FALSE", "NEQ_OQ", "GE", "GT", "TRUE",
    "EQ_OS", "LT_OQ", "LE_OQ", "UNORD_S", "NEQ_US", "NLT_UQ", "NLE_UQ", "ORD_S",
    "EQ_US", "NGE_UQ", "NGT_UQ", "FALSE_OS", "NEQ_OS", "GE_OQ", "GT_OQ", "TRUE_US",
};
// clang-format on

// ---- Maps written in rows ------------------------------------------------------------------
bool Decode0F38(Frame& f);   // legacy 0F 38 xx; len counts from the 0F byte
bool Decode0F3A(Frame& f);   // legacy 0F 3A xx
bool Decode3DNow(Frame& f);  // 0F 0F ModRM ... suffix
// VEX (C4/C5), EVEX (62) and XOP (8F) at the opcode index; false when the bytes are not
// such a prefix in 32-bit mode (the one-byte instruction then stands) or are undefined.
bool DecodeVex(Frame& f);
bool DecodeEvex(Frame& f);
bool DecodeXop(Frame& f);

}  // namespace tarnwick::disasm
