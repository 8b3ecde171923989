// The one-byte opcode map: every first opcode byte except the prefixes (taken by the
// frame), 0F (the two-byte map) and D8-DF (the x87 escapes).
//
// One declarative row per opcode in operand notation, e.g. {"ADD", Eb, Gb}; the groups
// selected by the ModRM reg field (80-83, C0, C1, D0-D3, F6, F7, FE, FF) point to a table of
// eight rows of their own. DecodeOneByte looks the row up and one switch over the operand
// forms writes the text and the length.
#include <array>

#include "disasm/internal/frame.h"
#include "disasm/internal/opcode_rows.h"

namespace tarnwick::disasm {
namespace {
// clang-format off

// Operand kinds: the shared vocabulary of opcode_rows.h, e.g. {"ADD", Eb, Gb}. A row's
// extension is i386 unless it names another (WAIT: x87).
// Fixed registers stand as themselves (AL, eAX = AX or EAX, DX, CL); One is the count 1.
constexpr Opd kUndefined = kOpdCount;  // an encoding this map does not decode
// clang-format on

// The switch key of an operand combination.
constexpr uint32_t Key(Opd a = kNoOpd, Opd b = kNoOpd, Opd c = kNoOpd) {
  return uint32_t{a} | (uint32_t{b} << 8) | (uint32_t{c} << 16);
}

// HasRef rules of a row.
enum HasRefRule : uint8_t {
  kNoRef = 0,
  kRef = 1,    // always
  kRef32 = 2,  // only without a 66 prefix (32-bit operand size)
};

struct Row {
  std::string_view name;    // mnemonic; for a row without operands the whole text
  std::string_view name16;  // row without operands: the text after a 66 prefix, if it differs
  uint32_t key = Key(kUndefined);
  const Row* group = nullptr;  // eight rows selected by the ModRM reg field
  FlowKinds flow = kFlowNone;
  uint8_t has_ref = kNoRef;
  bool escape = false;  // another instruction shares the opcode (VEX, EVEX, XOP, TSX)
  IsaExtension ext = IsaExtension::kI386;

  constexpr Row() = default;
  constexpr Row(std::string_view n, Opd a = kNoOpd, Opd b = kNoOpd, Opd c = kNoOpd)
      : name(n), key(Key(a, b, c)) {}

  constexpr Row Flow(FlowKinds kind) const {
    Row r = *this;
    r.flow = kind;
    return r;
  }
  constexpr Row Ref(HasRefRule rule) const {
    Row r = *this;
    r.has_ref = rule;
    return r;
  }
  constexpr Row Ext(IsaExtension e) const {
    Row r = *this;
    r.ext = e;
    return r;
  }
  constexpr Row Escape() const {
    Row r = *this;
    r.escape = true;
    return r;
  }
  constexpr Row Text16(std::string_view text) const {
    Row r = *this;
    r.name16 = text;
    return r;
  }
};

constexpr Row kBad{};  // undefined encoding
// Prefixes, 0F and D8-DF: the frame never dispatches them here.
constexpr Row kNotInMap{};

constexpr Row Group(const std::array<Row, 8>& rows) {
  Row r;
  r.group = rows.data();
  return r;
}

// Eight rows of one operand form, the mnemonic taken from a name table by reg.
constexpr std::array<Row, 8> NamedGroup(const std::array<std::string_view, 8>& names, Opd a,
                                        Opd b) {
  std::array<Row, 8> rows{};
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = Row(names[i], a, b);
  return rows;
}

constexpr auto kGroup80 = NamedGroup(AluOpNames, Eb, Ib);
constexpr auto kGroup81 = NamedGroup(AluOpNames, Ev, Iz);
constexpr auto kGroup83 = NamedGroup(AluOpNames, Ev, Ibs);
constexpr auto kGroupC0 = NamedGroup(ShiftOpNames, Eb, Ib);
constexpr auto kGroupC1 = NamedGroup(ShiftOpNames, Ev, Ib);
constexpr auto kGroupD0 = NamedGroup(ShiftOpNames, Eb, One);
constexpr auto kGroupD1 = NamedGroup(ShiftOpNames, Ev, One);
constexpr auto kGroupD2 = NamedGroup(ShiftOpNames, Eb, CL);
constexpr auto kGroupD3 = NamedGroup(ShiftOpNames, Ev, CL);

// clang-format off
constexpr std::array<Row, 8> kGroupF6 = {{
    {"TEST", Eb, Ib},          // /0
    {"TEST", Eb, Ib},          // /1
    {Group3Names[2], Eb},      // /2 NOT
    {Group3Names[3], Eb},      // /3 NEG
    {Group3Names[4], AL, Eb},  // /4 MUL
    {Group3Names[5], Eb},      // /5 IMUL
    {Group3Names[6], AL, Eb},  // /6 DIV
    {Group3Names[7], Eb},      // /7 IDIV
}};
// clang-format on

// clang-format off
constexpr std::array<Row, 8> kGroupF7 = {{
    {"TEST", Ev, Iz},           // /0
    {"TEST", Ev, Iz},           // /1
    {Group3Names[2], Ev},       // /2 NOT
    {Group3Names[3], Ev},       // /3 NEG
    {Group3Names[4], eAX, Ev},  // /4 MUL
    {Group3Names[5], Ev},       // /5 IMUL
    {Group3Names[6], eAX, Ev},  // /6 DIV
    {Group3Names[7], eAX, Ev},  // /7 IDIV
}};
// clang-format on

// clang-format off
constexpr std::array<Row, 8> kGroupFE = {{
    {Group5Names[0], Eb},  // /0 INC
    {Group5Names[1], Eb},  // /1 DEC
    kBad, kBad, kBad, kBad, kBad, kBad,  // /2../7
}};
// clang-format on

// clang-format off
constexpr std::array<Row, 8> kGroupFF = {{
    {Group5Names[0], Ev},                                   // /0 INC
    {Group5Names[1], Ev},                                   // /1 DEC
    Row(Group5Names[2], Ev).Flow(kFlowCallIndirect),        // /2 CALL
    Row(Group5Names[3], Mp).Flow(kFlowCallIndirect),        // /3 CALL far
    Row(Group5Names[4], Ev).Flow(kFlowJumpIndirect),        // /4 JMP
    Row(Group5Names[5], Mp).Flow(kFlowJumpIndirect),        // /5 JMP far
    {Group5Names[6], Ev},                                   // /6 PUSH
    kBad,                                                   // /7
}};
// clang-format on

constexpr Row Jcc(int cc) {
  return Row(JccNames[static_cast<size_t>(cc)], Jb).Flow(kFlowBranch);
}
constexpr Row Loop(int k) {
  return Row(LoopNames[static_cast<size_t>(k)], Jb).Flow(kFlowBranch);
}

// clang-format off
constexpr std::array<Row, 256> kOneByteMap = {{
    {AluOpNames[0], Eb, Gb},   // 00 ADD
    {AluOpNames[0], Ev, Gv},   // 01
    {AluOpNames[0], Gb, Eb},   // 02
    {AluOpNames[0], Gv, Ev},   // 03
    {AluOpNames[0], AL, Ib},   // 04
    {AluOpNames[0], eAX, Iz},  // 05
    {"PUSH ES"},               // 06
    {"POP ES"},                // 07
    {AluOpNames[1], Eb, Gb},   // 08 OR
    {AluOpNames[1], Ev, Gv},   // 09
    {AluOpNames[1], Gb, Eb},   // 0A
    {AluOpNames[1], Gv, Ev},   // 0B
    {AluOpNames[1], AL, Ib},   // 0C
    {AluOpNames[1], eAX, Iz},  // 0D
    {"PUSH CS"},               // 0E
    kNotInMap,                 // 0F two-byte map
    {AluOpNames[2], Eb, Gb},   // 10 ADC
    {AluOpNames[2], Ev, Gv},   // 11
    {AluOpNames[2], Gb, Eb},   // 12
    {AluOpNames[2], Gv, Ev},   // 13
    {AluOpNames[2], AL, Ib},   // 14
    {AluOpNames[2], eAX, Iz},  // 15
    {"PUSH SS"},               // 16
    {"POP SS"},                // 17
    {AluOpNames[3], Eb, Gb},   // 18 SBB
    {AluOpNames[3], Ev, Gv},   // 19
    {AluOpNames[3], Gb, Eb},   // 1A
    {AluOpNames[3], Gv, Ev},   // 1B
    {AluOpNames[3], AL, Ib},   // 1C
    {AluOpNames[3], eAX, Iz},  // 1D
    {"PUSH DS"},               // 1E
    {"POP DS"},                // 1F
    {AluOpNames[4], Eb, Gb},   // 20 AND
    {AluOpNames[4], Ev, Gv},   // 21
    {AluOpNames[4], Gb, Eb},   // 22
    {AluOpNames[4], Gv, Ev},   // 23
    {AluOpNames[4], AL, Ib},   // 24
    {AluOpNames[4], eAX, Iz},  // 25
    kNotInMap,                 // 26 ES:
    {"DAA"},                   // 27
    {AluOpNames[5], Eb, Gb},   // 28 SUB
    {AluOpNames[5], Ev, Gv},   // 29
    {AluOpNames[5], Gb, Eb},   // 2A
    {AluOpNames[5], Gv, Ev},   // 2B
    {AluOpNames[5], AL, Ib},   // 2C
    {AluOpNames[5], eAX, Iz},  // 2D
    kNotInMap,                 // 2E CS:
    {"DAS"},                   // 2F
    {AluOpNames[6], Eb, Gb},   // 30 XOR
    {AluOpNames[6], Ev, Gv},   // 31
    {AluOpNames[6], Gb, Eb},   // 32
    {AluOpNames[6], Gv, Ev},   // 33
    {AluOpNames[6], AL, Ib},   // 34
    {AluOpNames[6], eAX, Iz},  // 35
    kNotInMap,                 // 36 SS:
    {"AAA"},                   // 37
    {AluOpNames[7], Eb, Gb},   // 38 CMP
    {AluOpNames[7], Ev, Gv},   // 39
    {AluOpNames[7], Gb, Eb},   // 3A
    {AluOpNames[7], Gv, Ev},   // 3B
    {AluOpNames[7], AL, Ib},   // 3C
    {AluOpNames[7], eAX, Iz},  // 3D
    kNotInMap,                 // 3E DS:
    {"AAS"},                   // 3F
    {"INC", Zv},               // 40
    {"INC", Zv},               // 41
    {"INC", Zv},               // 42
    {"INC", Zv},               // 43
    {"INC", Zv},               // 44
    {"INC", Zv},               // 45
    {"INC", Zv},               // 46
    {"INC", Zv},               // 47
    {"DEC", Zv},               // 48
    {"DEC", Zv},               // 49
    {"DEC", Zv},               // 4A
    {"DEC", Zv},               // 4B
    {"DEC", Zv},               // 4C
    {"DEC", Zv},               // 4D
    {"DEC", Zv},               // 4E
    {"DEC", Zv},               // 4F
    {"PUSH", Zv},              // 50
    {"PUSH", Zv},              // 51
    {"PUSH", Zv},              // 52
    {"PUSH", Zv},              // 53
    {"PUSH", Zv},              // 54
    {"PUSH", Zv},              // 55
    {"PUSH", Zv},              // 56
    {"PUSH", Zv},              // 57
    {"POP", Zv},               // 58
    {"POP", Zv},               // 59
    {"POP", Zv},               // 5A
    {"POP", Zv},               // 5B
    {"POP", Zv},               // 5C
    {"POP", Zv},               // 5D
    {"POP", Zv},               // 5E
    {"POP", Zv},               // 5F
    Row("PUSHAD").Text16("PUSHA"),  // 60
    Row("POPAD").Text16("POPA"),    // 61
    Row("BOUND", Gv, Ma).Escape(),  // 62 (EVEX)
    {"ARPL", Ew, Gw},          // 63
    kNotInMap,                 // 64 FS:
    kNotInMap,                 // 65 GS:
    kNotInMap,                 // 66 operand size
    kNotInMap,                 // 67 address size
    Row("PUSH", Iz).Ref(kRef32),  // 68
    {"IMUL", Gv, Ev, Iz},      // 69
    {"PUSH", Ibs},             // 6A
    {"IMUL", Gv, Ev, Ibs},     // 6B
    {"INS", Yb, DX},           // 6C
    {"INS", Yv, DX},           // 6D
    {"OUTS", DX, Xb},          // 6E
    {"OUTS", DX, Xv},          // 6F
    Jcc(0x0),                  // 70 JO
    Jcc(0x1),                  // 71 JNO
    Jcc(0x2),                  // 72 JB
    Jcc(0x3),                  // 73 JAE
    Jcc(0x4),                  // 74 JE
    Jcc(0x5),                  // 75 JNE
    Jcc(0x6),                  // 76 JBE
    Jcc(0x7),                  // 77 JA
    Jcc(0x8),                  // 78 JS
    Jcc(0x9),                  // 79 JNS
    Jcc(0xA),                  // 7A JP
    Jcc(0xB),                  // 7B JNP
    Jcc(0xC),                  // 7C JL
    Jcc(0xD),                  // 7D JGE
    Jcc(0xE),                  // 7E JLE
    Jcc(0xF),                  // 7F JG
    Group(kGroup80),           // 80 ALU Eb,Ib
    Group(kGroup81),           // 81 ALU Ev,Iz
    kBad,                      // 82
    Group(kGroup83),           // 83 ALU Ev,Ibs
    {"TEST", Eb, Gb},          // 84
    {"TEST", Ev, Gv},          // 85
    {"XCHG", Gb, Eb},          // 86
    {"XCHG", Gv, Ev},          // 87
    Row("MOV", Eb, Gb).Ref(kRef),  // 88
    Row("MOV", Ev, Gv).Ref(kRef),  // 89
    Row("MOV", Gb, Eb).Ref(kRef),  // 8A
    Row("MOV", Gv, Ev).Ref(kRef).Flow(kFlowMovLoad),  // 8B
    {"MOV", Ew, Sw},           // 8C
    Row("LEA", Gv, M).Ref(kRef32),  // 8D
    {"MOV", Sw, Ew},           // 8E
    Row("POP", Ev).Escape(),   // 8F (XOP)
    {"NOP"},                   // 90
    {"XCHG", eAX, Zv},         // 91
    {"XCHG", eAX, Zv},         // 92
    {"XCHG", eAX, Zv},         // 93
    {"XCHG", eAX, Zv},         // 94
    {"XCHG", eAX, Zv},         // 95
    {"XCHG", eAX, Zv},         // 96
    {"XCHG", eAX, Zv},         // 97
    Row("CWDE").Text16("CBW"),      // 98
    Row("CDQ").Text16("CWD"),       // 99
    Row("CALL", Ap).Flow(kFlowFarCall32),  // 9A
    Row("WAIT").Ext(IsaExtension::kX87),  // 9B
    Row("PUSHFD").Text16("PUSHF"),  // 9C
    Row("POPFD").Text16("POPF"),    // 9D
    {"SAHF"},                  // 9E
    {"LAHF"},                  // 9F
    {"MOV", AL, Ob},           // A0
    {"MOV", eAX, Ov},          // A1
    {"MOV", Ob, AL},           // A2
    {"MOV", Ov, eAX},          // A3
    {"MOVS", Yb, Xb},          // A4
    {"MOVS", Yv, Xv},          // A5
    {"CMPS", Xb, Yb},          // A6
    {"CMPS", Xv, Yv},          // A7
    {"TEST", AL, Ib},          // A8
    {"TEST", eAX, Iz},         // A9
    {"STOS", Yb},              // AA
    {"STOS", Yv},              // AB
    {"LODS", Xb},              // AC
    {"LODS", Xv},              // AD
    {"SCAS", Yb},              // AE
    {"SCAS", Yv},              // AF
    {"MOV", Zb, Ib},           // B0
    {"MOV", Zb, Ib},           // B1
    {"MOV", Zb, Ib},           // B2
    {"MOV", Zb, Ib},           // B3
    {"MOV", Zb, Ib},           // B4
    {"MOV", Zb, Ib},           // B5
    {"MOV", Zb, Ib},           // B6
    {"MOV", Zb, Ib},           // B7
    Row("MOV", Zv, Iz).Ref(kRef32),  // B8
    Row("MOV", Zv, Iz).Ref(kRef32),  // B9
    Row("MOV", Zv, Iz).Ref(kRef32),  // BA
    Row("MOV", Zv, Iz).Ref(kRef32),  // BB
    Row("MOV", Zv, Iz).Ref(kRef32),  // BC
    Row("MOV", Zv, Iz).Ref(kRef32),  // BD
    Row("MOV", Zv, Iz).Ref(kRef32),  // BE
    Row("MOV", Zv, Iz).Ref(kRef32),  // BF
    Group(kGroupC0),           // C0 shift Eb,Ib
    Group(kGroupC1),           // C1 shift Ev,Ib
    {"Ret", Iw},               // C2
    {"Ret"},                   // C3
    Row("LES", Gv, Mp).Escape(),  // C4 (VEX)
    Row("LDS", Gv, Mp).Escape(),  // C5 (VEX)
    Row("MOV", Eb, Ib).Ref(kRef).Escape(),  // C6 (any reg field; XABORT)
    Row("MOV", Ev, Iz).Ref(kRef).Escape(),  // C7 (any reg field; XBEGIN)
    {"ENTER", Iw, Ib},         // C8
    {"LEAVE"},                 // C9
    {"RetF", Iw},              // CA
    {"RetF"},                  // CB
    {"INT 3"},                 // CC
    {"INT", Ib},               // CD
    {"INTO"},                  // CE
    {"IRetD"},                 // CF (also after 66)
    Group(kGroupD0),           // D0 shift Eb,1
    Group(kGroupD1),           // D1 shift Ev,1
    Group(kGroupD2),           // D2 shift Eb,CL
    Group(kGroupD3),           // D3 shift Ev,CL
    {"AAMB", Ib},              // D4
    {"AADB", Ib},              // D5
    kBad,                      // D6
    {"XLAT BYTE PTR [EBX]"},   // D7 (no segment or address-size form)
    kNotInMap,                 // D8 x87
    kNotInMap,                 // D9
    kNotInMap,                 // DA
    kNotInMap,                 // DB
    kNotInMap,                 // DC
    kNotInMap,                 // DD
    kNotInMap,                 // DE
    kNotInMap,                 // DF
    Loop(0),                   // E0 LOOPNE
    Loop(1),                   // E1 LOOPE
    Loop(2),                   // E2 LOOP
    Loop(3),                   // E3 JECXZ
    {"IN", AL, Ib},            // E4
    {"IN", eAX, Ib},           // E5
    {"OUT", Ib, AL},           // E6
    {"OUT", Ib, eAX},          // E7
    Row("CALL", Jz).Flow(kFlowCall),  // E8
    Row("JMP", Jz).Flow(kFlowJump),   // E9
    Row("JMP", Ap).Flow(kFlowFarJump32),  // EA
    Row("JMP", Jb).Flow(kFlowJump),   // EB
    {"IN AL,DX"},              // EC
    Row("IN EAX,DX").Text16("IN AX,DX"),    // ED
    {"OUT DX,AL"},             // EE
    Row("OUT DX,EAX").Text16("OUT DX,AX"),  // EF
    kNotInMap,                 // F0 LOCK
    kBad,                      // F1
    kNotInMap,                 // F2 REPNE
    kNotInMap,                 // F3 REP
    {"HLT"},                   // F4
    {"CMC"},                   // F5
    Group(kGroupF6),           // F6 group 3, byte
    Group(kGroupF7),           // F7 group 3
    {"CLC"},                   // F8
    {"STC"},                   // F9
    {"CLI"},                   // FA
    {"STI"},                   // FB
    {"CLD"},                   // FC
    {"STD"},                   // FD
    Group(kGroupFE),           // FE INC/DEC, byte
    Group(kGroupFF),           // FF INC/DEC/CALL/JMP/PUSH
}};
// clang-format on
static_assert(kOneByteMap.size() == 256);
static_assert(Key(kUndefined) != Key());

// "AX", "EAX" or "RAX" by the operand size.
std::string_view Accumulator(const Frame& f) {
  return f.rex_w ? "RAX" : f.opsize ? "AX" : "EAX";
}

// The 16- or 32-bit immediate at offset k; sets len to k + its size.
uint32_t ReadImmZ(Frame& f, int k) {
  if (f.opsize && !f.rex_w) {
    f.len = k + 2;
    return f.Word(k);
  }
  f.len = k + 4;
  return static_cast<uint32_t>(f.Dword(k));
}

// An immediate byte shown as a 16- or 32-bit value: bytes from 80 hex sign-extended.
uint64_t SignExtendByte(const Frame& f, uint8_t b) {
  if (b < 0x80) return b;
  if (f.rex_w) return 0xFFFFFFFFFFFFFF00u | b;
  return f.opsize ? (0xFF00u | b) : (0xFFFFFF00u | b);
}

// One string-instruction operand. Sources honour the segment override, destinations are
// fixed at ES ("[EDI]" with 32-bit addresses, "ES:[DI]" with 16-bit ones).
void AppendStringOperand(Frame& f, Opd o, bool show_seg) {
  Text& t = f.text;
  switch (o) {
    case DX:
      t.Append("DX");
      return;
    case Xb:
    case Yb:
      t.Append("BYTE PTR ");
      break;
    default:
      t.Append(f.rex_w ? "QWORD PTR " : f.opsize ? "WORD PTR " : "DWORD PTR ");
      break;
  }
  if (o == Xb || o == Xv) {
    if (show_seg) t.Append(f.seg);
    t.Append(f.x64 ? (f.addrsize ? "[ESI]" : "[RSI]") : f.addrsize ? "[SI]" : "[ESI]");
  } else {
    t.Append(f.x64 ? (f.addrsize ? "[EDI]" : "[RDI]") : f.addrsize ? "ES:[DI]" : "[EDI]");
  }
}

// The operands of a row, from its key.
constexpr Opd Operand(uint32_t key, int i) {
  return static_cast<Opd>((key >> (8 * i)) & 0xFF);
}

// C6 F8 ib XABORT and C7 F8 rel XBEGIN (TSX): the ModRM byte F8 itself selects them. XBEGIN
// is a relative branch with a fall-through, shown and counted like a conditional jump.
bool Transaction(Frame& f, uint8_t op) {
  f.extension = IsaExtension::kTsx;
  if (op == 0xC6) {
    f.text.Append("XABORT ").AppendHex(f.At(2));
    f.res.ImmValue = f.At(2);
    f.len = 3;
    return true;
  }
  BranchRel32(f, "XBEGIN", 1);
  f.res.FlowKind = kFlowBranch;
  return true;
}

// How a one-byte opcode fares in 64-bit mode: as in 32-bit mode, not at all (40-4F are REX
// prefixes there, and C4, C5 and 62 always VEX and EVEX), or with rows of its own
// (DecodeOneByte64).
enum In64 : uint8_t { k64Same, k64Invalid, k64Own };
constexpr std::array<In64, 256> kIn64 = [] {
  std::array<In64, 256> t{};
  for (uint8_t op : {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37,
                     0x3F, 0x60, 0x61, 0x82, 0x9A, 0xCE, 0xD4, 0xD5, 0xD6, 0xEA}) {
    t[op] = k64Invalid;
  }
  for (int op = 0x50; op <= 0x5F; ++op) t[op] = k64Own;  // PUSH, POP
  for (int op = 0x90; op <= 0x97; ++op) t[op] = k64Own;  // XCHG
  for (int op = 0xB0; op <= 0xBF; ++op) t[op] = k64Own;  // MOV r, imm
  for (uint8_t op : {0x62, 0xC4, 0xC5, 0x63, 0x98, 0x99, 0x9C, 0x9D, 0xCF, 0xD7, 0xE3, 0x8F, 0xFF,
                     0x68, 0x6A, 0xA0, 0xA1, 0xA2, 0xA3}) {
    t[op] = k64Own;
  }
  return t;
}();

// The rows whose text or operands differ in 64-bit mode.
bool DecodeOneByte64(Frame& f, uint8_t op, bool& done) {
  done = true;
  Text& t = f.text;
  switch (op) {
    case 0x62:
      return DecodeEvex(f);
    case 0xC4:
    case 0xC5:
      return DecodeVex(f);
    case 0x63: {  // MOVSXD Gv, Ed
      ModRM m = DecodeModRM(f, 0, Reg32Names);
      f.other.Append(f.VRegs()[m.xreg]);
      ComposeRegRm(f, "MOVSXD", kDword.second, m.is_reg);
      return true;
    }
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
    case 0x56:
    case 0x57:
    case 0x58:
    case 0x59:
    case 0x5A:
    case 0x5B:
    case 0x5C:
    case 0x5D:
    case 0x5E:
    case 0x5F:
      t.Append(op < 0x58 ? "PUSH " : "POP ").Append(f.StackRegs()[(op & 7) | f.ext_b]);
      f.len = 1;
      return true;
    case 0x90:
      if (f.ext_b == 0) break;  // 41 90 exchanges R8
      [[fallthrough]];
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
      t.Append("XCHG ").Append(Accumulator(f)).Append(',').Append(f.VRegs()[(op & 7) | f.ext_b]);
      f.len = 1;
      return true;
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB4:
    case 0xB5:
    case 0xB6:
    case 0xB7:
      t.Append("MOV ").Append(f.Regs8()[(op & 7) | f.ext_b]).Append(',').AppendHex(f.At(1));
      f.res.RefAddress = f.At(1);
      f.len = 2;
      return true;
    case 0xB8:
    case 0xB9:
    case 0xBA:
    case 0xBB:
    case 0xBC:
    case 0xBD:
    case 0xBE:
    case 0xBF: {
      uint64_t imm;
      if (f.rex_w) {  // MOV r64, imm64
        imm = static_cast<uint32_t>(f.Dword(1)) | uint64_t{static_cast<uint32_t>(f.Dword(5))} << 32;
        f.len = 9;
        f.res.HasRef = true;
      } else {
        imm = ReadImmZ(f, 1);
        f.res.HasRef = !f.opsize;
      }
      t.Append("MOV ").Append(f.VRegs()[(op & 7) | f.ext_b]).Append(',').AppendHex(imm);
      f.res.RefAddress = imm;
      return true;
    }
    case 0x98:
      t.Append(f.rex_w ? "CDQE" : f.opsize ? "CBW" : "CWDE");
      f.len = 1;
      return true;
    case 0x99:
      t.Append(f.rex_w ? "CQO" : f.opsize ? "CWD" : "CDQ");
      f.len = 1;
      return true;
    case 0x9C:
    case 0x9D:
      t.Append(op == 0x9C ? "PUSHF" : "POPF").Append(f.opsize ? "" : "Q");
      f.len = 1;
      return true;
    case 0xCF:
      t.Append(f.rex_w ? "IRetQ" : "IRetD");
      f.len = 1;
      return true;
    case 0xD7:
      t.Append(f.addrsize ? "XLAT BYTE PTR [EBX]" : "XLAT BYTE PTR [RBX]");
      f.len = 1;
      return true;
    case 0xE3:
      BranchRel8(f, f.addrsize ? "JECXZ" : "JRCXZ");
      f.res.FlowKind = kFlowBranch;
      return true;
    case 0x8F:
    case 0xFF: {  // stack operations and near indirect branches: 64-bit operands
      const ModRM peek = PeekModRM(f, 0);
      if (op == 0x8F ? peek.reg != 0 : (peek.reg != 2 && peek.reg != 4 && peek.reg != 6)) break;
      const bool branch = op == 0xFF && peek.reg != 6;
      const NameTable& regs = branch ? Reg64Names : f.StackRegs();
      ModRM m = DecodeModRM(f, 0, regs);
      f.res.FlowKind = branch ? (peek.reg == 2 ? kFlowCallIndirect : kFlowJumpIndirect) : kFlowNone;
      const std::string_view name = op == 0x8F ? "POP" : Group5Names[peek.reg];
      ComposeRm(f, name, branch ? kQword.first : f.StackKeyword().first, m.is_reg);
      return true;
    }
    case 0x68:
    case 0x6A: {  // PUSH imm: sign-extended to 64 bits (16 after 66)
      uint64_t imm;
      if (op == 0x6A) {
        imm = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(f.At(1))));
        f.len = 2;
      } else if (f.opsize) {
        imm = f.Word(1);
        f.len = 3;
      } else {
        imm = static_cast<uint64_t>(static_cast<int64_t>(f.Dword(1)));
        f.len = 5;
        f.res.RefAddress = static_cast<uint32_t>(f.Dword(1));
        f.res.HasRef = true;
      }
      if (f.opsize) imm &= 0xFFFF;
      t.Append("PUSH ").AppendHex(imm);
      return true;
    }
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: {  // moffs: a 64-bit address (32-bit after 67)
      uint64_t moffs;
      if (f.addrsize) {
        moffs = static_cast<uint32_t>(f.Dword(1));
        f.len = 5;
      } else {
        moffs = static_cast<uint32_t>(f.Dword(1)) | uint64_t{static_cast<uint32_t>(f.Dword(5))}
                                                        << 32;
        f.len = 9;
      }
      f.res.RefAddress = moffs;
      f.res.HasRef = true;
      f.rm.AppendHex(moffs);
      const bool byte = (op & 1) == 0;
      f.other.Append(byte ? std::string_view("AL") : Accumulator(f));
      const Keyword& kw = byte ? kByte : f.VKeyword();
      if (op < 0xA2) {
        ComposeRegRm(f, "MOV", kw.second, false);
      } else {
        ComposeRmReg(f, "MOV", kw.first, false);
      }
      return true;
    }
    default:
      break;
  }
  done = false;
  return false;
}

}  // namespace

bool DecodeOneByteX64(Frame& f) {
  const uint8_t op = f.At(0);
  switch (kIn64[op]) {
    case k64Same:
      return DecodeOneByte(f);
    case k64Invalid:
      return false;
    default: {
      bool done;
      const bool ok = DecodeOneByte64(f, op, done);
      return done ? ok : DecodeOneByte(f);
    }
  }
}

bool DecodeOneByte(Frame& f) {
  const uint8_t op = f.At(0);
  const Row* row = &kOneByteMap[op];
  if (row->escape) {
    const uint8_t next = f.At(1);
    if ((op == 0xC6 || op == 0xC7) && next == 0xF8) return Transaction(f, op);
    // C4, C5 and 62 with a register ModRM (undefined for LES, LDS and BOUND) are VEX and
    // EVEX; 8F with a map field of 8 or more is XOP.
    if ((op == 0xC4 || op == 0xC5) && next >= 0xC0) return DecodeVex(f);
    if (op == 0x62 && next >= 0xC0) return DecodeEvex(f);
    if (op == 0x8F && (next & 0x1F) >= 8) return DecodeXop(f);
  }
  if (row->group != nullptr) row = &row->group[PeekModRM(f, 0).reg];

  const std::string_view name = row->name;
  Text& t = f.text;
  f.extension = row->ext;
  f.res.FlowKind = row->flow;
  if (row->has_ref == kRef || (row->has_ref == kRef32 && !f.opsize)) f.res.HasRef = true;

  switch (row->key) {
    // ---- no operands: the text stands in the row
    case Key():
      t.Append(f.opsize && !row->name16.empty() ? row->name16 : name);
      f.len = 1;
      return true;

    // ---- ModRM forms
    case Key(Eb, Gb): {
      ModRM m = DecodeModRM(f, 0, f.Regs8());
      f.other.Append(f.Regs8()[m.xreg]);
      ComposeRmReg(f, name, kByte.first, m.is_reg);
      return true;
    }
    case Key(Ev, Gv): {
      ModRM m = DecodeModRM(f, 0, f.VRegs());
      f.other.Append(f.VRegs()[m.xreg]);
      ComposeRmReg(f, name, f.VKeyword().first, m.is_reg);
      return true;
    }
    case Key(Ew, Gw): {
      ModRM m = DecodeModRM(f, 0, Reg16Names);
      f.other.Append(Reg16Names[m.xreg]);
      ComposeRmReg(f, name, kWord.first, m.is_reg);
      return true;
    }
    case Key(Ew, Sw): {
      ModRM m = DecodeModRM(f, 0, Reg16Names);
      f.other.Append(SegRegNames[m.xreg]);
      ComposeRmReg(f, name, kWord.first, m.is_reg);
      return true;
    }
    case Key(Gb, Eb): {
      ModRM m = DecodeModRM(f, 0, f.Regs8());
      f.other.Append(f.Regs8()[m.xreg]);
      ComposeRegRm(f, name, kByte.second, m.is_reg);
      return true;
    }
    case Key(Gv, Ev): {
      ModRM m = DecodeModRM(f, 0, f.VRegs());
      f.other.Append(f.VRegs()[m.xreg]);
      ComposeRegRm(f, name, f.VKeyword().second, m.is_reg);
      return true;
    }
    case Key(Sw, Ew): {
      ModRM m = DecodeModRM(f, 0, Reg16Names);
      f.other.Append(SegRegNames[m.xreg]);
      ComposeRegRm(f, name, kWord.second, m.is_reg);
      return true;
    }
    case Key(AL, Eb): {
      ModRM m = DecodeModRM(f, 0, f.Regs8());
      f.other.Append("AL");
      ComposeRegRm(f, name, kByte.second, m.is_reg);
      return true;
    }
    case Key(eAX, Ev): {
      ModRM m = DecodeModRM(f, 0, f.VRegs());
      f.other.Append(Accumulator(f));
      ComposeRegRm(f, name, f.VKeyword().second, m.is_reg);
      return true;
    }
    case Key(Gv, M):
    case Key(Gv, Ma):
    case Key(Gv, Mp): {
      ModRM m = DecodeModRM(f, 0, f.VRegs());
      if (m.is_reg) return false;
      f.other.Append(f.VRegs()[m.xreg]);
      const Opd mem = Operand(row->key, 1);
      std::string_view kw = kNoSize.second;
      if (mem == Ma) kw = f.opsize ? kDword.second : kQword.second;
      if (mem == Mp) kw = f.opsize ? kDword.second : kFword.second;
      ComposeRegRm(f, name, kw, false);
      return true;
    }
    case Key(Eb): {
      ModRM m = DecodeModRM(f, 0, f.Regs8());
      ComposeRm(f, name, kByte.first, m.is_reg);
      return true;
    }
    case Key(Ev): {
      ModRM m = DecodeModRM(f, 0, f.VRegs());
      ComposeRm(f, name, f.VKeyword().first, m.is_reg);
      return true;
    }
    case Key(Mp): {
      ModRM m = DecodeModRM(f, 0, f.VRegs());
      if (m.is_reg) return false;
      ComposeRm(f, name, f.opsize ? kDword.first : kFword.first, false);
      return true;
    }
    case Key(Eb, One):
    case Key(Eb, CL): {
      ModRM m = DecodeModRM(f, 0, f.Regs8());
      f.other.Append(Operand(row->key, 1) == One ? "1" : "CL");
      ComposeRmReg(f, name, kByte.first, m.is_reg);
      return true;
    }
    case Key(Ev, One):
    case Key(Ev, CL): {
      ModRM m = DecodeModRM(f, 0, f.VRegs());
      f.other.Append(Operand(row->key, 1) == One ? "1" : "CL");
      ComposeRmReg(f, name, f.VKeyword().first, m.is_reg);
      return true;
    }
    case Key(Eb, Ib): {
      ModRM m = DecodeModRMImm8(f, 0, f.Regs8());
      ComposeRmReg(f, name, kByte.first, m.is_reg);
      return true;
    }
    case Key(Ev, Ib):
    case Key(Ev, Ibs): {
      ModRM m = DecodeModRMImm8(f, 0, f.VRegs());
      if (Operand(row->key, 1) == Ibs) SignExtendImm8Text(f);
      ComposeRmReg(f, name, f.VKeyword().first, m.is_reg);
      return true;
    }
    case Key(Ev, Iz): {
      ModRM m = DecodeModRMImmZ(f, 0, f.VRegs());
      ComposeRmReg(f, name, f.VKeyword().first, m.is_reg);
      return true;
    }
    case Key(Gv, Ev, Iz): {
      ModRM m = DecodeModRMImmZ(f, 0, f.VRegs());
      ComposeRegRmImm(f, name, f.VRegs()[m.xreg], f.VKeyword().second, m.is_reg);
      return true;
    }
    case Key(Gv, Ev, Ibs): {
      ModRM m = DecodeModRMImm8(f, 0, f.VRegs());
      SignExtendImm8Text(f);
      ComposeRegRmImm(f, name, f.VRegs()[m.xreg], f.VKeyword().second, m.is_reg);
      return true;
    }

    // ---- register in the opcode byte
    case Key(Zv):
      t.Append(name).Append(' ').Append(f.VRegs()[op & 7]);
      f.len = 1;
      return true;
    case Key(eAX, Zv):
      t.Append(name).Append(' ').Append(Accumulator(f)).Append(',').Append(f.VRegs()[op & 7]);
      f.len = 1;
      return true;
    case Key(Zb, Ib):
      t.Append(name).Append(' ').Append(Reg8Names[op & 7]).Append(',').AppendHex(f.At(1));
      f.res.RefAddress = f.At(1);
      f.len = 2;
      return true;
    case Key(Zv, Iz): {
      const uint32_t imm = ReadImmZ(f, 1);
      t.Append(name).Append(' ').Append(f.VRegs()[op & 7]).Append(',').AppendHex(imm);
      f.res.RefAddress = imm;
      return true;
    }

    // ---- accumulator and immediates
    case Key(AL, Ib):
      t.Append(name).Append(" AL,").AppendHex(f.At(1));
      f.len = 2;
      return true;
    case Key(eAX, Ib):
      t.Append(name).Append(' ').Append(Accumulator(f)).Append(',').AppendHex(f.At(1));
      f.len = 2;
      return true;
    case Key(Ib, AL):
      t.Append(name).Append(' ').AppendHex(f.At(1)).Append(",AL");
      f.len = 2;
      return true;
    case Key(Ib, eAX):
      t.Append(name).Append(' ').AppendHex(f.At(1)).Append(',').Append(Accumulator(f));
      f.len = 2;
      return true;
    case Key(eAX, Iz): {
      const uint32_t imm = ReadImmZ(f, 1);
      t.Append(name).Append(' ').Append(Accumulator(f)).Append(',');
      if (f.rex_w) {  // sign-extended to 64 bits
        t.AppendHex(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(imm))));
      } else {
        t.AppendHex(imm);
      }
      return true;
    }
    case Key(Ib):
      t.Append(name).Append(' ').AppendHex(f.At(1));
      f.len = 2;
      return true;
    case Key(Ibs):
      t.Append(name).Append(' ').AppendHex(SignExtendByte(f, f.At(1)));
      f.len = 2;
      return true;
    case Key(Iw):
      t.Append(name).Append(' ').AppendHex(f.Word(1));
      f.len = 3;
      return true;
    case Key(Iw, Ib):
      t.Append(name).Append(' ').AppendHex(f.Word(1)).Append(',').AppendHex(f.At(3));
      f.len = 4;
      return true;
    case Key(Iz): {
      const uint32_t imm = ReadImmZ(f, 1);
      t.Append(name).Append(' ').AppendHex(imm);
      f.res.RefAddress = imm;
      return true;
    }

    // ---- branches
    case Key(Jb):
      // E3 with 16-bit addresses tests CX.
      BranchRel8(f, op == 0xE3 && f.addrsize ? std::string_view("JCXZ") : name);
      return true;
    case Key(Jz):
      BranchRel32(f, name, 0);
      return true;
    case Key(Ap): {
      uint32_t offset;
      uint16_t selector;
      if (f.opsize) {
        offset = f.Word(1);
        selector = f.Word(3);
        f.len = 5;
        f.res.FlowKind = static_cast<FlowKinds>(row->flow - 1);  // the 16:16 kind
      } else {
        offset = static_cast<uint32_t>(f.Dword(1));
        selector = f.Word(5);
        f.len = 7;
      }
      t.Append(name).Append(' ').AppendHex(selector).Append(':').AppendHex(offset);
      return true;
    }

    // ---- direct address (moffs): the memory form of the composers, so the segment
    // override stands before "["
    case Key(AL, Ob):
    case Key(eAX, Ov):
    case Key(Ob, AL):
    case Key(Ov, eAX): {
      uint32_t moffs;
      if (f.addrsize) {
        moffs = f.Word(1);
        f.len = 3;
      } else {
        moffs = static_cast<uint32_t>(f.Dword(1));
        f.len = 5;
        f.res.RefAddress = moffs;
        f.res.HasRef = true;
      }
      f.rm.AppendHex(moffs);
      const bool byte = (op & 1) == 0;
      f.other.Append(byte ? std::string_view("AL") : Accumulator(f));
      const Keyword& kw = byte ? kByte : f.VKeyword();
      if (Operand(row->key, 1) == Ob || Operand(row->key, 1) == Ov) {
        ComposeRegRm(f, name, kw.second, false);
      } else {
        ComposeRmReg(f, name, kw.first, false);
      }
      return true;
    }

    // ---- string instructions (one byte; a repeat prefix adds its word in the frame)
    case Key(Yb, DX):
    case Key(Yv, DX):
    case Key(DX, Xb):
    case Key(DX, Xv):
    case Key(Yb, Xb):
    case Key(Yv, Xv):
    case Key(Xb, Yb):
    case Key(Xv, Yv):
    case Key(Yb):
    case Key(Yv):
    case Key(Xb):
    case Key(Xv): {
      // OUTS shows its source without the segment override.
      const bool show_seg = Operand(row->key, 0) != DX;
      t.Append(name).Append(' ');
      AppendStringOperand(f, Operand(row->key, 0), show_seg);
      if (Operand(row->key, 1) != kNoOpd) {
        t.Append(',');
        AppendStringOperand(f, Operand(row->key, 1), show_seg);
      }
      f.len = 1;
      return true;
    }

    default:  // kBad, kNotInMap
      return false;
  }
}

}  // namespace tarnwick::disasm
