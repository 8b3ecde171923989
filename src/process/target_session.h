// The program-wide state of the selected target, as one context object passed explicitly:
// the platform, the open target handle, the module registry, the label table and the two
// names that are reset with them. The desktop program keeps one instance for all its
// windows; the command line and tests make their own.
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

namespace tarnwick::process {

class TargetSession {
 public:
  TargetSession(Platform& platform, base::MessagePort& messages, ErrorLog& log)
      : platform(platform), messages(messages), log(log) {}
  TargetSession(const TargetSession&) = delete;
  TargetSession& operator=(const TargetSession&) = delete;

  Platform& platform;
  base::MessagePort& messages;
  ErrorLog& log;
  TargetHandle target;
  ModuleRegistry modules;
  pe::LabelTable labels;
  std::string exportModuleName;   // of the image parsed last for labels
  std::string listingModuleName;  // the module holding the start of the current listing
};

// Empties the registry and the label table and clears the two names.
void ResetSharedState(TargetSession& session);

// Parses the image at `base` and adds its labels under `name` (Part of every module added
// to the registry).
void BuildModuleLabels(TargetSession& session, const std::string& name, uint32_t base);

// One row of the main window's module list.
struct ModuleRow {
  std::string text;          // the path, upper case on the NT path, as reported on the other
  std::string path;          // the path without "\??\"; its file gave the header values
  uint32_t base = 0;         // where the module is in the target (0 when it has no record)
  uint32_t ImageBase = 0;    // from the file
  uint32_t SizeOfImage = 0;  // from the file
  uint32_t CodeStart = 0;    // the "BaseOfCode" column: module base + BaseOfCode
  uint32_t SizeOfCode = 0;   // from the file
};

// Selecting a process: resets the shared state, opens `processId` as the target, enumerates
// its modules (NT path or Toolhelp path, as IsNtPlatform says) with their labels, and
// returns the module list's rows in order.
std::vector<ModuleRow> SelectProcess(TargetSession& session, uint32_t processId);

// Removes a leading "\??\" from a module path.
std::string StripNtPrefix(const std::string& path);

// The process list's row texts: the identifier in decimal zero-padded to six digits, and
// PathTail of the upper-cased executable name.
std::string ProcessIdText(uint32_t processId);
std::string ProcessNameText(const std::string& exeFile);

}  // namespace tarnwick::process
