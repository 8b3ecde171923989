// Runs the decoder cases of tests/data/disasm/*.txt. One case per line:
//
//   [@BASE] BYTES | TEXT [; TEXT...] [| FIELDS]
//
// BYTES are hex pairs forming one buffer at BASE (default 0). The buffer is walked from
// index 0 as the listing does; the n-th TEXT is the text after the byte column of the
// n-th call. FIELDS ("len=6 flow=8 ref=1008 ... ext=SSE4.1") are checked on the first
// call; a field not named is not checked. ext is the instruction-set extension's name. '#' starts a
// comment line. A line "@mode 64" decodes the cases after it in 64-bit mode ("@mode 32", the
// start of every file, in 32-bit mode).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"

namespace tarnwick::disasm {
namespace {

struct Case {
  std::string where;  // file:line
  uint64_t base = 0;
  DecodeMode mode = DecodeMode::k32;
  std::vector<uint8_t> bytes;
  std::vector<std::string> texts;
  std::vector<std::pair<std::string, std::string>> fields;
};

std::string Trim(std::string s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::vector<std::string> Split(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (true) {
    size_t next = s.find(sep, pos);
    out.push_back(Trim(s.substr(pos, next == std::string::npos ? next : next - pos)));
    if (next == std::string::npos) return out;
    pos = next + sep.size();
  }
}

std::vector<Case> LoadCases() {
  std::vector<Case> cases;
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::directory_iterator(TARNWICK_TEST_DATA "/disasm")) {
    if (e.path().extension() == ".txt") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (auto& path : files) {
    std::ifstream in(path);
    std::string line;
    int n = 0;
    DecodeMode mode = DecodeMode::k32;
    while (std::getline(in, line)) {
      ++n;
      line = Trim(line);
      if (line.empty() || line[0] == '#') continue;
      if (line.rfind("@mode ", 0) == 0) {
        mode = line == "@mode 64" ? DecodeMode::k64 : DecodeMode::k32;
        continue;
      }
      auto parts = Split(line, "|");
      Case c;
      c.where = path.filename().string() + ":" + std::to_string(n);
      c.mode = mode;
      std::istringstream bytes(parts[0]);
      std::string tok;
      while (bytes >> tok) {
        if (tok[0] == '@') {
          c.base = std::stoull(tok.substr(1), nullptr, 16);
        } else {
          for (size_t i = 0; i + 1 < tok.size(); i += 2)
            c.bytes.push_back(static_cast<uint8_t>(std::stoul(tok.substr(i, 2), nullptr, 16)));
        }
      }
      if (parts.size() > 1) c.texts = Split(parts[1], " ; ");
      if (parts.size() > 2) {
        std::istringstream fs(parts[2]);
        while (fs >> tok) {
          auto eq = tok.find('=');
          c.fields.emplace_back(tok.substr(0, eq), tok.substr(eq + 1));
        }
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

std::string Hex(uint64_t v) {
  std::ostringstream s;
  s << std::uppercase << std::hex << v;
  return s.str();
}

TEST(DecodeCases, AllDataFilesComeOutAsWritten) {
  auto cases = LoadCases();
  ASSERT_FALSE(cases.empty());
  // One lambda per case, so that a failed ASSERT ends only its own case.
  std::string line;
  auto check = [&line](const Case& c) {
    SCOPED_TRACE(c.where);
    const LineFormat format{.byte_column = true, .mode = c.mode};
    size_t index = 0;
    for (size_t k = 0; k < c.texts.size(); ++k) {
      ASSERT_LT(index, c.bytes.size()) << "buffer ends before text " << k;
      const Decoded d = Decode(c.bytes, c.base, c.base + index, format, line);
      ASSERT_GE(line.size(), static_cast<size_t>(kByteColumnWidth));
      EXPECT_EQ(line.substr(kByteColumnWidth), c.texts[k]) << "call " << k;
      if (k == 0) {
        const DecodeResults& r = d.results;
        for (auto& [name, want] : c.fields) {
          std::string got;
          if (name == "len")
            got = std::to_string(d.length);
          else if (name == "err")
            got = std::to_string(d.status);
          else if (name == "flow")
            got = std::to_string(r.FlowKind);
          else if (name == "ref")
            got = Hex(r.RefAddress);
          else if (name == "hasref")
            got = std::to_string(r.HasRef);
          else if (name == "imm")
            got = Hex(r.ImmValue);
          else if (name == "ext")
            got = IsaExtensionName(d.extension);
          else
            ADD_FAILURE() << "unknown field " << name;
          EXPECT_EQ(got, want) << "field " << name;
        }
      }
      index += d.length;
    }
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace tarnwick::disasm
