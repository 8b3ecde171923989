// Fuzz target for the decoder: random byte arrays walked as the listing walks them.
// Every call must return a length >= 1 that stays inside the array, a status of 0, 1 or
// 2, a known extension and a non-empty text; ASan checks that nothing outside the array
// is read. Decode (the record form) must give what DisAssemble gives at every step, and
// the same without text (an empty text). The backward search must find the instruction
// before a start that the forward walk reached from index 0 through decoded instructions.
// The same array is then walked in 64-bit mode (at a base above 4 GiB), with the same
// checks of length, status, extension and text, with and without text.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"

using tarnwick::disasm::DisAsm;
using tarnwick::disasm::IsaExtension;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t base = data[0] | data[1] << 8 | data[2] << 16 | uint32_t{data[3]} << 24;
  // A heap copy of exactly the array, so that ASan sees any read past its end.
  std::vector<uint8_t> bytes(data + 4, data + size);
  std::span<const uint8_t> span(bytes);
  DisAsm dasm;
  dasm.BaseAddress(static_cast<int32_t>(base));
  std::string text;
  size_t i = 0;
  bool clean = true;  // every call so far decoded an instruction or a run
  size_t check_at = 0, check_len = 0;
  while (i < bytes.size()) {
    uint8_t forward = 0, is_err = 9;
    const uint8_t flags = static_cast<uint8_t>(i & 3);
    dasm.DisAssemble(span, static_cast<int32_t>(i), forward, flags & 1, flags >> 1, is_err, text);
    if (forward < 1 || i + forward > bytes.size() || is_err > 2 || text.empty()) std::abort();
    std::string record_text;
    const tarnwick::disasm::Decoded d = tarnwick::disasm::Decode(
        span, base, base + static_cast<uint32_t>(i),
        {.address = (flags & 1) != 0, .byte_column = (flags >> 1) != 0}, record_text);
    if (record_text != text || d.length != forward || d.status != is_err ||
        d.results.RefAddress != dasm.RefAddress() || d.results.FlowKind != dasm.FlowKind() ||
        d.results.HasRef != dasm.HasRef() || d.results.ImmValue != dasm.ImmValue() ||
        static_cast<size_t>(d.extension) >= tarnwick::disasm::kIsaExtensionCount ||
        (d.status != tarnwick::disasm::kDecoded && d.extension != IsaExtension::kI386)) {
      std::abort();
    }
    // Without text: the same instruction, no text.
    const tarnwick::disasm::Decoded bare =
        tarnwick::disasm::Decode(span, base, base + static_cast<uint32_t>(i),
                                 {.address = (flags & 1) != 0, .text = false}, record_text);
    if (!record_text.empty() || bare.length != d.length || bare.status != d.status ||
        bare.extension != d.extension || bare.results.RefAddress != d.results.RefAddress ||
        bare.results.FlowKind != d.results.FlowKind || bare.results.HasRef != d.results.HasRef ||
        bare.results.ImmValue != d.results.ImmValue) {
      std::abort();
    }
    if (is_err == 1) clean = false;
    i += forward;
    if (clean && i <= 49 && i < bytes.size()) {
      check_at = i;
      check_len = forward;
    }
  }
  // The backward search starts its first try at index 0 when the start is at most 49
  // bytes in, so it must find the chain of the forward walk from 0.
  if (check_at != 0) {
    uint8_t back = 0, back_err = 0;
    dasm.DisassembleBack(span, static_cast<int32_t>(check_at), back, back_err);
    if (back != check_len) std::abort();
  }

  // 64-bit mode.
  const uint64_t base64 = uint64_t{base} << 32 | base;
  using tarnwick::disasm::DecodeMode;
  for (size_t k = 0; k < bytes.size();) {
    const uint8_t flags = static_cast<uint8_t>(k & 3);
    const tarnwick::disasm::Decoded d = tarnwick::disasm::Decode(
        span, base64, base64 + k,
        {.address = (flags & 1) != 0, .byte_column = (flags >> 1) != 0, .mode = DecodeMode::k64},
        text);
    if (d.length < 1 || k + d.length > bytes.size() || d.status > 2 || text.empty() ||
        text.find('\x01') != std::string::npos ||
        static_cast<size_t>(d.extension) >= tarnwick::disasm::kIsaExtensionCount ||
        (d.status != tarnwick::disasm::kDecoded && d.extension != IsaExtension::kI386)) {
      std::abort();
    }
    std::string bare_text;
    const tarnwick::disasm::Decoded bare = tarnwick::disasm::Decode(
        span, base64, base64 + k, {.text = false, .mode = DecodeMode::k64}, bare_text);
    if (!bare_text.empty() || bare.length != d.length || bare.status != d.status ||
        bare.extension != d.extension || bare.results.RefAddress != d.results.RefAddress ||
        bare.results.FlowKind != d.results.FlowKind || bare.results.HasRef != d.results.HasRef ||
        bare.results.ImmValue != d.results.ImmValue) {
      std::abort();
    }
    k += d.length;
  }
  return 0;
}
