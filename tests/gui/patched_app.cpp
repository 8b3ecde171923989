/*
 * Builds notepad.exe's loaded-image process once, with two patches laid over its memory, and wraps
 * it in a shared ui::App. PatchedPlatform passes every memory read to ImagePlatform and then
 * overwrites any patched bytes that fall inside the span read. LoadedMemory reads the loaded
 * memory directly, so pe::ParseImage sees the bytes as the image left them. That parse finds the
 * entry point and the two import slots, and only then are the patches stored. When notepad.exe is
 * missing or does not load, the returned struct keeps a null app.
 */
#include "patched_app.h"

#include <map>
#include <memory>
#include <string>

#include "gui_support.h"
#include "pe/image_parser.h"
#include "process/image/image_platform.h"

namespace tarnwick::gui_test {
namespace {

// The loaded-image platform with bytes laid over what its processes' memory reads.
class PatchedPlatform : public process::image::ImagePlatform {
 public:
  bool ReadMemory(process::PlatformHandle process, uint32_t address,
                  std::span<uint8_t> out) override {
    if (!ImagePlatform::ReadMemory(process, address, out)) return false;
    // lower_bound starts at the first patched address not below the read's start, and the unsigned
    // difference stops at the first patch past its end. Example: an 8-byte read at 0x401000 with
    // patches at 0x401003 and 0x401010 overwrites out[3], then stops because 0x10 is not below 8.
    for (auto it = patches.lower_bound(address);
         it != patches.end() && it->first - address < out.size(); ++it) {
      out[it->first - address] = it->second;
    }
    return true;
  }
  void Write32(uint32_t address, uint32_t v) {
    // Stores the bytes in little-endian order: v = 0x100 puts 00 01 00 00 at address to address+3.
    // Map keys are unique, so a later write to the same byte replaces an earlier one.
    for (uint32_t i = 0; i < 4; ++i) patches[address + i] = static_cast<uint8_t>(v >> (8 * i));
  }

  std::map<uint32_t, uint8_t> patches;
};

// Reads the process's memory as loaded, for working out where the changes go.
class LoadedMemory : public pe::TargetMemory {
 public:
  // Keeps only a reference, so the SparseMemory must outlive this object; here it belongs to the
  // platform, which outlives the parse.
  explicit LoadedMemory(const process::image::SparseMemory& memory) : memory_(memory) {}
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override {
    return memory_.Read(address, out);
  }

 private:
  const process::image::SparseMemory& memory_;
};

}  // namespace

const PatchedNotepad& PatchedNotepadApp() {
  // The lambda runs on the first call only; every later call returns the same struct, including
  // one whose app stayed null.
  static PatchedNotepad made = [] {
    PatchedNotepad p;
    if (!HaveNotepad()) return p;
    auto platform = std::make_unique<PatchedPlatform>();
    std::string error;
    const std::string dir = TestDataDir() + "/wine-i386";
    std::optional<uint32_t> pid = platform->LoadProgram(NotepadPath(), {dir}, error);
    if (!pid) return p;
    const process::image::LoadedProcess* loaded = platform->FindProcess(*pid);
    LoadedMemory memory(loaded->memory);
    const uint32_t base = loaded->modules.front().base;
    const pe::ImageInfo image = pe::ParseImage(memory, base);
    for (const pe::ImportModule& m : image.imports) {
      for (const pe::ImportFunction& f : m.functions) {
        // message_box is the value bound in the slot, the address the slot leads to, while slot is
        // the slot's own address (base + iat_rva); either stays 0 if its name is not imported.
        if (f.name == "MessageBoxW") p.message_box = f.iat_value;
        if (f.name == "GetFileSize") p.slot = base + f.iat_rva;
      }
    }
    p.entry = base + image.nt_headers.OptionalHeader.AddressOfEntryPoint;
    // An E9 jump lands at the next instruction's address (entry + 5) plus rel, and unsigned
    // arithmetic wraps so backward targets work too. Example: a target of 0x7E001000 from entry
    // 0x407020 gives rel = 0x7E001000 - 0x407025 = 0x7DBF9FDB.
    const uint32_t rel = p.message_box - (p.entry + 5);
    platform->patches[p.entry] = 0xE9;
    platform->Write32(p.entry + 1, rel);
    platform->Write32(p.slot, 0x100);
    // The platform is moved into the App here, so every patch must be set before this line; the
    // static keeps the App alive until the program ends.
    static auto app = std::make_unique<ui::App>(GetModuleHandleW(nullptr), std::move(platform));
    app->set_quit_on_last_window(false);
    app->RegisterClasses();
    RegisterTestApp(*app);
    p.app = app.get();
    return p;
  }();
  return made;
}

}  // namespace tarnwick::gui_test
