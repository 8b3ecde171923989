// The oracle's view of an instruction in our terms: which IsaExtension Zydis's ISA set
// (and, where its sets are coarser than ours, the mnemonic) stands for, and the
// encodings both decoders are known to treat differently on purpose. Test-only.
#pragma once

#include <Zydis/Zydis.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "disasm/isa_extension.h"

namespace tarnwick::oracle {

using disasm::IsaExtension;

// nullopt for an ISA set with no counterpart here (Xeon Phi KNC, Padlock, AMX, ...).
inline std::optional<IsaExtension> ZydisExtension(const ZydisDecodedInstruction& z) {
  using E = IsaExtension;
  // Checked before the ISA set because Zydis groups these mnemonics with instructions that map to
  // other extensions of ours. For example, TZCNT returns kBmi1 here whatever set Zydis files it
  // under.
  switch (z.mnemonic) {  // sets that hold instructions of several of ours
    case ZYDIS_MNEMONIC_SYSENTER:
    case ZYDIS_MNEMONIC_SYSEXIT:
      return E::kSysenter;
    case ZYDIS_MNEMONIC_SYSCALL:
    case ZYDIS_MNEMONIC_SYSRET:
      return E::kSyscall;
    case ZYDIS_MNEMONIC_UD0:
    case ZYDIS_MNEMONIC_UD1:
    case ZYDIS_MNEMONIC_UD2:
      return E::kUd;
    case ZYDIS_MNEMONIC_MOVDIR64B:
      return E::kMovdir64b;
    case ZYDIS_MNEMONIC_TZCNT:
      return E::kBmi1;
    case ZYDIS_MNEMONIC_PREFETCHW:
    case ZYDIS_MNEMONIC_PREFETCH:
      return E::kPrefetchw;
    default:
      break;
  }
  // Maps each listed Zydis ISA set to one extension; several sets often map to the same one.
  switch (z.meta.isa_set) {
    case ZYDIS_ISA_SET_I86:
    case ZYDIS_ISA_SET_I186:
    case ZYDIS_ISA_SET_I286REAL:
    case ZYDIS_ISA_SET_I386:
    case ZYDIS_ISA_SET_LAHF:
    case ZYDIS_ISA_SET_LONGMODE:
      // The base sets are split by category: a SYSTEM-category instruction maps to kSystem and
      // every other one to kI386.
      return z.meta.category == ZYDIS_CATEGORY_SYSTEM ? E::kSystem : E::kI386;
    case ZYDIS_ISA_SET_I286PROTECTED:
      return E::kSystem;
    case ZYDIS_ISA_SET_I486REAL:
    case ZYDIS_ISA_SET_I486:
      // The same category split as the base sets, but non-system instructions map to kI486.
      return z.meta.category == ZYDIS_CATEGORY_SYSTEM ? E::kSystem : E::kI486;
    case ZYDIS_ISA_SET_PENTIUMREAL:
    case ZYDIS_ISA_SET_RDPMC:
    case ZYDIS_ISA_SET_CMPXCHG16B:  // counted with CMPXCHG8B
      return E::kPentium;
    case ZYDIS_ISA_SET_CMOV:
    case ZYDIS_ISA_SET_FCMOV:
    case ZYDIS_ISA_SET_PPRO:
      // CMOV, FCMOV and the PPRO set are all counted as one extension.
      return E::kCmov;
    case ZYDIS_ISA_SET_FAT_NOP:
    case ZYDIS_ISA_SET_PREFETCH_NOP:
      return E::kNop;
    case ZYDIS_ISA_SET_X87:
      return E::kX87;
    case ZYDIS_ISA_SET_FXSAVE:
    case ZYDIS_ISA_SET_FXSAVE64:
      return E::kFxsr;
    case ZYDIS_ISA_SET_PENTIUMMMX:
      return E::kMmx;
    case ZYDIS_ISA_SET_AMD3DNOW:
      // The 3DNow! set is split by isa_ext, so its prefetch subset joins PREFETCHW and PREFETCH
      // under kPrefetchw.
      return z.meta.isa_ext == ZYDIS_ISA_EXT_AMD3DNOW_PREFETCH ? E::kPrefetchw : E::k3dNow;
    case ZYDIS_ISA_SET_AMD:
      return E::k3dNowExt;
    case ZYDIS_ISA_SET_SSE:
    case ZYDIS_ISA_SET_SSE_PREFETCH:
    case ZYDIS_ISA_SET_SSEMXCSR:
      return E::kSse;
    case ZYDIS_ISA_SET_SSE2:
    case ZYDIS_ISA_SET_SSE2MMX:
    case ZYDIS_ISA_SET_PAUSE:
      return E::kSse2;
    case ZYDIS_ISA_SET_SSE3:
    case ZYDIS_ISA_SET_SSE3X87:
      return E::kSse3;
    case ZYDIS_ISA_SET_SSSE3:
    case ZYDIS_ISA_SET_SSSE3MMX:
      return E::kSsse3;
    case ZYDIS_ISA_SET_SSE4:
      // Zydis's SSE4 set maps to kSse41, while SSE42 has its own case below.
      return E::kSse41;
    case ZYDIS_ISA_SET_SSE42:
      return E::kSse42;
    case ZYDIS_ISA_SET_SSE4A:
      return E::kSse4a;
    case ZYDIS_ISA_SET_AVX:
      return E::kAvx;
    case ZYDIS_ISA_SET_AVX2:
    case ZYDIS_ISA_SET_AVX2GATHER:
      return E::kAvx2;
    case ZYDIS_ISA_SET_FMA:
      return E::kFma;
    case ZYDIS_ISA_SET_FMA4:
      return E::kFma4;
    case ZYDIS_ISA_SET_XOP:
      return E::kXop;
    case ZYDIS_ISA_SET_TBM:
      return E::kTbm;
    case ZYDIS_ISA_SET_F16C:
      return E::kF16c;
    case ZYDIS_ISA_SET_AVX_VNNI:
      return E::kAvxVnni;
    case ZYDIS_ISA_SET_VAES:
    case ZYDIS_ISA_SET_AVX512_VAES_128:
    case ZYDIS_ISA_SET_AVX512_VAES_256:
    case ZYDIS_ISA_SET_AVX512_VAES_512:
      // The legacy and all three EVEX vector-length sets map to one extension; the same holds for
      // VPCLMULQDQ below.
      return E::kVaes;
    case ZYDIS_ISA_SET_VPCLMULQDQ:
    case ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_128:
    case ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_256:
    case ZYDIS_ISA_SET_AVX512_VPCLMULQDQ_512:
      return E::kVpclmulqdq;
    // Zydis splits AVX-512 sets by vector length, mask-register operations (KOP) and scalar forms.
    // All of them collapse into one extension per feature here and in the AVX-512 cases that
    // follow.
    case ZYDIS_ISA_SET_AVX512F_128:
    case ZYDIS_ISA_SET_AVX512F_128N:
    case ZYDIS_ISA_SET_AVX512F_256:
    case ZYDIS_ISA_SET_AVX512F_512:
    case ZYDIS_ISA_SET_AVX512F_KOP:
    case ZYDIS_ISA_SET_AVX512F_SCALAR:
      return E::kAvx512F;
    case ZYDIS_ISA_SET_AVX512CD_128:
    case ZYDIS_ISA_SET_AVX512CD_256:
    case ZYDIS_ISA_SET_AVX512CD_512:
      return E::kAvx512Cd;
    case ZYDIS_ISA_SET_AVX512BW_128:
    case ZYDIS_ISA_SET_AVX512BW_128N:
    case ZYDIS_ISA_SET_AVX512BW_256:
    case ZYDIS_ISA_SET_AVX512BW_512:
    case ZYDIS_ISA_SET_AVX512BW_KOP:
      return E::kAvx512Bw;
    case ZYDIS_ISA_SET_AVX512DQ_128:
    case ZYDIS_ISA_SET_AVX512DQ_128N:
    case ZYDIS_ISA_SET_AVX512DQ_256:
    case ZYDIS_ISA_SET_AVX512DQ_512:
    case ZYDIS_ISA_SET_AVX512DQ_KOP:
    case ZYDIS_ISA_SET_AVX512DQ_SCALAR:
      return E::kAvx512Dq;
    case ZYDIS_ISA_SET_AVX512ER_512:
    case ZYDIS_ISA_SET_AVX512ER_SCALAR:
      return E::kAvx512Er;
    case ZYDIS_ISA_SET_AVX512PF_512:
      return E::kAvx512Pf;
    case ZYDIS_ISA_SET_AVX512_4FMAPS_512:
    case ZYDIS_ISA_SET_AVX512_4FMAPS_SCALAR:
      return E::kAvx5124Fmaps;
    case ZYDIS_ISA_SET_AVX512_4VNNIW_512:
      return E::kAvx5124Vnniw;
    case ZYDIS_ISA_SET_AVX512_BF16_128:
    case ZYDIS_ISA_SET_AVX512_BF16_256:
    case ZYDIS_ISA_SET_AVX512_BF16_512:
      return E::kAvx512Bf16;
    case ZYDIS_ISA_SET_AVX512_BITALG_128:
    case ZYDIS_ISA_SET_AVX512_BITALG_256:
    case ZYDIS_ISA_SET_AVX512_BITALG_512:
      return E::kAvx512Bitalg;
    case ZYDIS_ISA_SET_AVX512_FP16_128:
    case ZYDIS_ISA_SET_AVX512_FP16_128N:
    case ZYDIS_ISA_SET_AVX512_FP16_256:
    case ZYDIS_ISA_SET_AVX512_FP16_512:
    case ZYDIS_ISA_SET_AVX512_FP16_SCALAR:
      return E::kAvx512Fp16;
    case ZYDIS_ISA_SET_AVX512_GFNI_128:
    case ZYDIS_ISA_SET_AVX512_GFNI_256:
    case ZYDIS_ISA_SET_AVX512_GFNI_512:
    case ZYDIS_ISA_SET_AVX_GFNI:
    case ZYDIS_ISA_SET_GFNI:
      // Five Zydis sets covering the GFNI encodings all map to kGfni.
      return E::kGfni;
    case ZYDIS_ISA_SET_AVX512_IFMA_128:
    case ZYDIS_ISA_SET_AVX512_IFMA_256:
    case ZYDIS_ISA_SET_AVX512_IFMA_512:
      return E::kAvx512Ifma;
    case ZYDIS_ISA_SET_AVX512_VBMI2_128:
    case ZYDIS_ISA_SET_AVX512_VBMI2_256:
    case ZYDIS_ISA_SET_AVX512_VBMI2_512:
      return E::kAvx512Vbmi2;
    case ZYDIS_ISA_SET_AVX512_VBMI_128:
    case ZYDIS_ISA_SET_AVX512_VBMI_256:
    case ZYDIS_ISA_SET_AVX512_VBMI_512:
      return E::kAvx512Vbmi;
    case ZYDIS_ISA_SET_AVX512_VNNI_128:
    case ZYDIS_ISA_SET_AVX512_VNNI_256:
    case ZYDIS_ISA_SET_AVX512_VNNI_512:
      return E::kAvx512Vnni;
    case ZYDIS_ISA_SET_AVX512_VP2INTERSECT_128:
    case ZYDIS_ISA_SET_AVX512_VP2INTERSECT_256:
    case ZYDIS_ISA_SET_AVX512_VP2INTERSECT_512:
      return E::kAvx512Vp2intersect;
    case ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_128:
    case ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_256:
    case ZYDIS_ISA_SET_AVX512_VPOPCNTDQ_512:
      return E::kAvx512Vpopcntdq;
    case ZYDIS_ISA_SET_POPCNT:
      return E::kPopcnt;
    case ZYDIS_ISA_SET_LZCNT:
      return E::kLzcnt;
    case ZYDIS_ISA_SET_BMI1:
      return E::kBmi1;
    case ZYDIS_ISA_SET_BMI2:
      return E::kBmi2;
    case ZYDIS_ISA_SET_MOVBE:
      return E::kMovbe;
    case ZYDIS_ISA_SET_ADOX_ADCX:
      return E::kAdx;
    case ZYDIS_ISA_SET_AES:
    case ZYDIS_ISA_SET_AVXAES:
      return E::kAes;
    case ZYDIS_ISA_SET_PCLMULQDQ:
      return E::kPclmulqdq;
    case ZYDIS_ISA_SET_SHA:
      return E::kSha;
    case ZYDIS_ISA_SET_RDRAND:
      return E::kRdrand;
    case ZYDIS_ISA_SET_RDSEED:
      return E::kRdseed;
    case ZYDIS_ISA_SET_RDTSCP:
      return E::kRdtscp;
    case ZYDIS_ISA_SET_RDPID:
      return E::kRdpid;
    case ZYDIS_ISA_SET_XSAVE:
      return E::kXsave;
    case ZYDIS_ISA_SET_XSAVEOPT:
      return E::kXsaveopt;
    case ZYDIS_ISA_SET_XSAVEC:
      return E::kXsavec;
    case ZYDIS_ISA_SET_XSAVES:
      return E::kXsaves;
    case ZYDIS_ISA_SET_MONITOR:
      return E::kMonitor;
    case ZYDIS_ISA_SET_MONITORX:
      return E::kMonitorx;
    case ZYDIS_ISA_SET_CLFSH:
      return E::kClflush;
    case ZYDIS_ISA_SET_CLFLUSHOPT:
      return E::kClflushopt;
    case ZYDIS_ISA_SET_CLWB:
      return E::kClwb;
    case ZYDIS_ISA_SET_CLZERO:
      return E::kClzero;
    case ZYDIS_ISA_SET_CLDEMOTE:
      return E::kCldemote;
    case ZYDIS_ISA_SET_PREFETCHWT1:
      return E::kPrefetchwt1;
    case ZYDIS_ISA_SET_MOVDIR:
      return E::kMovdiri;
    case ZYDIS_ISA_SET_WAITPKG:
      return E::kWaitpkg;
    case ZYDIS_ISA_SET_SERIALIZE:
      return E::kSerialize;
    case ZYDIS_ISA_SET_PT:
      return E::kPtwrite;
    case ZYDIS_ISA_SET_RDPRU:
      return E::kRdpru;
    case ZYDIS_ISA_SET_INVPCID:
      return E::kInvpcid;
    case ZYDIS_ISA_SET_PCONFIG:
      return E::kPconfig;
    case ZYDIS_ISA_SET_ENQCMD:
      return E::kEnqcmd;
    case ZYDIS_ISA_SET_HRESET:
      return E::kHreset;
    case ZYDIS_ISA_SET_SMAP:
      return E::kSmap;
    case ZYDIS_ISA_SET_SMX:
      return E::kSmx;
    case ZYDIS_ISA_SET_VTX:
    case ZYDIS_ISA_SET_VMFUNC:
      // VTX and VMFUNC both count as kVmx.
      return E::kVmx;
    case ZYDIS_ISA_SET_SVM:
      return E::kSvm;
    case ZYDIS_ISA_SET_CET:
      return E::kCet;
    case ZYDIS_ISA_SET_RTM:
    case ZYDIS_ISA_SET_TSX_LDTRK:
      return E::kTsx;
    case ZYDIS_ISA_SET_MPX:
      return E::kMpx;
    case ZYDIS_ISA_SET_PKU:
      return E::kPku;
    // Any set not listed above yields nullopt, and ZydisExtensionName then falls back to Zydis's
    // own set name.
    default:
      return std::nullopt;
  }
}

// The extension's display name, or "zydis:" and the ISA set's name for one with no
// counterpart here.
inline std::string ZydisExtensionName(const ZydisDecodedInstruction& z) {
  // Uses our display name when a counterpart exists; otherwise the result is "zydis:" followed by
  // Zydis's ISA set string.
  if (auto e = ZydisExtension(z)) return std::string(disasm::IsaExtensionName(*e));
  return std::string("zydis:") + ZydisISASetGetString(z.meta.isa_set);
}

// Index of the opcode after the legacy prefixes (the ones our decoder takes), and after
// REX prefixes in 64-bit code.
inline size_t SkipLegacyPrefixes(std::span<const uint8_t> code, size_t i, bool x64 = false) {
  // Stops at the first byte that is not a prefix. If every byte from i on is a prefix, the result
  // is code.size().
  while (i < code.size()) {
    // Bytes 40 to 4F are REX only in 64-bit mode and are INC/DEC otherwise, so they are skipped
    // only when x64 is set. They are skipped anywhere in the run, so 66 48 0F gives the index of
    // 0F.
    if (x64 && (code[i] & 0xF0) == 0x40) {  // REX
      ++i;
      continue;
    }
    // The segment overrides 26 2E 36 3E 64 65, operand-size 66, address-size 67, LOCK F0, REPNE F2
    // and REP F3.
    switch (code[i]) {
      case 0x26:
      case 0x2E:
      case 0x36:
      case 0x3E:
      case 0x64:
      case 0x65:
      case 0x66:
      case 0x67:
      case 0xF0:
      case 0xF2:
      case 0xF3:
        ++i;
        continue;
      default:
        return i;
    }
  }
  return i;
}

// Encodings that the two decoders treat differently by design: 82 (the old alias of
// group 1), D6 (SALC), F1 (INT1), 0F 18 with a register operand (a hint NOP only with a
// memory operand here) and 0F B9 (UD1, shown as data here). A disagreement at one of
// them is expected and is no failure.
inline bool KeptEncoding(std::span<const uint8_t> code, size_t i) {
  // Checks the byte after the legacy prefixes, with x64 left at its default.
  const size_t op = SkipLegacyPrefixes(code, i);
  // A run of prefixes reaching the end of the code has no opcode to match.
  if (op >= code.size()) return false;
  const uint8_t b = code[op];
  if (b == 0x82 || b == 0xD6 || b == 0xF1) return true;
  // A two-byte opcode needs a byte after 0F; a section ending right after 0F gives false.
  if (b != 0x0F || op + 1 >= code.size()) return false;
  const uint8_t b1 = code[op + 1];
  if (b1 == 0xB9) return true;
  // The top two bits of the ModRM byte are the mod field, and 3 means a register operand. For
  // example, 0F 18 C0 gives C0>>6 = 3, so true, while 0F 18 00 gives 0, the memory form, so false.
  // The form with no ModRM byte left gives false.
  return b1 == 0x18 && op + 2 < code.size() && (code[op + 2] >> 6) == 3;
}

}  // namespace tarnwick::oracle
