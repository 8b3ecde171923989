#include "cli/text_format.h"

#include "base/hex_text.h"

namespace tarnwick::cli {

void AppendDecimal(std::string& s, uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) s.push_back(digits[--n]);
}

void AppendFields(std::string& s, uint8_t forward, uint8_t is_err, const disasm::DecodeResults& r) {
  s += "len=" + std::to_string(forward) + " err=" + std::to_string(is_err) +
       " flow=" + std::to_string(r.FlowKind) + " ref=";
  base::AppendHex(s, static_cast<uint32_t>(r.RefAddress));
  s += " hasref=" + std::to_string(r.HasRef) + " imm=";
  base::AppendHex(s, static_cast<uint32_t>(r.ImmValue));
}

}  // namespace tarnwick::cli
