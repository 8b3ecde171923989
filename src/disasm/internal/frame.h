// The per-instruction decode frame shared by the opcode maps, and the operand
// decoders, composers and number helpers they build their text with.
//
// Every map reads instruction bytes through Frame::At/Word/Dword, which look into a
// zero-padded copy of the bytes from the opcode index on. A case never needs to check
// bounds: it only has to count every byte it reads in `len`. The frame compares the
// final length with the bytes that really exist and sends a truncated instruction to
// the undecodable path, so no read ever leaves the caller's span.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "disasm/dis_asm.h"
#include "disasm/internal/name_tables.h"
#include "disasm/internal/text_buf.h"
#include "disasm/isa_extension.h"

namespace tarnwick::disasm {

// A size keyword: `first` stands before a memory operand that comes first or alone,
// `second` before one that follows a register.
struct Keyword {
  std::string_view first;
  std::string_view second;
};

inline constexpr Keyword kByte{" BYTE PTR ", ",BYTE PTR "};
inline constexpr Keyword kWord{" WORD PTR ", ",WORD PTR "};
inline constexpr Keyword kDword{" DWORD PTR ", ",DWORD PTR "};
inline constexpr Keyword kFword{" FWORD PTR ", ",FWORD PTR "};
inline constexpr Keyword kQword{" QWORD PTR ", ",QWORD PTR "};
inline constexpr Keyword kMmword{" MMWORD PTR ", ",MMWORD PTR "};
inline constexpr Keyword kTbyte{" TBYTE PTR ", ",TBYTE PTR "};
inline constexpr Keyword kXmmword{" XMMWORD PTR ", ",XMMWORD PTR "};
inline constexpr Keyword kYmmword{" YMMWORD PTR ", ",YMMWORD PTR "};
inline constexpr Keyword kZmmword{" ZMMWORD PTR ", ",ZMMWORD PTR "};
inline constexpr Keyword kNoSize{" ", ","};

// Longest instruction after its prefixes that any map reads, plus slack.
inline constexpr int kWindow = 16;

using Text = TextBuf<128>;

struct Frame {
  // --- input, fixed for the call
  uint64_t base = 0;          // BaseAddress (32-bit values in 32-bit mode)
  int32_t p = 0;              // opcode index in the caller's array (after the prefixes)
  uint8_t win[kWindow] = {};  // Data[p .. p+kWindow), zero past the end of Data
  int avail = 0;              // how many of win[] exist in Data

  // --- prefixes
  std::string_view seg;   // "", "ES:", "CS:", ... (SegOverride)
  bool opsize = false;    // OperandSizeFlag (66)
  bool addrsize = false;  // AddressSizeFlag (67)
  uint8_t rep = 0;        // RepeatMode: 0 none, 1 LOCK, 2 REPNE, 3 REP
  int prefix_count = 0;

  // --- 64-bit mode: REX and the register-number extensions of REX, VEX and EVEX (all zero
  // in 32-bit mode), and a RIP-relative operand, resolved once the length is known
  bool x64 = false;       // 64-bit mode
  uint8_t rex = 0;        // the REX byte in force, 0 for none
  bool rex_w = false;     // REX.W: 64-bit operand size in the legacy maps
  uint8_t ext_r = 0;      // 8 (R) and 16 (EVEX.R') extend the ModRM reg field
  uint8_t ext_x = 0;      // 8 when X extends the SIB index
  uint8_t ext_b = 0;      // 8 when B extends r/m, the SIB base or the opcode register
  uint8_t ext_xr = 0;     // 16 with EVEX.X on a vector register in r/m
  uint8_t vvvv_mask = 7;  // bits of vvvv and of imm8[7:4] that name a register
  bool rip = false;
  int32_t rip_disp = 0;
  const NameTable* addr_names = &Reg32Names;  // base and index registers
  const NameTable* vregs = &Reg32Names;       // the v-size registers (VRegs)
  // --- VEX, EVEX and XOP fields (zero in the legacy maps)
  uint8_t vex = 0;       // kVexNone, kVexVex, kVexEvex, kVexXop
  uint8_t vl = 0;        // vector length: 0 128 bits, 1 256, 2 512
  uint8_t vvvv = 0;      // the extra register number (vvvv, un-inverted; EVEX.V' in bit 4)
  bool w = false;        // W
  uint8_t mask = 0;      // EVEX.aaa: opmask register, 0 for none
  bool zeroing = false;  // EVEX.z
  bool evex_b = false;   // EVEX.b: broadcast, rounding or SAE
  uint8_t rounding = 0;  // EVEX.L'L as read (the rounding mode when EVEX.b on registers)

  // --- memory operand options, set by a row before its ModRM decoding
  const NameTable* index_names = &Reg32Names;  // the index registers (VSIB: vectors)
  bool vsib = false;                           // SIB index always present (VSIB)
  uint8_t disp8_scale = 1;                     // EVEX compressed displacement: disp8 x N

  // --- output of the opcode case
  int len = 0;        // bytes from the opcode index to the end of the instruction
  Text rm;            // RmText
  Text rm_suffix;     // RmSuffix
  Text other;         // OtherText
  Text text;          // the instruction text (without the repeat word)
  DecodeResults res;  // RefAddress, FlowKind, HasRef, ImmValue
  IsaExtension extension = IsaExtension::kI386;  // of the row that decoded the instruction

  // Instruction bytes relative to the opcode index (k < kWindow).
  uint8_t At(int k) const { return win[k]; }
  uint16_t Word(int k) const { return static_cast<uint16_t>(win[k] | (win[k + 1] << 8)); }
  int32_t Dword(int k) const {
    return static_cast<int32_t>(static_cast<uint32_t>(win[k]) | (uint32_t{win[k + 1]} << 8) |
                                (uint32_t{win[k + 2]} << 16) | (uint32_t{win[k + 3]} << 24));
  }
  // Virtual address of the opcode byte.
  uint64_t OpAddress() const { return base + static_cast<uint64_t>(p); }
  // An address as the mode computes it: 32-bit addresses wrap.
  uint64_t Wrap(uint64_t a) const { return x64 ? a : static_cast<uint32_t>(a); }

  // The v-size register table and keyword (64-bit with REX.W, 16-bit after a 66 prefix,
  // else 32-bit).
  const NameTable& VRegs() const { return *vregs; }
  const Keyword& VKeyword() const { return rex_w ? kQword : opsize ? kWord : kDword; }
  // The byte registers: SPL, BPL, SIL and DIL replace AH-BH after any REX prefix.
  const NameTable& Regs8() const { return rex != 0 ? Reg8RexNames : Reg8Names; }
  // Registers of the stack operations and near branches, whose operand size is 64 bits
  // in 64-bit mode (16 bits after 66).
  const NameTable& StackRegs() const { return opsize ? Reg16Names : x64 ? Reg64Names : Reg32Names; }
  const Keyword& StackKeyword() const { return opsize ? kWord : x64 ? kQword : kDword; }
};

enum VexKind : uint8_t { kVexNone = 0, kVexVex, kVexEvex, kVexXop };

// ---- Operand decoders ------------------------------------------------------------
// `op` is the offset (from the opcode index) of the byte before the ModRM byte: 0 in the
// one-byte map and for the x87 escapes, 1 in the two-byte map. Each decoder writes
// rm/rm_suffix, sets len = op + 1 + ModRM + SIB + displacement (+ immediate) and sets
// RefAddress for a plain direct address.
struct ModRM {
  uint8_t mod;
  uint8_t reg;  // the 3-bit fields as encoded (opcode extensions, addressing forms)
  uint8_t rm;
  bool is_reg;       // mod == 3: a register operand
  uint8_t xreg = 0;  // the register numbers, with the REX/VEX/EVEX extension bits
  uint8_t xrm = 0;
};

ModRM DecodeModRM(Frame& f, int op, const NameTable& reg_form);
// Followed by an 8-bit immediate: ImmValue = the byte, OtherText = its hex.
ModRM DecodeModRMImm8(Frame& f, int op, const NameTable& reg_form);
// Followed by a 16-bit (66 prefix) or 32-bit immediate. Leaves RefAddress alone for
// mod 00 r/m 101 and puts that address into rm_suffix instead of rm.
ModRM DecodeModRMImmZ(Frame& f, int op, const NameTable& reg_form);

// Reads ModRM fields without decoding (for cases that select on them first).
inline ModRM PeekModRM(const Frame& f, int op) {
  uint8_t m = f.At(op + 1);
  const uint8_t reg = (m >> 3) & 7, rm = m & 7;
  return {static_cast<uint8_t>(m >> 6),
          reg,
          rm,
          (m >> 6) == 3,
          static_cast<uint8_t>(reg | f.ext_r),
          static_cast<uint8_t>(rm | f.ext_b | ((m >> 6) == 3 ? f.ext_xr : 0))};
}

// Rewrites other (set by DecodeModRMImm8) as a sign-extended 16/32-bit value when the
// byte is 80 or more.
void SignExtendImm8Text(Frame& f);

// ---- Composers (write f.text) ---------------------------------------------------------
// is_reg picks the register form. `kw` is the whole keyword text to use.
void ComposeRm(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg);
void ComposeRegRm(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg);
void ComposeRmReg(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg);
// x: the register named by the reg field.
void ComposeRegRmImm(Frame& f, std::string_view mnemonic, std::string_view x, std::string_view kw,
                     bool is_reg);
// x: the register; y: the third operand.
void ComposeRmRegX(Frame& f, std::string_view mnemonic, std::string_view x, std::string_view y,
                   std::string_view kw, bool is_reg);

// ---- Number helpers -----------------------------------------------------------------
// "" for 0, "-" + hex(256 - b) for b >= 80, else "+" + hex(b).
template <size_t N>
void AppendSignedHex8(TextBuf<N>& t, uint8_t b) {
  if (b == 0) return;
  if (b >= 0x80) {
    t.Append('-').AppendHex(256u - b);
  } else {
    t.Append('+').AppendHex(b);
  }
}
// "" for 0, "-" + hex(-v) for negative v, else "+" + hex(v).
template <size_t N>
void AppendSignedHex32(TextBuf<N>& t, int32_t v) {
  if (v == 0) return;
  uint32_t u = static_cast<uint32_t>(v);
  if (v < 0) {
    t.Append('-').AppendHex(0u - u);
  } else {
    t.Append('+').AppendHex(u);
  }
}

// Relative branches. Both set RefAddress to the target, write "name target" and set len.
// After a 66 prefix the target wraps to 16 bits, as the processor computes it.
// Rel8: target = opcode address + 2 + rel8 (len 2).
void BranchRel8(Frame& f, std::string_view name);
// Rel32 whose displacement starts at offset op + 1: target = opcode address + op + 5 +
// rel32 (E8/E9: op 0, len 5; 0F 8x and JMPE: op 1, len 6); after 66 a rel16 (len op + 3).
void BranchRel32(Frame& f, std::string_view name, int op);

// Once the instruction's length (prefixes included) is known: RefAddress and the text of a
// RIP-relative operand.
void ResolveRipRelative(Frame& f, int length);

// ---- Opcode maps ----------------------------------------------------------------------
// Each returns false for an encoding it treats as undefined (the undecodable path).
bool DecodeOneByte(Frame& f);
// 64-bit mode: the opcodes that differ there, else DecodeOneByte.
bool DecodeOneByteX64(Frame& f);
bool DecodeX87(Frame& f);
bool DecodeTwoByte(Frame& f);  // f.At(0) == 0x0F; the map adds the 0F byte to len itself
// The MMX, SSE and SSE2 part of the two-byte map, called by DecodeTwoByte for the second
// bytes it does not handle itself. Same contract: len counts from the 0F byte.
bool DecodeTwoByteSimd(Frame& f);

}  // namespace tarnwick::disasm
