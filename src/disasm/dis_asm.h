// The x86 decoder: turns the bytes at one index of a byte array into one line of
// Intel-syntax text, its length, and the few facts about the instruction that the
// listing needs (what it refers to, how it transfers control, which instruction-set
// extension it belongs to).
//
// One decoder API: `Decode` (one instruction) and `InstructionWalker` (a linear sweep), with
// unsigned addresses, a format struct and a returned record, serve every caller. The
// format's mode picks 32-bit code (the default; addresses are 32-bit and wrap) or 64-bit
// code (REX prefixes, 64-bit registers and addresses, RIP-relative operands). The
// `DisAsm` object with `DisAssemble` in its documented byte-flag form stays as a thin wrapper
// over `Decode`, for the decoder's own tests and fuzzers.
//
// The decoder takes bytes and an address, nothing else: it never reads process memory
// and never reads outside the span it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disasm/isa_extension.h"

namespace tarnwick::disasm {

// Control-flow kind of the last decoded instruction (the complete set).
enum FlowKinds : uint8_t {
  kFlowNone = 0,
  kFlowJump = 1,          // JMP with a known target (E9, EB, JMPE)
  kFlowCall = 2,          // CALL rel32
  kFlowCallIndirect = 3,  // CALL r/m (FF /2, FF /3)
  kFlowJumpIndirect = 4,  // JMP r/m (FF /4, FF /5)
  kFlowMovLoad = 5,       // MOV r, r/m (8B)
  kFlowBranch = 8,        // Jcc, LOOPcc, JECXZ with a known target
  kFlowFarJump16 = 10,
  kFlowFarJump32 = 11,
  kFlowFarCall16 = 12,
  kFlowFarCall32 = 13,
};

// What a decoder call leaves behind besides its text. Reset by every call.
struct DecodeResults {
  uint64_t RefAddress = 0;         // referenced address (or immediate); 0 when none
  FlowKinds FlowKind = kFlowNone;  // how the instruction transfers control
  bool HasRef = false;             // the reference is worth probing for string data
  uint32_t ImmValue = 0;           // immediate read by a ModRM decoder with an immediate
};

// IsErr values.
enum DecodeStatus : uint8_t {
  kDecoded = 0,   // an instruction
  kDataByte = 1,  // one undecodable byte shown as data
  kDataRun = 2,   // a run of equal bytes shown as one data line
};

inline constexpr int kByteColumnWidth = 50;

// The processor mode the bytes are decoded in.
enum class DecodeMode : uint8_t {
  k32 = 0,  // 32-bit protected mode
  k64 = 1,  // 64-bit mode
};

// What goes in front of the instruction text of a decoded line, and the mode.
struct LineFormat {
  bool address = false;      // the address in hex without leading zeros, then a tab
  bool byte_column = false;  // the instruction's bytes, padded to kByteColumnWidth
  // false: no text at all (an empty line, whatever the fields above say), for callers that
  // only want the length, the status, the extension and the results; those are the same
  // as with text.
  bool text = true;
  DecodeMode mode = DecodeMode::k32;
};

// Everything one decoder call gives besides its text.
struct Decoded {
  uint8_t length = 1;                            // bytes, prefixes included (1..255)
  DecodeStatus status = kDataByte;               // an instruction or a data line
  IsaExtension extension = IsaExtension::kI386;  // the instruction's; kI386 for data lines
  DecodeResults results;                         // RefAddress, FlowKind, HasRef, ImmValue
};

// Decodes the instruction that starts at `address`, in `code` whose element 0 is at
// `base`, and writes its line into `text` (capacity reused). In 32-bit mode addresses are
// 32-bit and wrap (the high halves of `base` and `address` are ignored); in 64-bit mode
// they are 64-bit.
// The instruction may use the bytes up to the end of `code`, never beyond. An address
// outside `code` reads nothing: an empty text, length 1, kDataByte.
Decoded Decode(std::span<const uint8_t> code, uint64_t base, uint64_t address, LineFormat format,
               std::string& text);

// A linear sweep over `code` (element 0 at `base`): every Next() decodes the instruction
// after the previous one, from element 0 to the end:
//   for (InstructionWalker w(code, base, format); w.Next();) Use(w.Address(), w.Text());
class InstructionWalker {
 public:
  InstructionWalker(std::span<const uint8_t> code, uint64_t base, LineFormat format = {})
      : code_(code), base_(base), format_(format) {
    current_.length = 0;  // the first Next() decodes at offset 0
  }

  // Decodes the next instruction; false once the walk has reached the end of `code`.
  bool Next() {
    offset_ += current_.length;
    if (offset_ >= code_.size()) return false;
    current_ = Decode(code_, base_, Address(), format_, text_);
    return true;
  }

  // The current instruction (after a Next() that returned true); 32-bit in 32-bit mode.
  uint64_t Address() const {
    const uint64_t a = base_ + offset_;
    return format_.mode == DecodeMode::k64 ? a : static_cast<uint32_t>(a);
  }
  size_t Offset() const { return offset_; }
  const Decoded& Instruction() const { return current_; }
  uint8_t Length() const { return current_.length; }
  DecodeStatus Status() const { return current_.status; }
  IsaExtension Extension() const { return current_.extension; }
  const DecodeResults& Results() const { return current_.results; }
  std::string_view Text() const { return text_; }
  std::span<const uint8_t> Bytes() const { return code_.subspan(offset_, current_.length); }

 private:
  std::span<const uint8_t> code_;
  uint64_t base_;
  LineFormat format_;
  size_t offset_ = 0;
  Decoded current_;
  std::string text_;
};

class DisAsm {
 public:
  DisAsm();

  // Virtual address of Data[0] for the following calls (32-bit, wraps).
  void BaseAddress(int32_t Address) { base_ = static_cast<uint32_t>(Address); }
  int32_t BaseAddress() const { return static_cast<int32_t>(base_); }

  // Length of the instruction that ends exactly at Start, searching up to 49 bytes back.
  // A Start outside 0..Data.size() gives Backward 0 and IsErr kDataByte.
  void DisassembleBack(std::span<const uint8_t> Data, int32_t Start, uint8_t& Backward,
                       uint8_t& IsErr);

  // Decodes the instruction at Data[Start]. HexAdr == 1 puts the address and a tab in
  // front, BinDump == 1 the 50-character byte column. Forward receives the length
  // (>= 1), IsErr a DecodeStatus. Start must index an element of Data; when it does not,
  // nothing is read and the call gives an empty text, Forward 1 and IsErr kDataByte.
  std::string DisAssemble(std::span<const uint8_t> Data, int32_t Start, uint8_t& Forward,
                          uint8_t HexAdr, uint8_t BinDump, uint8_t& IsErr);

  // The same, writing into `out` (its capacity is reused across calls).
  void DisAssemble(std::span<const uint8_t> Data, int32_t Start, uint8_t& Forward, uint8_t HexAdr,
                   uint8_t BinDump, uint8_t& IsErr, std::string& out);

  // Results of the most recent DisAssemble call.
  const DecodeResults& Results() const { return results_; }
  uint32_t RefAddress() const { return results_.RefAddress; }
  FlowKinds FlowKind() const { return results_.FlowKind; }
  bool HasRef() const { return results_.HasRef; }
  uint32_t ImmValue() const { return results_.ImmValue; }

 private:
  uint32_t base_ = 0;
  DecodeResults results_;
};

}  // namespace tarnwick::disasm
