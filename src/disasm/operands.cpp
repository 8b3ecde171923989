// ModRM/SIB operand decoding (32- and 16-bit addressing), the composers that join the
// operand pieces into instruction text, and the relative-branch helpers.
#include "disasm/internal/frame.h"
#include "disasm/internal/opcode_rows.h"

namespace tarnwick::disasm {
namespace {

// Appends the scaled index: register name, then "*2", "*4" or "*8" (nothing for 1).
void AppendScaled(const Frame& f, Text& t, uint8_t sib) {
  t.Append((*f.index_names)[(sib >> 3) & 7]);
  uint8_t s = sib >> 6;
  if (s != 0) t.Append('*').Append(static_cast<char>('0' + (1 << s)));
}

// An 8-bit displacement, scaled by N for the compressed displacement of EVEX.
void AppendDisp8(const Frame& f, Text& t, uint8_t b) {
  if (f.disp8_scale == 1) {
    AppendSignedHex8(t, b);
  } else {
    AppendSignedHex32(t, static_cast<int8_t>(b) * f.disp8_scale);
  }
}

// The memory operand of 16-bit addressing (after a 67 prefix).
void DecodeMem16(Frame& f, const ModRM& r, int at) {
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
      f.rm_suffix.Append('+').AppendHex(f.Word(at));
      f.len += 2;
      break;
  }
}

// The memory operand of 32-bit addressing. `immz` marks DecodeModRMImmZ, whose bare
// disp32 form goes to rm_suffix and leaves RefAddress alone.
void DecodeMem32(Frame& f, const ModRM& r, int at, bool immz) {
  if (r.rm != 4) {
    switch (r.mod) {
      case 0:
        if (r.rm == 5) {
          int32_t d = f.Dword(at);
          if (immz) {
            f.rm_suffix.AppendHex(static_cast<uint32_t>(d));
          } else {
            f.rm.AppendHex(static_cast<uint32_t>(d));
            f.res.RefAddress = static_cast<uint32_t>(d);
          }
          f.len += 4;
        } else {
          f.rm.Append(Reg32Names[r.rm]);
        }
        return;
      case 1:
        f.rm.Append(Reg32Names[r.rm]);
        AppendDisp8(f, f.rm_suffix, f.At(at));
        f.len += 1;
        return;
      default:
        f.rm.Append(Reg32Names[r.rm]);
        AppendSignedHex32(f.rm_suffix, f.Dword(at));
        f.len += 4;
        return;
    }
  }
  // SIB form.
  uint8_t sib = f.At(at);
  uint8_t index = (sib >> 3) & 7;
  uint8_t b = sib & 7;
  f.len += 1;
  at += 1;
  switch (r.mod) {
    case 0:
      if (b == 5) {
        int32_t d = f.Dword(at);
        f.len += 4;
        if (index == 4 && !f.vsib) {
          f.rm.AppendHex(static_cast<uint32_t>(d));
          f.res.RefAddress = static_cast<uint32_t>(d);
        } else {
          AppendScaled(f, f.rm, sib);
          AppendSignedHex32(f.rm_suffix, d);
        }
      } else {
        f.rm.Append(Reg32Names[b]);
        if (index != 4 || f.vsib) AppendScaled(f, f.rm_suffix.Append('+'), sib);
      }
      return;
    case 1:
      f.rm.Append(Reg32Names[b]);
      if (index == 4 && !f.vsib) {
        AppendDisp8(f, f.rm, f.At(at));
      } else {
        AppendScaled(f, f.rm_suffix.Append('+'), sib);
        AppendDisp8(f, f.rm_suffix, f.At(at));
      }
      f.len += 1;
      return;
    default:
      f.rm.Append(Reg32Names[b]);
      if (index != 4 || f.vsib) AppendScaled(f, f.rm_suffix.Append('+'), sib);
      AppendSignedHex32(f.rm_suffix, f.Dword(at));
      f.len += 4;
      return;
  }
}

ModRM DecodeOperand(Frame& f, int op, const NameTable& reg_form, bool immz) {
  ModRM r = PeekModRM(f, op);
  f.len = op + 2;
  if (r.is_reg) {
    f.rm.Append(reg_form[r.rm]);
  } else if (f.addrsize) {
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

ModRM DecodeModRMImm8(Frame& f, int op, const NameTable& reg_form) {
  ModRM r = DecodeOperand(f, op, reg_form, false);
  uint8_t imm = f.At(f.len);
  f.len += 1;
  f.res.ImmValue = imm;
  f.other.Clear();
  f.other.AppendHex(imm);
  return r;
}

ModRM DecodeModRMImmZ(Frame& f, int op, const NameTable& reg_form) {
  ModRM r = DecodeOperand(f, op, reg_form, true);
  uint32_t imm;
  if (f.opsize) {
    imm = f.Word(f.len);
    f.len += 2;
  } else {
    imm = static_cast<uint32_t>(f.Dword(f.len));
    f.len += 4;
  }
  f.res.ImmValue = imm;
  f.other.Clear();
  f.other.AppendHex(imm);
  return r;
}

void SignExtendImm8Text(Frame& f) {
  uint32_t b = f.res.ImmValue & 0xFF;
  if (b < 0x80) return;
  f.other.Clear();
  f.other.AppendHex(f.opsize ? (0xFF00u | b) : (0xFFFFFF00u | b));
}

namespace {
// G + "[" + RmText + RmSuffix + "]"
void AppendMemory(Frame& f) {
  f.text.Append(f.seg).Append('[').Append(f.rm).Append(f.rm_suffix).Append(']');
}
}  // namespace

void ComposeRm(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg) {
  f.text.Append(mnemonic);
  if (is_reg) {
    f.text.Append(' ').Append(f.rm);
  } else {
    f.text.Append(kw);
    AppendMemory(f);
  }
}

void ComposeRegRm(Frame& f, std::string_view mnemonic, std::string_view kw, bool is_reg) {
  f.text.Append(mnemonic).Append(' ').Append(f.other);
  if (is_reg) {
    f.text.Append(',').Append(f.rm);
  } else {
    f.text.Append(kw);
    AppendMemory(f);
  }
}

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

void BranchRel8(Frame& f, std::string_view name) {
  uint32_t target = f.OpAddress() + 2u + static_cast<uint32_t>(static_cast<int8_t>(f.At(1)));
  if (f.opsize) target &= 0xFFFF;  // the 16-bit instruction pointer
  f.len = 2;
  f.res.RefAddress = target;
  f.text.Append(name).Append(' ').AppendHex(target);
}

void BranchRel32(Frame& f, std::string_view name, int op) {
  uint32_t target;
  if (f.opsize) {  // rel16, and the target wraps to 16 bits
    f.len = op + 3;
    target = (f.OpAddress() + static_cast<uint32_t>(op + 3) +
              static_cast<uint32_t>(static_cast<int16_t>(f.Word(op + 1)))) &
             0xFFFF;
  } else {
    f.len = op + 5;
    target = f.OpAddress() + static_cast<uint32_t>(op + 5) + static_cast<uint32_t>(f.Dword(op + 1));
  }
  f.res.RefAddress = target;
  f.text.Append(name).Append(' ').AppendHex(target);
}

// ---- Rows ------------------------------------------------------------------------------
namespace {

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
  return (16 << f.vl) >> shift;
}

const NameTable& VectorNames(int bytes) {
  return bytes >= 64 ? ZmmRegNames : bytes == 32 ? YmmRegNames : XmmRegNames;
}

const NameTable& FileNames(const Frame& f, File file) {
  switch (file) {
    case File::kGpr8:
      return Reg8Names;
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
      return f.opsize ? Size::kWord : Size::kDword;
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

constexpr uint8_t kSizeBytes[] = {0, 1, 2, 4, 6, 8, 8, 10, 16, 32, 64};

bool RowFits(const Frame& f, const OpRow& r, Pfx pfx, uint8_t modrm) {
  if (r.pfx != pfx && !(r.pfx == kPfxBoth && pfx <= kPfx66)) return false;
  if (r.reg != 0xFF && r.reg != ((modrm >> 3) & 7)) return false;
  const uint32_t fl = r.flags;
  if (fl == 0 && r.ops[0] == kNoOpd) return true;
  if (((fl & kW0) && f.w) || ((fl & kW1) && !f.w)) return false;
  const bool is_reg = modrm >= 0xC0;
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
  // A VEX/EVEX/XOP instruction without a vvvv operand needs vvvv = 1111 (0 here).
  if (f.vex != kVexNone && !vvvv && f.vvvv != 0) return false;
  if (row.flags & kLIG) f.vl = 0;

  ModRM m{};
  bool broadcast = false;
  if (modrm) {
    m = PeekModRM(f, op);
    for (Opd o : row.ops) {  // only BND0-BND3 exist
      if (kOpdInfo[o].file != File::kBnd) continue;
      if (m.reg > 3 || (kOpdInfo[o].role == Role::kRm && m.is_reg && m.rm > 3)) return false;
    }
    if (rm_index >= 0) {
      const OpdInfo& rm = kOpdInfo[row.ops[static_cast<size_t>(rm_index)]];
      if ((rm.only == Only::kRegister && !m.is_reg) || (rm.only == Only::kMemory && m.is_reg)) {
        return false;
      }
      if (rm.vsib) {
        if (m.is_reg || m.rm != 4 || f.addrsize) return false;
        // The destination, the vector index and (VEX) the mask must be three registers.
        const uint8_t index = (f.At(op + 2) >> 3) & 7;
        if (m.reg == index) return false;
        if (f.vex == kVexVex && (m.reg == (f.vvvv & 7) || index == (f.vvvv & 7))) return false;
        // EVEX gathers and scatters need an opmask and take no zeroing.
        if (evex && (f.mask == 0 || f.zeroing)) return false;
        f.vsib = true;
        f.index_names = &FileNames(f, rm.file);
      }
      if (evex && !m.is_reg) {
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
        f.disp8_scale = static_cast<uint8_t>(n == 0 ? 1 : n);
      }
      m = DecodeModRM(f, op, FileNames(f, rm.file));
    } else {
      f.len = op + 2;
    }
  } else {
    f.len = op + 1;
  }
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
  if ((row.flags & kDistinct) &&
      (m.reg == (f.vvvv & 7) || (m.is_reg && rm_index >= 0 && m.reg == m.rm))) {
    return false;
  }

  uint8_t imm8 = 0, imm8b = 0;
  if (imm) {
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
  bool predicate_named = false;
  if (row.ops[2] == Ip || row.ops[3] == Ip) {
    const unsigned limit = f.vex != kVexNone ? 32 : 8;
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
  const std::string_view rounding_text = (row.flags & kEr) ? kRounding[f.rounding & 3] : "{SAE}";
  char sep = ' ';
  for (int i = 0; i < 4 && row.ops[i] != kNoOpd; ++i) {
    const Opd o = row.ops[i];
    const OpdInfo& info = kOpdInfo[o];
    if (rounding && (info.role == Role::kImm8 || info.role == Role::kIs4)) {
      t.Append(sep).Append(rounding_text);
      rounding = false;
    }
    t.Append(sep);
    sep = ',';
    switch (info.role) {
      case Role::kReg:
        t.Append(FileNames(f, info.file)[m.reg]);
        break;
      case Role::kRm:
        if (m.is_reg) {
          t.Append(f.rm);
        } else {
          if (broadcast) {
            const int e = (row.flags & kBcst2) == kBcst2 ? 2 : (row.flags & kBcst8) ? 8 : 4;
            t.Append(kSizeKeywords[static_cast<int>(SizeOfBytes(e))]);
          } else {
            t.Append(kSizeKeywords[static_cast<int>(FixedSize(f, info.size))]);
          }
          t.Append(f.seg).Append('[').Append(f.rm).Append(f.rm_suffix).Append(']');
          if (broadcast) {  // as many elements as the operand would hold
            const int e = (row.flags & kBcst2) == kBcst2 ? 2 : (row.flags & kBcst8) ? 8 : 4;
            const int bytes = kSizeBytes[static_cast<int>(FixedSize(f, info.size))];
            t.Append("{1TO").AppendDecimal(static_cast<uint32_t>(bytes / e)).Append('}');
          }
        }
        break;
      case Role::kVvvv:
        t.Append(FileNames(f, info.file)[f.vvvv & 7]);
        break;
      case Role::kIs4:
        t.Append(FileNames(f, info.file)[(imm8 >> 4) & 7]);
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
    if (i == 0 && evex) {
      if (f.mask != 0) t.Append('{').Append(MaskRegNames[f.mask]).Append('}');
      if (f.zeroing) t.Append("{Z}");
    }
  }
  if (rounding) t.Append(sep).Append(rounding_text);
  f.extension = row.ext;
  if ((row.flags & kAvx2L) && f.vl == 1) f.extension = IsaExtension::kAvx2;
  return true;
}

}  // namespace tarnwick::disasm
