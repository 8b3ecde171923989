/*
 * Operations on a TargetSession: clearing what was built for one target, registering a module's
 * labels and symbol file, selecting a process and building the module list's rows, and the text
 * helpers for the process list. SelectProcess resets before it opens the process, so the registry,
 * labels and symbols never mix two processes, and each selection moves the generation count on.
 */
#include "process/target_session.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>

#include "base/ascii_case.h"
#include "base/path_text.h"
#include "pe/pe_file.h"
#include "process/enumeration.h"
#include "process/host_path.h"

namespace tarnwick::process {

void ResetSharedState(TargetSession& session) {
  session.modules.Clear();
  session.labels.Clear();
  session.symbols.Clear();
  ++session.generation;
}

void BuildModuleLabels(TargetSession& session, const std::string& name, uint32_t base,
                       const std::string& path) {
  pe::BuildModuleLabels(session.labels, session.target, name, base);
  // Nothing is read now: a module's symbols are read when first asked for.
  session.symbols.Add(name, HostPath(StripNtPrefix(path)));
}

std::string StripNtPrefix(const std::string& path) {
  return path.rfind("\\??\\", 0) == 0 ? path.substr(4) : path;
}

std::vector<ModuleRow> SelectProcess(TargetSession& session, uint32_t process_id) {
  ResetSharedState(session);
  session.target.Open(session.platform, process_id);
  std::vector<ModuleRow> rows;
  // On the NT path the rows are made from the registry once enumeration is done, their text
  // upper-cased; on the Toolhelp path each row is made in the callback with the path as reported.
  if (IsNtPlatform(session.platform)) {
    EnumerateModulesNt(session);
    for (const ModuleRecord& r : session.modules.records()) {
      ModuleRow row;
      row.path = StripNtPrefix(r.path);
      pe::FileHeaderInfo h = pe::ReadFileHeaders(row.path, session.platform, session.messages);
      row.text = base::UpperCase(row.path);
      row.base = r.base;
      row.image_base = h.ImageBase;
      row.size_of_image = h.SizeOfImage;
      row.code_start = r.base + h.BaseOfCode;
      row.size_of_code = h.SizeOfCode;
      rows.push_back(std::move(row));
    }
  } else {
    EnumerateModulesToolhelp(
        session, process_id,
        [&rows](const std::string& path, const pe::FileHeaderInfo& h, uint32_t base) {
          ModuleRow row;
          row.text = path;
          row.path = StripNtPrefix(path);
          row.base = base;
          row.image_base = h.ImageBase;
          row.size_of_image = h.SizeOfImage;
          row.code_start = h.ImageBase + h.BaseOfCode;
          row.size_of_code = h.SizeOfCode;
          rows.push_back(std::move(row));
        });
  }
  return rows;
}

std::string ProcessIdText(uint32_t process_id) {
  char buf[16];
  // Padded to at least six digits, and longer identifiers keep every digit: 1234 gives "001234",
  // 12345678 gives "12345678".
  std::snprintf(buf, sizeof buf, "%06u", static_cast<unsigned>(process_id));
  return buf;
}

bool Runs32BitCode(const TargetSession& session) {
  const std::vector<ModuleRecord>& modules = session.modules.records();
  if (modules.empty()) return true;
  uint8_t head[0x200] = {};
  // Only the front module is looked at, and at most 0x200 bytes of it, fewer when the module is
  // smaller.
  const uint32_t n = std::min<uint32_t>(sizeof head, modules.front().size);
  std::optional<pe::PeFileLayout> l;
  if (session.target.ReadMemory(modules.front().base, std::span<uint8_t>(head, n))) {
    l = pe::ParsePeFile(std::span<const uint8_t>(head, n), true);
  }
  // No module, an unreadable head or an unparsable one all count as 32-bit.
  return !l || !l->pe32_plus;
}

std::string ProcessNameText(const std::string& exe_file) {
  return base::PathTail(base::UpperCase(exe_file));
}

}  // namespace tarnwick::process
