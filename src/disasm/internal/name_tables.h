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

using NameTable = std::array<std::string_view, 8>;

inline constexpr std::array<std::string_view, 8> Reg32Names = {
    "EAX", "ECX", "EDX", "EBX",
    "ESP", "EBP", "ESI", "EDI",
};

inline constexpr std::array<std::string_view, 8> Reg16Names = {
    "AX", "CX", "DX", "BX",
    "SP", "BP", "SI", "DI",
};

inline constexpr std::array<std::string_view, 8> Reg8Names = {
    "AL", "CL", "DL", "BL",
    "AH", "CH", "DH", "BH",
};

inline constexpr std::array<std::string_view, 8> SegRegNames = {
    "ES", "CS", "SS", "DS",
    "FS", "GS", "??", "??",
};

inline constexpr std::array<std::string_view, 8> XmmRegNames = {
    "XMM0", "XMM1", "XMM2", "XMM3",
    "XMM4", "XMM5", "XMM6", "XMM7",
};

inline constexpr std::array<std::string_view, 8> YmmRegNames = {
    "YMM0", "YMM1", "YMM2", "YMM3",
    "YMM4", "YMM5", "YMM6", "YMM7",
};

inline constexpr std::array<std::string_view, 8> ZmmRegNames = {
    "ZMM0", "ZMM1", "ZMM2", "ZMM3",
    "ZMM4", "ZMM5", "ZMM6", "ZMM7",
};

inline constexpr std::array<std::string_view, 8> MaskRegNames = {
    "K0", "K1", "K2", "K3",
    "K4", "K5", "K6", "K7",
};

inline constexpr std::array<std::string_view, 8> BndRegNames = {
    "BND0", "BND1", "BND2", "BND3",
    "", "", "", "",
};

inline constexpr std::array<std::string_view, 8> MmxRegNames = {
    "MM0", "MM1", "MM2", "MM3",
    "MM4", "MM5", "MM6", "MM7",
};

inline constexpr std::array<std::string_view, 8> ControlRegNames = {
    "CR0", "CR1", "CR2", "CR3",
    "CR4", "CR5", "CR6", "CR7",
};

inline constexpr std::array<std::string_view, 8> DebugRegNames = {
    "DR0", "DR1", "DR2", "DR3",
    "DR4", "DR5", "DR6", "DR7",
};

inline constexpr std::array<std::string_view, 8> TestRegNames = {
    "TR0", "TR1", "TR2", "TR3",
    "TR4", "TR5", "TR6", "TR7",
};

inline constexpr std::array<std::string_view, 8> FpuStackNames = {
    "ST(0)", "ST(1)", "ST(2)", "ST(3)",
    "ST(4)", "ST(5)", "ST(6)", "ST(7)",
};

inline constexpr std::array<std::string_view, 8> Addr16Names = {
    "BX+SI", "BX+DI", "BP+SI", "BP+DI",
    "SI", "DI", "BP", "BX",
};

inline constexpr std::array<std::string_view, 8> AluOpNames = {
    "ADD", "OR", "ADC", "SBB",
    "AND", "SUB", "XOR", "CMP",
};

inline constexpr std::array<std::string_view, 8> ShiftOpNames = {
    "ROL", "ROR", "RCL", "RCR",
    "SHL", "SHR", "SAL", "SAR",
};

inline constexpr std::array<std::string_view, 8> Group3Names = {
    "", "", "NOT", "NEG",
    "MUL", "IMUL", "DIV", "IDIV",
};

inline constexpr std::array<std::string_view, 8> Group5Names = {
    "INC", "DEC", "CALL", "CALL",
    "JMP", "JMP", "PUSH", "",
};

inline constexpr std::array<std::string_view, 8> Group6Names = {
    "SLDT", "STR", "LLDT", "LTR",
    "VERR", "VERW", "JMPE", "",
};

inline constexpr std::array<std::string_view, 8> Group7Names = {
    "SGDT", "SIDT", "LGDT", "LIDT",
    "SMSW", "", "LMSW", "INVLPG",
};

inline constexpr std::array<std::string_view, 8> Group15Names = {
    "FXSAVE", "FXRSTOR", "LDMXCSR", "STMXCSR",
    "", "", "", "CLFLUSH",
};

inline constexpr std::array<std::string_view, 8> CmpPsNames = {
    "CMPEQPS", "CMPLTPS", "CMPLEPS", "CMPUNORDPS",
    "CMPNEQPS", "CMPNLTPS", "CMPNLEPS", "CMPORDPS",
};

inline constexpr std::array<std::string_view, 16> JccNames = {
    "JO", "JNO", "JB", "JAE",
    "JE", "JNE", "JBE", "JA",
    "JS", "JNS", "JP", "JNP",
    "JL", "JGE", "JLE", "JG",
};

inline constexpr std::array<std::string_view, 16> SetccNames = {
    "SETO", "SETNO", "SETB", "SETAE",
    "SETE", "SETNE", "SETBE", "SETA",
    "SETS", "SETNS", "SETP", "SETNP",
    "SETL", "SETGE", "SETLE", "SETG",
};

inline constexpr std::array<std::string_view, 4> LoopNames = {
    "LOOPNE", "LOOPE", "LOOP", "JECXZ",
};

inline constexpr std::array<std::string_view, 8> FpuArithNames = {
    "FADD", "FMUL", "FCOM", "FCOMP",
    "FSUB", "FSUBR", "FDIV", "FDIVR",
};

inline constexpr std::array<std::string_view, 8> FpuIntArithNames = {
    "FIADD", "FIMUL", "FICOM", "FICOMP",
    "FISUB", "FISUBR", "FIDIV", "FIDIVR",
};

inline constexpr std::array<std::string_view, 8> FpuD9MemFormNames = {
    "FLD", "", "FST", "FSTP",
    "FLDENV", "FLDCW", "FNSTENV", "FNSTCW",
};

inline constexpr std::array<std::string_view, 8> FpuDBMemFormNames = {
    "FILD", "FISTTP", "FIST", "FISTP",
    "", "FLD", "", "FSTP",
};

inline constexpr std::array<std::string_view, 8> FpuDDMemFormNames = {
    "FLD", "FISTTP", "FST", "FSTP",
    "FRSTOR", "", "FNSAVE", "FNSTSW",
};

inline constexpr std::array<std::string_view, 8> FpuDFMemFormNames = {
    "FILD", "FISTTP", "FIST", "FISTP",
    "FBLD", "FILD", "FBSTP", "FISTP",
};

inline constexpr std::array<std::string_view, 8> FpuDDRegFormNames = {
    "FFREE", "FXCH4", "FST", "FSTP",
    "FUCOM", "FUCOMP", "", "",
};

inline constexpr std::array<std::string_view, 8> FpuDERegFormNames = {
    "FADDP", "FMULP", "FCOMP5", "",
    "FSUBRP", "FSUBP", "FDIVRP", "FDIVP",
};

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
  return modrm >= 0xC0 ? table[modrm - 0xC0] : std::string_view{};
}

// clang-format on
}  // namespace tarnwick::disasm
