// Differential of a running process against the loaded-image target of the same program:
//   tarnwick_live_image_diff.exe PID IMAGE [SEARCH_DIR]...
// Selects process PID through the live backend, and the program IMAGE loaded with its DLLs
// (from its folder and the search folders, without running it) through the loaded-image
// target, and compares them: every module of the loaded image must be in the process at the
// same base with the same size, and every import slot of those modules, read where each module
// lies, must hold the same address in both. Modules that only the process has (loaded while it
// runs, or not found beside the image) are named and left out of the comparison.
// Prints one line per difference and a summary line; exit code 0 when nothing differs, 1 when
// something does, 2 when a target cannot be opened.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/message_port.h"
#include "pe/image_parser.h"
#include "process/error_log.h"
#include "process/target_options.h"
#include "process/target_session.h"

namespace {

using namespace tarnwick;

// One side of the comparison: a platform with the selected process.
struct Side {
  std::unique_ptr<process::Platform> platform;
  process::NullErrorLog log;
  base::RecordingMessagePort messages;
  std::unique_ptr<process::TargetSession> session;

  bool Select(uint32_t pid) {
    session = std::make_unique<process::TargetSession>(*platform, messages, log);
    process::SelectProcess(*session, pid);
    return session->target.is_open() && session->modules.Count() > 0;
  }
  const process::ModuleRecord* Find(const std::string& name) const {
    for (const process::ModuleRecord& r : session->modules.records())
      if (base::SameNameNoCase(r.name, name)) return &r;
    return nullptr;
  }
  // "name+offset" of the module holding `address`, for the difference lines.
  std::string Where(uint32_t address) const {
    uint32_t base = 0, size = 0;
    std::string name = process::FindModuleAt(session->modules, address, base, size);
    char text[64];
    std::snprintf(text, sizeof text, "%08X", address);
    if (name.empty()) return std::string(text) + " (in no module)";
    std::snprintf(text + 8, sizeof text - 8, " (%s+%X)", name.c_str(), address - base);
    return text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PID IMAGE [SEARCH_DIR]...\n", argv[0]);
    return 2;
  }
  const uint32_t pid = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  Side live, image;
  live.platform = process::CreateLivePlatform();
  process::TargetOptions options;
  options.image_path = argv[2];
  for (int i = 3; i < argc; ++i) options.search_dirs.push_back(argv[i]);
  std::string error;
  std::optional<process::OpenedPlatform> opened = process::OpenTargetPlatform(options, error);
  if (!live.platform || !opened) {
    std::fprintf(stderr, "cannot open the targets: %s\n", error.c_str());
    return 2;
  }
  image.platform = std::move(opened->platform);
  if (!live.Select(pid) || !image.Select(opened->process_id)) {
    std::fprintf(stderr, "cannot select process %u or the loaded image\n", pid);
    return 2;
  }

  int differences = 0;
  size_t modules = 0, slots = 0, same_slots = 0;
  for (const process::ModuleRecord& m : image.session->modules.records()) {
    const process::ModuleRecord* l = live.Find(m.name);
    if (l == nullptr || l->base != m.base || l->size != m.size) {
      std::printf("module %s: image %08X+%X, process %s\n", m.name.c_str(), m.base, m.size,
                  l ? (live.Where(l->base) + " size " + std::to_string(l->size)).c_str()
                    : "does not have it");
      ++differences;
      continue;
    }
    ++modules;
    const pe::ImageInfo in_image = pe::ParseImage(image.session->target, m.base);
    const pe::ImageInfo in_live = pe::ParseImage(live.session->target, l->base);
    if (in_image.imports.size() != in_live.imports.size()) {
      std::printf("module %s: %zu import descriptors in the image, %zu in the process\n",
                  m.name.c_str(), in_image.imports.size(), in_live.imports.size());
      ++differences;
      continue;
    }
    for (size_t d = 0; d < in_image.imports.size(); ++d) {
      const pe::ImportModule& a = in_image.imports[d];
      const pe::ImportModule& b = in_live.imports[d];
      if (a.functions.size() != b.functions.size()) {
        std::printf("module %s, imports of %s: %zu slots in the image, %zu in the process\n",
                    m.name.c_str(), a.name.c_str(), a.functions.size(), b.functions.size());
        ++differences;
        continue;
      }
      for (size_t f = 0; f < a.functions.size(); ++f) {
        ++slots;
        const pe::ImportFunction& x = a.functions[f];
        const pe::ImportFunction& y = b.functions[f];
        if (x.iat_rva == y.iat_rva && x.iat_value == y.iat_value && x.name == y.name) {
          ++same_slots;
          continue;
        }
        std::printf("slot %s+%X %s!%s: image %s, process %s\n", m.name.c_str(), x.iat_rva,
                    a.name.c_str(), x.name.c_str(), image.Where(x.iat_value).c_str(),
                    live.Where(y.iat_value).c_str());
        ++differences;
      }
    }
  }
  std::string only_live;
  for (const process::ModuleRecord& r : live.session->modules.records()) {
    if (image.Find(r.name) == nullptr) only_live += " " + r.name;
  }
  std::printf(
      "modules compared %zu (process %zu, image %zu); import slots %zu, bound alike %zu;"
      " only in the process:%s\n",
      modules, live.session->modules.Count(), image.session->modules.Count(), slots, same_slots,
      only_live.empty() ? " none" : only_live.c_str());
  return differences == 0 ? 0 : 1;
}
