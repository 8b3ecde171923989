// The decoder's name tables: register names and the mnemonics that are looked up by an
// opcode field. Entries are spelled exactly as the listing shows them; an empty entry
// marks an index that no instruction uses (or, in the three x87 register-form tables,
// an undefined register form).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick::disasm {
// clang-format off

// Register names by register number. Numbers 8-31 exist only in 64-bit mode (REX, VEX and
// EVEX extend the 3-bit fields); an empty entry is a register that does not exist. Files
// that REX does not extend repeat their eight names.
using NameTable = std::array<std::string_view, 32>;

// Entries 16-31 are left empty by aggregate initialization, so a lookup with a number above 15
// returns an empty view instead of reading past the names.
inline constexpr NameTable Reg64Names = {
    "RAX", "RCX", "RDX", "RBX",
    "RSP", "RBP", "RSI", "RDI",
    "R8", "R9", "R10", "R11",
    "R12", "R13", "R14", "R15",
};

// Laid out like Reg64Names: index 8 is "R8D", and indices 16-31 are empty.
inline constexpr NameTable Reg32Names = {
    "EAX", "ECX", "EDX", "EBX",
    "ESP", "EBP", "ESI", "EDI",
    "R8D", "R9D", "R10D", "R11D",
    "R12D", "R13D", "R14D", "R15D",
};

// Same layout again: the low eight are the legacy 16-bit names, and indices 8-15 carry the W
// suffix.
inline constexpr NameTable Reg16Names = {
    "AX", "CX", "DX", "BX",
    "SP", "BP", "SI", "DI",
    "R8W", "R9W", "R10W", "R11W",
    "R12W", "R13W", "R14W", "R15W",
};

// After any REX prefix: SPL, BPL, SIL and DIL instead of AH, CH, DH and BH.
inline constexpr NameTable Reg8RexNames = {
    "AL", "CL", "DL", "BL",
    "SPL", "BPL", "SIL", "DIL",
    "R8B", "R9B", "R10B", "R11B",
    "R12B", "R13B", "R14B", "R15B",
};

// Differs from Reg8RexNames only at indices 4-7. With no REX prefix, reg value 4 reads "AH" rather
// than "SPL".
inline constexpr NameTable Reg8Names = {
    "AL", "CL", "DL", "BL",
    "AH", "CH", "DH", "BH",
    "R8B", "R9B", "R10B", "R11B",
    "R12B", "R13B", "R14B", "R15B",
};

inline constexpr NameTable SegRegNames = {
    "ES", "CS", "SS", "DS",
    "FS", "GS", "??", "??",
    "ES", "CS", "SS", "DS",
    "FS", "GS", "??", "??",
    "ES", "CS", "SS", "DS",
    "FS", "GS", "??", "??",
    "ES", "CS", "SS", "DS",
    "FS", "GS", "??", "??",
};

// All 32 entries are filled. Under the EVEX encoding, only its extra register bits reach numbers
// 16-31.
inline constexpr NameTable XmmRegNames = {
    "XMM0", "XMM1", "XMM2", "XMM3",
    "XMM4", "XMM5", "XMM6", "XMM7",
    "XMM8", "XMM9", "XMM10", "XMM11",
    "XMM12", "XMM13", "XMM14", "XMM15",
    "XMM16", "XMM17", "XMM18", "XMM19",
    "XMM20", "XMM21", "XMM22", "XMM23",
    "XMM24", "XMM25", "XMM26", "XMM27",
    "XMM28", "XMM29", "XMM30", "XMM31",
};

// Same layout as XmmRegNames with the Y prefix, so a register number keeps its position when the
// vector length changes.
inline constexpr NameTable YmmRegNames = {
    "YMM0", "YMM1", "YMM2", "YMM3",
    "YMM4", "YMM5", "YMM6", "YMM7",
    "YMM8", "YMM9", "YMM10", "YMM11",
    "YMM12", "YMM13", "YMM14", "YMM15",
    "YMM16", "YMM17", "YMM18", "YMM19",
    "YMM20", "YMM21", "YMM22", "YMM23",
    "YMM24", "YMM25", "YMM26", "YMM27",
    "YMM28", "YMM29", "YMM30", "YMM31",
};

// Same layout again, with the Z prefix.
inline constexpr NameTable ZmmRegNames = {
    "ZMM0", "ZMM1", "ZMM2", "ZMM3",
    "ZMM4", "ZMM5", "ZMM6", "ZMM7",
    "ZMM8", "ZMM9", "ZMM10", "ZMM11",
    "ZMM12", "ZMM13", "ZMM14", "ZMM15",
    "ZMM16", "ZMM17", "ZMM18", "ZMM19",
    "ZMM20", "ZMM21", "ZMM22", "ZMM23",
    "ZMM24", "ZMM25", "ZMM26", "ZMM27",
    "ZMM28", "ZMM29", "ZMM30", "ZMM31",
};

// A lookup must come from a 3-bit field to stay among the eight filled entries.
inline constexpr NameTable MaskRegNames = {
    "K0", "K1", "K2", "K3",
    "K4", "K5", "K6", "K7",
    // K8 and up do not exist
};

// Only four names are given, so any number from 4 up gives an empty view.
inline constexpr NameTable BndRegNames = {
    "BND0", "BND1", "BND2", "BND3",
};

// Repeats every eight entries so that an extended number still lands on an MMX name. For example,
// 13 gives "MM5", the same as 13 & 7.
inline constexpr NameTable MmxRegNames = {
    "MM0", "MM1", "MM2", "MM3",
    "MM4", "MM5", "MM6", "MM7",
    "MM0", "MM1", "MM2", "MM3",
    "MM4", "MM5", "MM6", "MM7",
    "MM0", "MM1", "MM2", "MM3",
    "MM4", "MM5", "MM6", "MM7",
    "MM0", "MM1", "MM2", "MM3",
    "MM4", "MM5", "MM6", "MM7",
};

// Filled up to CR15, with indices 16-31 empty.
inline constexpr NameTable ControlRegNames = {
    "CR0", "CR1", "CR2", "CR3",
    "CR4", "CR5", "CR6", "CR7",
    "CR8", "CR9", "CR10", "CR11",
    "CR12", "CR13", "CR14", "CR15",
};

// Filled up to DR15, with indices 16-31 empty.
inline constexpr NameTable DebugRegNames = {
    "DR0", "DR1", "DR2", "DR3",
    "DR4", "DR5", "DR6", "DR7",
    "DR8", "DR9", "DR10", "DR11",
    "DR12", "DR13", "DR14", "DR15",
};

// Repeats every eight entries like MmxRegNames, so for example 10 gives "TR2".
inline constexpr NameTable TestRegNames = {
    "TR0", "TR1", "TR2", "TR3",
    "TR4", "TR5", "TR6", "TR7",
    "TR0", "TR1", "TR2", "TR3",
    "TR4", "TR5", "TR6", "TR7",
    "TR0", "TR1", "TR2", "TR3",
    "TR4", "TR5", "TR6", "TR7",
    "TR0", "TR1", "TR2", "TR3",
    "TR4", "TR5", "TR6", "TR7",
};

// Also repeats every eight, so r/m 9 reads "ST(1)".
inline constexpr NameTable FpuStackNames = {
    "ST(0)", "ST(1)", "ST(2)", "ST(3)",
    "ST(4)", "ST(5)", "ST(6)", "ST(7)",
    "ST(0)", "ST(1)", "ST(2)", "ST(3)",
    "ST(4)", "ST(5)", "ST(6)", "ST(7)",
    "ST(0)", "ST(1)", "ST(2)", "ST(3)",
    "ST(4)", "ST(5)", "ST(6)", "ST(7)",
    "ST(0)", "ST(1)", "ST(2)", "ST(3)",
    "ST(4)", "ST(5)", "ST(6)", "ST(7)",
};

// Indexed by the 16-bit ModRM r/m field. Under the x86 16-bit addressing rules, r/m 6 with mod 0
// is a bare displacement rather than BP.
inline constexpr std::array<std::string_view, 8> Addr16Names = {
    "BX+SI", "BX+DI", "BP+SI", "BP+DI",
    "SI", "DI", "BP", "BX",
};

// Indexed by the ModRM reg field of the immediate ALU group, in the same order as the opcode rows
// 00-38. For example, reg 5 reads "SUB".
inline constexpr std::array<std::string_view, 8> AluOpNames = {
    "ADD", "OR", "ADC", "SBB",
    "AND", "SUB", "XOR", "CMP",
};

// Indexed by the reg field of the shift group. Index 6 holds "SAL", a second name for the
// operation at index 4.
inline constexpr std::array<std::string_view, 8> ShiftOpNames = {
    "ROL", "ROR", "RCL", "RCR",
    "SHL", "SHR", "SAL", "SAR",
};

// Indexed by the reg field of opcode group 3 (F6/F7). Entries 0 and 1 give no name, so this table
// alone cannot name those two reg values.
inline constexpr std::array<std::string_view, 8> Group3Names = {
    "", "", "NOT", "NEG",
    "MUL", "IMUL", "DIV", "IDIV",
};

// Group 5 (FF) by reg field. Entries 2 and 3 share "CALL", and entries 4 and 5 share "JMP", so the
// mnemonic alone does not tell the two forms apart.
inline constexpr std::array<std::string_view, 8> Group5Names = {
    "INC", "DEC", "CALL", "CALL",
    "JMP", "JMP", "PUSH", "",
};

// Group 6 (0F 00) by the reg field.
inline constexpr std::array<std::string_view, 8> Group6Names = {
    "SLDT", "STR", "LLDT", "LTR",
    "VERR", "VERW", "JMPE", "",
};

// Group 7 (0F 01) by the reg field. Entry 5 gives no name.
inline constexpr std::array<std::string_view, 8> Group7Names = {
    "SGDT", "SIDT", "LGDT", "LIDT",
    "SMSW", "", "LMSW", "INVLPG",
};

// Group 15 (0F AE) by the reg field. Only entries 0-3 and 7 carry names.
inline constexpr std::array<std::string_view, 8> Group15Names = {
    "FXSAVE", "FXRSTOR", "LDMXCSR", "STMXCSR",
    "", "", "", "CLFLUSH",
};

// Indexed by the compare immediate 0-7, matching "CMP" + kComparePredicates[i] + "PS". For
// example, immediate 2 gives "CMPLEPS". Values of 8 and up have no entry here.
inline constexpr std::array<std::string_view, 8> CmpPsNames = {
    "CMPEQPS", "CMPLTPS", "CMPLEPS", "CMPUNORDPS",
    "CMPNEQPS", "CMPNLTPS", "CMPNLEPS", "CMPORDPS",
};

// Indexed by the condition code, the low four bits of the opcode. For example, 0x74 gives index 4,
// "JE".
inline constexpr std::array<std::string_view, 16> JccNames = {
    "JO", "JNO", "JB", "JAE",
    "JE", "JNE", "JBE", "JA",
    "JS", "JNS", "JP", "JNP",
    "JL", "JGE", "JLE", "JG",
};

// Uses the same condition order as JccNames, so one condition nibble names both families.
inline constexpr std::array<std::string_view, 16> SetccNames = {
    "SETO", "SETNO", "SETB", "SETAE",
    "SETE", "SETNE", "SETBE", "SETA",
    "SETS", "SETNS", "SETP", "SETNP",
    "SETL", "SETGE", "SETLE", "SETG",
};

// Indexed by opcode minus 0xE0. For example, E2 gives "LOOP".
inline constexpr std::array<std::string_view, 4> LoopNames = {
    "LOOPNE", "LOOPE", "LOOP", "JECXZ",
};

// Indexed by the reg field. In the x87 D8/DC forms, index 3 is "FCOMP".
inline constexpr std::array<std::string_view, 8> FpuArithNames = {
    "FADD", "FMUL", "FCOM", "FCOMP",
    "FSUB", "FSUBR", "FDIV", "FDIVR",
};

// Uses the same reg-field order as FpuArithNames with the integer "FI" names, so both tables can
// be read with one index.
inline constexpr std::array<std::string_view, 8> FpuIntArithNames = {
    "FIADD", "FIMUL", "FICOM", "FICOMP",
    "FISUB", "FISUBR", "FIDIV", "FIDIVR",
};

// D9 memory forms by reg field. Entry 1 gives no name.
inline constexpr std::array<std::string_view, 8> FpuD9MemFormNames = {
    "FLD", "", "FST", "FSTP",
    "FLDENV", "FLDCW", "FNSTENV", "FNSTCW",
};

// DB memory forms by reg field. Indices 5 and 7 reuse "FLD" and "FSTP", and the text carries no
// operand size.
inline constexpr std::array<std::string_view, 8> FpuDBMemFormNames = {
    "FILD", "FISTTP", "FIST", "FISTP",
    "", "FLD", "", "FSTP",
};

// DD memory forms by reg field. Indices 0 to 3 repeat D9's load/store names at a different operand
// size, except index 1.
inline constexpr std::array<std::string_view, 8> FpuDDMemFormNames = {
    "FLD", "FISTTP", "FST", "FSTP",
    "FRSTOR", "", "FNSAVE", "FNSTSW",
};

// "FILD" appears at 0 and 5, and "FISTP" at 3 and 7. The entries of each pair differ only in
// operand size, which this table does not hold.
inline constexpr std::array<std::string_view, 8> FpuDFMemFormNames = {
    "FILD", "FISTTP", "FIST", "FISTP",
    "FBLD", "FILD", "FBSTP", "FISTP",
};

// Indexed by reg field for mod 3. Unlike the 64-entry tables, these names carry no ST(i) operand.
// Digit-suffixed names such as "FXCH4" are separate strings, not "FXCH".
inline constexpr std::array<std::string_view, 8> FpuDDRegFormNames = {
    "FFREE", "FXCH4", "FST", "FSTP",
    "FUCOM", "FUCOMP", "", "",
};

// The DE register forms by reg field. Entry 3 gives no name.
inline constexpr std::array<std::string_view, 8> FpuDERegFormNames = {
    "FADDP", "FMULP", "FCOMP5", "",
    "FSUBRP", "FSUBP", "FDIVRP", "FDIVP",
};

// The DF register forms by reg field. Entries 4 and 7 give no name.
inline constexpr std::array<std::string_view, 8> FpuDFRegFormNames = {
    "FFREEP", "FXCH7", "FSTP8", "FSTP9",
    "", "FUCOMIP", "FCOMIP", "",
};

// Indexed by ModRM - 0xC0 (use FpuRegForm()).
inline constexpr std::array<std::string_view, 64> FpuD9RegFormNames = {
    "FLD ST(0),ST(0)", "FLD ST(0),ST(1)", "FLD ST(0),ST(2)", "FLD ST(0),ST(3)",
    "FLD ST(0),ST(4)", "FLD ST(0),ST(5)", "FLD ST(0),ST(6)", "FLD ST(0),ST(7)",
    "FXCH ST(0),ST(0)", "FXCH ST(0),ST(1)", "FXCH ST(0),ST(2)", "FXCH ST(0),ST(3)",
    "FXCH ST(0),ST(4)", "FXCH ST(0),ST(5)", "FXCH ST(0),ST(6)", "FXCH ST(0),ST(7)",
    "FNOP", "", "", "",
    "", "", "", "",
    "FSTP1 ST(0),ST(0)", "FSTP1 ST(0),ST(1)", "FSTP1 ST(0),ST(2)", "FSTP1 ST(0),ST(3)",
    "FSTP1 ST(0),ST(4)", "FSTP1 ST(0),ST(5)", "FSTP1 ST(0),ST(6)", "FSTP1 ST(0),ST(7)",
    "FCHS", "FABS", "", "",
    "FTST", "FXAM", "", "",
    "FLD1", "FLDL2T", "FLDL2E", "FLDPI",
    "FLDLG2", "FLDLN2", "FLDZ", "",
    "F2XM1", "FYL2X", "FPTAN", "FPATAN",
    "FExtraCT", "FPREM1", "FDECSTP", "FINCSTP",
    "FPREM", "FYL2XP1", "FSQRT", "FSINCOS",
    "FRNDINT", "FSCALE", "FSIN", "FCOS",
};

// Indexed by ModRM - 0xC0 (use FpuRegForm()).
inline constexpr std::array<std::string_view, 64> FpuDARegFormNames = {
    "FCMOVB ST(0),ST(0)", "FCMOVB ST(0),ST(1)", "FCMOVB ST(0),ST(2)", "FCMOVB ST(0),ST(3)",
    "FCMOVB ST(0),ST(4)", "FCMOVB ST(0),ST(5)", "FCMOVB ST(0),ST(6)", "FCMOVB ST(0),ST(7)",
    "FCMOVE ST(0),ST(0)", "FCMOVE ST(0),ST(1)", "FCMOVE ST(0),ST(2)", "FCMOVE ST(0),ST(3)",
    "FCMOVE ST(0),ST(4)", "FCMOVE ST(0),ST(5)", "FCMOVE ST(0),ST(6)", "FCMOVE ST(0),ST(7)",
    "FCMOVBE ST(0),ST(0)", "FCMOVBE ST(0),ST(1)", "FCMOVBE ST(0),ST(2)", "FCMOVBE ST(0),ST(3)",
    "FCMOVBE ST(0),ST(4)", "FCMOVBE ST(0),ST(5)", "FCMOVBE ST(0),ST(6)", "FCMOVBE ST(0),ST(7)",
    "FCMOVU ST(0),ST(0)", "FCMOVU ST(0),ST(1)", "FCMOVU ST(0),ST(2)", "FCMOVU ST(0),ST(3)",
    "FCMOVU ST(0),ST(4)", "FCMOVU ST(0),ST(5)", "FCMOVU ST(0),ST(6)", "FCMOVU ST(0),ST(7)",
    "", "", "", "",
    "", "", "", "",
    "", "FUCOMPP", "", "",
    "", "", "", "",
    "", "", "", "",
    "", "", "", "",
    "", "", "", "",
    "", "", "", "",
};

// Indexed by ModRM - 0xC0 (use FpuRegForm()).
inline constexpr std::array<std::string_view, 64> FpuDBRegFormNames = {
    "FCMOVNB ST(0),ST(0)", "FCMOVNB ST(0),ST(1)", "FCMOVNB ST(0),ST(2)", "FCMOVNB ST(0),ST(3)",
    "FCMOVNB ST(0),ST(4)", "FCMOVNB ST(0),ST(5)", "FCMOVNB ST(0),ST(6)", "FCMOVNB ST(0),ST(7)",
    "FCMOVNE ST(0),ST(0)", "FCMOVNE ST(0),ST(1)", "FCMOVNE ST(0),ST(2)", "FCMOVNE ST(0),ST(3)",
    "FCMOVNE ST(0),ST(4)", "FCMOVNE ST(0),ST(5)", "FCMOVNE ST(0),ST(6)", "FCMOVNE ST(0),ST(7)",
    "FCMOVNBE ST(0),ST(0)", "FCMOVNBE ST(0),ST(1)", "FCMOVNBE ST(0),ST(2)", "FCMOVNBE ST(0),ST(3)",
    "FCMOVNBE ST(0),ST(4)", "FCMOVNBE ST(0),ST(5)", "FCMOVNBE ST(0),ST(6)", "FCMOVNBE ST(0),ST(7)",
    "FCMOVNU ST(0),ST(0)", "FCMOVNU ST(0),ST(1)", "FCMOVNU ST(0),ST(2)", "FCMOVNU ST(0),ST(3)",
    "FCMOVNU ST(0),ST(4)", "FCMOVNU ST(0),ST(5)", "FCMOVNU ST(0),ST(6)", "FCMOVNU ST(0),ST(7)",
    "FENI", "FDISI", "FNCLEX", "FNINIT",
    "FSETPM", "", "", "",
    "FUCOMI ST(0),ST(0)", "FUCOMI ST(0),ST(1)", "FUCOMI ST(0),ST(2)", "FUCOMI ST(0),ST(3)",
    "FUCOMI ST(0),ST(4)", "FUCOMI ST(0),ST(5)", "FUCOMI ST(0),ST(6)", "FUCOMI ST(0),ST(7)",
    "FCOMI ST(0),ST(0)", "FCOMI ST(0),ST(1)", "FCOMI ST(0),ST(2)", "FCOMI ST(0),ST(3)",
    "FCOMI ST(0),ST(4)", "FCOMI ST(0),ST(5)", "FCOMI ST(0),ST(6)", "FCOMI ST(0),ST(7)",
    "", "", "", "",
    "", "", "", "",
};

// Looks up one of the three x87 register-form tables by the whole ModRM byte (>= 0xC0).
inline std::string_view FpuRegForm(const std::array<std::string_view, 64>& table, uint8_t modrm) {
  // A byte below 0xC0 has mod below 3, which is a memory form, and returns an empty view, the same
  // as an undefined register entry. Since modrm is 8 bits, the index stays within 0-63. For
  // example, FpuD9RegFormNames with 0xE8 gives index 40, "FLD1", and FpuDBRegFormNames with 0xE3
  // gives index 35, "FNINIT".
  return modrm >= 0xC0 ? table[modrm - 0xC0] : std::string_view{};
}

// clang-format on
}  // namespace tarnwick::disasm
