// A PE32+ (x86-64) image read as a file: the optional header with its 64-bit fields
// (ImageBase, the stack and heap sizes) and the runtime functions of the exception
// directory (.pdata), which give every non-leaf function's start and end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pe/pe_file.h"

namespace tarnwick::pe {

struct WideOptionalHeader {
  uint8_t major_linker_version = 0;
  uint8_t minor_linker_version = 0;
  uint32_t size_of_code = 0;
  uint32_t address_of_entry_point = 0;
  uint32_t base_of_code = 0;
  uint64_t image_base = 0;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint16_t major_os_version = 0;
  uint16_t minor_os_version = 0;
  uint16_t major_subsystem_version = 0;
  uint16_t minor_subsystem_version = 0;
  uint32_t size_of_image = 0;
  uint32_t size_of_headers = 0;
  uint32_t checksum = 0;
  uint16_t subsystem = 0;
  uint16_t dll_characteristics = 0;
  uint64_t size_of_stack_reserve = 0;
  uint64_t size_of_stack_commit = 0;
  uint64_t size_of_heap_reserve = 0;
  uint64_t size_of_heap_commit = 0;
  uint32_t number_of_rva_and_sizes = 0;
};

// The optional header of a PE32+ file whose layout ParsePeFile gave; nullopt for a PE32
// file or one whose optional header the file does not hold.
std::optional<WideOptionalHeader> ReadWideOptionalHeader(const PeFileLayout& layout,
                                                         std::span<const uint8_t> file);

// One entry of the exception directory: RVAs of the function's first byte, of the byte
// after its end, and of its unwind information.
struct RuntimeFunction {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t unwind_info = 0;
};

// The entries of the exception directory, in the file's order, as many as its size holds
// and the file holds (a directory that lies outside every section's raw data gives none).
// Entries whose end is not after their begin are left out.
std::vector<RuntimeFunction> ReadRuntimeFunctions(const PeFileLayout& layout,
                                                  std::span<const uint8_t> file);

// The root function of a runtime function whose unwind information chains to another entry
// (a part of a function split from its start): the begin of the entry the chain ends at,
// after at most a few links. `begin` itself when the entry does not chain or the chain
// cannot be read.
uint32_t ChainedFunctionStart(const PeFileLayout& layout, std::span<const uint8_t> file,
                              const RuntimeFunction& f);

// The named exports of a file: the RVA each name stands for (forwarders left out).
struct FileExport {
  uint32_t rva = 0;
  std::string name;
};
std::vector<FileExport> ReadFileExports(const PeFileLayout& layout, std::span<const uint8_t> file);

// The file offset of `size` bytes at `rva`, when one section's raw data in the file holds
// them all.
std::optional<uint64_t> FileOffsetOf(const PeFileLayout& layout, std::span<const uint8_t> file,
                                     uint32_t rva, uint32_t size);

}  // namespace tarnwick::pe
