// The EVEX maps (62 prefix): AVX-512 with opmasks, zeroing, embedded broadcast, rounding
// and SAE, and the compressed 8-bit displacement.
#include "disasm/frame.h"
#include "disasm/opcode_rows.h"

namespace tarnwick::disasm {

bool DecodeEvex(Frame& f) {
  (void)f;
  return false;
}

}  // namespace tarnwick::disasm
