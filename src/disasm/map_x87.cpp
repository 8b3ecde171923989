#include "disasm/frame.h"

namespace tarnwick::disasm {

bool DecodeX87(Frame& f) {
  (void)f;
  return false;
}

}  // namespace tarnwick::disasm
