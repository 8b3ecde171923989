#include "disasm/frame.h"

namespace tarnwick::disasm {

bool DecodeOneByte(Frame& f) {
  (void)f;
  return false;
}

}  // namespace tarnwick::disasm
