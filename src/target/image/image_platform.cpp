/*
 * Answers every process and memory query of an image target with nothing found. LoadProgram fails
 * with an error text, and the snapshot, enumeration, open, read, close and file-start calls give
 * false, 0, nullptr, an invalid handle or nullopt. Only VersionInfo succeeds. The two path
 * conversions return their text unchanged, so a path taken to Windows form and back is the same
 * string.
 */
#include "target/image/image_platform.h"

namespace tarnwick::target::image {

// Handle holds no state, so the defaulted constructor and destructor below have nothing to set up
// or release.
struct ImagePlatform::Handle {};

ImagePlatform::ImagePlatform() = default;
ImagePlatform::~ImagePlatform() = default;

std::optional<uint32_t> ImagePlatform::LoadProgram(const std::string&,
                                                   const std::vector<std::string>&,
                                                   std::string& error) {
  error = "not yet";
  return std::nullopt;
}
const LoadedProcess* ImagePlatform::FindProcess(uint32_t) const { return nullptr; }
// A failed snapshot here is kInvalidHandleValue.
PlatformHandle ImagePlatform::CreateSnapshot(uint32_t, uint32_t) { return kInvalidHandleValue; }
bool ImagePlatform::FirstProcess(PlatformHandle, ProcessEntry&) { return false; }
bool ImagePlatform::NextProcess(PlatformHandle, ProcessEntry&) { return false; }
bool ImagePlatform::FirstModule(PlatformHandle, ModuleEntry&) { return false; }
bool ImagePlatform::NextModule(PlatformHandle, ModuleEntry&) { return false; }
bool ImagePlatform::Close(PlatformHandle) { return false; }
// A failed open here is the handle 0, not kInvalidHandleValue as from CreateSnapshot.
PlatformHandle ImagePlatform::Open(uint32_t, bool, uint32_t) { return 0; }
bool ImagePlatform::EnumModules(PlatformHandle, std::span<ModuleHandle>, uint32_t&) {
  return false;
}
uint32_t ImagePlatform::ModuleFileName(PlatformHandle, ModuleHandle, std::string&, uint32_t) {
  return 0;
}
bool ImagePlatform::ModuleInformation(PlatformHandle, ModuleHandle, ModuleInfo&) { return false; }
bool ImagePlatform::ReadMemory(PlatformHandle, uint32_t, std::span<uint8_t>) { return false; }
// Only dwPlatformId is written, to the NT platform value; every other field of `info` keeps what
// the caller put there.
bool ImagePlatform::VersionInfo(OsVersionInfo& info) {
  info.dwPlatformId = kPlatformWin32Nt;
  return true;
}
std::optional<size_t> ImagePlatform::ReadFileStart(std::string_view, std::span<uint8_t>) const {
  return std::nullopt;
}
std::string WindowsPath(std::string_view hostPath) { return std::string(hostPath); }
std::string HostPath(std::string_view windowsPath) { return std::string(windowsPath); }

}  // namespace tarnwick::target::image
