// The PE/COFF header structures of a 32-bit image as they lie in a file or in a target's
// memory, with the format's own field names. Plain bytes copied in: every field is raw
// and untrusted until checked by the code that uses it.
#pragma once

#include <cstdint>
#include <type_traits>

namespace tarnwick::pe {

// The 64-byte DOS header. ParseFileHeaders reads e_magic at offset 0 and e_lfanew at offset 60
// straight from the bytes, so the field layout must not shift.
struct ImageDosHeader {
  uint16_t e_magic;
  uint16_t e_cblp;
  uint16_t e_cp;
  uint16_t e_crlc;
  uint16_t e_cparhdr;
  uint16_t e_minalloc;
  uint16_t e_maxalloc;
  uint16_t e_ss;
  uint16_t e_sp;
  uint16_t e_csum;
  uint16_t e_ip;
  uint16_t e_cs;
  uint16_t e_lfarlc;
  uint16_t e_ovno;
  uint16_t e_res[4];
  uint16_t e_oemid;
  uint16_t e_oeminfo;
  uint16_t e_res2[10];
  // Each reader checks it against the 4096-byte window before copying the NT headers from that
  // offset.
  uint32_t e_lfanew;
};

struct ImageFileHeader {
  uint16_t Machine;
  // Sixteen bits wide; each reader tests the count times 40 bytes against the window before
  // copying the table.
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  // RuleNotes checks it against 96 bytes plus 8 per directory, yet the readers always copy the
  // fixed 224-byte struct.
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};

struct ImageDataDirectory {
  uint32_t VirtualAddress;
  uint32_t Size;
};

// The struct always holds 16 entries; NumberOfRvaAndSizes may claim more or fewer, and RuleNotes
// caps it at 16.
inline constexpr int kNumberOfDirectoryEntries = 16;
inline constexpr int kDirectoryExport = 0;
inline constexpr int kDirectoryImport = 1;
inline constexpr int kDirectoryBaseReloc = 5;

struct ImageOptionalHeader32 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint32_t BaseOfData;
  uint32_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint32_t SizeOfStackReserve;
  uint32_t SizeOfStackCommit;
  uint32_t SizeOfHeapReserve;
  uint32_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
  ImageDataDirectory DataDirectory[kNumberOfDirectoryEntries];
};

struct ImageNtHeaders32 {
  uint32_t Signature;
  ImageFileHeader FileHeader;
  ImageOptionalHeader32 OptionalHeader;
};

struct ImageSectionHeader {
  uint8_t Name[8];
  // When this is 0, the section's span in the image falls back to SizeOfRawData.
  uint32_t VirtualSize;  // the Misc field
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};

// A FirstThunk of 0 ends the descriptor list in CountImports.
struct ImageImportDescriptor {
  uint32_t OriginalFirstThunk;
  uint32_t TimeDateStamp;
  uint32_t ForwarderChain;
  uint32_t Name;
  uint32_t FirstThunk;
};

// Base plus a function's index in the function array gives its ordinal.
struct ImageExportDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Name;
  uint32_t Base;
  uint32_t NumberOfFunctions;
  uint32_t NumberOfNames;
  uint32_t AddressOfFunctions;
  uint32_t AddressOfNames;
  uint32_t AddressOfNameOrdinals;
};

// These sizes tie the structs to the file format with no padding, since they are filled by memcpy
// from raw bytes.
static_assert(sizeof(ImageDosHeader) == 64);
static_assert(sizeof(ImageFileHeader) == 20);
static_assert(sizeof(ImageOptionalHeader32) == 224);
static_assert(sizeof(ImageNtHeaders32) == 248);
static_assert(sizeof(ImageSectionHeader) == 40);
static_assert(sizeof(ImageImportDescriptor) == 20);
static_assert(sizeof(ImageExportDirectory) == 40);
static_assert(std::is_trivially_copyable_v<ImageNtHeaders32>);

// Compared with values read little-endian, so the bytes 'M', 'Z' read as 5A4Dh.
inline constexpr uint16_t kDosMagic = 0x5A4D;         // "MZ"
inline constexpr uint32_t kNtSignature = 0x00004550;  // "PE\0\0"
// Both header readers look at this many bytes from the start of a file or image.
inline constexpr uint32_t kHeaderWindow = 4096;

}  // namespace tarnwick::pe
