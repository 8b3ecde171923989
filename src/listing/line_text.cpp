#include "listing/line_text.h"

namespace tarnwick::listing {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

}  // namespace

void AppendHex8(std::string& out, uint32_t v) {
  char buf[8];
  for (int i = 7; i >= 0; --i, v >>= 4) buf[i] = kDigits[v & 0xF];
  out.append(buf, 8);
}

void AppendHex(std::string& out, uint32_t v) {
  char buf[8];
  int i = 8;
  do {
    buf[--i] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0);
  out.append(buf + i, 8 - i);
}

}  // namespace tarnwick::listing
