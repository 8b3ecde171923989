// Fuzz target for the readable names: the input is one decorated name, Microsoft or Itanium or
// C, whatever bytes it holds. ASan checks the parser's reads; the checks below, that a readable
// name is never longer than the limit and its ellipsis, or than the name itself when it comes
// back as it is. libFuzzer's -malloc_limit_mb (set by tools/fuzz-smoke.sh) stops a name whose
// text would grow past a few megabytes on its way out.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "symbols/demangle.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick::symbols;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const size_t most = std::max(kMaxReadableName + 3, size);
  Check(Demangle(name).size() <= most);
  Check(ShortName(name).size() <= most);
  if (std::optional<MicrosoftName> ms = DemangleMicrosoft(name)) {
    Check(ms->full.size() <= kMaxReadableName + 3 && ms->brief.size() <= kMaxReadableName + 3);
  }
  return 0;
}
