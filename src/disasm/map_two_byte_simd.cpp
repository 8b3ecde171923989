#include "disasm/frame.h"

namespace tarnwick::disasm {

bool DecodeTwoByteSimd(Frame& f) {
  (void)f;
  return false;
}

}  // namespace tarnwick::disasm
