// What each line of an analysed listing holds: where the analysis of the listed module knows
// the bytes, code is decoded only where an instruction starts, and data is shown as data. A
// switch table's entries are DWORD lines with the case address, its index table BYTE lines;
// in the sections that hold no code (a whole-image listing) an import slot or a relocated
// pointer is a DWORD line with the name of what it points at, a string is its text, the rest
// BYTE lines. Bytes no path of the analysis reached are decoded as before, except that an
// instruction never starts inside an address a base relocation marks, nor runs into known
// code or data. Without analyses every line is the decoder's (the linear listing).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analysis/module_analyses.h"
#include "disasm/dis_asm.h"

namespace tarnwick::analysis {

// One line of listed code.
struct CodeLine {
  uint32_t length = 1;
  bool data = false;  // a data line the analysis made (no decoder results)
  disasm::DecodeResults results;
};

// The lines of `code` (element 0 at `from`), as the listing shows them.
class CodeLayout {
 public:
  // `analyses` nullptr: the linear listing.
  CodeLayout(std::span<const uint8_t> code, uint32_t from, std::shared_ptr<ModuleAnalyses> analyses)
      : code_(code), from_(from), analyses_(std::move(analyses)) {}

  // The line at `offset`: its length and results, and in `text` the byte column and the
  // instruction or data text (an instruction's only when `with_text`: a pass that wants the
  // lines' lengths and results alone skips making it).
  CodeLine Line(uint32_t offset, std::string& text, bool with_text = true) const;
  bool analysed() const { return analyses_ != nullptr; }
  ModuleAnalyses* analyses() const { return analyses_.get(); }

 private:
  CodeLine Decoded(uint32_t offset, std::string& text, bool with_text = true) const;
  CodeLine Bytes(uint32_t offset, uint32_t length, std::string& text) const;
  CodeLine Dword(uint32_t offset, const ModuleAnalyses::Module& m, std::string& text) const;

  std::span<const uint8_t> code_;
  uint32_t from_;
  std::shared_ptr<ModuleAnalyses> analyses_;
  // The analysed module of the last line: the next lines are mostly in it.
  mutable const ModuleAnalyses::Module* last_ = nullptr;
};

}  // namespace tarnwick::analysis
