// objdump -t as the oracle for COFF symbol tables: its function entries (type 0x20 in a
// section of the file) by RVA. Empty when objdump cannot be run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tarnwick::testing {

inline std::string RunTool(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// "[ 12](sec  1)(fl 0x00)(ty   20)(scl   3) (nx 1) 0x00000000 _Name": the function entries as
// RVA -> names, with `section_rvas` (in section table order) turning section and value into
// an RVA.
inline std::multimap<uint32_t, std::string> ObjdumpFunctions(
    const std::string& file, const std::vector<uint32_t>& section_rvas) {
  std::multimap<uint32_t, std::string> out;
  std::string text = RunTool("objdump -t '" + file + "'");
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    int sec = 0, scl = 0, nx = 0;
    unsigned fl = 0, ty = 0, value = 0;
    int name_at = 0;
    if (std::sscanf(line.c_str(), "[%*d](sec %d)(fl 0x%x)(ty %x)(scl %d) (nx %d) 0x%x %n", &sec,
                    &fl, &ty, &scl, &nx, &value, &name_at) < 6 ||
        name_at == 0) {
      continue;
    }
    if (ty != 0x20 || sec < 1 || static_cast<size_t>(sec) > section_rvas.size()) continue;
    out.emplace(section_rvas[sec - 1] + value, line.substr(name_at));
  }
  return out;
}

}  // namespace tarnwick::testing
