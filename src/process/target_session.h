// The program-wide state of the selected target, as one context object passed explicitly:
// the platform, the open target handle, the module registry, the label table and the table
// of the modules' own symbols (read the first time a listing or a lookup needs them). The desktop
// program keeps one instance for all its windows; the command line and tests make their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/message_port.h"
#include "pe/file_headers.h"
#include "pe/label_table.h"
#include "process/error_log.h"
#include "process/module_registry.h"
#include "process/platform.h"
#include "process/target_handle.h"
#include "symbols/symbol_table.h"

namespace tarnwick::process {

class TargetSession {
 public:
  TargetSession(Platform& platform, base::MessagePort& messages, ErrorLog& log)
      : platform(platform),
        messages(messages),
        log(log),
        symbols(symbols::SymbolOptionsFromEnvironment()) {}
  TargetSession(const TargetSession&) = delete;
  TargetSession& operator=(const TargetSession&) = delete;

  Platform& platform;
  base::MessagePort& messages;
  ErrorLog& log;
  TargetHandle target;
  ModuleRegistry modules;
  pe::LabelTable labels;
  symbols::SymbolTable symbols;
  // Counts the resets of the shared state: what was made from it before is stale once it
  // changes.
  uint64_t generation = 0;
};

// Empties the registry, the label table and the symbol table, and counts a generation.
void ResetSharedState(TargetSession& session);

// Parses the image at `base` and adds its labels under `name`, and names the module's file
// (`path` as the system reports it) for its symbols. Every module that enters the registry
// gets its labels this way, right after it is added.
void BuildModuleLabels(TargetSession& session, const std::string& name, uint32_t base,
                       const std::string& path);

// One row of the main window's module list.
// The header values come from the module's file; all four are 0 when it could not be read or
// is not a PE image (then code_start is the module's base).
struct ModuleRow {
  std::string text;            // the path, upper case on the NT path, as reported on the other
  std::string path;            // the path without "\??\"; its file gave the header values
  uint32_t base = 0;           // where the module is in the target (0 when it has no record)
  uint32_t image_base = 0;     // ImageBase, from the file
  uint32_t size_of_image = 0;  // SizeOfImage, from the file
  uint32_t code_start = 0;     // the "BaseOfCode" column: module base + BaseOfCode
  uint32_t size_of_code = 0;   // SizeOfCode, from the file
};

// Selecting a process: resets the shared state, opens `process_id` as the target, enumerates
// its modules (NT path or Toolhelp path, as IsNtPlatform says) with their labels, and
// returns the module list's rows in order.
std::vector<ModuleRow> SelectProcess(TargetSession& session, uint32_t process_id);

// Whether the process's program (its first module) is 32-bit code (also when its headers
// cannot be read).
bool Runs32BitCode(const TargetSession& session);

// Removes a leading "\??\" from a module path.
std::string StripNtPrefix(const std::string& path);

// The process list's row texts: the identifier in decimal zero-padded to six digits, and
// PathTail of the upper-cased executable name.
std::string ProcessIdText(uint32_t process_id);
std::string ProcessNameText(const std::string& exe_file);

}  // namespace tarnwick::process
