// tarnwick-cli list over small program files made here: a module whose header cannot be read
// is a failure of the work (exit 1, naming the module), not a usage error, and a large range
// is written out as it is listed, so that the memory in use does not grow with the range.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <streambuf>

#include "cli/cli.h"
#include "pe/image_builder.h"

namespace tarnwick::cli {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kHeaderBytes = 0x400;  // SizeOfHeaders

// A program file whose sections all share `raw` (one copy in the file, one image of it per
// section in memory), each section 0x1000-aligned after the other from RVA 0x1000.
// `nt_at` places the NT headers (e_lfanew).
std::vector<uint8_t> ProgramFile(uint16_t sections, const std::vector<uint8_t>& raw,
                                 uint32_t nt_at = 0x80) {
  const auto section_size = static_cast<uint32_t>((raw.size() + 0xFFF) & ~size_t{0xFFF});
  // The raw data follows the headers in the file; in memory the headers take one page.
  const uint32_t headers = nt_at < 0x200 ? kHeaderBytes : nt_at + 0x400;
  testing::ImageBuilder b(headers, sections);
  b.dos.e_lfanew = nt_at;
  auto& o = b.nt.OptionalHeader;
  o.ImageBase = 0x400000;
  o.SizeOfHeaders = kHeaderBytes;
  o.BaseOfCode = 0x1000;
  o.SizeOfCode = sections * section_size;
  o.SizeOfImage = 0x1000 + sections * section_size;
  o.AddressOfEntryPoint = 0x1000;
  for (uint16_t i = 0; i < sections; ++i) {
    auto& s = b.sectionTable[i];
    s.VirtualAddress = 0x1000 + i * section_size;
    s.VirtualSize = section_size;
    s.PointerToRawData = headers;  // the same bytes for every section
    s.SizeOfRawData = static_cast<uint32_t>(raw.size());
    s.Characteristics = 0x60000020;
  }
  std::vector<uint8_t> file = b.Build();
  file.insert(file.end(), raw.begin(), raw.end());
  return file;
}

class ListCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tarnwick-list-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  fs::path dir_;
};

TEST_F(ListCommand, AModuleWhoseHeaderCannotBeReadIsAFailureNamingIt) {
  // The NT headers lie beyond the 4096 bytes of a module file's header window: the program
  // loads, but the module row has no header values and so no code range.
  const std::string exe =
      Write("late.exe", ProgramFile(1, std::vector<uint8_t>(0x10, 0x90), 0x1000));
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunCli({"tarnwick-cli", "list", "--image", exe, "--module", "LATE.EXE"}, out, err),
            kExitFailure);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("late.exe"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("header cannot be read"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find("CodeSize"), std::string::npos) << err.str();

  // The same range given as addresses is listed: the module's bytes are there.
  out.str("");
  err.str("");
  EXPECT_EQ(RunCli({"tarnwick-cli", "list", "--image", exe, "--from", "401000", "--to", "401002"},
                   out, err),
            kExitOk)
      << err.str();
  EXPECT_NE(out.str().find("00401001:"), std::string::npos) << out.str();
}

// An output that keeps nothing: counts the lines written and, at each write, the heap in use.
class MeasuringOutput : public std::streambuf {
 public:
  static size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  }
  uint64_t lines = 0;
  size_t peak_heap = 0;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    lines += static_cast<uint64_t>(std::count(s, s + n, '\n'));
    peak_heap = std::max(peak_heap, HeapInUse());
    return n;
  }
  int_type overflow(int_type c) override {
    if (c == '\n') ++lines;
    return traits_type::not_eof(c);
  }
};

TEST_F(ListCommand, ALargeRangeIsWrittenAsItIsListed) {
  // Seven sections over the same 64 KiB of one-byte instructions: 448 KiB of code, 458752
  // lines, some 33 MB of text.
  const std::string exe = Write("wide.exe", ProgramFile(7, std::vector<uint8_t>(0x10000, 0x90)));
  MeasuringOutput sink;
  std::ostream out(&sink);
  std::ostringstream err;
  const size_t before = MeasuringOutput::HeapInUse();
  EXPECT_EQ(RunCli({"tarnwick-cli", "list", "--image", exe, "--module", "wide.exe", "--no-xrefs"},
                   out, err),
            kExitOk)
      << err.str();
  EXPECT_EQ(sink.lines, 7u * 0x10000 + 3);  // and the entry point's banner between blanks
  // The program, its range and the output buffer, but not the lines: well under the text's size.
  EXPECT_LT(sink.peak_heap - before, size_t{8} << 20);
}

}  // namespace
}  // namespace tarnwick::cli
