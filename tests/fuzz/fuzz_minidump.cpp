// Fuzz target for the minidump reader: the input is a dump file. ASan checks that nothing
// outside the input is read; the checks below, that what is read is consistent: memory
// ranges sorted, disjoint, inside the 32-bit address space and inside the file, and every
// byte of each range readable.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "process/dump/minidump.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick::process::dump;
  BufferDumpBytes bytes(std::span<const uint8_t>(data, size));
  std::string error;
  std::optional<Minidump> d = ReadMinidump(bytes, "fuzz.dmp", error);
  if (!d) {
    Check(!error.empty());
    return 0;
  }
  uint64_t previous_end = 0;
  std::vector<uint8_t> buffer;
  for (const MemoryRange& r : d->memory) {
    Check(r.size != 0);
    Check(r.address >= previous_end);
    previous_end = uint64_t{r.address} + r.size;
    Check(previous_end <= (1ull << 32));
    Check(r.offset + r.size <= size);
    buffer.resize(r.size);
    Check(ReadDumpMemory(bytes, d->memory, r.address, buffer));
  }
  Check(d->exception ? d->exception->parameters.size() <= 15 : true);
  for (const DumpModule& m : d->modules) Check(uint64_t{m.base} + m.size <= (1ull << 32));
  return 0;
}
