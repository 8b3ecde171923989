// tarnwick-cli census: per-extension counts, data lines and data bytes of a small PE32
// file whose code is known, as text and as JSON; argument and file errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "pe/image_builder.h"

namespace tarnwick::cli {
namespace {

struct CliRun {
  int rc;
  std::string out, err;
};

// Puts the program name in front so `args` holds only what follows it, runs the CLI in this
// process, and keeps the exit code and both streams as strings.
CliRun Cli(std::vector<std::string> args) {
  args.insert(args.begin(), "tarnwick-cli");
  std::ostringstream out, err;
  int rc = RunCli(args, out, err);
  return {rc, out.str(), err.str()};
}

// One code section at RVA 1000 (file offset 1000) holding exactly `code`.
std::filesystem::path WritePe(const std::string& name, const std::vector<uint8_t>& code) {
  // The 0x2000-byte image holds 0x200 raw bytes at file offset 0x1000. VirtualSize is set to the
  // code's length, so only those bytes are counted as code. 0x60000020 is the PE flag set for
  // code, execute and read.
  testing::ImageBuilder b(0x2000);
  b.nt.OptionalHeader.ImageBase = 0x400000;
  b.sectionTable[0].VirtualSize = static_cast<uint32_t>(code.size());
  b.sectionTable[0].PointerToRawData = 0x1000;
  b.sectionTable[0].SizeOfRawData = 0x200;
  b.sectionTable[0].Characteristics = 0x60000020;
  std::vector<uint8_t> file = b.Build();
  // The copy comes after Build because Build makes the bytes. `code` must fit in the section's
  // 0x200 raw bytes.
  std::copy(code.begin(), code.end(), file.begin() + 0x1000);
  auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

// NOP (i386), FLD1 (x87), ADDPD (SSE2), a run of four zeros, a run of three FF (FF /7 is
// undefined), and a lone 0F at the end of the section.
const std::vector<uint8_t> kCode = {0x90, 0xD9, 0xE8, 0x66, 0x0F, 0x58, 0xC1, 0x00,
                                    0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x0F};

TEST(Census, CountsExtensionsAndDataOfEachFile) {
  const auto path = WritePe("tarnwick_census.exe", kCode);
  // Worked count for kCode: the instructions take 1+2+4 = 7 bytes and the data takes 4+3+1 = 8,
  // which gives 15. The text's "other 4" joins the FF run and the lone 0F.
  CliRun r = Cli({"census", path.string()});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  EXPECT_EQ(r.out, path.string() +
                       ": 15 code bytes, 3 instructions\n"
                       "  i386                         1  33.33%\n"
                       "  x87                          1  33.33%\n"
                       "  SSE2                         1  33.33%\n"
                       "  data lines 3 (zero runs 1, other runs 1, single bytes 1)\n"
                       "  bytes shown as data 8 (in zero runs 4, other 4)\n"
                       "  uses: i386 x87 SSE2\n");

  // The same file is given twice so the JSON must hold two file objects with a separator between
  // them.
  r = Cli({"census", "--json", path.string(), path.string()});
  ASSERT_EQ(r.rc, kExitOk) << r.err;
  // rfind from position 0 can only match at the start, so this is a prefix check.
  EXPECT_EQ(r.out.rfind("{\"files\": [{\"file\": \"", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "}]}\n");
  // In JSON, other_run_bytes counts only the three FF bytes. The lone 0F is counted in
  // single_byte_lines.
  for (const char* field :
       {"\"code_bytes\": 15, \"instructions\": 3, \"extensions\": {\"i386\": 1, \"i486\": 0",
        "\"x87\": 1", "\"SSE2\": 1", "\"AVX512F\": 0",
        "\"data_lines\": 3, \"data_bytes\": 8, \"zero_run_lines\": 1, \"zero_run_bytes\": 4, "
        "\"other_run_lines\": 1, \"other_run_bytes\": 3, \"single_byte_lines\": 1}"}) {
    EXPECT_NE(r.out.find(field), std::string::npos) << field;
  }
  EXPECT_NE(r.out.find("},\n  {\"file\": "), std::string::npos) << "two file objects";
  std::filesystem::remove(path);
}

TEST(Census, ErrorsPrintNothingOnStdout) {
  const auto good = WritePe("tarnwick_census_good.exe", kCode);
  auto bad = std::filesystem::temp_directory_path() / "tarnwick_census_not_pe.bin";
  // The file starts with the two signature bytes but holds no headers, so reading it as PE fails.
  std::ofstream(bad) << "MZ but nothing else";
  struct Case {
    std::vector<std::string> args;
    int rc;
  };
  const Case cases[] = {
      {{"census"}, kExitUsage},
      {{"census", "--csv", good.string()}, kExitUsage},
      {{"census", good.string(), bad.string()}, kExitFailure},
      {{"census", good.string() + ".missing"}, kExitFailure},
  };
  for (const Case& c : cases) {
    CliRun r = Cli(c.args);
    // The last argument names the case that failed.
    EXPECT_EQ(r.rc, c.rc) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
    EXPECT_NE(r.err.find("census"), std::string::npos);
  }
  std::filesystem::remove(good);
  std::filesystem::remove(bad);
}

}  // namespace
}  // namespace tarnwick::cli
