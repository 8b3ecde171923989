// ModRM/SIB operand decoding (32- and 16-bit addressing), the composers that join the
// operand pieces into instruction text, and the relative-branch helpers.
#include "disasm/internal/frame.h"
#include "disasm/internal/opcode_rows.h"

namespace tarnwick::disasm {
namespace {

// Appends the scaled index: register name, then "*2", "*4" or "*8" (nothing for 1).
void AppendScaled(const Frame& f, Text& t, uint8_t sib) {
  // The index number is SIB bits 3-5, extended by REX.X through ext_x and, for a VSIB operand in
  // 64-bit mode, by the 0x10 bit of vvvv. The scale is the top two bits: 0 prints nothing, and 2
  // prints '0' + (1 << 2), which is "*4".
  t.Append((*f.index_names)[((sib >> 3) & 7) | f.ext_x | (f.vsib && f.x64 ? f.vvvv & 0x10 : 0)]);
  uint8_t s = sib >> 6;
  if (s != 0) t.Append('*').Append(static_cast<char>('0' + (1 << s)));
}

// An 8-bit displacement, scaled by N for the compressed displacement of EVEX.
void AppendDisp8(const Frame& f, Text& t, uint8_t b) {
  // With a scale of 1 the byte prints as a signed 8-bit value. Otherwise it is sign-extended and
  // multiplied, so byte 0xFF with scale 16 prints as the 32-bit value -16.
  if (f.disp8_scale == 1) {
    AppendSignedHex8(t, b);
  } else {
    AppendSignedHex32(t, static_cast<int8_t>(b) * f.disp8_scale);
  }
}

// The memory operand of 16-bit addressing (after a 67 prefix).
void DecodeMem16(Frame& f, const ModRM& r, int at) {
  // The caller has already set len past the ModRM byte, so each case only adds its displacement
  // bytes. Mod 0 with r/m 6 is an absolute disp16 and is also recorded as RefAddress; the other
  // mod 0 forms have no displacement.
  switch (r.mod) {
    case 0:
      if (r.rm == 6) {
        uint16_t d = f.Word(at);
        f.rm.AppendHex(d);
        f.res.RefAddress = d;
        f.len += 2;
      } else {
        f.rm.Append(Addr16Names[r.rm]);
      }
      break;
    case 1:
      f.rm.Append(Addr16Names[r.rm]);
      AppendDisp8(f, f.rm_suffix, f.At(at));
      f.len += 1;
      break;
    default:  // 2
      f.rm.Append(Addr16Names[r.rm]);
      // A disp16 is printed unsigned after '+', unlike the signed disp8 of mod 1.
      f.rm_suffix.Append('+').AppendHex(f.Word(at));
      f.len += 2;
      break;
  }
}

// Stands in the operand text for the target of a RIP-relative operand until the
// instruction's length is known (ResolveRipRelative).
constexpr char kRipMarker = '\x01';

// The memory operand of 32-bit addressing, and of 64-bit addressing in 64-bit mode (with
// the REX extensions of base and index, and RIP-relative for mod 00 r/m 101). `immz` marks
// DecodeModRMImmZ, whose bare disp32 form goes to rm_suffix and leaves RefAddress alone.
void DecodeMem32(Frame& f, const ModRM& r, int at, bool immz) {
  // addr_names holds the register names of the current address size; xrm already includes REX.B.
  const NameTable& regs = *f.addr_names;
  // An r/m of 4 means a SIB byte follows; any other r/m value names the base register directly.
  if (r.rm != 4) {
    switch (r.mod) {
      case 0:
        if (r.rm == 5) {
          int32_t d = f.Dword(at);
          // The target is relative to the end of the whole instruction, and immediates may still
          // follow. So only the displacement and a marker are kept here, and ResolveRipRelative
          // fills in the address once the length is known.
          if (f.x64) {  // RIP-relative, whatever REX.B says
            f.rip = true;
            f.rip_disp = d;
            (immz ? f.rm_suffix : f.rm).Append(kRipMarker);
          } else if (immz) {
            f.rm_suffix.AppendHex(static_cast<uint32_t>(d));
          } else {
            f.rm.AppendHex(static_cast<uint32_t>(d));
            f.res.RefAddress = static_cast<uint32_t>(d);
          }
          f.len += 4;
        } else {
          f.rm.Append(regs[r.xrm]);
        }
        return;
      case 1:
        f.rm.Append(regs[r.xrm]);
        AppendDisp8(f, f.rm_suffix, f.At(at));
        f.len += 1;
        return;
      default:
        f.rm.Append(regs[r.xrm]);
        AppendSignedHex32(f.rm_suffix, f.Dword(at));
        f.len += 4;
        return;
    }
  }
  // SIB form.
  uint8_t sib = f.At(at);
  // Index 100 without REX.X means no index. Under VSIB it is still a real vector index register,
  // so it is not treated as absent.
  const bool no_index = ((sib >> 3) & 7) == 4 && f.ext_x == 0 && !f.vsib;
  uint8_t b = sib & 7;
  // The "no base" test below uses the unextended b, so base 101 with REX.B still means no base
  // under mod 0.
  const uint8_t xb = b | f.ext_b;
  // The SIB byte is counted and skipped, so any displacement is read after it.
  f.len += 1;
  at += 1;
  switch (r.mod) {
    case 0:
      if (b == 5) {  // no base, whatever REX.B says
        int32_t d = f.Dword(at);
        f.len += 4;
        if (no_index) {
          // In 64-bit mode the disp32 is sign-extended, so 0xFFFFFFF0 shows as FFFFFFFFFFFFFFF0.
          // Outside 64-bit mode it shows as the unsigned 32-bit value.
          f.rm.AppendHex(f.x64 ? static_cast<uint64_t>(static_cast<int64_t>(d))
                               : static_cast<uint32_t>(d));
          f.res.RefAddress =
              f.x64 ? static_cast<uint64_t>(static_cast<int64_t>(d)) : static_cast<uint32_t>(d);
        } else {
          // With no base but an index, the text is index*scale followed by the signed disp32.
          AppendScaled(f, f.rm, sib);
          AppendSignedHex32(f.rm_suffix, d);
        }
      } else {
        f.rm.Append(regs[xb]);
        // Mod 0 with a real base has no displacement, only base plus the optional scaled index.
        if (!no_index) AppendScaled(f, f.rm_suffix.Append('+'), sib);
      }
      return;
    case 1:
      f.rm.Append(regs[xb]);
      if (no_index) {
        // With no index, the disp8 goes into rm itself rather than rm_suffix.
        AppendDisp8(f, f.rm, f.At(at));
      } else {
        AppendScaled(f, f.rm_suffix.Append('+'), sib);
        AppendDisp8(f, f.rm_suffix, f.At(at));
      }
      f.len += 1;
      return;
    default:
      f.rm.Append(regs[xb]);
      if (!no_index) AppendScaled(f, f.rm_suffix.Append('+'), sib);
      AppendSignedHex32(f.rm_suffix, f.Dword(at));
      f.len += 4;
      return;
  }
}

// op is the index of the opcode byte, so the ModRM byte is at op+1 and any displacement starts at
// op+2. len is set to cover the ModRM byte before the memory decoders add to it. 16-bit addressing
// applies only with a 67 prefix outside 64-bit mode.
ModRM DecodeOperand(Frame& f, int op, const NameTable& reg_form, bool immz) {
  ModRM r = PeekModRM(f, op);
  f.len = op + 2;
  if (r.is_reg) {
    f.rm.Append(reg_form[r.xrm]);
  } else if (f.addrsize && !f.x64) {
    DecodeMem16(f, r, op + 2);
  } else {
    DecodeMem32(f, r, op + 2, immz);
  }
  return r;
}

}  // namespace

ModRM DecodeModRM(Frame& f, int op, const NameTable& reg_form) {
  return DecodeOperand(f, op, reg_form, false);
}

// The imm8 sits after the displacement, so it is read at f.len only once operand decoding has
// finished. Any earlier text in `other` is replaced by the immediate.
ModRM DecodeModRMImm8(Frame& f, int op, const NameTable& reg_form) {
  ModRM r = DecodeOperand(f, op, reg_form, false);
  uint8_t imm = f.At(f.len);
  f.len += 1;
  f.res.ImmValue = imm;
  f.other.Clear();
  f.other.AppendHex(imm);
  return r;
}

// With 66 and no REX.W the immediate is 16 bits, otherwise 32. Under REX.W the text shows the
// 32-bit value sign-extended, so 0x80000000 prints as FFFFFFFF80000000 while ImmValue keeps the
// raw 32 bits.
ModRM DecodeModRMImmZ(Frame& f, int op, const NameTable& reg_form) {
  ModRM r = DecodeOperand(f, op, reg_form, true);
  uint32_t imm;
  if (f.opsize && !f.rex_w) {
    imm = f.Word(f.len);
    f.len += 2;
  } else {
    imm = static_cast<uint32_t>(f.Dword(f.len));
    f.len += 4;
  }
  f.res.ImmValue = imm;
  f.other.Clear();
  if (f.rex_w) {  // sign-extended to 64 bits
    f.other.AppendHex(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(imm))));
  } else {
    f.other.AppendHex(imm);
  }
  return r;
}

// Rewrites the imm8 text as sign-extended to the operand size, and leaves values below 0x80 as
// they are. For 0xF0 it prints FFF0 with 66, FFFFFFF0 by default and FFFFFFFFFFFFFFF0 with REX.W.
void SignExtendImm8Text(Frame& f) {
  uint32_t b = f.res.ImmValue & 0xFF;
  if (b < 0x80) return;
  f.other.Clear();
  if (f.rex_w) {
    f.other.AppendHex(0xFFFFFFFFFFFFFF00u | b);
  } else {
    f.other.AppendHex(f.opsize ? (0xFF00u | b) : (0xFFFFFF00u | b));
  }
}

namespace {
// G + "[" + RmText + RmSuffix + "]"
void AppendMemory(Frame& f) {
  // Segment text first, then base or index from rm, then the index and displacement pieces from
  // rm_suffix.
  f.text.Append(f.seg).Append('[').Append(f.rm).Append(f.rm_suffix).Append(']');
}
}  // namespace

// kw is appended directly after the mnemonic, so in the memory form the separator before the
// operand has to come from kw.
void ComposeRm(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg) {
  f.text.Append(mnemonic);
  if (is_reg) {
    f.text.Append(' ').Append(f.rm);
  } else {
    f.text.Append(kw);
    AppendMemory(f);
  }
}

// The reg operand in `other` comes first. In the memory form no comma is added, so kw has to
// supply it.
void ComposeRegRm(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg) {
  f.text.Append(mnemonic).Append(' ').Append(f.other);
  if (is_reg) {
    f.text.Append(',').Append(f.rm);
  } else {
    f.text.Append(kw);
    AppendMemory(f);
  }
}

// The r/m operand comes first and the reg text in `other` last; in the memory form kw supplies the
// separator after the mnemonic.
void ComposeRmReg(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg) {
  f.text.Append(mnemonic);
  if (is_reg) {
    f.text.Append(' ').Append(f.rm);
  } else {
    f.text.Append(kw);
    AppendMemory(f);
  }
  f.text.Append(',').Append(f.other);
}

// The order is x, then the r/m or memory operand, then `other` (the immediate text set by the
// ImmZ/Imm8 decoders).
void ComposeRegRmImm(Frame& f, std::string_view mnemonic, std::string_view x, std::string_view kw,
                     bool is_reg) {
  f.text.Append(mnemonic).Append(' ').Append(x);
  if (is_reg) {
    f.text.Append(',').Append(f.rm);
  } else {
    f.text.Append(kw);
    AppendMemory(f);
  }
  f.text.Append(',').Append(f.other);
}

// The r/m or memory operand comes first, followed by the two fixed texts x and y.
void ComposeRmRegX(Frame& f, std::string_view mnemonic, std::string_view x, std::string_view y,
                   std::string_view kw, bool is_reg) {
  f.text.Append(mnemonic);
  if (is_reg) {
    f.text.Append(' ').Append(f.rm);
  } else {
    f.text.Append(kw);
    AppendMemory(f);
  }
  f.text.Append(',').Append(x).Append(',').Append(y);
}

// The opcode is at offset 0 and rel8 at offset 1, so the target is the opcode address plus 2 plus
// the signed byte. For example, at 0x1000 a rel8 of 0xFE gives 0x1000 + 2 - 2 = 0x1000.
void BranchRel8(Frame& f, std::string_view name) {
  uint64_t target =
      f.Wrap(f.OpAddress() + 2u + static_cast<uint64_t>(static_cast<int8_t>(f.At(1))));
  // With 66 outside 64-bit mode the branch uses a 16-bit IP, so the target keeps only its low 16
  // bits.
  if (f.opsize && !f.x64) target &= 0xFFFF;  // the 16-bit instruction pointer
  f.len = 2;
  f.res.RefAddress = target;
  f.text.Append(name).Append(' ').AppendHex(target);
}

// op is the index of the last opcode byte, which is 0 for E8 and 1 for 0F 8x. For example, E8 at
// 0x401000 with rel32 0x10 gives 0x401000 + 5 + 0x10 = 0x401015.
void BranchRel32(Frame& f, std::string_view name, int op) {
  uint64_t target;
  if (f.opsize && !f.x64) {  // rel16, and the target wraps to 16 bits
    f.len = op + 3;
    target = (f.OpAddress() + static_cast<uint64_t>(op + 3) +
              static_cast<uint64_t>(static_cast<int16_t>(f.Word(op + 1)))) &
             0xFFFF;
  } else {  // 64-bit mode ignores 66 on near branches
    f.len = op + 5;
    target = f.Wrap(f.OpAddress() + static_cast<uint64_t>(op + 5) +
                    static_cast<uint64_t>(static_cast<int64_t>(f.Dword(op + 1))));
  }
  f.res.RefAddress = target;
  f.text.Append(name).Append(' ').AppendHex(target);
}

// The target is the instruction base plus its full length plus the stored displacement. For
// example, base 0x140001000, length 7 and disp 0x100 give 0x140001107. With empty text only
// RefAddress is set.
void ResolveRipRelative(Frame& f, int length) {
  uint64_t target = f.base + static_cast<uint64_t>(length) +
                    static_cast<uint64_t>(static_cast<int64_t>(f.rip_disp));
  if (f.addrsize) target = static_cast<uint32_t>(target);  // EIP-relative after 67
  f.res.RefAddress = target;
  if (f.text.empty()) return;
  TextBuf<16> hex;
  hex.AppendHex(target);
  f.text.ReplaceMarker(kRipMarker, hex.View());
}

// ---- Rows ------------------------------------------------------------------------------
namespace {

// Indexed by the Size enum value, and kept parallel with kSizeBytes; entry 0 adds no keyword.
constexpr std::string_view kSizeKeywords[] = {
    "",
    "BYTE PTR ",
    "WORD PTR ",
    "DWORD PTR ",
    "FWORD PTR ",
    "QWORD PTR ",
    "MMWORD PTR ",
    "TBYTE PTR ",
    "XMMWORD PTR ",
    "YMMWORD PTR ",
    "ZMMWORD PTR ",
};

// Bytes of the vector length, shifted right by `shift`.
int VectorBytes(const Frame& f, int shift) {
  // vl 0, 1 and 2 give 16, 32 and 64 bytes, and each shift halves the result: vl 2 with shift 1
  // gives 32.
  return (16 << f.vl) >> shift;
}

const NameTable& VectorNames(int bytes) {
  return bytes >= 64 ? ZmmRegNames : bytes == 32 ? YmmRegNames : XmmRegNames;
}

// Maps an operand's register file to its name table. The vector files follow the current vector
// length divided by 1, 2, 4 or 8, and any file not listed uses the 32-bit names.
const NameTable& FileNames(const Frame& f, File file) {
  switch (file) {
    case File::kGpr8:
      return f.Regs8();
    case File::kGpr16:
      return Reg16Names;
    case File::kGprV:
      return f.VRegs();
    case File::kMmx:
      return MmxRegNames;
    case File::kMmx66:
      return f.opsize ? XmmRegNames : MmxRegNames;
    case File::kXmm:
      return XmmRegNames;
    case File::kYmm:
      return YmmRegNames;
    case File::kVec:
      return VectorNames(VectorBytes(f, 0));
    case File::kVecH:
      return VectorNames(VectorBytes(f, 1));
    case File::kVecQ:
      return VectorNames(VectorBytes(f, 2));
    case File::kVecE:
      return VectorNames(VectorBytes(f, 3));
    case File::kMask:
      return MaskRegNames;
    case File::kBnd:
      return BndRegNames;
    case File::kSeg:
      return SegRegNames;
    case File::kCr:
      return ControlRegNames;
    case File::kDr:
      return DebugRegNames;
    case File::kTr:
      return TestRegNames;
    default:
      return Reg32Names;
  }
}

// Any byte count not listed, such as 64, maps to the ZMM size.
Size SizeOfBytes(int bytes) {
  switch (bytes) {
    case 1:
      return Size::kByte;
    case 2:
      return Size::kWord;
    case 4:
      return Size::kDword;
    case 8:
      return Size::kQword;
    case 16:
      return Size::kXmmword;
    case 32:
      return Size::kYmmword;
    default:
      return Size::kZmmword;
  }
}

// The fixed keyword of a memory operand of size `s` in this frame.
Size FixedSize(const Frame& f, Size s) {
  switch (s) {
    case Size::kV:
      return f.rex_w ? Size::kQword : f.opsize ? Size::kWord : Size::kDword;
    case Size::kP:
      return f.opsize ? Size::kDword : Size::kFword;
    case Size::kA:
      return f.opsize ? Size::kDword : Size::kQword;
    case Size::kMmx66:
      return f.opsize ? Size::kXmmword : Size::kMmword;
    case Size::kD66:
      return f.opsize ? Size::kXmmword : Size::kDword;
    case Size::kVec:
      return SizeOfBytes(VectorBytes(f, 0));
    case Size::kVecH:
      return SizeOfBytes(VectorBytes(f, 1));
    case Size::kVecQ:
      return SizeOfBytes(VectorBytes(f, 2));
    case Size::kVecE:
      return SizeOfBytes(VectorBytes(f, 3));
    case Size::kDup:
      return f.vl == 0 ? Size::kQword : SizeOfBytes(VectorBytes(f, 0));
    default:
      return s;
  }
}

// Byte widths in the same order as kSizeKeywords: FWORD is 6, MMWORD 8, TBYTE 10, and the empty
// size 0.
constexpr uint8_t kSizeBytes[] = {0, 1, 2, 4, 6, 8, 8, 10, 16, 32, 64};

// kPfxBoth accepts either no prefix or 66, which relies on those two ordering at or below kPfx66.
// A reg of 0xFF matches any ModRM reg field, and a row with no flags and no operands fits at once.
bool RowFits(const Frame& f, const OpRow& r, Pfx pfx, uint8_t modrm) {
  if (r.pfx != pfx && !(r.pfx == kPfxBoth && pfx <= kPfx66)) return false;
  if (r.reg != 0xFF && r.reg != ((modrm >> 3) & 7)) return false;
  const uint32_t fl = r.flags;
  if (fl == 0 && r.ops[0] == kNoOpd) return true;
  if (((fl & kW0) && f.w) || ((fl & kW1) && !f.w)) return false;
  if ((fl & kOnly64) && !f.x64) return false;
  const bool is_reg = modrm >= 0xC0;
  // A row that lists allowed lengths fits only when the bit kL128 << vl is set among them.
  if ((fl & kLengths) && !(fl & (kL128 << f.vl))) return false;
  for (Opd o : r.ops) {
    const OpdInfo& info = kOpdInfo[o];
    if (info.role != Role::kRm) continue;
    if ((info.only == Only::kRegister && !is_reg) || (info.only == Only::kMemory && is_reg)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// The rows of one opcode are contiguous from first[op], and the first row that fits is returned,
// so row order sets priority. The byte at modrm_at is read even for forms without a ModRM byte.
const OpRow* FindRow(const Frame& f, const RowTable& t, uint8_t op, Pfx pfx, int modrm_at) {
  const uint16_t first = (*t.first)[op];
  if (first == kNoRow) return nullptr;
  const uint8_t modrm = f.At(modrm_at);
  for (size_t i = first; i < t.count && t.rows[i].opcode == op; ++i) {
    if (RowFits(f, t.rows[i], pfx, modrm)) return &t.rows[i];
  }
  return nullptr;
}

const OpRow* FindLegacyRow(Frame& f, const RowTable& t, uint8_t op, int modrm_at) {
  const uint16_t first = (*t.first)[op];
  if (first == kNoRow) return nullptr;
  // F2/F3 counts as a mandatory prefix only when some row of this opcode carries exactly that
  // prefix. The lookup then uses that prefix alone and does not fall back to the 66 or no-prefix
  // rows.
  if (f.rep == 2 || f.rep == 3) {  // REPNE (F2) or REP (F3) last
    const Pfx pfx = f.rep == 3 ? kPfxF3 : kPfxF2;
    for (size_t i = first; i < t.count && t.rows[i].opcode == op; ++i) {
      if (t.rows[i].pfx != pfx) continue;
      f.rep = 0;  // the prefix selected the form: no repeat word
      return FindRow(f, t, op, pfx, modrm_at);
    }
  }
  return FindRow(f, t, op, f.opsize ? kPfx66 : kPfxNone, modrm_at);
}

// A first pass over the four operand roles decides whether ModRM, an immediate or vvvv is present.
// The encoding checks that follow return false to reject this row; on success the text, len and
// extension are set.
bool DecodeRow(Frame& f, const OpRow& row, int op) {
  int rm_index = -1;
  bool modrm = false, imm = false, vvvv = false;
  for (int i = 0; i < 4; ++i) {
    switch (kOpdInfo[row.ops[i]].role) {
      case Role::kRm:
        rm_index = i;
        modrm = true;
        break;
      case Role::kReg:
        modrm = true;
        break;
      case Role::kImm8:
      case Role::kIs4:
        imm = true;
        break;
      case Role::kVvvv:
        vvvv = true;
        break;
      default:
        break;
    }
  }
  const bool evex = f.vex == kVexEvex;
  // In 64-bit mode W (REX.W in the legacy maps) makes the general registers of the
  // 32-bit operand kinds 64-bit, and a DWORD of Ed a QWORD.
  const bool gpr64 = f.x64 && (f.vex != kVexNone ? f.w : f.rex_w);
  // A VEX/EVEX/XOP instruction without a vvvv operand needs vvvv = 1111 (0 here); in
  // 64-bit mode EVEX.V' extends a vector index instead.
  const uint8_t unused_vvvv =
      f.x64 && rm_index >= 0 && kOpdInfo[row.ops[static_cast<size_t>(rm_index)]].vsib ? f.vvvv & 15
                                                                                      : f.vvvv;
  if (f.vex != kVexNone && !vvvv && unused_vvvv != 0) return false;
  // The length-ignored rows are decoded as if the length were 128 bits.
  if (row.flags & kLIG) f.vl = 0;

  ModRM m{};
  bool broadcast = false;
  if (modrm) {
    m = PeekModRM(f, op);
    for (Opd o : row.ops) {  // only BND0-BND3 exist
      if (kOpdInfo[o].file != File::kBnd) continue;
      // Both the reg field and a register r/m must fall within BND0 to BND3.
      if (m.xreg > 3 || (kOpdInfo[o].role == Role::kRm && m.is_reg && m.xrm > 3)) return false;
    }
    if (rm_index >= 0) {
      const OpdInfo& rm = kOpdInfo[row.ops[static_cast<size_t>(rm_index)]];
      if ((rm.only == Only::kRegister && !m.is_reg) || (rm.only == Only::kMemory && m.is_reg)) {
        return false;
      }
      if (rm.vsib) {
        // VSIB needs a memory operand with a SIB byte and 32/64-bit addressing.
        if (m.is_reg || m.rm != 4 || f.addrsize) return false;
        // The destination, the vector index and (VEX) the mask must be three registers.
        const uint8_t index =
            static_cast<uint8_t>(((f.At(op + 2) >> 3) & 7) | f.ext_x | (f.x64 ? f.vvvv & 0x10 : 0));
        if (m.xreg == index) return false;
        const uint8_t v = f.vvvv & f.vvvv_mask;
        if (f.vex == kVexVex && (m.xreg == v || index == v)) return false;
        // EVEX gathers and scatters need an opmask and take no zeroing.
        if (evex && (f.mask == 0 || f.zeroing)) return false;
        f.vsib = true;
        f.index_names = &FileNames(f, rm.file);
      }
      if (evex && !m.is_reg) {
        // N for the EVEX disp8*N is the memory operand size, the element size when broadcasting,
        // the W-chosen element size for the tuple flags, and the element size for VSIB. For
        // example, a 512-bit full-vector operand gives N=64, so disp8 0x01 means +0x40.
        int n = kSizeBytes[static_cast<int>(FixedSize(f, rm.size))];
        if (f.evex_b) {
          if ((row.flags & kBcst2) == 0) return false;
          broadcast = true;
          n = (row.flags & kBcst2) == kBcst2 ? 2 : (row.flags & kBcst8) ? 8 : 4;
        } else if (row.flags & kT1s) {
          n = f.w ? 8 : 4;
        } else if (row.flags & kT1sBW) {
          n = f.w ? 2 : 1;
        }
        if (rm.vsib) n = kSizeBytes[static_cast<int>(rm.size)];
        if (gpr64 && row.ops[static_cast<size_t>(rm_index)] == Ed) n = 8;
        // A size of 0 would zero the displacement, so it falls back to 1.
        f.disp8_scale = static_cast<uint8_t>(n == 0 ? 1 : n);
      }
      const NameTable& rm_names =
          gpr64 && rm.file == File::kGpr32 ? Reg64Names : FileNames(f, rm.file);
      m = DecodeModRM(f, op, rm_names);
      // An empty slot in the name table marks a register number that does not exist in that file.
      if (m.is_reg && rm_names[m.xrm].empty()) return false;
    } else {
      // There is a ModRM byte but no r/m operand, so len only needs to cover the ModRM byte.
      f.len = op + 2;
    }
  } else {
    f.len = op + 1;
  }
  // EVEX.b with a register r/m selects rounding or SAE, and only rows flagged kEr or kSae allow
  // it.
  if (evex && f.evex_b && m.is_reg && !(row.flags & (kEr | kSae))) return false;
  if (evex) {
    const OpdInfo& dest = kOpdInfo[row.ops[0]];
    const bool gpr = dest.file == File::kGpr32 && dest.role != Role::kRm;
    // No opmask where the row has none or writes a general register.
    if ((f.mask != 0 || f.zeroing) && ((row.flags & kNoMask) || gpr)) return false;
    // Zeroing needs an opmask and a vector register destination.
    if (f.zeroing && (f.mask == 0 || dest.file == File::kMask || (rm_index == 0 && !m.is_reg))) {
      return false;
    }
  }
  // For these rows the reg field must differ from vvvv and from a register r/m.
  if ((row.flags & kDistinct) &&
      (m.xreg == (f.vvvv & f.vvvv_mask) || (m.is_reg && rm_index >= 0 && m.xreg == m.xrm))) {
    return false;
  }

  uint8_t imm8 = 0, imm8b = 0;
  if (imm) {
    // The immediate follows ModRM and any displacement, and IbIb rows take a second byte.
    imm8 = f.At(f.len);
    f.len += 1;
    f.res.ImmValue = imm8;
    if (row.ops[1] == IbIb || row.ops[2] == IbIb) {  // EXTRQ/INSERTQ: length, index
      imm8b = f.At(f.len);
      f.len += 1;
    }
  }

  Text& t = f.text;
  std::string_view name = row.name;
  if (gpr64) {  // MOVD, PEXTRD, PINSRD and their VEX forms move a quadword
    for (Opd o : row.ops) {
      if (o != Ed || name.empty() || name.back() != 'D') continue;
      // With W in 64-bit mode an Ed operand is 64-bit, so the D forms are renamed to their Q
      // forms.
      if (name == "MOVD" || name == "VMOVD") name = name[0] == 'V' ? "VMOVQ" : "MOVQ";
      if (name == "PEXTRD" || name == "VPEXTRD") name = name[0] == 'V' ? "VPEXTRQ" : "PEXTRQ";
      if (name == "PINSRD" || name == "VPINSRD") name = name[0] == 'V' ? "VPINSRQ" : "PINSRQ";
    }
  }
  bool predicate_named = false;
  if (row.ops[2] == Ip || row.ops[3] == Ip) {
    const unsigned limit = f.vex != kVexNone ? 32 : 8;
    // The predicate is inserted before the last two letters: a name "CMPPS" with predicate 0
    // becomes "CMP" + kComparePredicates[0] + "PS". Out-of-range predicates keep the plain name
    // and print the immediate.
    if (imm8 < limit && name.size() > 2) {
      t.Append(name.substr(0, name.size() - 2))
          .Append(kComparePredicates[imm8])
          .Append(name.substr(name.size() - 2));
      predicate_named = true;
    }
  }
  if (!predicate_named) t.Append(name);

  static constexpr std::string_view kRounding[4] = {"{RN-SAE}", "{RD-SAE}", "{RU-SAE}", "{RZ-SAE}"};
  // Rounding or SAE follows the last register operand, before an immediate.
  bool rounding = evex && f.evex_b && m.is_reg;
  // The rounding mode comes from the low two bits of f.rounding on kEr rows; other rows print
  // "{SAE}".
  const std::string_view rounding_text = (row.flags & kEr) ? kRounding[f.rounding & 3] : "{SAE}";
  char sep = ' ';
  for (int i = 0; i < 4 && row.ops[i] != kNoOpd; ++i) {
    const Opd o = row.ops[i];
    const OpdInfo& info = kOpdInfo[o];
    // Rounding text goes after the last register operand, which means before an imm8 or is4
    // operand, or at the end if there is none.
    if (rounding && (info.role == Role::kImm8 || info.role == Role::kIs4)) {
      t.Append(sep).Append(rounding_text);
      rounding = false;
    }
    t.Append(sep);
    sep = ',';
    switch (info.role) {
      case Role::kReg: {
        const std::string_view reg =
            (gpr64 && info.file == File::kGpr32 ? Reg64Names : FileNames(f, info.file))[m.xreg];
        if (reg.empty()) return false;
        t.Append(reg);
        break;
      }
      case Role::kRm:
        if (m.is_reg) {
          t.Append(f.rm);
        } else {
          if (broadcast) {
            const int e = (row.flags & kBcst2) == kBcst2 ? 2 : (row.flags & kBcst8) ? 8 : 4;
            t.Append(kSizeKeywords[static_cast<int>(SizeOfBytes(e))]);
          } else {
            const Size size = gpr64 && o == Ed ? Size::kQword : FixedSize(f, info.size);
            t.Append(kSizeKeywords[static_cast<int>(size)]);
          }
          t.Append(f.seg).Append('[').Append(f.rm).Append(f.rm_suffix).Append(']');
          if (broadcast) {  // as many elements as the operand would hold
            const int e = (row.flags & kBcst2) == kBcst2 ? 2 : (row.flags & kBcst8) ? 8 : 4;
            const int bytes = kSizeBytes[static_cast<int>(FixedSize(f, info.size))];
            // The element count is the operand bytes divided by the element size: a 512-bit
            // operand with 4-byte elements gives {1TO16}.
            t.Append("{1TO").AppendDecimal(static_cast<uint32_t>(bytes / e)).Append('}');
          }
        }
        break;
      case Role::kVvvv: {
        const std::string_view reg =
            (gpr64 && info.file == File::kGpr32 ? Reg64Names
                                                : FileNames(f, info.file))[f.vvvv & f.vvvv_mask];
        if (reg.empty()) return false;
        t.Append(reg);
        break;
      }
      case Role::kIs4:
        // The is4 register comes from the high nibble of imm8, masked by the low bits of
        // vvvv_mask.
        t.Append(FileNames(f, info.file)[(imm8 >> 4) & (f.vvvv_mask & 15)]);
        break;
      case Role::kImm8:
        t.AppendHex(imm8);
        if (o == IbIb) t.Append(',').AppendHex(imm8b);
        break;
      case Role::kFixed:
        t.Append(FileNames(f, info.file)[info.index]);
        break;
      default:
        break;
    }
    // The opmask and {Z} attach to the first operand only.
    if (i == 0 && evex) {
      if (f.mask != 0) t.Append('{').Append(MaskRegNames[f.mask]).Append('}');
      if (f.zeroing) t.Append("{Z}");
    }
  }
  if (rounding) t.Append(sep).Append(rounding_text);
  f.extension = row.ext;
  // Rows flagged kAvx2L report AVX2 when the 256-bit length is used.
  if ((row.flags & kAvx2L) && f.vl == 1) f.extension = IsaExtension::kAvx2;
  return true;
}

}  // namespace tarnwick::disasm
