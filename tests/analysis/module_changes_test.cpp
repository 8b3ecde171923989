// The comparison of a process's modules with their files, over notepad.exe's loaded-image
// process (testdata/wine-i386) seen through a memory that overlays patches on it: an
// inline hook at CreateFileW, a replaced import slot, a patched byte inside a function, a
// changed export and a changed writable variable, each found once with its kind and
// destination; the process as loaded shows nothing; a module whose file is another one is
// reported as such and not compared.
#include "analysis/module_changes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include "base/hex_text.h"
#include "base/path_text.h"
#include "disasm/dis_asm.h"
#include "listing/change_marks.h"
#include "listing/line_text.h"
#include "listing/listing_builder.h"
#include "listing/navigation.h"
#include "pe/image_headers.h"
#include "pe/image_reader.h"
#include "pe/image_tables.h"
#include "process/error_log.h"
#include "process/image/image_platform.h"
#include "process/target_session.h"
#include "support/list_lines.h"

namespace tarnwick::analysis {
namespace {

// The loaded process's memory with bytes written over it; pages listed in `unreadable`
// cannot be read.
class PatchedMemory : public pe::TargetMemory {
 public:
  // Keeps a reference to the loaded process's memory, not a copy, so that memory must outlive this
  // object; patches and unreadable pages are laid over it only when read.
  explicit PatchedMemory(const process::image::SparseMemory& memory) : memory_(memory) {}
  bool ReadMemory(uint32_t address, std::span<uint8_t> out) const override {
    // The pages run from the first byte's page to the last byte's page, computed in 64 bits so a
    // read ending near 4 GiB does not wrap; for example, address 0x1FFF with two bytes checks
    // pages 1 and 2.
    for (uint64_t a = address / 4096; a <= (uint64_t{address} + out.size() - 1) / 4096; ++a) {
      if (unreadable.count(static_cast<uint32_t>(a))) return false;
    }
    // The underlying read must succeed first, so a patch can never make readable a range the
    // loaded image lacks.
    if (!memory_.Read(address, out)) return false;
    // Keys start at `address`, so the unsigned difference is the offset into `out`; for example, a
    // 4-byte read at 0x1000 with a patch at 0x1002 sets out[2] and stops at the first key at or
    // past 0x1004.
    for (auto it = patches.lower_bound(address);
         it != patches.end() && it->first - address < out.size(); ++it) {
      out[it->first - address] = it->second;
    }
    return true;
  }
  // Records each byte separately, and a later write to the same address replaces the earlier one;
  // the underlying memory is never touched, which is why the listing test can still read the
  // file's bytes from process_->memory.
  void Write(uint32_t address, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
      patches[address + static_cast<uint32_t>(i)] = bytes[i];
  }
  // Little-endian: 0x12345678 is written as 78 56 34 12.
  void Write32(uint32_t address, uint32_t v) {
    Write(address, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                    static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
  }
  // Reads through the patches, so a value chosen from it reflects any earlier write at that
  // address.
  uint8_t Byte(uint32_t address) const {
    uint8_t b = 0;
    ReadMemory(address, std::span<uint8_t>(&b, 1));
    return b;
  }

  // One byte per address, applied over every successful read.
  std::map<uint32_t, uint8_t> patches;
  // Holds page numbers (address / 4096), not addresses.
  std::set<uint32_t> unreadable;

 private:
  const process::image::SparseMemory& memory_;
};

class ModuleChangesTest : public ::testing::Test {
 protected:
  // Loads notepad.exe once for the whole suite; when the test data is absent it returns with
  // process_ left null, and SetUp then skips every test.
  static void SetUpTestSuite() {
    const std::string dir = std::string(TARNWICK_TESTDATA_DIR) + "/wine-i386";
    if (!std::filesystem::exists(dir + "/notepad.exe")) return;
    platform_ = new process::image::ImagePlatform();
    std::string error;
    std::optional<uint32_t> pid = platform_->LoadProgram(dir + "/notepad.exe", {dir}, error);
    ASSERT_TRUE(pid) << error;
    pid_ = *pid;
    // process_ points into platform_ and stays valid until TearDownTestSuite deletes the platform.
    process_ = platform_->FindProcess(*pid);
  }
  static void TearDownTestSuite() {
    delete platform_;
    platform_ = nullptr;
  }
  // records_ is rebuilt for each test, so a test may edit it without affecting the others; each
  // record's name is the tail of the module's path.
  void SetUp() override {
    if (!process_) GTEST_SKIP() << "testdata/wine-i386/notepad.exe is not there";
    for (const process::image::LoadedModule& m : process_->modules) {
      records_.push_back({std::string(base::PathTail(m.path)), m.base, m.size, m.path});
    }
  }

  // Returns the first record with that name and throws when there is none. The reference points
  // into records_ and is invalidated if records_ grows.
  const process::ModuleRecord& Record(const std::string& name) const {
    for (const process::ModuleRecord& r : records_) {
      if (r.name == name) return r;
    }
    throw std::runtime_error("no module " + name);
  }
  // A module's image as `memory` shows it.
  struct Image {
    // Parses the headers through `memory`, so patches show. e_lfanew sits at 0x3C, and a failed
    // read leaves zeroed headers. The section table follows the 4-byte signature and the 20-byte
    // file header (hence 24) plus the optional header, at 40 bytes per section header. An
    // unreadable section header throws.
    Image(const pe::TargetMemory& memory, const process::ModuleRecord& r)
        : pages(memory), reader(pages, r.base, r.size) {
      const uint32_t lfanew = reader.Read<uint32_t>(0x3C).value_or(0);
      nt = reader.Read<pe::ImageNtHeaders32>(lfanew).value_or(pe::ImageNtHeaders32{});
      const uint64_t table = uint64_t{lfanew} + 24 + nt.FileHeader.SizeOfOptionalHeader;
      for (uint32_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        sections.push_back(reader.Read<pe::ImageSectionHeader>(table + 40 * i).value());
      }
    }
    // The function index of export `name` and its RVA.
    std::pair<uint32_t, uint32_t> Export(const std::string& name) {
      // Looks up the name in the export directory. On success it also records AddressOfFunctions
      // in `functions`, which callers then use to find the function table entry.
      std::optional<pe::ExportTable> x =
          pe::ExportTable::Open(reader, nt.OptionalHeader.DataDirectory[pe::kDirectoryExport]);
      // The largest possible budget, so the name lookup is given no limit.
      uint64_t budget = ~uint64_t{0};
      std::optional<uint32_t> k = x ? x->FindName(name, 0, budget) : std::nullopt;
      if (!k) throw std::runtime_error("no export " + name);
      functions = x->directory().AddressOfFunctions;
      // The RVA is relative to the module's base, and callers add the base themselves.
      return {*k, x->FunctionRva(*k).value()};
    }
    // The address of the import slot of `name` and the value in it.
    std::pair<uint32_t, uint32_t> Import(const std::string& name) {
      // Walks the import descriptors until one cannot be read or has FirstThunk 0, and within each
      // descriptor walks the lookup entries until a 0. Ordinal entries are skipped because they
      // carry no name. The first match anywhere wins.
      pe::ImportTable table(reader, nt.OptionalHeader.DataDirectory[pe::kDirectoryImport]);
      for (uint32_t i = 0;; ++i) {
        std::optional<pe::ImageImportDescriptor> d = table.Descriptor(i);
        if (!d || d->FirstThunk == 0) break;
        for (uint32_t t = 0;; ++t) {
          const uint32_t entry = table.LookupEntry(*d, t).value_or(0);
          if (entry == 0) break;
          std::string text;
          uint64_t budget = ~uint64_t{0};
          if (!pe::ImportTable::ByOrdinal(entry) && table.Name(entry, 256, budget, &text) &&
              text == name) {
            // The slot is the 4-byte entry at FirstThunk + 4*t in the loaded image, and its value
            // is what the loader bound there.
            return {reader.base() + d->FirstThunk + 4 * t, table.Slot(*d, t).value()};
          }
        }
      }
      throw std::runtime_error("no import " + name);
    }

    // pages is declared before reader, so it is constructed first, as the reader built from it in
    // the initializer list requires.
    pe::CachedPages pages;
    pe::ImageReader reader;
    pe::ImageNtHeaders32 nt{};
    std::vector<pe::ImageSectionHeader> sections;
    uint32_t functions = 0;  // AddressOfFunctions, once an export was looked up
  };

  // Clears stats_ first, so the stats after each call describe that call alone.
  std::vector<ModuleChange> Compare(const PatchedMemory& memory, bool all = false) {
    CompareOptions options;
    options.all = all;
    stats_ = {};
    return CompareProcess(memory, records_, options, stats_);
  }

  // Shared by every test in the suite; set once in SetUpTestSuite.
  static process::image::ImagePlatform* platform_;
  static const process::image::LoadedProcess* process_;
  static uint32_t pid_;
  std::vector<process::ModuleRecord> records_;
  CompareStats stats_;
};

process::image::ImagePlatform* ModuleChangesTest::platform_ = nullptr;
const process::image::LoadedProcess* ModuleChangesTest::process_ = nullptr;
uint32_t ModuleChangesTest::pid_ = 0;

// With no patches, every finding is reported as a failure. The byte count shows that the
// comparison actually covered the images instead of skipping them.
TEST_F(ModuleChangesTest, TheProcessAsLoadedShowsNothing) {
  PatchedMemory memory(process_->memory);
  std::vector<ModuleChange> changes = Compare(memory, true);
  for (const ModuleChange& c : changes) {
    ADD_FAILURE() << c.module << "+" << std::hex << c.offset << " " << ChangeKindText(c.kind) << " "
                  << c.old_text << " | " << c.new_text;
  }
  EXPECT_EQ(stats_.modules, records_.size());
  EXPECT_EQ(stats_.files_differ, 0u);
  EXPECT_GT(stats_.bytes_compared, 1000000u);
}

TEST_F(ModuleChangesTest, EachPatchIsFoundOnceWithItsKind) {
  PatchedMemory memory(process_->memory);
  Image notepad(memory, Record("notepad.exe"));
  Image user32(memory, Record("user32.dll"));
  Image kernel32(memory, Record("kernel32.dll"));

  // An inline hook: CreateFileW (wherever notepad's slot leads) jumps to user32's
  // MessageBoxW.
  const uint32_t create_file = notepad.Import("CreateFileW").second;
  const uint32_t message_box = Record("user32.dll").base + user32.Export("MessageBoxW").second;
  // The E9 jump's rel32 is measured from the end of its 5 bytes; for example, create_file
  // 0x7B801000 and target 0x7B900000 give 0x000FEFFB, and a backward target wraps modulo 2^32.
  const uint32_t rel = message_box - (create_file + 5);
  memory.Write(create_file, {0xE9, static_cast<uint8_t>(rel), static_cast<uint8_t>(rel >> 8),
                             static_cast<uint8_t>(rel >> 16), static_cast<uint8_t>(rel >> 24)});
  // A replaced import slot: notepad's GetFileSize slot points outside any module.
  const uint32_t slot = notepad.Import("GetFileSize").first;
  memory.Write32(slot, 0x00000100);
  // One byte in the middle of notepad's entry function.
  const uint32_t entry = Record("notepad.exe").base + notepad.nt.OptionalHeader.AddressOfEntryPoint;
  const uint32_t middle = entry + 0x30;
  // Swaps between CC and 90, so the written byte always differs from the one already there.
  memory.Write(middle, {static_cast<uint8_t>(memory.Byte(middle) == 0xCC ? 0x90 : 0xCC)});
  // A changed export: kernel32's Beep leads to its Sleep.
  const uint32_t sleep = kernel32.Export("Sleep").second;
  // The function table entry of Beep is AddressOfFunctions + 4 * its index; writing Sleep's RVA
  // there makes the export lead to Sleep.
  const uint32_t beep_entry =
      Record("kernel32.dll").base + kernel32.functions + 4 * kernel32.Export("Beep").first;
  memory.Write32(beep_entry, sleep);
  // A writable variable of notepad.exe.
  uint32_t variable = 0;
  // 0x80000000 is the PE section flag for writable memory and 0x20000000 the flag for executable
  // memory, so this picks the first writable, non-executable section.
  for (const pe::ImageSectionHeader& s : notepad.sections) {
    if ((s.Characteristics & 0x80000000u) && !(s.Characteristics & 0x20000000u)) {
      variable = Record("notepad.exe").base + s.VirtualAddress + 8;
      break;
    }
  }
  ASSERT_NE(variable, 0u);
  // XOR with 0x5A always changes the byte.
  memory.Write(variable, {static_cast<uint8_t>(memory.Byte(variable) ^ 0x5A)});

  // The default mode reports four findings; only --all adds the changed variable as a fifth, of
  // kind kChangedData.
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "default");
    std::vector<ModuleChange> changes = Compare(memory, all);
    std::string shown;
    for (const ModuleChange& c : changes) {
      shown += c.module + "+" + std::to_string(c.offset) + " " +
               std::string(ChangeKindText(c.kind)) + " " + c.name + ": " + c.old_text + " | " +
               c.new_text + "\n";
    }
    ASSERT_EQ(changes.size(), all ? 5u : 4u) << shown;
    // emplace fails for a kind already present, so each kind must appear exactly once.
    std::map<ChangeKind, const ModuleChange*> by_kind;
    for (const ModuleChange& c : changes) {
      EXPECT_TRUE(by_kind.emplace(c.kind, &c).second) << ChangeKindText(c.kind) << " twice";
    }
    // operator[] yields a null pointer for a missing kind, which the ASSERT then catches.
    const ModuleChange* hook = by_kind[ChangeKind::kInlineHook];
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook->address, create_file);
    EXPECT_EQ(hook->name, "CreateFileW");
    EXPECT_EQ(hook->destination, "user32.dll!MessageBoxW");
    EXPECT_EQ(hook->new_bytes.size(), 5u);
    EXPECT_EQ(hook->new_bytes[0], 0xE9);
    EXPECT_EQ(hook->new_text, "JMP " + base::Hex8Text(message_box));
    EXPECT_FALSE(hook->old_text.empty());

    const ModuleChange* import = by_kind[ChangeKind::kImportSlot];
    ASSERT_TRUE(import);
    EXPECT_EQ(import->address, slot);
    EXPECT_EQ(import->module, "notepad.exe");
    EXPECT_NE(import->name.find("GetFileSize"), std::string::npos) << import->name;
    EXPECT_NE(import->old_text.find("!GetFileSize"), std::string::npos) << import->old_text;
    EXPECT_EQ(import->new_text, "outside any module");

    const ModuleChange* code = by_kind[ChangeKind::kPatchedCode];
    ASSERT_TRUE(code);
    EXPECT_EQ(code->address, middle);
    EXPECT_EQ(code->size, 1u);
    EXPECT_NE(code->old_text, code->new_text);

    const ModuleChange* exported = by_kind[ChangeKind::kExport];
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->address, beep_entry);
    EXPECT_EQ(exported->name, "Beep");
    EXPECT_EQ(exported->old_text, "kernel32.dll!Beep");
    EXPECT_EQ(exported->new_text, "kernel32.dll!Sleep");

    if (all) {
      const ModuleChange* data = by_kind[ChangeKind::kChangedData];
      ASSERT_TRUE(data);
      EXPECT_EQ(data->address, variable);
    }
  }
}

// An export entry cleared to 0 redirects no caller (Wine's loader clears one of kernel32's):
// shown with the changed data only.
TEST_F(ModuleChangesTest, AClearedExportEntryIsNoFinding) {
  // Writing 0 to Beep's entry makes no finding by default, and with all set it makes exactly one
  // kExport finding at that entry.
  PatchedMemory memory(process_->memory);
  Image kernel32(memory, Record("kernel32.dll"));
  const uint32_t beep = kernel32.Export("Beep").first;  // looks up the function table too
  const uint32_t entry = Record("kernel32.dll").base + kernel32.functions + 4 * beep;
  memory.Write32(entry, 0);
  EXPECT_TRUE(Compare(memory).empty());
  const std::vector<ModuleChange> all = Compare(memory, true);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].kind, ChangeKind::kExport);
  EXPECT_EQ(all[0].address, entry);
  EXPECT_EQ(all[0].name, "Beep");
}

TEST_F(ModuleChangesTest, ChangedHeaderFieldsAreNamedButNotTheLoadersOwn) {
  PatchedMemory memory(process_->memory);
  const process::ModuleRecord& r = Record("notepad.exe");
  // The NT headers begin at base + e_lfanew, and the optional header starts 24 bytes further on.
  const uint32_t nt = r.base + Image(memory, r).reader.Read<uint32_t>(0x3C).value();
  const uint32_t optional = nt + 24;
  const uint32_t sections = optional + Image(memory, r).nt.FileHeader.SizeOfOptionalHeader;
  memory.Write(optional + 2, {0x63});         // MajorLinkerVersion
  // ImageBase is a field the loader itself sets, so it does not appear among the expected rows.
  memory.Write32(optional + 28, 0x12340000);  // ImageBase: the loader's
  memory.Write(sections + 40 + 1, {'Z'});     // the second section's name
  // The top byte of the first section's Characteristics, which sits at offset 36 of its 40-byte
  // header; the finding is reported at the field's start.
  memory.Write(sections + 36 + 3, {0xE0});    // the first one's flags
  // 0x4E lies in the DOS stub, which begins at 0x40, where the finding is reported.
  memory.Write(r.base + 0x4E, {static_cast<uint8_t>(memory.Byte(r.base + 0x4E) ^ 1)});  // stub
  std::vector<ModuleChange> changes = Compare(memory);
  struct Row {
    uint32_t address;
    std::string name, old_text, new_text;
  };
  // In ascending address order, the order the findings are expected in; an empty new_text means
  // that text is not checked.
  const Row rows[] = {
      {r.base + 0x40, "DOS stub", "", ""},
      {optional + 2, "OptionalHeader.MajorLinkerVersion", "", "63"},
      {sections + 36, "Section[0] .text Characteristics", "", ""},
      {sections + 40, "Section[1] .data Name", "", ""},
  };
  ASSERT_EQ(changes.size(), std::size(rows));
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(changes[i].kind, ChangeKind::kHeader);
    EXPECT_EQ(changes[i].module, "notepad.exe");
    EXPECT_EQ(changes[i].address, rows[i].address);
    EXPECT_EQ(changes[i].name, rows[i].name);
    if (!rows[i].new_text.empty()) {
      EXPECT_EQ(changes[i].new_text, rows[i].new_text);
    }
  }
  EXPECT_EQ(changes[3].new_text, ".Zata");
  EXPECT_EQ(changes[2].new_text.substr(0, 2), "E0");
}

TEST_F(ModuleChangesTest, UnreadablePagesAndOtherFilesAreNotCompared) {
  PatchedMemory memory(process_->memory);
  // A patch on a page the target cannot read is not seen.
  const uint32_t entry = Record("notepad.exe").base +
                         Image(memory, Record("notepad.exe")).nt.OptionalHeader.AddressOfEntryPoint;
  // Two bytes at the entry, on a page then made unreadable, so the comparison cannot see them.
  memory.Write(entry, {0xCC, 0xCC});
  memory.unreadable.insert(entry / 4096);
  // kernel32's record names user32's file.
  for (process::ModuleRecord& r : records_) {
    // kernel32's record names user32's file, so it is reported as a differing file and not
    // compared; this leaves a single finding.
    if (r.name == "kernel32.dll") r.path = Record("user32.dll").path;
  }
  std::vector<ModuleChange> changes = Compare(memory);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].kind, ChangeKind::kFileDiffers);
  EXPECT_EQ(changes[0].module, "kernel32.dll");
  EXPECT_NE(changes[0].old_text.find("file differs from the loaded module"), std::string::npos);
  EXPECT_EQ(stats_.files_differ, 1u);
  EXPECT_GE(stats_.pages_unreadable, 1u);
}

// The listing of notepad.exe's code over the patched process: the hooked instruction has the
// file's instructions in a line right above it, and every call through the replaced slot
// names the import as bound and where the slot points now.
TEST_F(ModuleChangesTest, TheListingMarksWhatChanged) {
  PatchedMemory memory(process_->memory);
  Image notepad(memory, Record("notepad.exe"));
  const uint32_t base = Record("notepad.exe").base;
  const uint32_t entry = base + notepad.nt.OptionalHeader.AddressOfEntryPoint;
  // E9 with rel32 0 jumps to the next instruction, yet its bytes still differ from the file's.
  memory.Write(entry, {0xE9, 0x00, 0x00, 0x00, 0x00});  // JMP to the next byte
  memory.Write32(notepad.Import("GetFileSize").first, 0x00000100);

  base::RecordingMessagePort messages;
  process::NullErrorLog log;
  process::TargetSession session(*platform_, messages, log);
  process::SelectProcess(session, pid_);
  // The listing reads the patched memory but takes its modules and labels from the session.
  listing::ListingSources sources{memory, session.modules, session.labels};
  tarnwick::testing::ListLines list;
  listing::ListingHooks hooks;
  listing::ListingOptions options;
  options.mark_changes = true;
  const uint32_t from = base + notepad.nt.OptionalHeader.BaseOfCode;
  ASSERT_EQ(listing::ListRange(list, sources, hooks, from,
                               from + notepad.nt.OptionalHeader.SizeOfCode, options),
            listing::ListingResult::kListed);

  // The file's instructions over the hook's five bytes.
  std::vector<uint8_t> original(32);
  // The unpatched bytes come from process_->memory, which PatchedMemory never writes.
  ASSERT_TRUE(process_->memory.Read(entry, original));
  disasm::DisAsm d;
  d.BaseAddress(static_cast<int32_t>(entry));
  std::string expected(listing::kChangedPrefix);
  // Takes every file instruction that begins within the hook's five bytes, joined by "; ". An
  // instruction crossing byte 5 is included whole; for example, lengths 1, 2 and 3 stop at offset
  // 6 after three instructions.
  for (size_t at = 0; at < 5;) {
    uint8_t length = 1;
    uint8_t status = 0;
    if (at != 0) expected += "; ";
    expected += d.DisAssemble(original, static_cast<int32_t>(at), length, 0, 0, status);
    at += length;
  }
  std::vector<std::string> marks;
  int hooked = 0;
  // Each mark line must be followed by an instruction line, and the mark is recorded together with
  // that instruction's address.
  for (int i = 0; i < list.ListCount(); ++i) {
    const std::string line(list.ItemText(i));
    if (line.starts_with(listing::kChangedPrefix)) {
      ASSERT_LT(i + 1, list.ListCount());
      auto ins = listing::ParseInstructionLine(list.ItemText(i + 1));
      ASSERT_TRUE(ins) << list.ItemText(i + 1);
      marks.push_back(base::Hex8Text(ins->address) + " " + line);
    }
    if (line.find("GetFileSize") != std::string::npos) {
      EXPECT_TRUE(line.starts_with(listing::kReferencePrefix)) << line;
      EXPECT_TRUE(line.ends_with("GetFileSize, hooked: now outside any module")) << line;
      ++hooked;
    }
  }
  // Exactly one mark, at the entry, with the file's instructions as its text.
  EXPECT_EQ(marks, std::vector<std::string>{base::Hex8Text(entry) + " " + expected});
  EXPECT_GE(hooked, 1);
}

}  // namespace
}  // namespace tarnwick::analysis
