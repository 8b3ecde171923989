// The three-byte opcode map 0F 3A without VEX: every row takes an immediate byte (SSSE3's
// PALIGNR, SSE4.1's rounds, blends, inserts and extracts, SSE4.2's string compares,
// PCLMULQDQ, SHA1RNDS4, GFNI's affine transforms, AESKEYGENASSIST); and 3DNow! (0F 0F),
// whose operation is named by the byte after the operands.
#include "disasm/internal/frame.h"
#include "disasm/internal/opcode_rows.h"

namespace tarnwick::disasm {
namespace {

using enum IsaExtension;

// clang-format off
constexpr OpRow kRows[] = {
    {0x08, kPfx66, "ROUNDPS", kSse41, Vx, Wx, Ib},
    {0x09, kPfx66, "ROUNDPD", kSse41, Vx, Wx, Ib},
    {0x0A, kPfx66, "ROUNDSS", kSse41, Vx, Wd, Ib},
    {0x0B, kPfx66, "ROUNDSD", kSse41, Vx, Wq, Ib},
    {0x0C, kPfx66, "BLENDPS", kSse41, Vx, Wx, Ib},
    {0x0D, kPfx66, "BLENDPD", kSse41, Vx, Wx, Ib},
    {0x0E, kPfx66, "PBLENDW", kSse41, Vx, Wx, Ib},
    {0x0F, kPfxBoth, "PALIGNR", kSsse3, Pv, Qv, Ib},
    {0x14, kPfx66, "PEXTRB", kSse41, EdMb, Vx, Ib},
    {0x15, kPfx66, "PEXTRW", kSse41, EdMw, Vx, Ib},
    {0x16, kPfx66, "PEXTRD", kSse41, Ed, Vx, Ib},
    {0x17, kPfx66, "EXTRACTPS", kSse41, Ed, Vx, Ib},
    {0x20, kPfx66, "PINSRB", kSse41, Vx, EdMb, Ib},
    {0x21, kPfx66, "INSERTPS", kSse41, Vx, Wd, Ib},
    {0x22, kPfx66, "PINSRD", kSse41, Vx, Ed, Ib},
    {0x40, kPfx66, "DPPS", kSse41, Vx, Wx, Ib},
    {0x41, kPfx66, "DPPD", kSse41, Vx, Wx, Ib},
    {0x42, kPfx66, "MPSADBW", kSse41, Vx, Wx, Ib},
    {0x44, kPfx66, "PCLMULQDQ", kPclmulqdq, Vx, Wx, Ib},
    {0x60, kPfx66, "PCMPESTRM", kSse42, Vx, Wx, Ib},
    {0x61, kPfx66, "PCMPESTRI", kSse42, Vx, Wx, Ib},
    {0x62, kPfx66, "PCMPISTRM", kSse42, Vx, Wx, Ib},
    {0x63, kPfx66, "PCMPISTRI", kSse42, Vx, Wx, Ib},
    {0xCC, kPfxNone, "SHA1RNDS4", kSha, Vx, Wx, Ib},
    {0xCE, kPfx66, "GF2P8AFFINEQB", kGfni, Vx, Wx, Ib},
    {0xCF, kPfx66, "GF2P8AFFINEINVQB", kGfni, Vx, Wx, Ib},
    {0xDF, kPfx66, "AESKEYGENASSIST", kAes, Vx, Wx, Ib},
};
// clang-format on
static_assert(RowsSorted(kRows), "rows of one opcode stand together, in opcode order");
static_assert(RowsWellFormed(kRows));
constexpr std::array<uint16_t, 256> kFirst = IndexRows(kRows);
constexpr RowTable kTable{kRows, std::size(kRows), &kFirst};

// 3DNow! operations by the suffix byte; an empty name is undefined.
struct Suffix {
  uint8_t byte;
  std::string_view name;
  IsaExtension ext;
};
// clang-format off
constexpr Suffix k3DNowSuffixes[] = {
    {0x0C, "PI2FW", k3dNowExt},   {0x0D, "PI2FD", k3dNow},     {0x1C, "PF2IW", k3dNowExt},
    {0x1D, "PF2ID", k3dNow},      {0x8A, "PFNACC", k3dNowExt}, {0x8E, "PFPNACC", k3dNowExt},
    {0x90, "PFCMPGE", k3dNow},    {0x94, "PFMIN", k3dNow},     {0x96, "PFRCP", k3dNow},
    {0x97, "PFRSQRT", k3dNow},    {0x9A, "PFSUB", k3dNow},     {0x9E, "PFADD", k3dNow},
    {0xA0, "PFCMPGT", k3dNow},    {0xA4, "PFMAX", k3dNow},     {0xA6, "PFRCPIT1", k3dNow},
    {0xA7, "PFRSQIT1", k3dNow},   {0xAA, "PFSUBR", k3dNow},    {0xAE, "PFACC", k3dNow},
    {0xB0, "PFCMPEQ", k3dNow},    {0xB4, "PFMUL", k3dNow},     {0xB6, "PFRCPIT2", k3dNow},
    {0xB7, "PMULHRW", k3dNow},    {0xBB, "PSWAPD", k3dNowExt}, {0xBF, "PAVGUSB", k3dNow},
};
// clang-format on

}  // namespace

bool Decode0F3A(Frame& f) {
  if (f.avail < 4) return false;
  const OpRow* row = FindLegacyRow(f, kTable, f.At(2), 3);
  return row != nullptr && DecodeRow(f, *row, 2);
}

bool Decode3DNow(Frame& f) {
  const ModRM m = DecodeModRM(f, 1, MmxRegNames);
  const uint8_t suffix = f.At(f.len);
  f.len += 1;
  for (const Suffix& s : k3DNowSuffixes) {
    if (s.byte != suffix) continue;
    f.extension = s.ext;
    f.other.Append(MmxRegNames[m.xreg]);
    ComposeRegRm(f, s.name, kMmword.second, m.is_reg);
    return true;
  }
  return false;
}

}  // namespace tarnwick::disasm
