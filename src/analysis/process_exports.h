// The process's modules as the comparison's binding and the naming of destinations see
// them: their export tables read from the target, each function's RVA as the module's file
// holds it (a table changed since the load does not change what the slots were bound to).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/mapped_headers.h"
#include "pe/image_reader.h"
#include "pe/image_tables.h"
#include "pe/target_memory.h"
#include "process/module_registry.h"

namespace tarnwick::analysis {

// Export names read per module, at most.
inline constexpr uint64_t kMaxNames = 1u << 20;
// Name bytes compared per module's binding, at most.
inline constexpr uint64_t kLookupBudget = 64u << 20;

// The module's name: its file name as the module list has it, else the tail of its path.
std::string ModuleName(const process::ModuleRecord& m);

// The file of module `m` (named `name`): in the first of `file_dirs` that has it, else at the
// path the process reports (as this system opens it; a target can write that path: it is read
// only when it is a local path, base::PathOrigin::kTarget). Both come back absolute.
std::string FilePath(const process::ModuleRecord& m, const std::string& name,
                     const std::vector<std::string>& file_dirs);

class ProcessExports {
 public:
  ProcessExports(const pe::TargetMemory& target, std::span<const process::ModuleRecord> modules,
                 const std::vector<std::string>& file_dirs);

  // The index of the module an import names ("kernel32" or "KERNEL32.dll").
  std::optional<size_t> FindModule(const std::string& imported) const;

  // The address an import of `name` (or of `ordinal` when name is empty) from module `m`
  // binds to, following forwarders; nullopt when the loader would leave it unbound.
  std::optional<uint32_t> Resolve(size_t m, const std::string& name, uint32_t ordinal,
                                  uint16_t hint, uint64_t& budget, int hops = 0);

  // "kernel32.dll!CreateFileW", "kernel32.dll+1a2b" or "outside any module".
  std::string Describe(uint64_t address);

 private:
  struct State {
    bool opened = false;
    std::unique_ptr<pe::ImageReader> reader;
    std::optional<pe::ExportTable> table;
    bool named = false;
    bool file_read = false;
    MappedHeaders headers;  // as loaded
    std::optional<std::vector<uint32_t>> file_functions;
    std::unordered_map<uint32_t, std::string> names;  // function RVA -> its first name
  };

  std::optional<uint32_t> FileFunction(size_t m, uint32_t k);
  pe::ExportTable* Table(size_t m);
  const std::unordered_map<uint32_t, std::string>& Names(size_t m);

  pe::CachedPages pages_;
  std::span<const process::ModuleRecord> modules_;
  const std::vector<std::string>& file_dirs_;
  std::vector<State> states_;
  std::unordered_map<std::string, size_t> by_name_;
};

}  // namespace tarnwick::analysis
