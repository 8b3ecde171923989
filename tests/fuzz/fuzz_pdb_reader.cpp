// Fuzz target for the PDB reader: the input is a whole program database. ASan checks that
// nothing outside the input is read; the checks below, that what is read stays within the
// file's own bounds (no symbol without a record behind it, one-line messages) and that every
// name the reader gives can be demangled.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "symbols/demangle.h"
#include "symbols/pdb_reader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  std::vector<pe::SectionHeader> sections(3);
  for (size_t i = 0; i < sections.size(); ++i) {
    sections[i].virtual_address = static_cast<uint32_t>(0x1000 * (i + 1));
  }
  symbols::PdbReadResult r = symbols::ReadPdb(std::span<const uint8_t>(data, size), sections);
  Check(r.ok || !r.error.empty());
  Check(r.error.find('\n') == std::string::npos);
  // Each symbol comes from a record of at least 14 bytes of some stream; the streams read
  // together are at most a few times the file.
  Check(r.read.symbols.size() <= (4 * size + 65536) / 14);
  for (const symbols::Symbol& s : r.read.symbols) {
    Check(!r.read.Name(s).empty());
    symbols::Demangle(r.read.Name(s));
  }
  for (const std::string& n : r.read.notes) Check(n.find('\n') == std::string::npos);
  return 0;
}
