// Small minidumps for tests, written by LLVM's yaml2obj from YAML text (Debian's llvm
// package), and the x86 CONTEXT records their threads and exception hold. Tests skip when
// yaml2obj is missing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarnwick::testing {

// The yaml2obj to run, or empty text when none is installed.
inline const std::string& Yaml2Obj() {
  static const std::string tool = [] {
    for (const char* name : {"yaml2obj-14", "yaml2obj", "yaml2obj-15", "yaml2obj-16"}) {
      const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
      if (std::system(probe.c_str()) == 0) return std::string(name);
    }
    return std::string();
  }();
  return tool;
}

// Writes the minidump that `yaml` describes to `out`; false when yaml2obj is missing or
// refuses the text.
inline bool WriteMinidump(const std::string& yaml, const std::filesystem::path& out) {
  if (Yaml2Obj().empty()) return false;
  const std::string in = out.string() + ".yaml";
  {
    std::ofstream f(in, std::ios::binary);
    f << yaml;
  }
  const std::string command = Yaml2Obj() + " '" + in + "' -o '" + out.string() + "'";
  const bool ok = std::system(command.c_str()) == 0;
  std::filesystem::remove(in);
  return ok;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

// The registers of a thread for ContextHex.
struct Registers {
  uint32_t eip = 0, esp = 0, ebp = 0;
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0;
  uint32_t eflags = 0x246;
};

// A 32-bit x86 CONTEXT (716 bytes, CONTEXT_i386 | CONTROL | INTEGER | SEGMENTS) with these
// registers, as the hexadecimal text yaml2obj takes.
inline std::string ContextHex(const Registers& r) {
  std::vector<uint8_t> c(716, 0);
  auto put = [&c](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) c[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 0x10007);
  put(140, 0x2B);  // GS
  put(144, 0x53);  // FS
  put(148, 0x2B);  // ES
  put(152, 0x2B);  // DS
  put(156, r.edi);
  put(160, r.esi);
  put(164, r.ebx);
  put(168, r.edx);
  put(172, r.ecx);
  put(176, r.eax);
  put(180, r.ebp);
  put(184, r.eip);
  put(188, 0x23);  // CS
  put(192, r.eflags);
  put(196, r.esp);
  put(200, 0x2B);  // SS
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : c) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

}  // namespace tarnwick::testing
