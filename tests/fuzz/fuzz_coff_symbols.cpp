// Fuzz target for the COFF symbol table, the long section names and the CodeView record: the
// input is a PE file. ASan checks that nothing outside the input is read; the checks below,
// that every symbol has an entry of the table behind it and one name per section comes back.
// The first names also go through the demangler, whose input here is whatever the file holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pe/pe_file.h"
#include "symbols/codeview.h"
#include "symbols/coff_symbols.h"
#include "symbols/demangle.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  std::span<const uint8_t> file(data, size);
  // Raw text through the demangler too, so that its parser sees any bytes.
  symbols::Demangle(std::string_view(reinterpret_cast<const char*>(data), size));
  std::optional<pe::PeFileLayout> layout = pe::ParsePeFile(file);
  if (!layout) return 0;
  symbols::SymbolReadResult r = symbols::ReadCoffSymbols(file, *layout);
  Check(r.symbols.size() <= size / symbols::kCoffRecordSize);
  for (size_t i = 0; i < r.symbols.size() && i < 64; ++i) symbols::ShortName(r.Name(r.symbols[i]));
  Check(symbols::LongSectionNames(file, *layout).size() == layout->sections.size());
  if (std::optional<symbols::CodeViewRecord> cv = symbols::ReadCodeView(file, *layout)) {
    Check(cv->pdb_path.size() <= size);
  }
  return 0;
}
