// Writes small MSF containers and PDBs for tests, fuzz seeds and benchmarks: the streams are
// laid out one after another in 4096-byte blocks, with the directory and its block list at the
// end. The PDB has an information stream, a DBI stream and a symbol record stream of publics.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarnwick::testing {

inline constexpr uint32_t kMsfBlock = 4096;

inline void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}

inline std::vector<uint8_t> WriteMsf(const std::vector<std::vector<uint8_t>>& streams) {
  std::vector<uint8_t> file(3 * kMsfBlock, 0);  // superblock and the two free block maps
  auto place = [&](const std::vector<uint8_t>& data) {
    std::vector<uint32_t> blocks;
    for (size_t at = 0; at < data.size(); at += kMsfBlock) {
      blocks.push_back(static_cast<uint32_t>(file.size() / kMsfBlock));
      file.insert(file.end(), data.begin() + at,
                  data.begin() + std::min<size_t>(at + kMsfBlock, data.size()));
      file.resize((file.size() + kMsfBlock - 1) / kMsfBlock * kMsfBlock, 0);
    }
    return blocks;
  };
  std::vector<uint8_t> dir;
  Put32(dir, static_cast<uint32_t>(streams.size()));
  for (const auto& s : streams) Put32(dir, static_cast<uint32_t>(s.size()));
  for (const auto& s : streams) {
    for (uint32_t b : place(s)) Put32(dir, b);
  }
  std::vector<uint8_t> map;
  for (uint32_t b : place(dir)) Put32(map, b);
  const uint32_t map_block = place(map).front();
  const char magic[] =
      "Microsoft C/C++ MSF 7.00\r\n\x1a"
      "DS\0\0";
  std::memcpy(file.data(), magic, 32);
  std::vector<uint8_t> head;
  for (uint32_t v : {kMsfBlock, 1u, static_cast<uint32_t>(file.size() / kMsfBlock),
                     static_cast<uint32_t>(dir.size()), 0u, map_block}) {
    Put32(head, v);
  }
  std::memcpy(file.data() + 32, head.data(), head.size());
  return file;
}

struct PublicRecord {
  uint16_t segment;
  uint32_t offset;
  bool function;
  std::string name;
};

// A PDB with `publics` in its symbol record stream (stream 4) and no modules.
inline std::vector<uint8_t> WritePdb(const std::array<uint8_t, 16>& guid, uint32_t age,
                                     const std::vector<PublicRecord>& publics) {
  std::vector<uint8_t> info;
  Put32(info, 20000404);
  Put32(info, 0);
  Put32(info, age);
  info.insert(info.end(), guid.begin(), guid.end());
  std::vector<uint8_t> dbi;
  Put32(dbi, 0xFFFFFFFF);
  Put32(dbi, 19990903);
  Put32(dbi, age);
  Put16(dbi, 0xFFFF);  // globals
  Put16(dbi, 0);
  Put16(dbi, 0xFFFF);  // publics
  Put16(dbi, 0);
  Put16(dbi, 4);  // symbol records
  Put16(dbi, 0);
  dbi.resize(64, 0);
  std::vector<uint8_t> records;
  for (const PublicRecord& p : publics) {
    size_t len = 2 + 4 + 4 + 2 + p.name.size() + 1;
    const size_t padded = (len + 2 + 3) / 4 * 4 - 2;
    Put16(records, static_cast<uint16_t>(padded));
    Put16(records, 0x110E);
    Put32(records, p.function ? 2 : 0);
    Put32(records, p.offset);
    Put16(records, p.segment);
    records.insert(records.end(), p.name.begin(), p.name.end());
    records.resize(records.size() + 1 + (padded - len), 0);
  }
  return WriteMsf({{}, info, {}, dbi, records});
}

}  // namespace tarnwick::testing
