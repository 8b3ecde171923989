// The instruction-set extensions the decoder tells apart: every opcode row names the
// extension (CPUID feature or processor generation) that introduced its instruction, and
// every decoded instruction carries it, so a census of a program's code answers which
// processor the program needs.
//
// One list gives each extension its enumerator and its display name; the enum, the name
// array and the count are all generated from it, so they cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::disasm {

// clang-format off
// X(enumerator, display name). The order is the census's column order: the integer
// generations first, then the FPU and SIMD families, then the single-feature extensions,
// then system and vendor-specific sets. kI386 is first (value 0): a row that names no
// extension is base integer code.
#define TARNWICK_ISA_EXTENSIONS(X)                                            \
  /* Base integer instruction set, by the generation that introduced it */   \
  X(kI386,            "i386")          /* the 80386 integer set */            \
  X(kI486,            "i486")          /* BSWAP, CMPXCHG, XADD, INVD, ... */  \
  X(kPentium,         "Pentium")       /* CPUID, CMPXCHG8B, RDTSC, RDMSR */   \
  X(kCmov,            "CMOV")          /* P6: CMOVcc, FCMOVcc, FCOMI */       \
  X(kSysenter,        "SYSENTER")      /* SYSENTER, SYSEXIT */                \
  X(kSyscall,         "SYSCALL")       /* AMD SYSCALL, SYSRET */              \
  X(kNop,             "NOPL")          /* 0F 1F multi-byte NOP, hint NOPs */  \
  X(kX87,             "x87")           /* the floating-point unit */          \
  X(kFxsr,            "FXSR")          /* FXSAVE, FXRSTOR */                  \
  /* SIMD families */                                                         \
  X(kMmx,             "MMX")                                                  \
  X(kMmxExt,          "MMXEXT")        /* AMD's share of SSE's MMX forms */   \
  X(k3dNow,           "3DNow!")                                               \
  X(k3dNowExt,        "3DNow!+")                                              \
  X(kSse,             "SSE")                                                  \
  X(kSse2,            "SSE2")                                                 \
  X(kSse3,            "SSE3")                                                 \
  X(kSsse3,           "SSSE3")                                                \
  X(kSse41,           "SSE4.1")                                               \
  X(kSse42,           "SSE4.2")                                               \
  X(kSse4a,           "SSE4a")                                                \
  X(kAvx,             "AVX")                                                  \
  X(kAvx2,            "AVX2")                                                 \
  X(kFma,             "FMA")                                                  \
  X(kFma4,            "FMA4")                                                 \
  X(kXop,             "XOP")                                                  \
  X(kTbm,             "TBM")                                                  \
  X(kF16c,            "F16C")                                                 \
  X(kAvxVnni,         "AVX-VNNI")                                             \
  X(kAvxIfma,         "AVX-IFMA")                                             \
  X(kAvxVnniInt8,     "AVX-VNNI-INT8")                                        \
  X(kAvxNeConvert,    "AVX-NE-CONVERT")                                       \
  X(kVaes,            "VAES")                                                 \
  X(kVpclmulqdq,      "VPCLMULQDQ")                                           \
  X(kAvx512F,         "AVX512F")                                              \
  X(kAvx512Cd,        "AVX512CD")                                             \
  X(kAvx512Bw,        "AVX512BW")                                             \
  X(kAvx512Dq,        "AVX512DQ")                                             \
  X(kAvx512Vl,        "AVX512VL")                                             \
  X(kAvx512Ifma,      "AVX512IFMA")                                           \
  X(kAvx512Vbmi,      "AVX512VBMI")                                           \
  X(kAvx512Vbmi2,     "AVX512VBMI2")                                          \
  X(kAvx512Vnni,      "AVX512VNNI")                                           \
  X(kAvx512Bitalg,    "AVX512BITALG")                                         \
  X(kAvx512Vpopcntdq, "AVX512VPOPCNTDQ")                                      \
  X(kAvx512Bf16,      "AVX512BF16")                                           \
  X(kAvx512Fp16,      "AVX512FP16")                                           \
  X(kAvx512Vp2intersect, "AVX512VP2INTERSECT")                                \
  X(kAvx512Er,        "AVX512ER")      /* Xeon Phi */                         \
  X(kAvx512Pf,        "AVX512PF")      /* Xeon Phi */                         \
  X(kAvx5124Fmaps,    "AVX512-4FMAPS") /* Xeon Phi */                         \
  X(kAvx5124Vnniw,    "AVX512-4VNNIW") /* Xeon Phi */                         \
  /* Single-feature extensions */                                             \
  X(kPopcnt,          "POPCNT")                                               \
  X(kLzcnt,           "LZCNT")                                                \
  X(kBmi1,            "BMI1")          /* TZCNT, ANDN, BEXTR, BLSx */         \
  X(kBmi2,            "BMI2")                                                 \
  X(kMovbe,           "MOVBE")                                                \
  X(kAdx,             "ADX")                                                  \
  X(kAes,             "AES")                                                  \
  X(kPclmulqdq,       "PCLMULQDQ")                                            \
  X(kSha,             "SHA")                                                  \
  X(kGfni,            "GFNI")                                                 \
  X(kRdrand,          "RDRAND")                                               \
  X(kRdseed,          "RDSEED")                                               \
  X(kRdtscp,          "RDTSCP")                                               \
  X(kRdpid,           "RDPID")                                                \
  X(kXsave,           "XSAVE")         /* XSAVE, XRSTOR, XGETBV, XSETBV */    \
  X(kXsaveopt,        "XSAVEOPT")                                             \
  X(kXsavec,          "XSAVEC")                                               \
  X(kXsaves,          "XSAVES")                                               \
  X(kMonitor,         "MONITOR")       /* MONITOR, MWAIT */                   \
  X(kMonitorx,        "MONITORX")      /* AMD MONITORX, MWAITX */             \
  X(kClflush,         "CLFLUSH")                                              \
  X(kClflushopt,      "CLFLUSHOPT")                                           \
  X(kClwb,            "CLWB")                                                 \
  X(kClzero,          "CLZERO")                                               \
  X(kCldemote,        "CLDEMOTE")                                             \
  X(kPrefetchw,       "PREFETCHW")     /* PREFETCH, PREFETCHW (0F 0D) */      \
  X(kPrefetchwt1,     "PREFETCHWT1")                                          \
  X(kMovdiri,         "MOVDIRI")                                              \
  X(kMovdir64b,       "MOVDIR64B")                                            \
  X(kWaitpkg,         "WAITPKG")       /* UMONITOR, UMWAIT, TPAUSE */         \
  X(kSerialize,       "SERIALIZE")                                            \
  X(kPtwrite,         "PTWRITE")                                              \
  X(kRdpru,           "RDPRU")                                                \
  X(kWbnoinvd,        "WBNOINVD")                                             \
  X(kInvpcid,         "INVPCID")                                              \
  X(kPconfig,         "PCONFIG")                                              \
  X(kEnqcmd,          "ENQCMD")                                               \
  X(kHreset,          "HRESET")                                               \
  /* System, virtualisation and protection */                                 \
  X(kSystem,          "system")        /* privileged and descriptor-table */  \
  X(kSmap,            "SMAP")          /* CLAC, STAC */                       \
  X(kSmx,             "SMX")           /* GETSEC */                           \
  X(kVmx,             "VMX")                                                  \
  X(kSvm,             "SVM")                                                  \
  X(kCet,             "CET")           /* ENDBR32, shadow stack */          \
  X(kTsx,             "TSX")           /* XBEGIN, XEND, XABORT, XTEST */      \
  X(kMpx,             "MPX")                                                  \
  X(kPku,             "PKU")           /* RDPKRU, WRPKRU */                   \
  X(kUd,              "UD")            /* UD0, UD1, UD2: defined as invalid */
// clang-format on

enum class IsaExtension : uint8_t {
#define TARNWICK_ISA_ENUMERATOR(name, text) name,
  TARNWICK_ISA_EXTENSIONS(TARNWICK_ISA_ENUMERATOR)
#undef TARNWICK_ISA_ENUMERATOR
};

inline constexpr std::array kIsaExtensionNames = {
#define TARNWICK_ISA_NAME(name, text) std::string_view{text},
    TARNWICK_ISA_EXTENSIONS(TARNWICK_ISA_NAME)
#undef TARNWICK_ISA_NAME
};

inline constexpr std::size_t kIsaExtensionCount = kIsaExtensionNames.size();
static_assert(kIsaExtensionCount == static_cast<std::size_t>(IsaExtension::kUd) + 1,
              "every extension has exactly one display name");
static_assert(kIsaExtensionCount <= 256, "IsaExtension is stored in one byte");

// The display name ("SSE4.1", "AVX512BW", "i386"...).
constexpr std::string_view IsaExtensionName(IsaExtension extension) {
  auto index = static_cast<std::size_t>(extension);
  return index < kIsaExtensionCount ? kIsaExtensionNames[index] : std::string_view{};
}

// The extension with this display name (exact spelling, ASCII case ignored); nullopt for
// an unknown name.
constexpr std::optional<IsaExtension> FindIsaExtension(std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < kIsaExtensionCount; ++i) {
    std::string_view candidate = kIsaExtensionNames[i];
    if (candidate.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k)
      same = lower(candidate[k]) == lower(name[k]);
    if (same) return static_cast<IsaExtension>(i);
  }
  return std::nullopt;
}

static_assert(IsaExtensionName(IsaExtension::kSse41) == "SSE4.1");
static_assert(FindIsaExtension("avx512bw") == IsaExtension::kAvx512Bw);

}  // namespace tarnwick::disasm
