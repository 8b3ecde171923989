// ModRM/SIB operand decoding (32- and 16-bit addressing), the composers that join the
// operand pieces into instruction text, and the relative-branch helpers.
#include "disasm/frame.h"

namespace tarnwick::disasm {
namespace {

// Appends the scaled index: register name, then "*2", "*4" or "*8" (nothing for 1).
void AppendScaled(Text& t, uint8_t sib) {
  t.Append(Reg32Names[(sib >> 3) & 7]);
  uint8_t s = sib >> 6;
  if (s != 0) t.Append('*').Append(static_cast<char>('0' + (1 << s)));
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
      AppendSignedHex8(f.rm_suffix, f.At(at));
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
            f.res.RefAddress = d;
          }
          f.len += 4;
        } else {
          f.rm.Append(Reg32Names[r.rm]);
        }
        return;
      case 1:
        f.rm.Append(Reg32Names[r.rm]);
        AppendSignedHex8(f.rm_suffix, f.At(at));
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
        if (index == 4) {
          f.rm.AppendHex(static_cast<uint32_t>(d));
          f.res.RefAddress = d;
        } else {
          AppendScaled(f.rm, sib);
          AppendSignedHex32(f.rm_suffix, d);
        }
      } else {
        f.rm.Append(Reg32Names[b]);
        if (index != 4) AppendScaled(f.rm_suffix.Append('+'), sib);
      }
      return;
    case 1:
      f.rm.Append(Reg32Names[b]);
      if (index == 4) {
        AppendSignedHex8(f.rm, f.At(at));
      } else {
        AppendScaled(f.rm_suffix.Append('+'), sib);
        AppendSignedHex8(f.rm_suffix, f.At(at));
      }
      f.len += 1;
      return;
    default:
      f.rm.Append(Reg32Names[b]);
      if (index != 4) AppendScaled(f.rm_suffix.Append('+'), sib);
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
  f.res.ImmValue = static_cast<int32_t>(imm);
  f.other.Clear();
  f.other.AppendHex(imm);
  return r;
}

void SignExtendImm8Text(Frame& f) {
  uint32_t b = static_cast<uint32_t>(f.res.ImmValue) & 0xFF;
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
  f.len = 2;
  f.res.RefAddress = static_cast<int32_t>(target);
  f.text.Append(name).Append(' ').AppendHex(target);
}

void BranchRel32(Frame& f, std::string_view name, int op) {
  uint32_t target =
      f.OpAddress() + static_cast<uint32_t>(op + 5) + static_cast<uint32_t>(f.Dword(op + 1));
  f.len = op + 5;
  f.res.RefAddress = static_cast<int32_t>(target);
  f.text.Append(name).Append(' ').AppendHex(target);
}

}  // namespace tarnwick::disasm
