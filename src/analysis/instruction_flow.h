// How one decoded instruction passes control on, for the analysis's walks: it falls through
// to the next, returns, jumps, branches, calls, jumps through memory or a register, or stops
// the path (INT3, HLT, UD2, bytes that are no instruction). Also the padding compilers put
// between functions, and the instructions that ordinary compiled code never holds (a sign
// that bytes taken for code are not code).
#pragma once

#include <cstdint>
#include <span>

#include "disasm/dis_asm.h"

namespace tarnwick::analysis {

enum class FlowType : uint8_t {
  kNext,          // falls through
  kReturn,        // RET, RETF, IRET
  kJump,          // JMP to a known target
  kBranch,        // Jcc, LOOPcc, JECXZ: to the target or on
  kCall,          // CALL to a known target, then on (when the callee returns)
  kCallIndirect,  // CALL through a register or memory, then on
  kJumpIndirect,  // JMP through a register or memory
  kStop,          // INT3, HLT, UD2, a far jump: the path ends here
  kInvalid,       // no instruction: a data line of the decoder
};

struct Flow {
  FlowType type = FlowType::kNext;
  uint32_t target = 0;  // for kJump, kBranch, kCall; the memory operand for the indirect ones
  bool memory = false;  // the indirect ones: through a memory operand at `target` (no
                        // register in its address)
  bool rare = false;    // an instruction compiled code does not hold (I/O, system, BCD...)
};

// The flow of the instruction `bytes` (its bytes, `decoded.length` of them) as decoded.
Flow FlowOf(std::span<const uint8_t> bytes, const disasm::Decoded& decoded);

// The length of the padding instruction or run of fill bytes at the start of `bytes`: INT3
// (CC), NOP (90), multi-byte NOPs (0F 1F /0, 66 90, 66 0F 1F ...), the do-nothing LEA and MOV
// forms compilers pad with, and zeros; 0 when the bytes start with something else.
uint32_t PaddingLength(std::span<const uint8_t> bytes);

}  // namespace tarnwick::analysis
