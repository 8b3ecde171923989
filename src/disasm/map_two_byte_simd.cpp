// The MMX, SSE and SSE2 half of the two-byte opcode map (0F xx): packed and scalar
// floating point, conversions, packed integers on MMX and XMM registers, shuffles and
// the packed compare with a predicate.
//
// Every second byte is one or more rows of one table ({0x58, kPfxNone, "ADDPS", kSse, Vx,
// Wx}), selected by the prefix: none, 66, F3 or F2. A 66 prefix picks the packed-double or
// XMM form; the last of F2/F3 picks the scalar form where the second byte has one, and
// is then no REP/REPNE word. kPfxBoth rows serve the packed-integer instructions, whose
// operands switch from MMX to XMM registers with the 66 prefix.
#include <array>

#include "disasm/frame.h"
#include "disasm/opcode_rows.h"

namespace tarnwick::disasm {
namespace {

using enum IsaExtension;

// clang-format off
constexpr OpRow kRows[] = {
    {0x10, kPfxNone, "MOVUPS", kSse, Vx, Wx},
    {0x10, kPfx66, "MOVUPD", kSse2, Vx, Wx},
    {0x10, kPfxF3, "MOVSS", kSse, Vx, Wd},
    {0x10, kPfxF2, "MOVSD", kSse2, Vx, Wq},
    {0x11, kPfxNone, "MOVUPS", kSse, Wx, Vx},
    {0x11, kPfx66, "MOVUPD", kSse2, Wx, Vx},
    {0x11, kPfxF3, "MOVSS", kSse, Wd, Vx},
    {0x11, kPfxF2, "MOVSD", kSse2, Wq, Vx},
    {0x12, kPfxNone, "MOVHLPS", kSse, Vx, Ux},
    {0x12, kPfxNone, "MOVLPS", kSse, Vx, Wq},
    {0x12, kPfx66, "MOVHLPS", kSse2, Vx, Ux},
    {0x12, kPfx66, "MOVLPD", kSse2, Vx, Wq},
    {0x13, kPfxNone, "MOVLPS", kSse, Mq, Vx},
    {0x13, kPfx66, "MOVLPD", kSse2, Mq, Vx},
    {0x14, kPfxNone, "UNPCKLPS", kSse, Vx, Wx},
    {0x14, kPfx66, "UNPCKLPD", kSse2, Vx, Wx},
    {0x15, kPfxNone, "UNPCKHPS", kSse, Vx, Wx},
    {0x15, kPfx66, "UNPCKHPD", kSse2, Vx, Wx},
    {0x16, kPfxNone, "MOVLHPS", kSse, Vx, Ux},
    {0x16, kPfxNone, "MOVHPS", kSse, Vx, Wq},
    {0x16, kPfx66, "MOVHPD", kSse2, Vx, Wq},
    {0x17, kPfxNone, "MOVHPS", kSse, Mq, Vx},
    {0x17, kPfx66, "MOVHPD", kSse2, Mq, Vx},
    {0x28, kPfxNone, "MOVAPS", kSse, Vx, Wx},
    {0x28, kPfx66, "MOVAPD", kSse2, Vx, Wx},
    {0x29, kPfxNone, "MOVAPS", kSse, Wx, Vx},
    {0x29, kPfx66, "MOVAPD", kSse2, Wx, Vx},
    {0x2A, kPfxNone, "CVTPI2PS", kSse, Vx, Qq},
    {0x2A, kPfx66, "CVTPI2PD", kSse2, Vx, Qq},
    {0x2A, kPfxF3, "CVTSI2SS", kSse, Vx, Ed},
    {0x2A, kPfxF2, "CVTSI2SD", kSse2, Vx, Ed},
    {0x2B, kPfxNone, "MOVNTPS", kSse, Mx, Vx},
    {0x2B, kPfx66, "MOVNTPD", kSse2, Mx, Vx},
    {0x2C, kPfxNone, "CVTTPS2PI", kSse, P, Wm},
    {0x2C, kPfx66, "CVTTPD2PI", kSse2, P, Wx},
    {0x2C, kPfxF3, "CVTTSS2SI", kSse, Gd, Wd},
    {0x2C, kPfxF2, "CVTTSD2SI", kSse2, Gd, Wq},
    {0x2D, kPfxNone, "CVTPS2PI", kSse, P, Wm},
    {0x2D, kPfx66, "CVTPD2PI", kSse2, P, Wx},
    {0x2D, kPfxF3, "CVTSS2SI", kSse, Gd, Wd},
    {0x2D, kPfxF2, "CVTSD2SI", kSse2, Gd, Wq},
    {0x2E, kPfxNone, "UCOMISS", kSse, Vx, Wd},
    {0x2E, kPfx66, "UCOMISD", kSse2, Vx, Wm},
    {0x2F, kPfxNone, "COMISS", kSse, Vx, Wd},
    {0x2F, kPfx66, "COMISD", kSse2, Vx, Wm},
    {0x50, kPfxNone, "MOVMSKPS", kSse, Gd, Ux},
    {0x50, kPfx66, "MOVMSKPD", kSse2, Gd, Ux},
    {0x51, kPfxNone, "SQRTPS", kSse, Vx, Wx},
    {0x51, kPfx66, "SQRTPD", kSse2, Vx, Wx},
    {0x51, kPfxF3, "SQRTSS", kSse, Vx, Wd},
    {0x51, kPfxF2, "SQRTSD", kSse2, Vx, Wq},
    {0x52, kPfxNone, "RSQRTPS", kSse, Vx, Wx},
    {0x52, kPfxF3, "RSQRTSS", kSse, Vx, Wd},
    {0x53, kPfxNone, "RCPPS", kSse, Vx, Wx},
    {0x53, kPfxF3, "RCPSS", kSse, Vx, Wd},
    {0x54, kPfxNone, "ANDPS", kSse, Vx, Wx},
    {0x54, kPfx66, "ANDPD", kSse2, Vx, Wx},
    {0x55, kPfxNone, "ANDNPS", kSse, Vx, Wx},
    {0x55, kPfx66, "ANDNPD", kSse2, Vx, Wx},
    {0x56, kPfxNone, "ORPS", kSse, Vx, Wx},
    {0x56, kPfx66, "ORPD", kSse2, Vx, Wx},
    {0x57, kPfxNone, "XORPS", kSse, Vx, Wx},
    {0x57, kPfx66, "XORPD", kSse2, Vx, Wx},
    {0x58, kPfxNone, "ADDPS", kSse, Vx, Wx},
    {0x58, kPfx66, "ADDPD", kSse2, Vx, Wx},
    {0x58, kPfxF3, "ADDSS", kSse, Vx, Wd},
    {0x58, kPfxF2, "ADDSD", kSse2, Vx, Wq},
    {0x59, kPfxNone, "MULPS", kSse, Vx, Wx},
    {0x59, kPfx66, "MULPD", kSse2, Vx, Wx},
    {0x59, kPfxF3, "MULSS", kSse, Vx, Wd},
    {0x59, kPfxF2, "MULSD", kSse2, Vx, Wq},
    {0x5A, kPfxNone, "CVTPS2PD", kSse2, Vx, Wq},
    {0x5A, kPfx66, "CVTPD2PS", kSse2, Vx, Wx},
    {0x5A, kPfxF3, "CVTSS2SD", kSse, Vx, Wd},
    {0x5A, kPfxF2, "CVTSD2SS", kSse2, Vx, Wq},
    {0x5B, kPfxNone, "CVTDQ2PS", kSse2, Vx, Wx},
    {0x5B, kPfx66, "CVTPS2DQ", kSse2, Vx, Wx},
    {0x5B, kPfxF3, "CVTTPS2DQ", kSse2, Vx, Wx},
    {0x5C, kPfxNone, "SUBPS", kSse, Vx, Wx},
    {0x5C, kPfx66, "SUBPD", kSse2, Vx, Wx},
    {0x5C, kPfxF3, "SUBSS", kSse, Vx, Wd},
    {0x5C, kPfxF2, "SUBSD", kSse2, Vx, Wq},
    {0x5D, kPfxNone, "MINPS", kSse, Vx, Wx},
    {0x5D, kPfx66, "MINPD", kSse2, Vx, Wx},
    {0x5D, kPfxF3, "MINSS", kSse, Vx, Wd},
    {0x5D, kPfxF2, "MINSD", kSse2, Vx, Wq},
    {0x5E, kPfxNone, "DIVPS", kSse, Vx, Wx},
    {0x5E, kPfx66, "DIVPD", kSse2, Vx, Wx},
    {0x5E, kPfxF3, "DIVSS", kSse, Vx, Wd},
    {0x5E, kPfxF2, "DIVSD", kSse2, Vx, Wq},
    {0x5F, kPfxNone, "MAXPS", kSse, Vx, Wx},
    {0x5F, kPfx66, "MAXPD", kSse2, Vx, Wx},
    {0x5F, kPfxF3, "MAXSS", kSse, Vx, Wd},
    {0x5F, kPfxF2, "MAXSD", kSse2, Vx, Wq},
    {0x60, kPfxBoth, "PUNPCKLBW", kMmx, Pv, Qd},
    {0x61, kPfxBoth, "PUNPCKLWD", kMmx, Pv, Qd},
    {0x62, kPfxBoth, "PUNPCKLDQ", kMmx, Pv, Qd},
    {0x63, kPfxBoth, "PACKSSWB", kMmx, Pv, Qv},
    {0x64, kPfxBoth, "PCMPGTB", kMmx, Pv, Qv},
    {0x65, kPfxBoth, "PCMPGTW", kMmx, Pv, Qv},
    {0x66, kPfxBoth, "PCMPGTD", kMmx, Pv, Qv},
    {0x67, kPfxBoth, "PACKUSWB", kMmx, Pv, Qv},
    {0x68, kPfxBoth, "PUNPCKHBW", kMmx, Pv, Qv},
    {0x69, kPfxBoth, "PUNPCKHWD", kMmx, Pv, Qv},
    {0x6A, kPfxBoth, "PUNPCKHDQ", kMmx, Pv, Qv},
    {0x6B, kPfxBoth, "PACKSSDW", kMmx, Pv, Qv},
    {0x6C, kPfx66, "PUNPCKLQDQ", kSse2, Vx, Wx},
    {0x6D, kPfx66, "PUNPCKHQDQ", kSse2, Vx, Wx},
    {0x6E, kPfxBoth, "MOVD", kMmx, Pv, Ed},
    {0x6F, kPfxNone, "MOVQ", kMmx, P, Qq},
    {0x6F, kPfx66, "MOVDQA", kSse2, Vx, Wx},
    {0x6F, kPfxF3, "MOVDQU", kSse2, Vx, Wx},
    {0x70, kPfxNone, "PSHUFW", kSse, P, Qq, Ib},
    {0x70, kPfx66, "PSHUFD", kSse2, Vx, Wx, Ib},
    {0x70, kPfxF3, "PSHUFHW", kSse, Vx, Wx, Ib},
    {0x70, kPfxF2, "PSHUFLW", kSse2, Vx, Wx, Ib},
    OpRow{0x71, kPfxBoth, "PSRLW", kMmx, Nv, Ib}.Reg(2),
    OpRow{0x71, kPfxBoth, "PSRAW", kMmx, Nv, Ib}.Reg(4),
    OpRow{0x71, kPfxBoth, "PSLLW", kMmx, Nv, Ib}.Reg(6),
    OpRow{0x72, kPfxBoth, "PSRLD", kMmx, Nv, Ib}.Reg(2),
    OpRow{0x72, kPfxBoth, "PSRAD", kMmx, Nv, Ib}.Reg(4),
    OpRow{0x72, kPfxBoth, "PSLLD", kMmx, Nv, Ib}.Reg(6),
    OpRow{0x73, kPfxBoth, "PSRLQ", kMmx, Nv, Ib}.Reg(2),
    OpRow{0x73, kPfx66, "PSRLDQ", kSse2, Uo, Ib}.Reg(3),
    OpRow{0x73, kPfxBoth, "PSLLQ", kMmx, Nv, Ib}.Reg(6),
    OpRow{0x73, kPfx66, "PSLLDQ", kSse2, Uo, Ib}.Reg(7),
    {0x74, kPfxBoth, "PCMPEQB", kMmx, Pv, Qv},
    {0x75, kPfxBoth, "PCMPEQW", kMmx, Pv, Qv},
    {0x76, kPfxBoth, "PCMPEQD", kMmx, Pv, Qv},
    {0x77, kPfxBoth, "EMMS", kMmx},
    {0x7E, kPfxBoth, "MOVD", kMmx, Ed, Pv},
    {0x7E, kPfxF3, "MOVQ", kSse2, Vx, Wq},
    {0x7F, kPfxNone, "MOVQ", kMmx, Qq, P},
    {0x7F, kPfx66, "MOVDQA", kSse2, Wx, Vx},
    {0x7F, kPfxF3, "MOVDQU", kSse2, Wx, Vx},
    {0xC2, kPfxNone, "CMPPS", kSse, Vx, Wx, Ip},
    {0xC2, kPfx66, "CMPPD", kSse2, Vx, Wx, Ip},
    {0xC2, kPfxF3, "CMPSS", kSse, Vx, Wd, Ip},
    {0xC2, kPfxF2, "CMPSD", kSse2, Vx, Wq, Ip},
    {0xC4, kPfxBoth, "PINSRW", kSse, Pv, EdMw, Ib},
    {0xC5, kPfxBoth, "PEXTRW", kSse, Gd, Qv, Ib},
    {0xC6, kPfxNone, "SHUFPS", kSse, Vx, Wx, Ib},
    {0xC6, kPfx66, "SHUFPD", kSse2, Vx, Wx, Ib},
    {0xD1, kPfxBoth, "PSRLW", kMmx, Pv, Qv},
    {0xD2, kPfxBoth, "PSRLD", kMmx, Pv, Qv},
    {0xD3, kPfxBoth, "PSRLQ", kMmx, Pv, Qv},
    {0xD4, kPfxBoth, "PADDQ", kSse2, Pv, Qv},
    {0xD5, kPfxBoth, "PMULLW", kMmx, Pv, Qv},
    {0xD6, kPfx66, "MOVQ", kSse2, Wq, Vx},
    {0xD6, kPfxF3, "MOVQ2DQ", kSse2, Vx, Nq},
    {0xD6, kPfxF2, "MOVDQ2Q", kSse2, P, Ux},
    {0xD7, kPfxBoth, "PMOVMSKB", kSse, Gd, Qv},
    {0xD8, kPfxBoth, "PSUBUSB", kMmx, Pv, Qv},
    {0xD9, kPfxBoth, "PSUBUSW", kMmx, Pv, Qv},
    {0xDA, kPfxBoth, "PMINUB", kSse, Pv, Qv},
    {0xDB, kPfxBoth, "PAND", kMmx, Pv, Qv},
    {0xDC, kPfxBoth, "PADDUSB", kMmx, Pv, Qv},
    {0xDD, kPfxBoth, "PADDUSW", kMmx, Pv, Qv},
    {0xDE, kPfxBoth, "PMAXUB", kSse, Pv, Qv},
    {0xDF, kPfxBoth, "PANDN", kMmx, Pv, Qv},
    {0xE0, kPfxBoth, "PAVGB", kSse, Pv, Qv},
    {0xE1, kPfxBoth, "PSRAW", kMmx, Pv, Qv},
    {0xE2, kPfxBoth, "PSRAD", kMmx, Pv, Qv},
    {0xE3, kPfxBoth, "PAVGW", kSse, Pv, Qv},
    {0xE4, kPfxBoth, "PMULHUW", kSse, Pv, Qv},
    {0xE5, kPfxBoth, "PMULHW", kMmx, Pv, Qv},
    {0xE6, kPfx66, "CVTTPD2DQ", kSse2, Vx, Wx},
    {0xE6, kPfxF3, "CVTDQ2PD", kSse2, Vx, Wq},
    {0xE6, kPfxF2, "CVTPD2DQ", kSse2, Vx, Wx},
    {0xE7, kPfxNone, "MOVNTQ", kSse, Mm, P},
    {0xE7, kPfx66, "MOVNTDQ", kSse2, Mx, Vx},
    {0xE8, kPfxBoth, "PSUBSB", kMmx, Pv, Qv},
    {0xE9, kPfxBoth, "PSUBSW", kMmx, Pv, Qv},
    {0xEA, kPfxBoth, "PMINSW", kSse, Pv, Qv},
    {0xEB, kPfxBoth, "POR", kMmx, Pv, Qv},
    {0xEC, kPfxBoth, "PADDSB", kMmx, Pv, Qv},
    {0xED, kPfxBoth, "PADDSW", kMmx, Pv, Qv},
    {0xEE, kPfxBoth, "PMAXSW", kSse, Pv, Qv},
    {0xEF, kPfxBoth, "PXOR", kMmx, Pv, Qv},
    {0xF1, kPfxBoth, "PSLLW", kMmx, Pv, Qv},
    {0xF2, kPfxBoth, "PSLLD", kMmx, Pv, Qv},
    {0xF3, kPfxBoth, "PSLLQ", kMmx, Pv, Qv},
    {0xF4, kPfxBoth, "PMULUDQ", kSse2, Pv, Qv},
    {0xF5, kPfxBoth, "PMADDWD", kMmx, Pv, Qv},
    {0xF6, kPfxBoth, "PSADBW", kSse, Pv, Qv},
    {0xF7, kPfxNone, "MASKMOVQ", kSse, P, Nq},
    {0xF7, kPfx66, "MASKMOVDQU", kSse2, Vx, Ux},
    {0xF8, kPfxBoth, "PSUBB", kMmx, Pv, Qv},
    {0xF9, kPfxBoth, "PSUBW", kMmx, Pv, Qv},
    {0xFA, kPfxBoth, "PSUBD", kMmx, Pv, Qv},
    {0xFB, kPfxBoth, "PSUBQ", kSse2, Pv, Qv},
    {0xFC, kPfxBoth, "PADDB", kMmx, Pv, Qv},
    {0xFD, kPfxBoth, "PADDW", kMmx, Pv, Qv},
    {0xFE, kPfxBoth, "PADDD", kMmx, Pv, Qv},
};
// clang-format on
static_assert(RowsSorted(kRows), "rows of one second byte stand together, in byte order");
// Rejects a malformed row at compile time, so a bad table entry stops the build rather than
// misdecoding.
static_assert(RowsWellFormed(kRows));
// For each second byte, the index of its first row in kRows, or kNoRow when the byte has none.
// Lookups start there and walk forward while the opcode still matches, which works only because
// RowsSorted keeps each byte's rows together.
constexpr std::array<uint16_t, 256> kFirst = IndexRows(kRows);
// Bundles the rows, their count and the first-row index so that FindRow can search one second
// byte's rows without scanning the whole table.
constexpr RowTable kTable{kRows, std::size(kRows), &kFirst};

// Whether the second byte has a row for this mandatory prefix at all (whatever its
// operands): an F2/F3 prefix that selects a form is no repeat word, even when the form
// turns out undefined.
bool HasPrefixRow(uint8_t s, Pfx pfx) {
  // Starts at the byte's first row and stops at the table's end or at the first row of another
  // byte, so every row of s is seen. The caller has already ruled out kNoRow for s. Operands and
  // reg fields are ignored: 0x2A with kPfxF3 answers true from the CVTSI2SS row alone.
  for (size_t i = kFirst[s]; i < std::size(kRows) && kRows[i].opcode == s; ++i) {
    if (kRows[i].pfx == pfx) return true;
  }
  // Example: 0x52 has only none and F3 rows, so kPfxF2 gets false and the F2 stays a repeat word.
  return false;
}

// The extension of a none-or-66 row's XMM form (after 66): the MMX instructions and
// SSE's MMX-register forms became SSE2 there; later ones keep their own.
IsaExtension XmmFormExtension(IsaExtension e) {
  // PUNPCKLBW (kMmx) and PAVGB (kSse) both report kSse2 in their XMM form. PADDQ, already kSse2,
  // keeps it, as does any other extension.
  return e == kMmx || e == kMmxExt || e == kSse ? kSse2 : e;
}

}  // namespace

// Returns false when no row fits or its operands fail to decode, leaving the instruction to the
// caller. On success the frame holds the decoded row. A consumed F2/F3 is cleared from f.rep, and
// a 66-selected packed-integer form has its extension raised.
bool DecodeTwoByteSimd(Frame& f) {
  // The byte after the second opcode byte is read for every instruction of the map.
  if (f.avail < 3) return false;
  // Index 1 of the frame holds the second opcode byte, the key into the row table.
  const uint8_t s = f.At(1);
  // Bytes with no row at all in this half of the map are rejected before any prefix is considered.
  if (kFirst[s] == kNoRow) return false;
  const OpRow* row = nullptr;
  // Only the last of F2/F3 is tested, so F3 F2 0F 58 is read as ADDSD.
  if (f.rep == 2 || f.rep == 3) {  // REPNE (F2) or REP (F3) last
    // Values 2 and 3 of f.rep map onto the F2 and F3 row kinds.
    const Pfx pfx = f.rep == 3 ? kPfxF3 : kPfxF2;
    // The prefix row takes precedence over 66. 66 F3 0F 6F yields MOVDQU, not MOVDQA. With no row
    // for this prefix (F3 0F 54), f.rep is left alone and the none/66 lookup below picks ANDPS,
    // keeping the F3 as a repeat word.
    if (HasPrefixRow(s, pfx)) {
      // Cleared before FindRow runs, so the frame loses its repeat word even when the lookup then
      // fails and the function returns false.
      f.rep = 0;  // the prefix selected the form: no repeat word
      row = FindRow(f, kTable, s, pfx, 2);
      // A row for this prefix exists but none fits the instruction. It is rejected outright and
      // never re-read as the none or 66 form.
      if (row == nullptr) return false;
    }
  }
  // Reached when no F2/F3 was given or the given one has no row for this byte. The 66 prefix picks
  // kPfx66 rows, otherwise kPfxNone. kPfxBoth rows are found either way, as the check on their
  // prefix below shows.
  if (row == nullptr) row = FindRow(f, kTable, s, f.opsize ? kPfx66 : kPfxNone, 2);
  // A row whose operands fail to decode rejects the whole instruction. No other row of the byte is
  // tried.
  if (row == nullptr || !DecodeRow(f, *row, 1)) return false;
  // Only packed-integer rows reached with 66, which use XMM registers, change their extension.
  // Example: 66 0F FC (PADDD, kMmx) reports kSse2. kPfx66 rows and the MMX-register forms keep
  // whatever extension DecodeRow left.
  if (row->pfx == kPfxBoth && f.opsize) f.extension = XmmFormExtension(row->ext);
  // The frame now holds the decoded instruction and its adjusted prefix and extension state.
  return true;
}

}  // namespace tarnwick::disasm
