// The three-byte opcode map 0F 38 without VEX: SSSE3's packed integer operations on MMX
// and XMM registers, SSE4.1 and SSE4.2, the VMX and process-context invalidations, SHA,
// GFNI, AES, MOVBE, CRC32, ADX, the CET shadow-stack writes and the direct stores.
//
// Rows as in the two-byte SIMD map; offsets are from the 0F byte: f.At(2) is the opcode,
// f.At(3) the ModRM byte.
#include "disasm/internal/frame.h"
#include "disasm/internal/opcode_rows.h"

namespace tarnwick::disasm {
namespace {

using enum IsaExtension;

// clang-format off
constexpr OpRow kRows[] = {
    {0x00, kPfxBoth, "PSHUFB", kSsse3, Pv, Qv},
    {0x01, kPfxBoth, "PHADDW", kSsse3, Pv, Qv},
    {0x02, kPfxBoth, "PHADDD", kSsse3, Pv, Qv},
    {0x03, kPfxBoth, "PHADDSW", kSsse3, Pv, Qv},
    {0x04, kPfxBoth, "PMADDUBSW", kSsse3, Pv, Qv},
    {0x05, kPfxBoth, "PHSUBW", kSsse3, Pv, Qv},
    {0x06, kPfxBoth, "PHSUBD", kSsse3, Pv, Qv},
    {0x07, kPfxBoth, "PHSUBSW", kSsse3, Pv, Qv},
    {0x08, kPfxBoth, "PSIGNB", kSsse3, Pv, Qv},
    {0x09, kPfxBoth, "PSIGNW", kSsse3, Pv, Qv},
    {0x0A, kPfxBoth, "PSIGND", kSsse3, Pv, Qv},
    {0x0B, kPfxBoth, "PMULHRSW", kSsse3, Pv, Qv},
    {0x10, kPfx66, "PBLENDVB", kSse41, Vx, Wx, Xmm0},
    {0x14, kPfx66, "BLENDVPS", kSse41, Vx, Wx, Xmm0},
    {0x15, kPfx66, "BLENDVPD", kSse41, Vx, Wx, Xmm0},
    {0x17, kPfx66, "PTEST", kSse41, Vx, Wx},
    {0x1C, kPfxBoth, "PABSB", kSsse3, Pv, Qv},
    {0x1D, kPfxBoth, "PABSW", kSsse3, Pv, Qv},
    {0x1E, kPfxBoth, "PABSD", kSsse3, Pv, Qv},
    {0x20, kPfx66, "PMOVSXBW", kSse41, Vx, Wq},
    {0x21, kPfx66, "PMOVSXBD", kSse41, Vx, Wd},
    {0x22, kPfx66, "PMOVSXBQ", kSse41, Vx, Ww},
    {0x23, kPfx66, "PMOVSXWD", kSse41, Vx, Wq},
    {0x24, kPfx66, "PMOVSXWQ", kSse41, Vx, Wd},
    {0x25, kPfx66, "PMOVSXDQ", kSse41, Vx, Wq},
    {0x28, kPfx66, "PMULDQ", kSse41, Vx, Wx},
    {0x29, kPfx66, "PCMPEQQ", kSse41, Vx, Wx},
    {0x2A, kPfx66, "MOVNTDQA", kSse41, Vx, Mx},
    {0x2B, kPfx66, "PACKUSDW", kSse41, Vx, Wx},
    {0x30, kPfx66, "PMOVZXBW", kSse41, Vx, Wq},
    {0x31, kPfx66, "PMOVZXBD", kSse41, Vx, Wd},
    {0x32, kPfx66, "PMOVZXBQ", kSse41, Vx, Ww},
    {0x33, kPfx66, "PMOVZXWD", kSse41, Vx, Wq},
    {0x34, kPfx66, "PMOVZXWQ", kSse41, Vx, Wd},
    {0x35, kPfx66, "PMOVZXDQ", kSse41, Vx, Wq},
    {0x37, kPfx66, "PCMPGTQ", kSse42, Vx, Wx},
    {0x38, kPfx66, "PMINSB", kSse41, Vx, Wx},
    {0x39, kPfx66, "PMINSD", kSse41, Vx, Wx},
    {0x3A, kPfx66, "PMINUW", kSse41, Vx, Wx},
    {0x3B, kPfx66, "PMINUD", kSse41, Vx, Wx},
    {0x3C, kPfx66, "PMAXSB", kSse41, Vx, Wx},
    {0x3D, kPfx66, "PMAXSD", kSse41, Vx, Wx},
    {0x3E, kPfx66, "PMAXUW", kSse41, Vx, Wx},
    {0x3F, kPfx66, "PMAXUD", kSse41, Vx, Wx},
    {0x40, kPfx66, "PMULLD", kSse41, Vx, Wx},
    {0x41, kPfx66, "PHMINPOSUW", kSse41, Vx, Wx},
    {0x80, kPfx66, "INVEPT", kVmx, Gd, Mo},
    {0x81, kPfx66, "INVVPID", kVmx, Gd, Mo},
    {0x82, kPfx66, "INVPCID", kInvpcid, Gd, Mo},
    {0xC8, kPfxNone, "SHA1NEXTE", kSha, Vx, Wx},
    {0xC9, kPfxNone, "SHA1MSG1", kSha, Vx, Wx},
    {0xCA, kPfxNone, "SHA1MSG2", kSha, Vx, Wx},
    {0xCB, kPfxNone, "SHA256RNDS2", kSha, Vx, Wx, Xmm0},
    {0xCC, kPfxNone, "SHA256MSG1", kSha, Vx, Wx},
    {0xCD, kPfxNone, "SHA256MSG2", kSha, Vx, Wx},
    {0xCF, kPfx66, "GF2P8MULB", kGfni, Vx, Wx},
    {0xDB, kPfx66, "AESIMC", kAes, Vx, Wx},
    {0xDC, kPfx66, "AESENC", kAes, Vx, Wx},
    {0xDD, kPfx66, "AESENCLAST", kAes, Vx, Wx},
    {0xDE, kPfx66, "AESDEC", kAes, Vx, Wx},
    {0xDF, kPfx66, "AESDECLAST", kAes, Vx, Wx},
    {0xF0, kPfxBoth, "MOVBE", kMovbe, Gv, Mv},
    {0xF0, kPfxF2, "CRC32", kSse42, Gd, Eb},
    {0xF1, kPfxBoth, "MOVBE", kMovbe, Mv, Gv},
    {0xF1, kPfxF2, "CRC32", kSse42, Gd, Ev},
    {0xF5, kPfx66, "WRUSSD", kCet, Md, Gd},
    {0xF6, kPfxNone, "WRSSD", kCet, Md, Gd},
    {0xF6, kPfx66, "ADCX", kAdx, Gd, Ed},
    {0xF6, kPfxF3, "ADOX", kAdx, Gd, Ed},
    {0xF8, kPfx66, "MOVDIR64B", kMovdir64b, Gd, M},
    {0xF8, kPfxF2, "ENQCMD", kEnqcmd, Gd, M},
    {0xF8, kPfxF3, "ENQCMDS", kEnqcmd, Gd, M},
    {0xF9, kPfxNone, "MOVDIRI", kMovdiri, Md, Gd},
};
// clang-format on
static_assert(RowsSorted(kRows), "rows of one opcode stand together, in opcode order");
static_assert(RowsWellFormed(kRows));
constexpr std::array<uint16_t, 256> kFirst = IndexRows(kRows);
constexpr RowTable kTable{kRows, std::size(kRows), &kFirst};

}  // namespace

bool Decode0F38(Frame& f) {
  if (f.avail < 4) return false;  // opcode and ModRM are read for every row
  const OpRow* row = FindLegacyRow(f, kTable, f.At(2), 3);
  if (row == nullptr || !DecodeRow(f, *row, 2)) return false;
  // The MMX forms are SSSE3 too; only MOVBE's and CRC32's 66 changes the operand size.
  return true;
}

}  // namespace tarnwick::disasm
