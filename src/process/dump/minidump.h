// The reader of minidump files (.dmp): the header, the stream directory and the streams a
// reader of a crashed 32-bit process needs (system, modules, unloaded modules, threads and
// their information, the exception, the memory ranges and regions, the process's
// miscellaneous information and its handles). A dump is untrusted input: every size,
// count, RVA and string is checked against the file; a stream that is damaged is named in a
// note and the others are read. Only the directory and the streams are read when the dump
// is opened; the bytes of its memory ranges are read when asked for.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::process::dump {

// The bytes of a dump: a file read where asked, or a buffer (tests, fuzzing).
class DumpBytes {
 public:
  virtual ~DumpBytes() = default;
  virtual uint64_t size() const = 0;
  // All or nothing: false when any byte of [offset, offset + out.size()) is past the end or
  // cannot be read.
  virtual bool Read(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class BufferDumpBytes : public DumpBytes {
 public:
  explicit BufferDumpBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  bool Read(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  std::span<const uint8_t> bytes_;
};

class FileDumpBytes : public DumpBytes {
 public:
  // Opens the regular file at `path` (UTF-8); nullptr and a sentence in `error` otherwise.
  static std::unique_ptr<FileDumpBytes> Open(const std::string& path, std::string& error);
  uint64_t size() const override { return size_; }
  bool Read(uint64_t offset, std::span<uint8_t> out) const override;

 private:
  mutable std::ifstream in_;
  uint64_t size_ = 0;
};

// The minidump stream types read here.
enum StreamType : uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kThreadExListStream = 8,
  kMemory64ListStream = 9,
  kHandleDataStream = 12,
  kUnloadedModuleListStream = 14,
  kMiscInfoStream = 15,
  kMemoryInfoListStream = 16,
  kThreadInfoListStream = 17,
};

// PROCESSOR_ARCHITECTURE_INTEL: the one architecture read.
inline constexpr uint16_t kArchitectureX86 = 0;
// A stream larger than this is not read (a note says so); real streams are far smaller.
inline constexpr uint32_t kMaxStreamSize = 64u << 20;
// Streams in the directory, and entries of one list (modules, threads, handles, ...), read at
// most (a note names what is left out); real dumps have far fewer.
inline constexpr uint32_t kMaxStreams = 4096;
inline constexpr uint64_t kMaxListEntries = 1u << 20;
// A string of the dump longer than this (in UTF-16 units) is damaged.
inline constexpr uint32_t kMaxStringUnits = 32768;

// The registers of a 32-bit x86 CONTEXT (its first 204 bytes).
struct X86Context {
  uint32_t flags = 0;  // ContextFlags
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0, esp = 0;
  uint32_t eip = 0, eflags = 0;
  uint32_t cs = 0, ss = 0, ds = 0, es = 0, fs = 0, gs = 0;
  uint32_t dr0 = 0, dr1 = 0, dr2 = 0, dr3 = 0, dr6 = 0, dr7 = 0;
};
inline constexpr uint32_t kX86ContextSize = 204;

struct SystemInfo {
  uint16_t architecture = 0;  // ProcessorArchitecture
  uint16_t level = 0;
  uint16_t revision = 0;
  uint8_t processors = 0;
  uint8_t product_type = 0;
  uint32_t major = 0, minor = 0, build = 0, platform_id = 0;
  std::string service_pack;  // CSDVersion (UTF-8)
  std::string vendor;        // the x86 CPU vendor, as "GenuineIntel"
};

// CV_INFO_PDB70 ("RSDS") or CV_INFO_PDB20 ("NB10") of a module.
struct CodeViewRecord {
  std::string pdb_name;    // as recorded (bytes, usually UTF-8 or the system code page)
  uint8_t guid[16] = {};   // RSDS only
  uint32_t signature = 0;  // NB10 only
  uint32_t age = 0;
  bool rsds = false;
};

struct DumpModule {
  std::string name;  // as recorded: usually the full path on the dumped system (UTF-8)
  uint32_t base = 0;
  uint32_t size = 0;  // SizeOfImage
  uint32_t checksum = 0;
  uint32_t time_stamp = 0;                 // TimeDateStamp of its PE header
  uint16_t file_version[4] = {};           // VS_FIXEDFILEINFO, major first; 0 when absent
  std::optional<CodeViewRecord> codeview;  // when recorded and well formed
};

struct DumpUnloadedModule {
  std::string name;
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t checksum = 0;
  uint32_t time_stamp = 0;
};

struct DumpThread {
  uint32_t id = 0;
  uint32_t suspend_count = 0;
  uint32_t priority_class = 0;
  uint32_t priority = 0;
  uint64_t teb = 0;
  uint64_t stack_start = 0;
  uint32_t stack_size = 0;
  std::optional<X86Context> context;
};

struct DumpThreadInfo {
  uint32_t id = 0;
  uint32_t dump_flags = 0;
  uint32_t dump_error = 0;
  uint32_t exit_status = 0;
  uint64_t create_time = 0, exit_time = 0, kernel_time = 0, user_time = 0;
  uint64_t start_address = 0;
  uint64_t affinity = 0;
};

struct DumpException {
  uint32_t thread_id = 0;
  uint32_t code = 0;
  uint32_t flags = 0;
  uint64_t record = 0;               // address of a chained EXCEPTION_RECORD
  uint64_t address = 0;              // where it happened
  std::vector<uint64_t> parameters;  // at most 15
  std::optional<X86Context> context;
};

// A range of memory the dump holds: `size` bytes of the process at `address`, in the file
// at `offset`.
struct MemoryRange {
  uint32_t address = 0;
  uint32_t size = 0;
  uint64_t offset = 0;
};

// MINIDUMP_MEMORY_INFO: a region of the process's address space.
struct MemoryRegion {
  uint64_t base = 0;
  uint64_t allocation_base = 0;
  uint32_t allocation_protect = 0;
  uint64_t size = 0;
  uint32_t state = 0;    // MEM_COMMIT 0x1000, MEM_RESERVE 0x2000, MEM_FREE 0x10000
  uint32_t protect = 0;  // PAGE_*
  uint32_t type = 0;     // MEM_IMAGE 0x1000000, MEM_MAPPED 0x40000, MEM_PRIVATE 0x20000
};

struct MiscInfo {
  uint32_t flags = 0;  // MINIDUMP_MISC1_PROCESS_ID 1, MINIDUMP_MISC1_PROCESS_TIMES 2
  uint32_t process_id = 0;
  uint32_t create_time = 0, user_time = 0, kernel_time = 0;
};

struct DumpHandle {
  uint64_t handle = 0;
  std::string type_name;
  std::string object_name;
  uint32_t attributes = 0;
  uint32_t granted_access = 0;
  uint32_t handle_count = 0;
  uint32_t pointer_count = 0;
};

struct Minidump {
  uint32_t time_stamp = 0;  // when the dump was written (time_t)
  uint64_t flags = 0;       // MINIDUMP_TYPE
  std::optional<SystemInfo> system;
  std::vector<DumpModule> modules;  // in the dump's order
  std::vector<DumpUnloadedModule> unloaded;
  std::vector<DumpThread> threads;
  std::vector<DumpThreadInfo> thread_infos;
  std::optional<DumpException> exception;
  std::vector<MemoryRange> memory;  // sorted by address, none overlapping
  std::vector<MemoryRegion> regions;
  std::optional<MiscInfo> misc;
  std::vector<DumpHandle> handles;
  // What could not be read as the dump says, one sentence each (UTF-8), in file order: a
  // damaged stream by its name, a range that overlaps another, ...
  std::vector<std::string> notes;
};

// Reads the streams of the dump in `bytes`. nullopt and a sentence in `error` when it is not
// a minidump, its directory cannot be read, or it is not a dump of a 32-bit x86 process
// (the sentence says what it is). `name` names the dump in that sentence.
std::optional<Minidump> ReadMinidump(const DumpBytes& bytes, std::string_view name,
                                     std::string& error);

// Copies the bytes of `memory` (sorted ranges) at `address` into `out`: false when a byte is
// outside every range or cannot be read. Bytes are copied range by range, so on false some
// bytes of `out` may have been written.
bool ReadDumpMemory(const DumpBytes& bytes, std::span<const MemoryRange> memory, uint32_t address,
                    std::span<uint8_t> out);

// The name of an exception code, as "EXCEPTION_ACCESS_VIOLATION"; empty when unknown.
std::string_view ExceptionCodeName(uint32_t code);

// The name of a stream type as in the format's headers without "Stream": "ModuleList".
std::string StreamName(uint32_t type);

}  // namespace tarnwick::process::dump
