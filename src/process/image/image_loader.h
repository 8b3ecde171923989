// The loader of the loaded-image target: lays an EXE and its DLL closure out in a simulated
// process's memory as the Windows loader would, without running anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/host_file.h"
#include "pe/pe_file.h"
#include "process/image/image_platform.h"

namespace tarnwick::process::image {

// Loads `exe_path` and, recursively, every DLL it imports into `process` (whose memory and
// module list start empty), binding the import slots within kMaxBindingWork and
// remembering each export's answer. False with a sentence in `error` when the EXE itself
// cannot be loaded; DLLs not found are listed in process.missing, what else went short of
// the files in process.notes.
bool LoadProcess(const std::string& exe_path, const std::vector<std::string>& search_dirs,
                 LoadedProcess& process, std::string& error);

// Maps the file at `path` (a host path) alone into `process` at `base`, as LoadProcess
// would lay it out there: headers, sections, base relocations for that base. Its imports
// are neither loaded nor bound: the slots hold what the file holds. A PE32+ (64-bit) image
// is mapped the same way, its 64-bit relocations applied. False with a sentence in `error`
// when the file cannot be read, is not a PE32 or PE32+ image, or does not fit at `base`.
bool MapImageAt(const std::string& path, uint32_t base, LoadedProcess& process, std::string& error);

// A module file as the loader reads it: its headers and its sections' raw data (not what
// may follow them), and its parsed layout. Reading another file into the same object reuses
// its buffer.
struct ImageFile {
  std::unique_ptr<uint8_t[]> data;  // left uninitialised beyond `size`: files are large
  size_t capacity = 0;
  size_t size = 0;      // bytes read into `data`
  uint64_t extent = 0;  // bytes of the file the layout reaches: `size` unless read on demand
  pe::PeFileLayout layout;
  std::span<const uint8_t> bytes() const { return {data.get(), size}; }

  // Copies the file's bytes at `offset` into `out`: from `data`, or from the file for a
  // file read on demand. False past `extent` or when the file cannot give them.
  bool ReadAt(uint64_t offset, std::span<uint8_t> out);
  std::unique_ptr<base::ReadOnlyFile> stream;  // open while read on demand
};

// Reads the file at `path` (a host path) into `file` and checks it as the loader does: a
// regular file (never a pipe, a device or a folder: base::ReadOnlyFile) holding a PE32 image
// (or PE32+, when `allow_pe32_plus`) of at most 1 GiB, whose SizeOfImage is not 0 and at most
// 1 GiB. False with a sentence in `error` otherwise. With `on_demand` only the headers are
// read now (when the section table lies in the first 64 KiB), the rest by ImageFile::ReadAt.
// A path that a target's module list gives is read with `origin` kTarget: a local path only.
bool ReadImageFile(const std::string& path, bool allow_pe32_plus, ImageFile& file,
                   std::string& error, bool on_demand = false,
                   base::PathOrigin origin = base::PathOrigin::kUser);

// A run of file bytes the loader copies into the image: the headers at RVA 0, then each
// section's raw data at its RVA, in section order (a later run overwrites an earlier one
// where they overlap). The image's other bytes are zero.
struct ImageRun {
  uint32_t rva = 0;
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;
};

// The runs of `file` for an image of `size` bytes (SizeOfImage rounded up to pages), within
// its extent. The first section whose raw data runs past the end of the file is described
// in `short_section` when it is given.
std::vector<ImageRun> ImageRuns(const ImageFile& file, uint64_t size,
                                std::string* short_section = nullptr);

// MapImageAt for a file already read by ReadImageFile (`path` names it in the module list).
bool MapImageAt(const ImageFile& file, const std::string& path, uint32_t base,
                LoadedProcess& process, std::string& error);

// A file read by ReadImageFile, to be laid out at `base` (`path` names it in the module list).
struct ImageAt {
  const ImageFile* file = nullptr;
  std::string path;
  uint32_t base = 0;
};

// Lays out each of `images` at its base as MapImageAt does, in order, then binds the import
// slots of each against the exports of those laid out (forwarders included) as LoadProcess
// binds them; an import of a DLL that is not among them leaves its slots as they are, and
// nothing else is loaded. Returns per image an empty text, or the sentence why it was not
// laid out.
std::vector<std::string> MapImagesAt(std::span<const ImageAt> images, LoadedProcess& process);

}  // namespace tarnwick::process::image
