// The floating-point escapes D8-DF. Each escape is followed by a ModRM byte: below C0 it
// names a memory operand (decoded like any other ModRM operand, with a size keyword
// chosen by the reg field); from C0 on it names a register form on the x87 stack.
//
// Every escape is one row of data: the mnemonic and size of its eight memory forms, and
// how its register forms are spelled, either as whole texts looked up by the ModRM byte
// (D9, DA, DB) or as a mnemonic and an operand shape per reg field. Undefined forms are
// marked in the rows and go to the undecodable path.
#include <array>

#include "disasm/internal/frame.h"
#include "disasm/internal/opcode_rows.h"

namespace tarnwick::disasm {
namespace {

// A memory form's operand is one of the shared memory kinds (Mw, Md, Mq, Mt, or M without
// a size); kNoOpd marks a memory form that does not exist.
constexpr std::string_view MemKeyword(Opd o) {
  switch (kOpdInfo[o].size) {
    case Size::kWord:
      return kWord.first;
    case Size::kDword:
      return kDword.first;
    case Size::kQword:
      return kQword.first;
    case Size::kTbyte:
      return kTbyte.first;
    default:
      return kNoSize.first;
  }
}

// Operand text of a register form, i being the rm field.
enum class Shape : uint8_t {
  kUndefined,  // no such register form
  kSt0Sti,     // ST(0),ST(i)
  kStiSt0,     // ST(i),ST(0)
  kSti,        // ST(i)
};

struct RegForm {
  std::string_view name;
  Shape shape;
};

using ModRMTable = std::array<std::string_view, 64>;

struct Escape {
  const std::array<std::string_view, 8>* mem_names;  // memory-form mnemonics by reg field
  std::array<Opd, 8> mem;                            // memory-form operands by reg field
  // Register forms: a whole text per ModRM byte (an empty entry is undefined) ...
  const ModRMTable* by_modrm;
  // ... or, when by_modrm is null, a mnemonic and shape per reg field, with one ModRM
  // value (exact_modrm, 0 for none) that has a fixed text of its own.
  std::array<RegForm, 8> by_reg;
  uint8_t exact_modrm;
  std::string_view exact_text;
};

constexpr RegForm kNoForm{"", Shape::kUndefined};

// D8-DF, in order.
// clang-format off
constexpr std::array<Escape, 8> kEscapes = {{
    // D8: arithmetic on a 32-bit real; ST(0) with ST(i)
    {&FpuArithNames,
     {Md, Md, Md, Md, Md, Md, Md, Md},
     nullptr,
     {{{FpuArithNames[0], Shape::kSt0Sti},   // C0 FADD
       {FpuArithNames[1], Shape::kSt0Sti},   // C8 FMUL
       {FpuArithNames[2], Shape::kSt0Sti},   // D0 FCOM
       {FpuArithNames[3], Shape::kSt0Sti},   // D8 FCOMP
       {FpuArithNames[4], Shape::kSt0Sti},   // E0 FSUB
       {FpuArithNames[5], Shape::kSt0Sti},   // E8 FSUBR
       {FpuArithNames[6], Shape::kSt0Sti},   // F0 FDIV
       {FpuArithNames[7], Shape::kSt0Sti}}},  // F8 FDIVR
     0, ""},
    // D9: loads and stores of 32-bit reals, environment, control word; constants and
    // transcendental functions
    {&FpuD9MemFormNames,
     {Md, kNoOpd, Md, Md, M, Mw, M, Mw},
     &FpuD9RegFormNames,
     {},
     0, ""},
    // DA: arithmetic on a 32-bit integer; FCMOVcc and FUCOMPP
    {&FpuIntArithNames,
     {Md, Md, Md, Md, Md, Md, Md, Md},
     &FpuDARegFormNames,
     {},
     0, ""},
    // DB: 32-bit integer and 80-bit real loads and stores; FCMOVNcc, control, FUCOMI/FCOMI
    {&FpuDBMemFormNames,
     {Md, Md, Md, Md, kNoOpd, Mt, kNoOpd, Mt},
     &FpuDBRegFormNames,
     {},
     0, ""},
    // DC: arithmetic on a 64-bit real; ST(i) with ST(0), where the reverse forms of
    // subtraction and division swap places with the plain ones
    {&FpuArithNames,
     {Mq, Mq, Mq, Mq, Mq, Mq, Mq, Mq},
     nullptr,
     {{{FpuArithNames[0], Shape::kStiSt0},   // C0 FADD
       {FpuArithNames[1], Shape::kStiSt0},   // C8 FMUL
       {"FCOM2", Shape::kStiSt0},            // D0 FCOM alias
       {"FCOMP3", Shape::kStiSt0},           // D8 FCOMP alias
       {FpuArithNames[5], Shape::kStiSt0},   // E0 FSUBR
       {FpuArithNames[4], Shape::kStiSt0},   // E8 FSUB
       {FpuArithNames[7], Shape::kStiSt0},   // F0 FDIVR
       {FpuArithNames[6], Shape::kStiSt0}}},  // F8 FDIV
     0, ""},
    // DD: 64-bit real loads and stores, state, status word; register free/store/compare
    {&FpuDDMemFormNames,
     {Mq, Mq, Mq, Mq, M, kNoOpd, M, Mw},
     nullptr,
     {{{FpuDDRegFormNames[0], Shape::kSti},   // C0 FFREE
       {FpuDDRegFormNames[1], Shape::kSti},   // C8 FXCH4
       {FpuDDRegFormNames[2], Shape::kSti},   // D0 FST
       {FpuDDRegFormNames[3], Shape::kSti},   // D8 FSTP
       {FpuDDRegFormNames[4], Shape::kSti},   // E0 FUCOM
       {FpuDDRegFormNames[5], Shape::kSti},   // E8 FUCOMP
       kNoForm,                               // F0
       kNoForm}},                             // F8
     0, ""},
    // DE: arithmetic on a 16-bit integer; arithmetic with pop
    {&FpuIntArithNames,
     {Mw, Mw, Mw, Mw, Mw, Mw, Mw, Mw},
     nullptr,
     {{{FpuDERegFormNames[0], Shape::kStiSt0},   // C0 FADDP
       {FpuDERegFormNames[1], Shape::kStiSt0},   // C8 FMULP
       {FpuDERegFormNames[2], Shape::kSti},      // D0 FCOMP5
       kNoForm,                                  // D8 (only D9, below)
       {FpuDERegFormNames[4], Shape::kStiSt0},   // E0 FSUBRP
       {FpuDERegFormNames[5], Shape::kStiSt0},   // E8 FSUBP
       {FpuDERegFormNames[6], Shape::kStiSt0},   // F0 FDIVRP
       {FpuDERegFormNames[7], Shape::kStiSt0}}},  // F8 FDIVP
     0xD9, "FCOMPP"},
    // DF: 16- and 64-bit integer and packed BCD loads and stores; register forms with pop
    {&FpuDFMemFormNames,
     {Mw, Mw, Mw, Mw, Mt, Mq, Mt, Mq},
     nullptr,
     {{{FpuDFRegFormNames[0], Shape::kSti},     // C0 FFREEP
       {FpuDFRegFormNames[1], Shape::kSti},     // C8 FXCH7
       {FpuDFRegFormNames[2], Shape::kSti},     // D0 FSTP8
       {FpuDFRegFormNames[3], Shape::kSti},     // D8 FSTP9
       kNoForm,                                 // E0 (only E0 itself, below)
       {FpuDFRegFormNames[5], Shape::kSt0Sti},  // E8 FUCOMIP
       {FpuDFRegFormNames[6], Shape::kSt0Sti},  // F0 FCOMIP
       kNoForm}},                               // F8
     0xE0, "FNSTSW AX"},
}};
// clang-format on
static_assert(kEscapes.size() == 0xDF - 0xD8 + 1);

// The rows agree with the name tables: a memory form is defined exactly where its
// mnemonic exists, and a reg-field register form has a mnemonic exactly where it has a
// shape.
constexpr bool RowsAgree() {
  for (const Escape& e : kEscapes) {
    for (int reg = 0; reg < 8; ++reg) {
      if ((e.mem[reg] == kNoOpd) != (*e.mem_names)[reg].empty()) return false;
      const RegForm& r = e.by_reg[reg];
      if (e.by_modrm == nullptr && (r.shape == Shape::kUndefined) != r.name.empty()) return false;
    }
    if (e.exact_modrm != 0 && (e.exact_modrm < 0xC0 || e.by_modrm != nullptr)) return false;
  }
  return true;
}
static_assert(RowsAgree());

// FCMOVcc (DA/DB C0-DF) and FCOMI/FUCOMI (DB E8-F7, DF E8-F7) came with the P6's CMOV.
constexpr bool CmovRegisterForm(uint8_t escape, uint8_t modrm) {
  if (escape == 0xDA || escape == 0xDB) {
    if (modrm >= 0xC0 && modrm <= 0xDF) return true;
  }
  return (escape == 0xDB || escape == 0xDF) && modrm >= 0xE8 && modrm <= 0xF7;
}

}  // namespace

bool DecodeX87(Frame& f) {
  const Escape& e = kEscapes[f.At(0) - 0xD8];
  const uint8_t modrm = f.At(1);
  const uint8_t reg = (modrm >> 3) & 7;
  f.extension = CmovRegisterForm(f.At(0), modrm) ? IsaExtension::kCmov : IsaExtension::kX87;

  if (modrm < 0xC0) {
    const Opd size = e.mem[reg];
    if (size == kNoOpd) return false;
    // FISTTP: reg field 1 of DB, DD and DF.
    if (reg == 1 && (f.At(0) & 1) == 1 && f.At(0) != 0xD9) f.extension = IsaExtension::kSse3;
    const ModRM r = DecodeModRM(f, 0, FpuStackNames);
    ComposeRm(f, (*e.mem_names)[reg], MemKeyword(size), r.is_reg);
    return true;
  }

  f.len = 2;  // escape and ModRM
  if (e.by_modrm != nullptr) {
    const std::string_view text = FpuRegForm(*e.by_modrm, modrm);
    if (text.empty()) return false;
    f.text.Append(text);
    return true;
  }
  if (modrm == e.exact_modrm) {
    f.text.Append(e.exact_text);
    return true;
  }
  const RegForm& form = e.by_reg[reg];
  if (form.shape == Shape::kUndefined) return false;
  const std::string_view sti = FpuStackNames[modrm & 7];
  f.text.Append(form.name).Append(' ');
  switch (form.shape) {
    case Shape::kSt0Sti:
      f.text.Append(FpuStackNames[0]).Append(',').Append(sti);
      break;
    case Shape::kStiSt0:
      f.text.Append(sti).Append(',').Append(FpuStackNames[0]);
      break;
    default:
      f.text.Append(sti);
      break;
  }
  return true;
}

}  // namespace tarnwick::disasm
