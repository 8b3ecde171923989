#include "symbols/pdb_reader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pe/byte_view.h"

namespace tarnwick::symbols {
namespace {

constexpr uint8_t kMsfMagic[32] = {'M', 'i', 'c',  'r',  'o',  's', 'o', 'f', 't', ' ', 'C',
                                   '/', 'C', '+',  '+',  ' ',  'M', 'S', 'F', ' ', '7', '.',
                                   '0', '0', '\r', '\n', 0x1A, 'D', 'S', 0,   0,   0};
constexpr uint32_t kNilStream = 0xFFFFFFFF;

constexpr uint32_t kInfoStream = 1;
constexpr uint32_t kDbiStream = 3;
constexpr uint32_t kDbiHeaderSize = 64;
constexpr uint32_t kModuleInfoFixedSize = 64;
constexpr uint32_t kSectionHeaderDbgIndex = 5;  // in the optional debug header's stream list
constexpr uint32_t kSectionHeaderSize = 40;

// CodeView symbol record kinds this reader takes.
constexpr uint16_t kSymLocalData = 0x110C;
constexpr uint16_t kSymGlobalData = 0x110D;
constexpr uint16_t kSymPublic = 0x110E;
constexpr uint16_t kSymLocalProc = 0x110F;
constexpr uint16_t kSymGlobalProc = 0x1110;
constexpr uint16_t kSymLocalProcId = 0x1146;
constexpr uint16_t kSymGlobalProcId = 0x1147;
constexpr uint32_t kPublicCode = 0x1;
constexpr uint32_t kPublicFunction = 0x2;

// The MSF container: the superblock and the stream directory, with every stream's size and
// block list checked against the file before any stream is read.
class Msf {
 public:
  explicit Msf(std::span<const uint8_t> bytes) : file_(bytes) {}

  // False with a sentence in `error` when the container cannot be read.
  bool Open(std::string& error) {
    if (file_.size() < 56 || std::memcmp(file_.bytes().data(), kMsfMagic, 32) != 0) {
      error = "not an MSF 7.00 program database";
      return false;
    }
    block_size_ = *file_.U32(32);
    const uint32_t blocks = *file_.U32(40);
    const uint32_t directory_bytes = *file_.U32(44);
    const uint32_t block_map = *file_.U32(52);
    if (block_size_ < 512 || block_size_ > 65536 || (block_size_ & (block_size_ - 1)) != 0) {
      error = "PDB block size " + std::to_string(block_size_) + " is not one MSF uses";
      return false;
    }
    // Blocks past the end of a truncated file are not read; the count is cut to the file.
    blocks_ = static_cast<uint32_t>(std::min<uint64_t>(blocks, file_.size() / block_size_));
    if (directory_bytes < 4 || directory_bytes > file_.size()) {
      error =
          "PDB stream directory size " + std::to_string(directory_bytes) + " does not fit the file";
      return false;
    }
    const uint64_t directory_blocks = (uint64_t{directory_bytes} + block_size_ - 1) / block_size_;
    pe::ByteView map(
        file_.Sub(uint64_t{block_map} * block_size_, directory_blocks * sizeof(uint32_t)));
    if (block_map >= blocks_ || map.size() == 0) {
      error = "PDB stream directory's block list lies outside the file";
      return false;
    }
    directory_.reserve(directory_bytes);
    for (uint64_t i = 0; i < directory_blocks; ++i) {
      if (!AppendBlock(*map.U32(i * 4), directory_, directory_bytes)) {
        error = "PDB stream directory names a block outside the file";
        return false;
      }
    }
    pe::ByteView dir(directory_);
    const uint32_t streams = *dir.U32(0);
    if (uint64_t{streams} * 4 + 4 > directory_.size()) {
      error = "PDB stream directory of " + std::to_string(streams) + " streams is truncated";
      return false;
    }
    uint64_t list = 4 + uint64_t{streams} * 4;
    streams_.reserve(streams);
    for (uint32_t i = 0; i < streams; ++i) {
      uint32_t size = *dir.U32(4 + uint64_t{i} * 4);
      if (size == kNilStream) size = 0;
      const uint64_t count = (uint64_t{size} + block_size_ - 1) / block_size_;
      if (size > file_.size() || !dir.Contains(list, count * 4)) {
        error = "PDB stream " + std::to_string(i) + " of " + std::to_string(size) +
                " bytes does not fit the file or the directory";
        return false;
      }
      streams_.push_back({size, list});
      list += count * 4;
    }
    return true;
  }

  size_t stream_count() const { return streams_.size(); }

  // The bytes of stream `index`; nullopt with a sentence in `error` when a block lies outside
  // the file or the stream does not exist.
  std::optional<std::vector<uint8_t>> Stream(uint32_t index, std::string& error) const {
    if (index >= streams_.size()) {
      error = "PDB stream " + std::to_string(index) + " does not exist";
      return std::nullopt;
    }
    const StreamEntry& s = streams_[index];
    // Streams may share blocks, so their sizes can add up to far more than the file; all the
    // reads of one file together stay within a few times its size.
    if (s.size > budget_) {
      error = "PDB streams add up to more than four times the file; stream " +
              std::to_string(index) + " left out";
      return std::nullopt;
    }
    budget_ -= s.size;
    pe::ByteView dir(directory_);
    std::vector<uint8_t> out;
    out.reserve(s.size);
    for (uint64_t at = s.list; out.size() < s.size; at += 4) {
      if (!AppendBlock(*dir.U32(at), out, s.size)) {
        error = "PDB stream " + std::to_string(index) + " names a block outside the file";
        return std::nullopt;
      }
    }
    return out;
  }

 private:
  struct StreamEntry {
    uint32_t size;
    uint64_t list;  // offset of its block list in the directory
  };

  bool AppendBlock(uint32_t block, std::vector<uint8_t>& out, uint64_t limit) const {
    if (block >= blocks_) return false;
    const uint64_t n = std::min<uint64_t>(block_size_, limit - out.size());
    std::span<const uint8_t> b = file_.Sub(uint64_t{block} * block_size_, n);
    out.insert(out.end(), b.begin(), b.end());
    return true;
  }

  pe::ByteView file_;
  uint32_t block_size_ = 0;
  uint32_t blocks_ = 0;
  std::vector<uint8_t> directory_;
  std::vector<StreamEntry> streams_;
  mutable uint64_t budget_ = 4 * file_.size() + 65536;
};

std::string_view RecordName(std::span<const uint8_t> rec, size_t at) {
  if (at >= rec.size()) return {};
  const char* p = reinterpret_cast<const char*>(rec.data()) + at;
  const size_t room = rec.size() - at;
  return std::string_view(p, strnlen(p, room));
}

// Turns records into symbols, with the section addresses that segment numbers index.
class RecordReader {
 public:
  RecordReader(std::vector<uint32_t> section_rvas, SymbolReadResult& out)
      : sections_(std::move(section_rvas)), out_(out) {}

  // Walks the records in [begin, end) of `stream`. A record that runs past the end stops the
  // walk with a note naming `what`.
  void Walk(std::span<const uint8_t> stream, uint64_t begin, uint64_t end, std::string_view what) {
    pe::ByteView v(stream);
    end = std::min<uint64_t>(end, stream.size());
    for (uint64_t at = begin; at + 4 <= end && !full_;) {
      const uint16_t length = *v.U16(at);
      if (length < 2 || at + 2 + length > end) {
        out_.notes.push_back("PDB symbol record at offset " + std::to_string(at) + " of the " +
                             std::string(what) + " runs past its stream; the rest left out");
        return;
      }
      Take(stream.subspan(at, 2 + length));
      at += 2 + uint64_t{length};
    }
  }

 private:
  void Take(std::span<const uint8_t> rec) {
    pe::ByteView r(rec);
    const uint16_t kind = *r.U16(2);
    uint32_t offset = 0, size = 0;
    uint16_t segment = 0;
    size_t name_at = 0;
    SymbolKind sk = SymbolKind::Data;
    switch (kind) {
      case kSymPublic:
        if (rec.size() < 14) return;
        sk =
            (*r.U32(4) & (kPublicCode | kPublicFunction)) ? SymbolKind::Function : SymbolKind::Data;
        offset = *r.U32(8);
        segment = *r.U16(12);
        name_at = 14;
        break;
      case kSymGlobalData:
      case kSymLocalData:
        if (rec.size() < 14) return;
        offset = *r.U32(8);
        segment = *r.U16(12);
        name_at = 14;
        break;
      case kSymGlobalProc:
      case kSymLocalProc:
      case kSymGlobalProcId:
      case kSymLocalProcId:
        if (rec.size() < 39) return;
        sk = SymbolKind::Function;
        size = *r.U32(16);
        offset = *r.U32(32);
        segment = *r.U16(36);
        name_at = 39;
        break;
      default:
        return;
    }
    if (segment == 0 || segment > sections_.size()) return;
    std::string_view name = RecordName(rec, name_at);
    if (name.empty()) return;
    if (out_.symbols.size() >= kMaxSymbolsPerFile) {
      out_.notes.push_back("PDB holds more than " + std::to_string(kMaxSymbolsPerFile) +
                           " symbols; the rest left out");
      full_ = true;
      return;
    }
    Symbol s;
    s.rva = sections_[segment - 1] + offset;
    s.size = size;
    s.kind = sk;
    s.source = SymbolSource::Pdb;
    out_.Add(s, name);
  }

  std::vector<uint32_t> sections_;
  SymbolReadResult& out_;
  bool full_ = false;
};

struct DbiHeader {
  uint32_t age = 0;
  uint16_t symbol_records = 0xFFFF;
  uint32_t module_info_size = 0;
  uint64_t debug_header_at = 0;  // offset of the optional debug header in the stream
  uint32_t debug_header_size = 0;
};

std::optional<DbiHeader> ParseDbiHeader(const std::vector<uint8_t>& dbi, std::string& error) {
  pe::ByteView v(dbi);
  if (dbi.size() < kDbiHeaderSize || *v.U32(0) != 0xFFFFFFFF) {
    error = "PDB DBI stream has no valid header";
    return std::nullopt;
  }
  DbiHeader h;
  h.age = *v.U32(8);
  h.symbol_records = *v.U16(20);
  int64_t sizes[7];
  for (int i = 0; i < 5; ++i) sizes[i] = static_cast<int32_t>(*v.U32(24 + i * 4));
  sizes[5] = static_cast<int32_t>(*v.U32(52));  // EC substream
  sizes[6] = static_cast<int32_t>(*v.U32(48));  // optional debug header
  uint64_t total = kDbiHeaderSize;
  for (int64_t s : sizes) {
    if (s < 0) {
      error = "PDB DBI stream has a negative substream size";
      return std::nullopt;
    }
    total += static_cast<uint64_t>(s);
  }
  if (total > dbi.size()) {
    error = "PDB DBI substreams run past the DBI stream";
    return std::nullopt;
  }
  h.module_info_size = static_cast<uint32_t>(sizes[0]);
  h.debug_header_size = static_cast<uint32_t>(sizes[6]);
  h.debug_header_at = total - h.debug_header_size;
  return h;
}

// Opens the container and reads the information and DBI headers into `result`.
struct Opened {
  std::vector<uint8_t> dbi;
  DbiHeader header;
};

std::optional<Opened> OpenPdb(const Msf& msf, PdbReadResult& result) {
  std::optional<std::vector<uint8_t>> info = msf.Stream(kInfoStream, result.error);
  if (!info) return std::nullopt;
  if (info->size() < 28) {
    result.error = "PDB information stream is too short";
    return std::nullopt;
  }
  pe::ByteView iv(*info);
  result.identity.age = *iv.U32(8);
  std::copy(info->begin() + 12, info->begin() + 28, result.identity.guid.begin());
  Opened o;
  std::optional<std::vector<uint8_t>> dbi = msf.Stream(kDbiStream, result.error);
  if (!dbi) return std::nullopt;
  o.dbi = std::move(*dbi);
  std::optional<DbiHeader> h = ParseDbiHeader(o.dbi, result.error);
  if (!h) return std::nullopt;
  o.header = *h;
  result.identity.dbi_age = h->age;
  return o;
}

}  // namespace

PdbReadResult ReadPdbIdentity(std::span<const uint8_t> file) {
  PdbReadResult result;
  Msf msf(file);
  if (!msf.Open(result.error)) return result;
  result.ok = OpenPdb(msf, result).has_value();
  return result;
}

PdbReadResult ReadPdb(std::span<const uint8_t> file,
                      const std::vector<pe::SectionHeader>& sections) {
  PdbReadResult result;
  Msf msf(file);
  if (!msf.Open(result.error)) return result;
  std::optional<Opened> opened = OpenPdb(msf, result);
  if (!opened) return result;
  result.ok = true;
  const std::vector<uint8_t>& dbi = opened->dbi;
  const DbiHeader& h = opened->header;
  pe::ByteView dv(dbi);

  // Segment numbers index the PDB's copy of the section headers; the module's own table
  // stands in when the PDB has none.
  std::vector<uint32_t> rvas;
  std::string error;
  if (h.debug_header_size >= 2 * (kSectionHeaderDbgIndex + 1)) {
    const uint16_t index = *dv.U16(h.debug_header_at + 2 * kSectionHeaderDbgIndex);
    if (index != 0xFFFF) {
      if (std::optional<std::vector<uint8_t>> hdrs = msf.Stream(index, error)) {
        pe::ByteView hv(*hdrs);
        for (uint64_t at = 0; at + kSectionHeaderSize <= hdrs->size(); at += kSectionHeaderSize) {
          rvas.push_back(*hv.U32(at + 12));
        }
      } else {
        result.read.notes.push_back(error);
      }
    }
  }
  if (rvas.empty()) {
    for (const pe::SectionHeader& s : sections) rvas.push_back(s.virtual_address);
  }
  RecordReader reader(std::move(rvas), result.read);

  // Publics and globals: the records the publics and globals hash tables index all lie in
  // the symbol record stream, which is walked once.
  if (h.symbol_records != 0xFFFF) {
    if (std::optional<std::vector<uint8_t>> recs = msf.Stream(h.symbol_records, error)) {
      reader.Walk(*recs, 0, recs->size(), "symbol record stream");
    } else {
      result.read.notes.push_back(error);
    }
  }

  // Each module's own stream holds its procedures with their sizes.
  const uint64_t end = kDbiHeaderSize + uint64_t{h.module_info_size};
  for (uint64_t at = kDbiHeaderSize; at + kModuleInfoFixedSize <= end;) {
    const uint16_t stream = *dv.U16(at + 34);
    const uint32_t symbol_bytes = *dv.U32(at + 36);
    // Two zero-terminated names follow the fixed part; the entry is padded to 4 bytes.
    uint64_t p = at + kModuleInfoFixedSize;
    for (int names = 0; names < 2 && p < end; ++p) {
      if (dbi[p] == 0) ++names;
    }
    at = (p + 3) & ~uint64_t{3};
    if (stream == 0xFFFF || symbol_bytes <= 4) continue;
    std::optional<std::vector<uint8_t>> mod = msf.Stream(stream, error);
    if (!mod) {
      result.read.notes.push_back(error);
      continue;
    }
    if (symbol_bytes > mod->size()) {
      result.read.notes.push_back("PDB module stream " + std::to_string(stream) +
                                  " is shorter than its symbols; the rest left out");
    }
    reader.Walk(*mod, 4, symbol_bytes, "module stream " + std::to_string(stream));
  }
  return result;
}

}  // namespace tarnwick::symbols
