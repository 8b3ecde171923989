// The analyses of the modules a range of a target reaches, each module analysed the first time
// an address inside it is asked for, and the names of the functions found in them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/module_analysis.h"
#include "analysis/module_image.h"
#include "analysis/module_strings.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"
#include "symbols/symbol_table.h"

namespace tarnwick::analysis {

// The analyses of the modules a listing reaches, each made the first time it is asked for.
class ModuleAnalyses {
 public:
  // `symbols` may be nullptr (an analysis without the modules' symbols).
  ModuleAnalyses(const pe::TargetMemory& memory, const process::ModuleRegistry& modules,
                 const symbols::SymbolTable* symbols);

  struct Module {
    uint32_t base = 0;
    uint32_t size = 0;
    std::string name;       // the file name
    std::string base_name;  // the file name before its first "."
    const symbols::ModuleNames* names = nullptr;
    std::unique_ptr<ModuleImage> image;
    std::unique_ptr<ModuleAnalysis> analysis;    // nullptr when it cannot be read
    std::unique_ptr<ReferenceIndex> references;  // kept once made whole
  };
  // The module that holds `address`, analysed; nullptr when no analysed module holds it. A
  // module not analysed yet is analysed now, or, when analyses are not made on demand, is
  // left as it is and its base kept among the wanted ones.
  const Module* At(uint32_t address);
  // As At, analysing the module now whatever the setting.
  const Module* Make(uint32_t address);
  // Whether At analyses a module the first time it is asked for (true, the default).
  void set_make_on_demand(bool make) { make_on_demand_ = make; }
  // The bases of the modules At left unanalysed since the last call, in the order asked for.
  std::vector<uint32_t> TakeWanted();

  // An analysis made away from the target: Prepare reads the module's image and copies its
  // symbols (on the thread that reads the target), Run analyses that copy (on any thread, one
  // pending analysis per thread) and Store keeps the result (back on the first thread).
  struct Pending {
    uint32_t base = 0;
    std::unique_ptr<ModuleImage> image;
    std::unique_ptr<symbols::ModuleSymbols> symbols;
    std::unique_ptr<ModuleAnalysis> analysis;
  };
  // nullptr when no module is based at `base` or it has been analysed (or found unreadable).
  std::unique_ptr<Pending> Prepare(uint32_t base);
  static void Run(Pending& pending);
  // Keeps `pending`'s analysis unless the module has been analysed meanwhile.
  void Store(std::unique_ptr<Pending> pending);
  // The name of the function at `address` ("module.name"): its export, its symbol, or its
  // generated name; empty when no function starts there.
  std::string FunctionName(uint32_t address);

  // The reference index of the module that holds `address`, once one was kept for it (the
  // strings' "referred to by" asked again); nullptr before, or when no module holds it.
  const ReferenceIndex* KeptReferences(uint32_t address);
  // Keeps `index`, made whole from the module that holds `address`.
  void KeepReferences(uint32_t address, ReferenceIndex index);

 private:
  // The index of the module that holds `address`; modules_.size() when none does.
  size_t IndexAt(uint32_t address);

  const pe::TargetMemory& memory_;
  const symbols::SymbolTable* symbols_;
  std::vector<Module> modules_;
  size_t last_ = 0;
  bool make_on_demand_ = true;
  std::vector<uint32_t> wanted_;
};

// The name of a function found at `rva` of `m`, as above.
std::string FunctionNameIn(const ModuleAnalyses::Module& m, uint32_t rva);

// The name of the function at `rva` of `image`, after the module's base name and a dot: its
// export, its symbol in `names` (nullptr for none), or its generated name.
std::string FunctionName(const ModuleImage& image, const symbols::ModuleNames* names,
                         std::string_view base_name, uint32_t rva);

}  // namespace tarnwick::analysis
