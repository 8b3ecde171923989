// The x86 decoder: turns the bytes at one index of a byte array into one line of
// Intel-syntax text, its length, and the few facts about the instruction that the
// listing needs (what it refers to and how it transfers control).
//
// The decoder takes bytes and an address, nothing else: it never reads process memory
// and never reads outside the span it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>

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

// What a DisAssemble call leaves behind besides its text. Reset by every call.
struct DecodeResults {
  int32_t RefAddress = 0;  // referenced address (or immediate); 0 when none
  uint8_t FlowKind = 0;    // one of FlowKinds
  uint8_t HasRef = 0;      // 1 when the reference is worth probing for string data
  int32_t ImmValue = 0;    // immediate read by a ModRM decoder with an immediate
};

// IsErr values.
enum DecodeStatus : uint8_t {
  kDecoded = 0,   // an instruction
  kDataByte = 1,  // one undecodable byte shown as data
  kDataRun = 2,   // a run of equal bytes shown as one data line
};

inline constexpr int kByteColumnWidth = 50;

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
  int32_t RefAddress() const { return results_.RefAddress; }
  uint8_t FlowKind() const { return results_.FlowKind; }
  uint8_t HasRef() const { return results_.HasRef; }
  int32_t ImmValue() const { return results_.ImmValue; }

 private:
  uint32_t base_ = 0;
  DecodeResults results_;
};

// The one decoder instance shared by the whole program.
DisAsm& SharedDisAsm();

}  // namespace tarnwick::disasm
