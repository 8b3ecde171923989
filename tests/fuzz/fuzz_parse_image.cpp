// Fuzz target for ParseImage: the input, after two bytes that pick the base, is the memory
// of a module image in a fake target; the bytes after it are unreadable. ASan checks that
// nothing outside the target's buffer is read; the checks below, that a parse is
// consistent and bounded. ReadFileHeaders' rules run over the same bytes as a file, and so
// does the loaded-image loader: the bytes as the file x.dll, loaded as a program, so that an
// image importing "x" or "x.dll" binds its slots against its own exports and forwarders.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/message_port.h"
#include "pe/file_headers.h"
#include "pe/image_parser.h"
#include "process/image/image_platform.h"
#include "support/fake_platform.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The file the loader reads, in a folder of its own for this run.
const std::string& LoadedFile() {
  static const std::string path = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "tarnwick-fuzz-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) std::abort();
    return dir + "/x.dll";
  }();
  return path;
}

void CheckLoad(const std::vector<uint8_t>& bytes) {
  using namespace tarnwick::process::image;
  {
    std::ofstream out(LoadedFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  ImagePlatform platform;
  std::string error;
  const std::optional<uint32_t> pid = platform.LoadProgram(LoadedFile(), {}, error);
  Check(pid.has_value() == error.empty());
  if (!pid) return;
  const LoadedProcess& p = *platform.FindProcess(*pid);
  Check(p.modules.size() == 1);  // nothing else is in its folder
  Check(p.binding.work <= kMaxBindingWork);
  Check(p.binding.remembered <= p.binding.lookups);
  Check(p.notes.size() <= 2);  // a section short of its file, binding stopped: no DLL is found
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  if (size < 2) return 0;
  // A page-aligned base anywhere in the address space, the top pages included.
  const uint32_t base =
      (uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16) | 0xF000u * (data[1] & 1);
  std::vector<uint8_t> image(data + 2, data + size);
  process::FakeMemory memory;
  if (!image.empty() && uint64_t{base} + image.size() <= 0x100000000ull) {
    memory.AddRegion(base, image);
  }
  const pe::ImageInfo info = pe::ParseImage(memory, base);

  Check(info.sections.size() <= pe::kHeaderWindow / sizeof(pe::ImageSectionHeader));
  Check(info.has_imports == !info.imports.empty());
  Check(info.has_exports == !info.exports.empty());
  Check(info.imports.size() <= pe::kMaxImportModules);
  Check(info.exports.size() <= pe::kMaxExportFunctions);
  uint64_t functions = 0;
  for (const pe::ImportModule& m : info.imports) {
    Check(m.functions.size() <= pe::kMaxFunctionsPerImportModule);
    functions += m.functions.size();
    for (const pe::ImportFunction& f : m.functions) {
      Check(uint64_t{f.iat_rva} + 4 <= info.nt_headers.OptionalHeader.SizeOfImage);
      Check(f.iat_value != 0);
    }
  }
  Check(functions <= pe::kMaxImportedFunctions);

  base::RecordingMessagePort port;
  const pe::FileHeaderInfo h = pe::ParseFileHeaders(image, port);
  Check(port.messages.size() <= 1);
  if (!port.messages.empty()) Check(h.ImageBase == 0 && h.SizeOfImage == 0);

  CheckLoad(image);
  return 0;
}
