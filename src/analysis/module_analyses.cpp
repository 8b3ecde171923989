/*
 * Holds one entry per registered module that has a name and a nonzero size, and builds each
 * module's image and analysis once. At and Make find the module through IndexAt. At either
 * analyses at once or, with on-demand making off, queues the module's base for TakeWanted.
 * Prepare, Run and Store split the same work so the analysis can run away from the reading thread.
 * Function names come from an export first, then a symbol, then a generated name.
 */
#include "analysis/module_analyses.h"

#include <algorithm>
#include <utility>

#include "analysis/module_lookup.h"

namespace tarnwick::analysis {

ModuleAnalyses::ModuleAnalyses(const pe::TargetMemory& memory,
                               const process::ModuleRegistry& modules,
                               const symbols::SymbolTable* symbols)
    : memory_(memory), symbols_(symbols) {
  for (const process::ModuleRecord& r : modules.records()) {
    if (r.name.empty() || r.size == 0) continue;
    Module m;
    m.base = r.base;
    m.size = r.size;
    m.name = r.name;
    m.base_name = std::string(ModuleBaseName(r.name));
    modules_.push_back(std::move(m));
  }
}

size_t ModuleAnalyses::IndexAt(uint32_t address) {
  size_t i = last_;
  // The unsigned subtraction wraps for addresses below base, so one compare tests [base,
  // base+size). The module of the last hit is tried first, and last_ changes only on a hit.
  if (i >= modules_.size() || address - modules_[i].base >= modules_[i].size) {
    i = 0;
    while (i < modules_.size() && address - modules_[i].base >= modules_[i].size) ++i;
    if (i == modules_.size()) return i;
    last_ = i;
  }
  return i;
}

const ModuleAnalyses::Module* ModuleAnalyses::At(uint32_t address) {
  if (make_on_demand_) return Make(address);
  const size_t i = IndexAt(address);
  if (i == modules_.size()) return nullptr;
  const Module& m = modules_[i];
  // A module with no image has never been tried. Its base is queued only once, in the order first
  // asked for.
  if (!m.image) {
    if (std::find(wanted_.begin(), wanted_.end(), m.base) == wanted_.end())
      wanted_.push_back(m.base);
    return nullptr;
  }
  // A module with an image but no analysis could not be read, and it is not read again.
  return m.analysis ? &m : nullptr;
}

const ModuleAnalyses::Module* ModuleAnalyses::Make(uint32_t address) {
  const size_t i = IndexAt(address);
  if (i == modules_.size()) return nullptr;
  Module& m = modules_[i];
  // The image is kept even when Read fails, so an unreadable module is tried only once.
  if (!m.image) {
    m.image = std::make_unique<ModuleImage>();
    if (m.image->Read(memory_, m.base)) {
      AnalysisOptions options;
      if (symbols_ != nullptr) {
        m.names = symbols_->Find(m.name);
        // Symbols are used only when the table finds this module's file name.
        if (m.names != nullptr) options.symbols = &m.names->symbols();
      }
      m.analysis = std::make_unique<ModuleAnalysis>(*m.image, options);
    }
  }
  return m.analysis ? &m : nullptr;
}

std::vector<uint32_t> ModuleAnalyses::TakeWanted() {
  return std::exchange(wanted_, {});
}

std::unique_ptr<ModuleAnalyses::Pending> ModuleAnalyses::Prepare(uint32_t base) {
  const size_t i = IndexAt(base);
  // Needs the exact base of a module that has no image yet; any image, even an unreadable one,
  // means the module is done.
  if (i == modules_.size() || modules_[i].base != base || modules_[i].image) return nullptr;
  auto pending = std::make_unique<Pending>();
  pending->base = base;
  pending->image = std::make_unique<ModuleImage>();
  if (!pending->image->Read(memory_, base)) {
    modules_[i].image = std::move(pending->image);  // unreadable: not asked again
    return nullptr;
  }
  if (symbols_ != nullptr) {
    if (const symbols::ModuleNames* names = symbols_->Find(modules_[i].name))
      pending->symbols = std::make_unique<symbols::ModuleSymbols>(names->symbols());
  }
  return pending;
}

void ModuleAnalyses::Run(Pending& pending) {
  AnalysisOptions options;
  options.symbols = pending.symbols.get();
  pending.analysis = std::make_unique<ModuleAnalysis>(*pending.image, options);
}

void ModuleAnalyses::Store(std::unique_ptr<Pending> pending) {
  if (!pending || !pending->analysis) return;
  const size_t i = IndexAt(pending->base);
  // Checked again because At or Make may have built this module since Prepare; in that case the
  // pending result is dropped.
  if (i == modules_.size() || modules_[i].base != pending->base || modules_[i].image) return;
  Module& m = modules_[i];
  if (symbols_ != nullptr) m.names = symbols_->Find(m.name);
  m.image = std::move(pending->image);
  m.analysis = std::move(pending->analysis);
}

const ReferenceIndex* ModuleAnalyses::KeptReferences(uint32_t address) {
  const size_t i = IndexAt(address);
  return i < modules_.size() ? modules_[i].references.get() : nullptr;
}

void ModuleAnalyses::KeepReferences(uint32_t address, ReferenceIndex index) {
  const size_t i = IndexAt(address);
  if (i < modules_.size())
    modules_[i].references = std::make_unique<ReferenceIndex>(std::move(index));
}

std::string FunctionName(const ModuleImage& image, const symbols::ModuleNames* names,
                         std::string_view base_name, uint32_t rva) {
  std::string name(base_name);
  name += '.';
  for (const ImageExport& e : image.exports()) {
    // The first export at this RVA wins over any symbol for it.
    if (e.rva == rva) return name + e.name;
  }
  if (names != nullptr) {
    if (const std::string_view s = names->At(rva); !s.empty()) return name + std::string(s);
  }
  // The generated name uses the absolute address: base 0x400000 and rva 0x1000 give
  // "module.fn_00401000".
  return name + GeneratedName(image.base() + rva);
}

std::string FunctionNameIn(const ModuleAnalyses::Module& m, uint32_t rva) {
  // Empty unless the analysis found a function starting exactly at `rva`.
  if (m.analysis == nullptr || m.analysis->FunctionAt(rva) == nullptr) return {};
  return FunctionName(*m.image, m.names, m.base_name, rva);
}

std::string ModuleAnalyses::FunctionName(uint32_t address) {
  const Module* m = At(address);
  return m ? FunctionNameIn(*m, address - m->base) : std::string();
}

}  // namespace tarnwick::analysis
