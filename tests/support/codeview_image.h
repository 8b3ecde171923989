// A small PE32 image whose CodeView record names a PDB path of the test's choosing: the crafted
// file of the tests of hostile debug records, on Linux and on the Windows build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../pe/image_builder.h"

namespace tarnwick::testing {

// A PE32 file of 0x3000 bytes laid out as its image, whose debug directory holds one
// CodeView RSDS record naming `pdb_path`.
inline void WriteImageNaming(const std::filesystem::path& file, const std::string& pdb_path) {
  ImageBuilder b(0x3000);
  b.nt.OptionalHeader.ImageBase = 0x400000;
  b.nt.OptionalHeader.SizeOfHeaders = 0x1000;
  b.sectionTable[0].VirtualSize = 0x2000;
  b.sectionTable[0].PointerToRawData = 0x1000;
  b.sectionTable[0].SizeOfRawData = 0x2000;
  constexpr uint32_t kDirectory = 0x1000, kRecord = 0x1100;
  const uint32_t record_size = 24 + static_cast<uint32_t>(pdb_path.size()) + 1;
  b.Put32(kDirectory + 12, 2);  // IMAGE_DEBUG_TYPE_CODEVIEW
  b.Put32(kDirectory + 16, record_size);
  b.Put32(kDirectory + 20, kRecord);
  b.Put32(kDirectory + 24, kRecord);
  b.PutText(kRecord, "RSDS");
  for (uint32_t i = 0; i < 16; ++i) b.Put16(kRecord + 4 + i, static_cast<uint16_t>(0x11 * i));
  b.Put32(kRecord + 20, 1);  // age
  b.PutText(kRecord + 24, pdb_path);
  b.nt.OptionalHeader.DataDirectory[6] = {kDirectory, 28};
  const std::vector<uint8_t> bytes = b.Build();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace tarnwick::testing
