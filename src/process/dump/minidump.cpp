/*
 * Parses a 32-bit x86 minidump held in a DumpBytes into a Minidump value, and reads process memory
 * back out of it. ReadMinidump checks the header, reads the stream directory, then hands each
 * stream's bytes to the Reader, which bounds every count, offset and string against the file and
 * records a one-sentence note for anything it cuts, drops or cannot read. Reader gathers memory
 * ranges from the thread stacks and both memory lists, and FinishMemory sorts them and trims
 * overlaps into Minidump::memory. ReadDumpMemory relies on that sorted, non-overlapping list for
 * its binary search, so every range must be added before FinishMemory runs.
 */
#include "process/dump/minidump.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/code_page.h"
#include "base/hex_text.h"

namespace tarnwick::process::dump {
namespace {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
// Only the low 16 bits of the header's Version field are compared; the high half is not checked.
constexpr uint16_t kVersion = 0xA793;        // the low half of Version
constexpr uint32_t kHeaderSize = 32;
constexpr uint32_t kDirectoryEntrySize = 12;
constexpr uint32_t kModuleSize = 108;           // MINIDUMP_MODULE
constexpr uint32_t kThreadSize = 48;            // MINIDUMP_THREAD
constexpr uint32_t kThreadExSize = 64;          // MINIDUMP_THREAD_EX
constexpr uint32_t kThreadInfoSize = 64;        // MINIDUMP_THREAD_INFO
constexpr uint32_t kUnloadedModuleSize = 24;    // MINIDUMP_UNLOADED_MODULE
constexpr uint32_t kMemoryDescriptorSize = 16;  // MINIDUMP_MEMORY_DESCRIPTOR(64)
constexpr uint32_t kMemoryInfoSize = 48;        // MINIDUMP_MEMORY_INFO
constexpr uint32_t kExceptionStreamSize = 168;  // MINIDUMP_EXCEPTION_STREAM
constexpr uint32_t kMiscInfoSize = 24;          // MINIDUMP_MISC_INFO
constexpr uint32_t kHandleDescriptorSize = 32;  // MINIDUMP_HANDLE_DESCRIPTOR
constexpr uint32_t kMaxExceptionParameters = 15;
constexpr uint32_t kMaxCodeViewSize = 4096;
constexpr uint64_t k4GiB = 1ull << 32;

// These readers assemble values byte by byte, so fields decode as little-endian whatever the
// host's byte order and whatever the alignment of `p`.
uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint64_t Le64(const uint8_t* p) {
  return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32;
}

// Inserts a comma every three digits counting from the right, e.g. 1234567: the size is 7, a comma
// goes in at 4 ("1234,567"), then at 1 ("1,234,567"), and the loop stops at i = 1.
std::string Grouped(uint64_t value) {
  std::string digits = std::to_string(value);
  for (size_t i = digits.size(); i > 3; i -= 3) digits.insert(i - 3, 1, ',');
  return digits;
}

// A value wider than 32 bits is written as its high half followed by its low half through
// AppendHex8, so the whole 64-bit value appears in the text.
std::string Hex(uint64_t value) {
  std::string s;
  if (value >> 32 != 0) {
    base::AppendHex(s, static_cast<uint32_t>(value >> 32));
    base::AppendHex8(s, static_cast<uint32_t>(value));
  } else {
    base::AppendHex(s, static_cast<uint32_t>(value));
  }
  return s;
}

std::string Plural(uint64_t n, std::string_view one, std::string_view many) {
  return Grouped(n) + " " + std::string(n == 1 ? one : many);
}

// Gives the text for an architecture that is rejected in ReadMinidump's error message; an empty
// result makes the caller print the number instead. x86 is not listed because x86 dumps never
// reach that message.
std::string_view ArchitectureText(uint16_t architecture) {
  switch (architecture) {
    case 5:
      return "a 32-bit ARM";
    case 6:
      return "an Itanium (IA-64)";
    case 9:
      return "a 64-bit x64 (AMD64)";
    case 12:
      return "a 64-bit ARM64";
    default:
      return {};
  }
}

// The reader of one dump: the streams it has read, its notes.
class Reader {
 public:
  // Holds references only: `bytes` and `dump` must outlive the Reader. Notes are appended to
  // `dump.notes` as they arise, so their order follows the order of the Read calls.
  Reader(const DumpBytes& bytes, Minidump& dump) : bytes_(bytes), dump_(dump) {}

  // One stream's bytes, cut to what the file holds; nullopt (and a note) when it cannot be
  // read at all.
  std::optional<std::vector<uint8_t>> Stream(uint32_t type, uint32_t size, uint32_t rva) {
    // Rejects a stream larger than kMaxStreamSize without reading any of it. A stream that runs
    // past the end of the file is cut to what remains, e.g. a 1,000-byte file with rva 900 and
    // size 300 gives 100 bytes and notes that 200 are missing. An rva at or past the end gives
    // nothing.
    const std::string name = "the " + StreamName(type) + " stream";
    if (size > kMaxStreamSize) {
      Note(name + " claims " + Grouped(size) +
           " bytes, more than is read of one stream: it is "
           "left out");
      return std::nullopt;
    }
    uint64_t have = size;
    // The sum is taken in 64 bits so that an rva near 4 GiB cannot wrap around and pass the check.
    if (uint64_t{rva} + size > bytes_.size()) {
      have = rva >= bytes_.size() ? 0 : bytes_.size() - rva;
      Note(name + " runs past the end of the file (" + Grouped(size - have) + " of its " +
           Grouped(size) + " bytes are missing)" + (have == 0 ? ": it is left out" : ""));
      if (have == 0) return std::nullopt;
    }
    std::vector<uint8_t> out(static_cast<size_t>(have));
    if (!bytes_.Read(rva, out)) {
      Note("cannot read " + name);
      return std::nullopt;
    }
    return out;
  }

  // A MINIDUMP_STRING at `rva`; nullopt when it is not inside the file or is too long.
  std::optional<std::string> String(uint32_t rva) {
    uint8_t head[4];
    if (!bytes_.Read(rva, head)) return std::nullopt;
    // The length is in bytes of UTF-16, so it must be even. It is capped at kMaxStringUnits code
    // units before any buffer is sized from it.
    const uint32_t length = Le32(head);
    if (length % 2 != 0 || length / 2 > kMaxStringUnits) return std::nullopt;
    std::string utf16(length, '\0');
    // The text starts 4 bytes after the length field; the offset is widened to 64 bits so an rva
    // near 4 GiB does not wrap.
    if (!bytes_.Read(uint64_t{rva} + 4,
                     std::span<uint8_t>(reinterpret_cast<uint8_t*>(utf16.data()), length))) {
      return std::nullopt;
    }
    std::string out;
    base::Utf16LeToUtf8(utf16, out);
    return out;
  }

  // A CONTEXT of `size` bytes at `rva`; nullopt when it is shorter than an x86 context or
  // not inside the file.
  std::optional<X86Context> Context(uint32_t size, uint32_t rva) {
    // Only the first kX86ContextSize bytes are read even when the record claims more, so larger
    // context records still yield their x86 part.
    if (size < kX86ContextSize) return std::nullopt;
    uint8_t b[kX86ContextSize];
    if (!bytes_.Read(rva, b)) return std::nullopt;
    X86Context c;
    c.flags = Le32(b);
    c.dr0 = Le32(b + 4);
    c.dr1 = Le32(b + 8);
    c.dr2 = Le32(b + 12);
    c.dr3 = Le32(b + 16);
    c.dr6 = Le32(b + 20);
    c.dr7 = Le32(b + 24);
    // (FLOATING_SAVE_AREA: 112 bytes from 28.)
    c.gs = Le32(b + 140);
    c.fs = Le32(b + 144);
    c.es = Le32(b + 148);
    c.ds = Le32(b + 152);
    c.edi = Le32(b + 156);
    c.esi = Le32(b + 160);
    c.ebx = Le32(b + 164);
    c.edx = Le32(b + 168);
    c.ecx = Le32(b + 172);
    c.eax = Le32(b + 176);
    c.ebp = Le32(b + 180);
    c.eip = Le32(b + 184);
    c.cs = Le32(b + 188);
    c.eflags = Le32(b + 192);
    c.esp = Le32(b + 196);
    c.ss = Le32(b + 200);
    return c;
  }

  std::optional<CodeViewRecord> CodeView(uint32_t size, uint32_t rva) {
    // The size must be at least 8 bytes for the signature test and at most kMaxCodeViewSize, so
    // the buffer allocated from it stays bounded.
    if (size < 8 || size > kMaxCodeViewSize) return std::nullopt;
    std::vector<uint8_t> b(size);
    if (!bytes_.Read(rva, b)) return std::nullopt;
    CodeViewRecord cv;
    size_t name_at = 0;
    // An RSDS record needs 24 bytes (signature, 16-byte GUID, age) and an NB10 record 16, before
    // the file name. A shorter record of either kind falls through to the final else and gives
    // nullopt.
    if (std::memcmp(b.data(), "RSDS", 4) == 0 && size >= 24) {
      cv.rsds = true;
      std::memcpy(cv.guid, b.data() + 4, 16);
      cv.age = Le32(b.data() + 20);
      name_at = 24;
    } else if (std::memcmp(b.data(), "NB10", 4) == 0 && size >= 16) {
      cv.signature = Le32(b.data() + 8);
      cv.age = Le32(b.data() + 12);
      name_at = 16;
    } else {
      return std::nullopt;
    }
    const auto* begin = reinterpret_cast<const char*>(b.data() + name_at);
    // strnlen bounds the name by the record's end, so a name without a terminator stops at the
    // last byte instead of reading past the buffer.
    cv.pdb_name.assign(begin, strnlen(begin, size - name_at));
    return cv;
  }

  void Note(std::string text) { dump_.notes.push_back(std::move(text)); }

  // The number of entries of a list stream that are read: `claimed`, or what the stream has
  // room for (with a note).
  uint64_t Fit(uint32_t type, uint64_t claimed, uint64_t room, std::string_view what) {
    // The kMaxListEntries cap applies only when both the claim and the room exceed it. Otherwise
    // the result is the smaller of claim and room, e.g. a claim of 10 with room for 3 reads 3 and
    // notes it; a claim of 0 reads none without a note.
    if (claimed > kMaxListEntries && room > kMaxListEntries) {
      Note("the " + StreamName(type) + " stream claims " +
           Plural(claimed, what, std::string(what) + "s") + ": the first " +
           Grouped(kMaxListEntries) + " are read");
      return kMaxListEntries;
    }
    if (claimed <= room) return claimed;
    Note("the " + StreamName(type) + " stream claims " +
         Plural(claimed, what, std::string(what) + "s") + " but has room for " + Grouped(room) +
         ": " + (room == 0 ? "none is" : "those are") + " read");
    return room;
  }

  // A range of memory the dump holds, as a candidate for the memory map.
  void AddRange(uint64_t address, uint64_t size, uint64_t offset, std::string_view source) {
    // An empty range is dropped without a note. A range that does not lie wholly below 4 GiB is
    // only counted, and FinishMemory reports the count once. Writing the test as `size > k4GiB -
    // address` avoids overflowing `address + size`.
    if (size == 0) return;
    if (address >= k4GiB || size > k4GiB - address) {
      ++above_4gib_;
      return;
    }
    // The same subtraction form avoids overflow: a range whose bytes run past the end of the file
    // is cut to the bytes that remain, and dropped when its offset is at or past the end.
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      Note("the memory range at " + Hex(address) + " (" + std::string(source) +
           ") runs past the end of the file: " +
           (offset >= bytes_.size()
                ? std::string("it is left out")
                : "its first " + Grouped(bytes_.size() - offset) + " bytes are read"));
      if (offset >= bytes_.size()) return;
      size = bytes_.size() - offset;
    }
    ranges_.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(size), offset});
  }

  // Sorts the ranges and keeps each byte from the first range that holds it.
  void FinishMemory() {
    // Must run after every AddRange call and before anything reads `dump_.memory`. Afterwards
    // `dump_.memory` is sorted by address and has no overlapping bytes.
    if (above_4gib_ != 0) {
      Note(Plural(above_4gib_, "memory range lies", "memory ranges lie") + " above 4 GiB and " +
           (above_4gib_ == 1 ? "is" : "are") + " left out");
    }
    // A stable sort keeps ranges with equal start addresses in the order they were added, so "the
    // range listed first" is the one that keeps its bytes.
    std::stable_sort(
        ranges_.begin(), ranges_.end(),
        [](const MemoryRange& a, const MemoryRange& b) { return a.address < b.address; });
    uint64_t overlaps = 0;
    for (MemoryRange r : ranges_) {
      if (!dump_.memory.empty()) {
        const MemoryRange& last = dump_.memory.back();
        const uint64_t end = uint64_t{last.address} + last.size;
        // Because the list is sorted, only the last kept range can overlap `r`. A range wholly
        // inside it is skipped; one that extends past it keeps only its tail. For example, if the
        // last range covers [0x1000, 0x3000) and `r` is 0x2000 bytes at 0x2000 with offset 500,
        // `r` becomes 0x1000 bytes at 0x3000 with offset 500 + 0x1000.
        if (r.address < end) {
          const uint64_t r_end = uint64_t{r.address} + r.size;
          // An exact duplicate of the previous range is dropped without being counted as an
          // overlap.
          const bool same = r.address == last.address && r.size == last.size;
          if (!same) ++overlaps;
          if (r_end <= end) continue;
          r.offset += end - r.address;
          r.size = static_cast<uint32_t>(r_end - end);
          r.address = static_cast<uint32_t>(end);
        }
      }
      dump_.memory.push_back(r);
    }
    if (overlaps != 0) {
      Note(Plural(overlaps, "memory range overlaps", "memory ranges overlap") +
           " another: the bytes of the range listed first are read");
    }
  }

  void ReadSystemInfo(std::span<const uint8_t> s) {
    // 56 bytes cover every fixed field read below. A service-pack rva of 0 means there is no text
    // and is not treated as damage.
    if (s.size() < 56) {
      Note("the SystemInfo stream is too short (" + Grouped(s.size()) + " bytes)");
      return;
    }
    SystemInfo i;
    i.architecture = Le16(&s[0]);
    i.level = Le16(&s[2]);
    i.revision = Le16(&s[4]);
    i.processors = s[6];
    i.product_type = s[7];
    i.major = Le32(&s[8]);
    i.minor = Le32(&s[12]);
    i.build = Le32(&s[16]);
    i.platform_id = Le32(&s[20]);
    const uint32_t csd = Le32(&s[24]);
    if (csd != 0) {
      std::optional<std::string> text = String(csd);
      if (text) {
        i.service_pack = *text;
      } else {
        Note("the SystemInfo stream's service pack text is damaged");
      }
    }
    // The 12 vendor bytes are read only for x86. They stop at the first NUL, and any byte outside
    // printable ASCII becomes '?'.
    if (i.architecture == kArchitectureX86) {
      for (size_t k = 0; k < 12; ++k) {
        const char c = static_cast<char>(s[32 + k]);
        if (c == '\0') break;
        i.vendor += (c >= 0x20 && c < 0x7F) ? c : '?';
      }
    }
    dump_.system = std::move(i);
  }

  void ReadModules(std::span<const uint8_t> s) {
    // The count is at offset 0 and the 108-byte entries start at offset 4; Fit limits the loop to
    // whole entries inside the stream.
    if (s.size() < 4) return Note("the ModuleList stream is too short");
    const uint64_t n = Fit(kModuleListStream, Le32(&s[0]), (s.size() - 4) / kModuleSize, "module");
    uint32_t above = 0;
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + 4 + k * kModuleSize;
      DumpModule m;
      const uint64_t base = Le64(e);
      m.size = Le32(e + 8);
      m.checksum = Le32(e + 12);
      m.time_stamp = Le32(e + 16);
      const uint32_t name_rva = Le32(e + 20);
      // VS_FIXEDFILEINFO: signature 0xFEEF04BD, then the struct version, then the file
      // version as two DWORDs (major << 16 | minor, build << 16 | private).
      if (Le32(e + 24) == 0xFEEF04BD) {
        const uint32_t ms = Le32(e + 32);
        const uint32_t ls = Le32(e + 36);
        m.file_version[0] = static_cast<uint16_t>(ms >> 16);
        m.file_version[1] = static_cast<uint16_t>(ms);
        m.file_version[2] = static_cast<uint16_t>(ls >> 16);
        m.file_version[3] = static_cast<uint16_t>(ls);
      }
      const uint32_t cv_size = Le32(e + 76);
      const uint32_t cv_rva = Le32(e + 80);
      std::optional<std::string> name = String(name_rva);
      const std::string which = "module " + Grouped(k + 1) + " of the ModuleList stream";
      // A module whose name cannot be read is still kept, with an empty name.
      if (!name) {
        Note(which + " (at " + Hex(base) + ") has a damaged name");
        name = std::string();
      }
      m.name = std::move(*name);
      // The name is read first so the skip is counted even for a damaged name. Only modules lying
      // wholly below 4 GiB are kept, which lets `base` be stored in 32 bits.
      if (base >= k4GiB || m.size > k4GiB - base) {
        ++above;
        continue;
      }
      m.base = static_cast<uint32_t>(base);
      // A CodeView size of 0 means the module has no record, which is not noted.
      if (cv_size != 0) {
        m.codeview = CodeView(cv_size, cv_rva);
        if (!m.codeview) Note(which + " (" + m.name + ") has a damaged CodeView record");
      }
      dump_.modules.push_back(std::move(m));
    }
    if (above != 0) {
      Note(Plural(above, "module lies", "modules lie") + " above 4 GiB and " +
           (above == 1 ? "is" : "are") + " left out");
    }
  }

  void ReadUnloaded(std::span<const uint8_t> s) {
    if (s.size() < 12) return Note("the UnloadedModuleList stream is too short");
    const uint32_t header = Le32(&s[0]);
    const uint32_t entry = Le32(&s[4]);
    // The header and entry sizes come from the stream itself, so entries larger than the 24 bytes
    // read here are stepped over by their stated size. The header must lie inside the stream, or
    // `s.size() - header` would wrap.
    if (header < 12 || entry < kUnloadedModuleSize || header > s.size()) {
      return Note("the UnloadedModuleList stream has a damaged header");
    }
    const uint64_t n =
        Fit(kUnloadedModuleListStream, Le32(&s[8]), (s.size() - header) / entry, "module");
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + header + k * entry;
      const uint64_t base = Le64(e);
      DumpUnloadedModule m;
      m.size = Le32(e + 8);
      m.checksum = Le32(e + 12);
      m.time_stamp = Le32(e + 16);
      std::optional<std::string> name = String(Le32(e + 20));
      if (!name) Note("unloaded module " + Grouped(k + 1) + " has a damaged name");
      m.name = name.value_or(std::string());
      // Unloaded modules based at or above 4 GiB are dropped without a note.
      if (base >= k4GiB) continue;
      m.base = static_cast<uint32_t>(base);
      dump_.unloaded.push_back(std::move(m));
    }
  }

  void ReadThreads(uint32_t type, std::span<const uint8_t> s) {
    // The ThreadEx entries are 64 bytes and the fields read here sit at the same offsets as in
    // plain thread entries. Only the plain fields are read, so the extra bytes play no part.
    const uint32_t entry = type == kThreadExListStream ? kThreadExSize : kThreadSize;
    if (s.size() < 4) return Note("the " + StreamName(type) + " stream is too short");
    const uint64_t n = Fit(type, Le32(&s[0]), (s.size() - 4) / entry, "thread");
    uint64_t no_context = 0;
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + 4 + k * entry;
      DumpThread t;
      t.id = Le32(e);
      t.suspend_count = Le32(e + 4);
      t.priority_class = Le32(e + 8);
      t.priority = Le32(e + 12);
      t.teb = Le64(e + 16);
      t.stack_start = Le64(e + 24);
      t.stack_size = Le32(e + 32);
      // Each thread's stack memory becomes a range of the memory map. The stack's rva at offset 36
      // is the range's file offset.
      AddRange(t.stack_start, t.stack_size, Le32(e + 36), "a thread's stack");
      const uint32_t context_size = Le32(e + 40);
      t.context = Context(context_size, Le32(e + 44));
      // A thread without a readable context is still kept; only the count of such threads is
      // noted.
      if (!t.context) ++no_context;
      dump_.threads.push_back(t);
    }
    if (no_context != 0) {
      Note("the " + StreamName(type) + " stream: " +
           Plural(no_context, "thread has", "threads have") + " no readable x86 context");
    }
  }

  void ReadThreadInfo(std::span<const uint8_t> s) {
    if (s.size() < 12) return Note("the ThreadInfoList stream is too short");
    const uint32_t header = Le32(&s[0]);
    const uint32_t entry = Le32(&s[4]);
    // Same header rules as the other sized-entry lists: a header of at least 12 bytes that lies
    // inside the stream, and entries at least as large as the 64 bytes read.
    if (header < 12 || entry < kThreadInfoSize || header > s.size()) {
      return Note("the ThreadInfoList stream has a damaged header");
    }
    const uint64_t n =
        Fit(kThreadInfoListStream, Le32(&s[8]), (s.size() - header) / entry, "thread");
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + header + k * entry;
      DumpThreadInfo t;
      t.id = Le32(e);
      t.dump_flags = Le32(e + 4);
      t.dump_error = Le32(e + 8);
      t.exit_status = Le32(e + 12);
      t.create_time = Le64(e + 16);
      t.exit_time = Le64(e + 24);
      t.kernel_time = Le64(e + 32);
      t.user_time = Le64(e + 40);
      t.start_address = Le64(e + 48);
      t.affinity = Le64(e + 56);
      dump_.thread_infos.push_back(t);
    }
  }

  void ReadException(std::span<const uint8_t> s) {
    if (s.size() < kExceptionStreamSize) return Note("the Exception stream is too short");
    DumpException x;
    x.thread_id = Le32(&s[0]);
    x.code = Le32(&s[8]);
    x.flags = Le32(&s[12]);
    x.record = Le64(&s[16]);
    x.address = Le64(&s[24]);
    uint32_t count = Le32(&s[32]);
    // Fifteen parameters fill offsets 40 to 159 exactly, which ends where the context's size and
    // rva begin at 160; the cap keeps the reads inside the 168 bytes checked above.
    if (count > kMaxExceptionParameters) {
      Note("the Exception stream claims " + Grouped(count) + " parameters, more than " +
           std::to_string(kMaxExceptionParameters) + ": the first " +
           std::to_string(kMaxExceptionParameters) + " are read");
      count = kMaxExceptionParameters;
    }
    for (uint32_t k = 0; k < count; ++k) x.parameters.push_back(Le64(&s[40 + 8 * k]));
    x.context = Context(Le32(&s[160]), Le32(&s[164]));
    if (!x.context) Note("the Exception stream's thread context is damaged or not an x86 one");
    dump_.exception = std::move(x);
  }

  void ReadMemoryList(std::span<const uint8_t> s) {
    if (s.size() < 4) return Note("the MemoryList stream is too short");
    const uint64_t n =
        Fit(kMemoryListStream, Le32(&s[0]), (s.size() - 4) / kMemoryDescriptorSize, "range");
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + 4 + k * kMemoryDescriptorSize;
      // Each 32-bit descriptor carries its own file offset, unlike the Memory64List.
      AddRange(Le64(e), Le32(e + 8), Le32(e + 12), "MemoryList");
    }
  }

  void ReadMemory64List(std::span<const uint8_t> s) {
    if (s.size() < 16) return Note("the Memory64List stream is too short");
    const uint64_t n =
        Fit(kMemory64ListStream, Le64(&s[0]), (s.size() - 16) / kMemoryDescriptorSize, "range");
    // Memory64List ranges are laid out back to back from one base offset, so each range's offset
    // is the previous offset plus the previous size.
    uint64_t offset = Le64(&s[8]);
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + 16 + k * kMemoryDescriptorSize;
      const uint64_t size = Le64(e + 8);
      // The range that crosses the end of the file goes to AddRange, which cuts it to the file,
      // and the loop stops, since every later range would begin past the end. Checking before
      // `offset += size` also keeps that sum from overflowing.
      if (offset > bytes_.size() || size > bytes_.size() - offset) {
        Note("the Memory64List stream's ranges run past the end of the file from range " +
             Grouped(k + 1) + " on: " + Plural(n - k, "range is", "ranges are") +
             " read as far as the file goes");
        AddRange(Le64(e), size, offset, "Memory64List");
        break;
      }
      AddRange(Le64(e), size, offset, "Memory64List");
      offset += size;
    }
  }

  void ReadMemoryInfo(std::span<const uint8_t> s) {
    if (s.size() < 16) return Note("the MemoryInfoList stream is too short");
    const uint32_t header = Le32(&s[0]);
    const uint32_t entry = Le32(&s[4]);
    // The count here is 64 bits at offset 8, so the header is at least 16 bytes.
    if (header < 16 || entry < kMemoryInfoSize || header > s.size()) {
      return Note("the MemoryInfoList stream has a damaged header");
    }
    const uint64_t n =
        Fit(kMemoryInfoListStream, Le64(&s[8]), (s.size() - header) / entry, "region");
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + header + k * entry;
      MemoryRegion r;
      r.base = Le64(e);
      r.allocation_base = Le64(e + 8);
      r.allocation_protect = Le32(e + 16);
      r.size = Le64(e + 24);
      r.state = Le32(e + 32);
      r.protect = Le32(e + 36);
      r.type = Le32(e + 40);
      dump_.regions.push_back(r);
    }
  }

  void ReadMisc(std::span<const uint8_t> s) {
    // Both the stream's length and the SizeOfInfo field it records at offset 0 must cover the 24
    // bytes read.
    if (s.size() < kMiscInfoSize || Le32(&s[0]) < kMiscInfoSize) {
      return Note("the MiscInfo stream is too short");
    }
    MiscInfo m;
    m.flags = Le32(&s[4]);
    m.process_id = Le32(&s[8]);
    m.create_time = Le32(&s[12]);
    m.user_time = Le32(&s[16]);
    m.kernel_time = Le32(&s[20]);
    dump_.misc = m;
  }

  void ReadHandles(std::span<const uint8_t> s) {
    if (s.size() < 16) return Note("the HandleData stream is too short");
    const uint32_t header = Le32(&s[0]);
    const uint32_t entry = Le32(&s[4]);
    if (header < 16 || entry < kHandleDescriptorSize || header > s.size()) {
      return Note("the HandleData stream has a damaged header");
    }
    const uint64_t n = Fit(kHandleDataStream, Le32(&s[8]), (s.size() - header) / entry, "handle");
    uint64_t damaged = 0;
    for (uint64_t k = 0; k < n; ++k) {
      const uint8_t* e = s.data() + header + k * entry;
      DumpHandle h;
      h.handle = Le64(e);
      // The type name and object name are read the same way; an rva of 0 means no name. A name
      // that cannot be read becomes empty and adds one to `damaged`, so the note counts names, not
      // handles.
      for (auto [rva, text] :
           {std::pair{Le32(e + 8), &h.type_name}, std::pair{Le32(e + 12), &h.object_name}}) {
        if (rva == 0) continue;
        std::optional<std::string> name = String(rva);
        if (!name) ++damaged;
        *text = name.value_or(std::string());
      }
      h.attributes = Le32(e + 16);
      h.granted_access = Le32(e + 20);
      h.handle_count = Le32(e + 24);
      h.pointer_count = Le32(e + 28);
      dump_.handles.push_back(std::move(h));
    }
    if (damaged != 0) {
      Note("the HandleData stream: " + Plural(damaged, "name is", "names are") + " damaged");
    }
  }

 private:
  const DumpBytes& bytes_;
  Minidump& dump_;
  std::vector<MemoryRange> ranges_;
  uint64_t above_4gib_ = 0;
};

// Filled straight from the file's bytes and converted afterwards, so it must stay exactly three
// uint32_t fields with no padding, 12 bytes in all.
struct DirectoryEntry {
  uint32_t type = 0;
  uint32_t size = 0;
  uint32_t rva = 0;
};

}  // namespace

bool BufferDumpBytes::Read(uint64_t offset, std::span<uint8_t> out) const {
  // The test is written as a subtraction so `offset + size` cannot overflow. An empty read at
  // offset == size succeeds.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
  if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
  return true;
}

std::unique_ptr<FileDumpBytes> FileDumpBytes::Open(const std::string& path, std::string& error) {
  namespace fs = std::filesystem;
  // The path is taken as UTF-8 text, so non-ASCII names open correctly.
  const fs::path p(std::u8string(path.begin(), path.end()));
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) {
    // A path that exists but is not a regular file, such as a folder, gets its own message,
    // separate from a missing path.
    error = fs::exists(p, ec) ? "'" + path + "' is not a regular file"
                              : "cannot open '" + path + "': no such file";
    return nullptr;
  }
  auto f = std::unique_ptr<FileDumpBytes>(new FileDumpBytes());
  f->size_ = fs::file_size(p, ec);
  f->in_.open(p, std::ios::binary);
  // A failure of file_size shows up only through `ec`, which is checked together with the stream's
  // open state.
  if (ec || !f->in_) {
    error = "cannot open '" + path + "'";
    return nullptr;
  }
  return f;
}

bool FileDumpBytes::Read(uint64_t offset, std::span<uint8_t> out) const {
  if (offset > size_ || out.size() > size_ - offset) return false;
  if (out.empty()) return true;
  // A previous read that hit the end of the file leaves the stream's error bits set, which would
  // make seekg fail; clearing them first lets every read stand alone.
  in_.clear();
  return in_.seekg(static_cast<std::streamoff>(offset)) &&
         in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

std::optional<Minidump> ReadMinidump(const DumpBytes& bytes, std::string_view name,
                                     std::string& error) {
  const std::string shown = "'" + std::string(name) + "'";
  uint8_t header[kHeaderSize];
  if (!bytes.Read(0, header) || Le32(header) != kSignature) {
    error = shown + " is not a minidump (it does not begin with a minidump header)";
    return std::nullopt;
  }
  if (Le16(header + 4) != kVersion) {
    error = shown + " is not a minidump of a version this program reads";
    return std::nullopt;
  }
  Minidump dump;
  dump.time_stamp = Le32(header + 20);
  dump.flags = Le64(header + 24);
  Reader reader(bytes, dump);

  const uint32_t claimed = Le32(header + 8);
  const uint32_t directory = Le32(header + 12);
  // Any directory offset past the end of the file is rejected. With at least one claimed stream,
  // an offset inside the 32-byte header is rejected as well.
  if (directory > bytes.size() || (claimed != 0 && directory < kHeaderSize)) {
    error = shown + " is damaged: its stream directory lies outside the file";
    return std::nullopt;
  }
  const uint64_t room = (bytes.size() - directory) / kDirectoryEntrySize;
  // The count is limited by the claim, by the room after the directory, and by kMaxStreams. The
  // note distinguishes the cases: with a claim of 20 and room for 5, count equals room, so the
  // note says the file has room for 5.
  const uint64_t count = std::min<uint64_t>({claimed, room, kMaxStreams});
  if (count < claimed) {
    reader.Note("the stream directory claims " + Grouped(claimed) + " streams but " +
                (count == room ? "the file has room for " + Grouped(count) + ": those are read"
                               : "only the first " + Grouped(count) + " are read"));
  }
  std::vector<DirectoryEntry> entries(static_cast<size_t>(count));
  if (count != 0 &&
      !bytes.Read(directory, std::span<uint8_t>(reinterpret_cast<uint8_t*>(entries.data()),
                                                entries.size() * kDirectoryEntrySize))) {
    error = "cannot read the stream directory of " + shown;
    return std::nullopt;
  }
  for (DirectoryEntry& e : entries) {  // (read as bytes: make them little-endian values)
    const auto* p = reinterpret_cast<const uint8_t*>(&e);
    e = {Le32(p), Le32(p + 4), Le32(p + 8)};
  }
  // The first stream of each type is read; a later one of the same type is named in a note.
  auto find = [&](uint32_t type) -> const DirectoryEntry* {
    const DirectoryEntry* first = nullptr;
    for (const DirectoryEntry& e : entries) {
      if (e.type != type) continue;
      if (first == nullptr) {
        first = &e;
      } else {
        reader.Note("the dump has more than one " + StreamName(type) +
                    " stream: the first is read");
        break;
      }
    }
    return first;
  };
  auto stream = [&](uint32_t type) -> std::optional<std::vector<uint8_t>> {
    const DirectoryEntry* e = find(type);
    if (e == nullptr) return std::nullopt;
    return reader.Stream(type, e->size, e->rva);
  };

  // SystemInfo is read first so a dump of another architecture is rejected before any other stream
  // is parsed.
  if (std::optional<std::vector<uint8_t>> s = stream(kSystemInfoStream)) {
    reader.ReadSystemInfo(*s);
  }
  if (dump.system && dump.system->architecture != kArchitectureX86) {
    const std::string_view what = ArchitectureText(dump.system->architecture);
    error = shown + " is a dump of " +
            (what.empty() ? "a process of processor architecture " +
                                std::to_string(dump.system->architecture)
                          : std::string(what) + " process") +
            "; only dumps of 32-bit x86 processes can be read";
    return std::nullopt;
  }
  // Without a readable SystemInfo stream the dump is still read, as an x86 one, and only noted.
  if (!dump.system) {
    reader.Note(
        "the dump has no readable SystemInfo stream: it is read as the dump of a 32-bit "
        "x86 process");
  }
  if (auto s = stream(kModuleListStream)) reader.ReadModules(*s);
  if (auto s = stream(kUnloadedModuleListStream)) reader.ReadUnloaded(*s);
  // ThreadExList is read only when there is no ThreadList, so threads are never read twice.
  if (auto s = stream(kThreadListStream)) {
    reader.ReadThreads(kThreadListStream, *s);
  } else if (auto ex = stream(kThreadExListStream)) {
    reader.ReadThreads(kThreadExListStream, *ex);
  }
  if (auto s = stream(kThreadInfoListStream)) reader.ReadThreadInfo(*s);
  if (auto s = stream(kExceptionStream)) reader.ReadException(*s);
  if (auto s = stream(kMemoryListStream)) reader.ReadMemoryList(*s);
  if (auto s = stream(kMemory64ListStream)) reader.ReadMemory64List(*s);
  // All stream readers that add memory ranges (the thread list and both memory lists) run before
  // this call, so the finished map includes thread stacks.
  reader.FinishMemory();
  if (auto s = stream(kMemoryInfoListStream)) reader.ReadMemoryInfo(*s);
  if (auto s = stream(kMiscInfoStream)) reader.ReadMisc(*s);
  if (auto s = stream(kHandleDataStream)) reader.ReadHandles(*s);
  return dump;
}

// Requires `memory` sorted by address with no overlaps, as FinishMemory leaves it. A read may span
// adjacent ranges, e.g. ranges of 0x100 bytes at 0x1000 and at 0x1100 serve a 0x20-byte read at
// 0x10F0 as 0x10 bytes from each. A gap gives false, possibly after part of `out` has been filled.
bool ReadDumpMemory(const DumpBytes& bytes, std::span<const MemoryRange> memory, uint32_t address,
                    std::span<uint8_t> out) {
  uint64_t at = address;
  size_t done = 0;
  while (done < out.size()) {
    // upper_bound finds the first range starting above `at`; the range before it is the only one
    // that can hold `at`.
    auto it = std::upper_bound(memory.begin(), memory.end(), at,
                               [](uint64_t a, const MemoryRange& r) { return a < r.address; });
    if (it == memory.begin()) return false;
    const MemoryRange& r = *--it;
    const uint64_t end = uint64_t{r.address} + r.size;
    if (at >= end) return false;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(end - at, out.size() - done));
    if (!bytes.Read(r.offset + (at - r.address), out.subspan(done, n))) return false;
    done += n;
    at += n;
  }
  return true;
}

std::string_view ExceptionCodeName(uint32_t code) {
  struct Row {
    uint32_t code;
    std::string_view name;
  };
  static constexpr Row kNames[] = {
      {0x80000001, "EXCEPTION_GUARD_PAGE"},
      {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
      {0x80000003, "EXCEPTION_BREAKPOINT"},
      {0x80000004, "EXCEPTION_SINGLE_STEP"},
      {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
      {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
      {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
      {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
      {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
      {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
      {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
      {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
      {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
      {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
      {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
      {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
      {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
      {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
      {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
      {0xC0000374, "STATUS_HEAP_CORRUPTION"},
      {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
      {0x40010005, "DBG_CONTROL_C"},
      {0x406D1388, "MS_VC_EXCEPTION (thread name)"},
      {0xE06D7363, "C++ exception (Microsoft C++)"},
  };
  // A linear scan of the table; an unknown code gives an empty view.
  for (const Row& r : kNames) {
    if (r.code == code) return r.name;
  }
  return {};
}

std::string StreamName(uint32_t type) {
  switch (type) {
    case kThreadListStream:
      return "ThreadList";
    case kModuleListStream:
      return "ModuleList";
    case kMemoryListStream:
      return "MemoryList";
    case kExceptionStream:
      return "Exception";
    case kSystemInfoStream:
      return "SystemInfo";
    case kThreadExListStream:
      return "ThreadExList";
    case kMemory64ListStream:
      return "Memory64List";
    case kHandleDataStream:
      return "HandleData";
    case kUnloadedModuleListStream:
      return "UnloadedModuleList";
    case kMiscInfoStream:
      return "MiscInfo";
    case kMemoryInfoListStream:
      return "MemoryInfoList";
    case kThreadInfoListStream:
      return "ThreadInfoList";
    default:
      // Types without a name are shown by number, so notes about unknown streams stay readable.
      return "type " + std::to_string(type);
  }
}

}  // namespace tarnwick::process::dump
