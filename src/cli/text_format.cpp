/*
 * Appends numbers in decimal and in short hex to strings, and writes a decoded instruction's
 * length, status, flow kind, reference and immediate as one line of key=value fields.
 */
#include "cli/text_format.h"

#include "base/hex_text.h"

namespace tarnwick::cli {

// Digits are gathered lowest first and then pushed in reverse; 20 places hold UINT64_MAX, and the
// do-while writes "0" for zero.
void AppendDecimal(std::string& s, uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) s.push_back(digits[--n]);
}

void AppendHex64(std::string& s, uint64_t v) {
  // Above 32 bits, the high half is written without padding and the low half with all eight
  // digits: 0x10000002A gives "1" then "0000002A".
  if (v >> 32 != 0) {
    base::AppendHex(s, static_cast<uint32_t>(v >> 32));
    base::AppendHex8(s, static_cast<uint32_t>(v));
  } else {
    base::AppendHex(s, static_cast<uint32_t>(v));
  }
}

void AppendFields(std::string& s, const disasm::Decoded& d) {
  const disasm::DecodeResults& r = d.results;
  s += "len=" + std::to_string(d.length) + " err=" + std::to_string(d.status) +
       " flow=" + std::to_string(r.FlowKind) + " ref=";
  AppendHex64(s, r.RefAddress);
  s += " hasref=" + std::to_string(r.HasRef ? 1 : 0) + " imm=";
  base::AppendHex(s, r.ImmValue);
}

}  // namespace tarnwick::cli
