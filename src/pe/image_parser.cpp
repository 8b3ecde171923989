#include "pe/image_parser.h"

namespace tarnwick::pe {

std::string OrdinalText(std::string_view prefix, uint32_t value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string s(prefix);
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[value & 15];
    value >>= 4;
  } while (value != 0);
  while (n > 0) s.push_back(buf[--n]);
  s.push_back('h');
  return s;
}

ImageInfo ParseImage(const TargetMemory&, uint32_t) { return {}; }

}  // namespace tarnwick::pe
