/*
 * Measures runs of equal bytes and writes the text of the decoder's data lines, used when bytes
 * are shown as data instead of an instruction.
 */
#include "disasm/internal/data_lines.h"

namespace tarnwick::disasm {

int RunLength(std::span<const uint8_t> data, int32_t p) {
  const uint8_t v = data[static_cast<size_t>(p)];
  int n = 1;
  const size_t size = data.size();
  // Stops at kMaxRun or the span's end: bytes 00 00 00 00 01 from p = 0 give 4, while twenty zeros
  // give 16.
  while (n < kMaxRun && static_cast<size_t>(p) + n < size &&
         data[static_cast<size_t>(p) + n] == v) {
    ++n;
  }
  return n;
}

void WriteRunText(Text& t, uint8_t v, int n) {
  t.Clear();
  t.Append("BYTE ")
      .AppendDecimal(v)
      .Append(" DUP(")
      .AppendDecimal(static_cast<uint32_t>(n))
      .Append(')');
}

void WriteByteText(Text& t, uint8_t b) {
  t.Clear();
  t.Append("BYTE ").AppendHexPair(b);
}

}  // namespace tarnwick::disasm
