#include "disasm/frame.h"

namespace tarnwick::disasm {

bool DecodeTwoByte(Frame& f) {
  (void)f;
  return false;
}

}  // namespace tarnwick::disasm
