// The analysis of one module: where its functions start and end, which bytes of its code
// sections are code, data or padding, and its switch tables with their case targets. Found by
// recursive descent from every start the image names (entry point, exports, TLS callbacks,
// symbols when given, calls, pointers the base relocations mark), then by the gaps between the
// code found: padding is padding, and a function start in a gap is taken only where decoding
// it is consistent with everything known.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/module_image.h"
#include "analysis/switch_table.h"
#include "pe/target_memory.h"
#include "symbols/module_symbols.h"

namespace tarnwick::analysis {

// How a function was found, strongest first.
enum class FoundBy : uint8_t {
  kEntryPoint,
  kExport,
  kTlsCallback,
  kSymbol,       // a function symbol of the module's files
  kCall,         // the target of a direct call
  kJump,         // the target of a tail call: a jump to code nothing else runs into
  kDataPointer,  // a relocated pointer outside the code (a table of functions, a vtable)
  kCodePointer,  // a relocated address an instruction uses (PUSH OFFSET f, MOV r,OFFSET f)
  kGap,          // code in a gap between known code: a prologue or a start after padding
};

// "entry", "export", "tls", "symbol", "call", "jump", "data pointer", "code pointer", "gap".
std::string_view FoundByText(FoundBy found_by);

struct Function {
  uint32_t start = 0;  // RVA of its first instruction
  uint32_t end = 0;    // RVA of the last byte of its last block
  uint32_t size = 0;   // bytes of its instructions
  FoundBy found_by = FoundBy::kCall;
  bool no_return = false;  // no path of it returns
};

// What the analysis knows of one byte of the image.
enum ByteKind : uint8_t {
  kUnknown = 0,
  kInstruction = 1,  // the first byte of an instruction
  kInstructionBody = 2,
  kData = 3,  // a table (switch, index) or other data in code
  kPadding = 4,
};

struct AnalysisOptions {
  // The module's symbols (COFF, PDB); functions among them are starts. nullptr for none.
  const symbols::ModuleSymbols* symbols = nullptr;
};

// Flags of the image bytes from the first byte of the code sections to the end of the last:
// the bytes the analysis decodes and marks. Outside that span a read gives 0 and a write is
// dropped, so the flags cost the code's size rather than the image's.
class ByteFlags {
 public:
  ByteFlags() = default;
  ByteFlags(uint32_t image_size, uint32_t first, uint32_t end)
      : image_size_(image_size),
        first_(first),
        span_(end > first ? end - first : 0),
        bytes_(span_ + kSlack, 0) {}
  uint8_t& operator[](uint32_t rva) {
    if (rva - first_ < span_) return bytes_[rva - first_];
    outside_ = 0;
    return outside_;
  }
  uint8_t operator[](uint32_t rva) const { return rva - first_ < span_ ? bytes_[rva - first_] : 0; }
  // Whether `rva` lies in the span.
  bool Holds(uint32_t rva) const { return rva - first_ < span_; }
  // Sets (clears) the flags of `mask` on the bytes of [from, end) in the span.
  void Set(uint32_t from, uint32_t end, uint8_t mask) {
    Clamp(from, end);
    for (uint32_t i = from; i < end; ++i) bytes_[i - first_] |= mask;
  }
  void Clear(uint32_t from, uint32_t end, uint8_t mask) {
    Clamp(from, end);
    for (uint32_t i = from; i < end; ++i) bytes_[i - first_] &= static_cast<uint8_t>(~mask);
  }
  // How many bytes from `from` on, in the span, have (flags & mask) == value.
  uint32_t Run(uint32_t from, uint8_t mask, uint8_t value) const {
    if (from - first_ >= span_) return 0;
    const uint8_t* p = bytes_.data() + (from - first_);
    const uint8_t* const end = bytes_.data() + span_;
    const uint8_t* q = p;
    while (q < end && (*q & mask) == value) ++q;
    return static_cast<uint32_t>(q - p);
  }
  // Whether a byte of [from, end) has a flag of `mask`: eight bytes at a time (the slack
  // after the span lets the last read run past it).
  bool AnyIn(uint32_t from, uint32_t end, uint8_t mask) const {
    Clamp(from, end);
    if (from >= end) return false;
    const uint64_t wide = 0x0101010101010101ull * mask;
    const uint8_t* p = bytes_.data() + (from - first_);
    for (uint32_t n = end - from;; n -= 8, p += 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (n < 8) return (w & wide & ((uint64_t{1} << (8 * n)) - 1)) != 0;
      if (w & wide) return true;
      if (n == 8) return false;
    }
  }
  // The image's size: every RVA below it may be asked for.
  size_t size() const { return image_size_; }
  size_t capacity() const { return bytes_.capacity(); }

 private:
  static constexpr uint32_t kSlack = 8;
  // Narrows [from, end) to the span.
  void Clamp(uint32_t& from, uint32_t& end) const {
    from = std::max(from, first_);
    end = std::min(end, first_ + span_);
  }
  uint32_t image_size_ = 0;
  uint32_t first_ = 0;
  uint32_t span_ = 0;
  std::vector<uint8_t> bytes_;
  uint8_t outside_ = 0;
};

class ModuleAnalysis {
 public:
  // Analyses `image`. The image must outlive the analysis.
  ModuleAnalysis(const ModuleImage& image, const AnalysisOptions& options = {});

  const ModuleImage& image() const { return *image_; }
  // By start.
  const std::vector<Function>& functions() const { return functions_; }
  // By jump.
  const std::vector<SwitchTable>& switch_tables() const { return switches_; }

  // The function that starts at `rva`, or nullptr.
  const Function* FunctionAt(uint32_t rva) const;
  // The function whose [start, end] holds `rva` (the nearest start below it), or nullptr.
  const Function* FunctionContaining(uint32_t rva) const;
  ByteKind KindAt(uint32_t rva) const;
  // The switch table of the jump at `rva`, or nullptr.
  const SwitchTable* SwitchAt(uint32_t rva) const;
  // The switch table whose entries (or index bytes) hold `rva`, or nullptr.
  const SwitchTable* TableAt(uint32_t rva) const;
  // The switch jumps that lead to `rva` as a case target, in address order.
  std::vector<uint32_t> SwitchJumpsTo(uint32_t rva) const;
  // Instructions the analysis decoded.
  uint64_t instruction_count() const { return instructions_; }
  // Bytes held for the analysis at its peak, beyond the image.
  uint64_t peak_bytes() const { return peak_bytes_; }

 private:
  friend class Analyser;
  const ModuleImage* image_;
  std::vector<Function> functions_;
  std::vector<SwitchTable> switches_;
  ByteFlags flags_;  // the analysis's flags of the code's bytes
  // (case target, switch jump) by target.
  std::vector<std::pair<uint32_t, uint32_t>> cases_;
  uint64_t instructions_ = 0;
  uint64_t peak_bytes_ = 0;
};

// The name shown for a function found by analysis that has none: "fn_" and its address in
// eight hexadecimal digits (fn_00401000).
std::string GeneratedName(uint32_t address);

// Whether an imported function by this name never returns (ExitProcess, abort, ...).
bool IsNoReturnImport(std::string_view function);

}  // namespace tarnwick::analysis
