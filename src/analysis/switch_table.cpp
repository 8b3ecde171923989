#include "analysis/switch_table.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::analysis {
namespace {

constexpr int kNoRegister = -1;
// Instructions looked at before the jump for its bound check.
constexpr size_t kLookBack = 8;

struct Bound {
  uint32_t count = 0;  // index values below it are cases
  bool found = false;
};

const uint8_t* At(const ModuleImage& image, uint32_t rva, uint32_t length) {
  if (uint64_t{rva} + length > image.size()) return nullptr;
  return image.bytes().data() + rva;
}

uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// CMP reg,imm of register `reg`: the immediate, or false.
bool CompareImmediate(const uint8_t* p, uint8_t length, int reg, uint32_t& imm) {
  if (length == 3 && p[0] == 0x83 && p[1] == (0xF8 | reg)) {
    imm = static_cast<uint32_t>(static_cast<int8_t>(p[2]));
    return true;
  }
  if (length == 6 && p[0] == 0x81 && p[1] == (0xF8 | reg)) {
    imm = Load32(p + 2);
    return true;
  }
  if (length == 5 && p[0] == 0x3D && reg == 0) {
    imm = Load32(p + 1);
    return true;
  }
  return false;
}

// JA (true, `above`) or JAE (true, !`above`).
bool UnsignedBranch(const uint8_t* p, uint8_t length, bool& above) {
  uint8_t cc = 0;
  if (length == 2 && (p[0] & 0xF0) == 0x70) {
    cc = p[0] & 0x0F;
  } else if (length == 6 && p[0] == 0x0F && (p[1] & 0xF0) == 0x80) {
    cc = p[1] & 0x0F;
  } else {
    return false;
  }
  if (cc == 0x7) {
    above = true;
    return true;
  }
  if (cc == 0x3) {
    above = false;
    return true;
  }
  return false;
}

// MOVZX reg,BYTE PTR [base+disp32]: true with the base register and the displacement.
bool ByteTableLoad(const uint8_t* p, uint8_t length, int reg, int& base, uint32_t& disp) {
  if (length != 7 || p[0] != 0x0F || p[1] != 0xB6) return false;
  const uint8_t modrm = p[2];
  if ((modrm >> 6) != 2 || ((modrm >> 3) & 7) != reg || (modrm & 7) == 4) return false;
  base = modrm & 7;
  disp = Load32(p + 3);
  return true;
}

// Whether the instruction writes register `reg` in a way that breaks the bound (a MOV, LEA,
// POP, XCHG or arithmetic with it as destination). Conservative: unknown forms do not.
bool WritesRegister(const uint8_t* p, uint8_t length, int reg) {
  if (length >= 1 && (p[0] == (0xB8 | reg) || p[0] == (0x58 | reg))) return true;
  if (length >= 2 && (p[0] == 0x8B || p[0] == 0x8D) && ((p[1] >> 3) & 7) == reg) return true;
  if (length >= 2 && p[0] == 0x89 && (p[1] >> 6) == 3 && (p[1] & 7) == reg) return true;
  return false;
}

}  // namespace

std::optional<SwitchTable> FindSwitchTable(const ModuleImage& image, uint32_t jump, uint8_t length,
                                           std::span<const RunInstruction> run) {
  const uint8_t* p = At(image, jump, length);
  // FF 24 SIB disp32: mod 00, /4, r/m 100; SIB scale 4, no base.
  if (p == nullptr || length != 7 || p[0] != 0xFF || p[1] != 0x24 || (p[2] & 0xC7) != 0x85)
    return std::nullopt;
  int reg = (p[2] >> 3) & 7;
  if (reg == 4) return std::nullopt;
  SwitchTable t;
  t.jump = jump;
  t.table = Load32(p + 3) - image.base();
  if (uint64_t{t.table} + 4 > image.size()) return std::nullopt;

  Bound bound;
  bool branch_seen = false;
  bool above = true;
  int index_base = kNoRegister;
  uint32_t index_disp = 0;
  const size_t n = run.size();
  for (size_t k = 0; k < std::min(n, kLookBack); ++k) {
    const RunInstruction& in = run[n - 1 - k];
    const uint8_t* q = At(image, in.rva, in.length);
    if (q == nullptr) break;
    uint32_t imm = 0;
    int base = kNoRegister;
    uint32_t disp = 0;
    if (index_base == kNoRegister && ByteTableLoad(q, in.length, reg, base, disp)) {
      index_base = base;
      index_disp = disp;
      reg = base;
      continue;
    }
    if (!branch_seen && UnsignedBranch(q, in.length, above)) {
      branch_seen = true;
      continue;
    }
    if (branch_seen && CompareImmediate(q, in.length, reg, imm)) {
      bound.count = above ? imm + 1 : imm;
      bound.found = imm < kMaxSwitchEntries * 16;
      break;
    }
    if (WritesRegister(q, in.length, reg)) break;
  }
  const bool relocated = !image.relocations().empty();
  if (index_base != kNoRegister) {
    if (!bound.found) return std::nullopt;
    t.index_table = index_disp - image.base();
    t.index_entries = std::min(bound.count, kMaxSwitchEntries * 16);
    const uint8_t* idx = At(image, t.index_table, t.index_entries);
    if (idx == nullptr || t.index_entries == 0) return std::nullopt;
    uint32_t cases = 0;
    for (uint32_t i = 0; i < t.index_entries; ++i) cases = std::max<uint32_t>(cases, idx[i] + 1u);
    bound.count = cases;
  }
  // Without a bound only the relocations can tell where the table ends.
  const uint32_t limit =
      bound.found ? std::min(bound.count, kMaxSwitchEntries) : (relocated ? kMaxSwitchEntries : 0);
  uint32_t count = 0;
  for (; count < limit; ++count) {
    const uint32_t at = t.table + 4 * count;
    uint32_t value = 0;
    if (!image.Read32(at, value)) break;
    if (!image.InCode(value - image.base())) break;
    if (relocated && !image.Relocated(at)) break;
  }
  if (count == 0) return std::nullopt;
  t.entries = count;
  return t;
}

bool CaseTarget(const ModuleImage& image, const SwitchTable& table, uint32_t i, uint32_t& rva) {
  uint32_t value = 0;
  if (!image.Read32(table.table + 4 * i, value)) return false;
  rva = value - image.base();
  return true;
}

}  // namespace tarnwick::analysis
