#include "cli/text_format.h"

#include "disasm/text_buf.h"

namespace tarnwick::cli {

void AppendHex8(std::string& s, uint32_t v) {
  char digits[8];
  for (int i = 7; i >= 0; --i, v >>= 4) digits[i] = disasm::kHexDigits[v & 0xF];
  s.append(digits, 8);
}

void AppendHex(std::string& s, uint32_t v) {
  disasm::TextBuf<8> t;
  t.AppendHex(v);
  s.append(t.View());
}

void AppendFields(std::string& s, uint8_t forward, uint8_t is_err,
                  const disasm::DecodeResults& r) {
  s += "len=" + std::to_string(forward) + " err=" + std::to_string(is_err) +
       " flow=" + std::to_string(r.FlowKind) + " ref=";
  AppendHex(s, static_cast<uint32_t>(r.RefAddress));
  s += " hasref=" + std::to_string(r.HasRef) + " imm=";
  AppendHex(s, static_cast<uint32_t>(r.ImmValue));
}

}  // namespace tarnwick::cli
