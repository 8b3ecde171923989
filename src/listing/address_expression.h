// Address expressions: the one reading of an address that a user types, wherever it is typed
// (the listing's From/To fields, go to, the command line).
//
//   expr    := term (('+' | '-') term)*
//   term    := '[' expr ']'              the DWORD stored at expr in the target
//            | NUMBER                    1 to 8 hex digits, optionally "0x" before or "h" after
//            | MODULE                    the module's base (file name with or without its
//                                        extension, any case)
//            | MODULE '!' EXPORT         an exported function by name
//            | MODULE '!' SYMBOL         else a symbol of the module's own files, by its name
//                                        or its readable name
//            | MODULE '!#' ORDINAL       an exported function by ordinal (decimal, or 0x hex)
//
// A word that is a hexadecimal number is a number, so "add" is 0xADD, not a module; a module
// whose name is all hex digits is reached with its extension ("beef.dll"). A forwarded export
// is followed into the module it names when that module is loaded. The result stays within
// 0..FFFFFFFF at every step; when an expression does not resolve, the error names the part
// that failed ("no export 'CreateFileX' in kernel32.dll").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pe/image_parser.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"
#include "symbols/symbol_table.h"

namespace tarnwick::listing {

class AddressEvaluator {
 public:
  // `modules` and `memory` must outlive the evaluator and stay unchanged while it is used.
  AddressEvaluator(const process::ModuleRegistry& modules, const pe::TargetMemory& memory)
      : modules_(modules), memory_(memory) {}

  // The value of `text`; nullopt with the reason in `error` when it does not resolve.
  std::optional<uint32_t> Evaluate(std::string_view text, std::string& error);
  // The modules' symbols for names that no export has (nullptr: none); the table must
  // outlive the evaluator.
  void SetSymbols(const symbols::SymbolTable* table) { symbols_ = table; }

 private:
  // The exports of the module at `base`, parsed once.
  const pe::ImageInfo& ImageAt(uint32_t base);

  const process::ModuleRegistry& modules_;
  const pe::TargetMemory& memory_;
  std::unordered_map<uint32_t, pe::ImageInfo> images_;
  const symbols::SymbolTable* symbols_ = nullptr;
};

// Where an address lies: the module that holds it and the offset from its base.
struct AddressPlace {
  std::string module;  // empty when no module holds it
  uint32_t offset = 0;
};
AddressPlace PlaceOf(const process::ModuleRegistry& modules, uint32_t address);

}  // namespace tarnwick::listing
