// Differential length check against an independent decoder (Zydis, test-only).
//
// Sweeps the code sections of every PE32 and PE32+ file given (files or folders) linearly
// with our InstructionWalker (in 64-bit mode for an x86-64 file) and, at every address where our
// walk starts a line (an instruction or a data line), asks Zydis for the instruction there. Where
// Zydis finds one, ours must decode an instruction of the same length. Every disagreement is sorted
// by the extension Zydis gives the instruction:
//   zero-run   a run of zero bytes, which ours shows as one data line by design (Zydis
//              reads ADD [EAX],AL); counted apart, no failure
//   kept       an encoding the two decoders treat differently by design (KeptEncoding)
//   pending    an extension named by --pending: its opcode rows are not in yet; counted
//              and shown, no failure
//   fail       everything else, in a gated file
// Files after --report are swept and reported the same way but never fail the run.
// Addresses where Zydis finds no instruction but ours decodes one are counted
// ("oracle-invalid") and are no failures.
//
// Usage: tarnwick_length_oracle [--pending EXT,EXT...] PATH... [--report PATH...]
// Prints one row per file and one per extension (agreement where both decode), then the
// failures and a few examples per pending extension. Exit 0 pass, 1 failures, 77 no files.
#include <Zydis/Zydis.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "disasm/dis_asm.h"
#include "oracle/pe_inputs.h"
#include "oracle/zydis_extension.h"

namespace {

using tarnwick::disasm::DecodeStatus;
using tarnwick::disasm::InstructionWalker;
using tarnwick::disasm::IsaExtension;
using tarnwick::disasm::IsaExtensionName;

struct Counts {
  uint64_t lines = 0;           // our decoder calls
  uint64_t compared = 0;        // Zydis decodes an instruction where our line starts
  uint64_t agreed = 0;          // ... and ours decodes one of the same length
  uint64_t shown_as_data = 0;   // ... but ours shows a data line there
  uint64_t length_differs = 0;  // ... but ours decodes another length
  uint64_t zero_run = 0, kept = 0, pending = 0, failed = 0;
  uint64_t oracle_invalid = 0;   // ours decodes, Zydis finds no instruction
  uint64_t same_extension = 0;   // agreed, and our extension is the one Zydis gives
  uint64_t other_extension = 0;  // agreed, with another extension than Zydis's

  void Add(const Counts& o) {
    lines += o.lines;
    compared += o.compared;
    agreed += o.agreed;
    shown_as_data += o.shown_as_data;
    length_differs += o.length_differs;
    zero_run += o.zero_run;
    kept += o.kept;
    pending += o.pending;
    failed += o.failed;
    oracle_invalid += o.oracle_invalid;
    same_extension += o.same_extension;
    other_extension += o.other_extension;
  }
};

struct Run {
  std::set<IsaExtension> pending;
  std::map<std::string, Counts> per_extension;  // by Zydis's extension
  // "zydis -> ours" where they differ: count and the first few instructions
  std::map<std::string, std::pair<uint64_t, std::vector<std::string>>> extension_pairs;
  std::vector<std::string> failures;  // the first few, to read
  std::map<std::string, std::vector<std::string>> pending_examples;
  uint64_t failed_gated = 0;
};

double Percent(uint64_t part, uint64_t whole) {
  return whole == 0 ? 100.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

std::string Example(const std::string& file, uint32_t rva, std::span<const uint8_t> code, size_t i,
                    unsigned ours, DecodeStatus status, unsigned zydis, std::string_view text,
                    const std::string& ext) {
  char head[128];
  std::snprintf(head, sizeof head, "%s+%08X [%s] ours=%u%s zydis=%u:", file.c_str(), rva,
                ext.c_str(), ours, status == tarnwick::disasm::kDecoded ? "" : "(data)", zydis);
  std::string ex = head;
  for (size_t k = i; k < std::min(code.size(), i + 12); ++k) {
    char b[4];
    std::snprintf(b, sizeof b, " %02X", code[k]);
    ex += b;
  }
  ex += "  ";
  ex += text;
  return ex;
}

Counts SweepFile(const std::filesystem::path& path, const tarnwick::oracle::PeInput& pe,
                 const ZydisDecoder& zd32, const ZydisDecoder& zd64, bool gated, Run& run) {
  const ZydisDecoder& zd = pe.x64 ? zd64 : zd32;
  const tarnwick::disasm::LineFormat format{.mode = pe.x64 ? tarnwick::disasm::DecodeMode::k64
                                                           : tarnwick::disasm::DecodeMode::k32};
  Counts c;
  const std::string name = path.filename().string();
  for (const auto& s : tarnwick::pe::CodeSections(pe.layout, pe.file)) {
    const auto code = s.bytes;
    for (InstructionWalker w(code, pe.ImageBase() + s.virtual_address, format); w.Next();) {
      ++c.lines;
      const size_t i = w.Offset();
      ZydisDecodedInstruction z;
      const bool zok = ZYAN_SUCCESS(
          ZydisDecoderDecodeInstruction(&zd, nullptr, code.data() + i, code.size() - i, &z));
      if (!zok) {
        if (w.Status() == tarnwick::disasm::kDecoded) ++c.oracle_invalid;
        continue;
      }
      const std::string ext = tarnwick::oracle::ZydisExtensionName(z);
      Counts& e = run.per_extension[ext];
      ++e.lines;
      ++c.compared;
      ++e.compared;
      if (w.Status() == tarnwick::disasm::kDecoded && w.Length() == z.length) {
        ++c.agreed;
        ++e.agreed;
        const auto zext = tarnwick::oracle::ZydisExtension(z);
        if (zext && *zext == w.Extension()) {
          ++c.same_extension;
          ++e.same_extension;
        } else {
          ++c.other_extension;
          ++e.other_extension;
          auto& pair =
              run.extension_pairs[ext + " -> " + std::string(IsaExtensionName(w.Extension()))];
          if (pair.first++ < 2) {
            pair.second.push_back(Example(name, s.virtual_address + static_cast<uint32_t>(i), code,
                                          i, w.Length(), w.Status(), z.length, w.Text(),
                                          ZydisMnemonicGetString(z.mnemonic)));
          }
        }
        continue;
      }
      ++(w.Status() == tarnwick::disasm::kDecoded ? c.length_differs : c.shown_as_data);
      ++(w.Status() == tarnwick::disasm::kDecoded ? e.length_differs : e.shown_as_data);
      const auto zext = tarnwick::oracle::ZydisExtension(z);
      auto example = [&] {
        return Example(name, s.virtual_address + static_cast<uint32_t>(i), code, i, w.Length(),
                       w.Status(), z.length, w.Text(), ext);
      };
      if (w.Status() == tarnwick::disasm::kDataRun &&
          code[tarnwick::oracle::SkipLegacyPrefixes(code, i, pe.x64)] == 0) {
        ++c.zero_run;
        ++e.zero_run;
      } else if (tarnwick::oracle::KeptEncoding(code, i)) {
        ++c.kept;
        ++e.kept;
      } else if (zext && run.pending.count(*zext)) {
        ++c.pending;
        ++e.pending;
        auto& list = run.pending_examples[ext];
        if (list.size() < 3) list.push_back(example());
      } else {
        ++c.failed;
        ++e.failed;
        if (gated) ++run.failed_gated;
        if (run.failures.size() < 60)
          run.failures.push_back((gated ? "" : "(report) ") + example());
      }
    }
  }
  return c;
}

void PrintHeader(const char* first) {
  std::printf("%-26s %9s %9s %8s %8s %8s %8s %6s %8s %6s %8s %9s\n", first, "lines", "compared",
              "agree%", "as-data", "len-diff", "zero-run", "kept", "pending", "FAIL", "zy-inval",
              "same-ext%");
}

void PrintRow(const std::string& name, const Counts& c) {
  auto u = [](uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf("%-26s %9llu %9llu %8.3f %8llu %8llu %8llu %6llu %8llu %6llu %8llu %9.2f\n",
              name.c_str(), u(c.lines), u(c.compared), Percent(c.agreed, c.compared),
              u(c.shown_as_data), u(c.length_differs), u(c.zero_run), u(c.kept), u(c.pending),
              u(c.failed), u(c.oracle_invalid), Percent(c.same_extension, c.agreed));
}

bool ParsePending(const std::string& list, std::set<IsaExtension>& out) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    if (!name.empty()) {
      auto e = tarnwick::disasm::FindIsaExtension(name);
      if (!e) {
        std::fprintf(stderr, "length oracle: unknown extension '%s'\n", name.c_str());
        return false;
      }
      out.insert(*e);
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  std::vector<std::string> gated_args, report_args;
  bool report = false;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--pending" && a + 1 < argc) {
      if (!ParsePending(argv[++a], run.pending)) return 2;
    } else if (arg == "--report") {
      report = true;
    } else {
      (report ? report_args : gated_args).push_back(arg);
    }
  }
  ZydisDecoder zd32, zd64;
  ZydisDecoderInit(&zd32, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
  ZydisDecoderInit(&zd64, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64);

  std::printf("pending extensions (disagreements reported, no failure):");
  for (IsaExtension e : run.pending) std::printf(" %s", std::string(IsaExtensionName(e)).c_str());
  std::printf("%s\n\n", run.pending.empty() ? " none" : "");
  PrintHeader("file");
  Counts gated_total, report_total;
  uint64_t files = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool gated = pass == 0;
    for (const auto& path : tarnwick::oracle::ExpandInputs(gated ? gated_args : report_args)) {
      auto pe = tarnwick::oracle::ReadPe(path);
      if (!pe) continue;
      ++files;
      Counts c = SweepFile(path, *pe, zd32, zd64, gated, run);
      PrintRow((gated ? "" : "(report) ") + path.filename().string(), c);
      (gated ? gated_total : report_total).Add(c);
    }
  }
  PrintRow("= gated files", gated_total);
  PrintRow("= report-only files", report_total);

  std::printf("\nper extension (as Zydis names the instruction; all files)\n");
  PrintHeader("extension");
  for (const auto& [name, c] : run.per_extension) PrintRow(name, c);

  if (!run.extension_pairs.empty()) {
    std::printf("\nsame length, another extension (zydis -> ours): count\n");
    for (const auto& [pair, tally] : run.extension_pairs) {
      std::printf("  %-40s %llu\n", pair.c_str(), (unsigned long long)tally.first);
      for (const auto& ex : tally.second) std::printf("      %s\n", ex.c_str());
    }
  }
  if (!run.pending_examples.empty()) {
    std::printf("\npending examples\n");
    for (const auto& [name, list] : run.pending_examples) {
      for (const auto& ex : list) std::printf("  %s\n", ex.c_str());
    }
  }
  if (!run.failures.empty()) {
    std::printf("\nfailures (first %zu)\n", run.failures.size());
    for (const auto& ex : run.failures) std::printf("  %s\n", ex.c_str());
  }
  if (files == 0) {
    std::printf("no PE32 or PE32+ files found\n");
    return 77;  // skipped
  }
  std::printf("\n%s: %llu failures in gated files\n", run.failed_gated ? "FAIL" : "PASS",
              (unsigned long long)run.failed_gated);
  return run.failed_gated ? 1 : 0;
}
