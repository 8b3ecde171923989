// The commands that look at the whole address space, not only at the modules:
//   memory  one line per region of the map: base, size, state, type, protection, the
//           protection it was allocated with, the module or mapped file, what is known of it
//   hex     the bytes of any range, 16 a line, with their text; bytes that cannot be read
//           (and pages the map says are not committed or not accessible) show as ?? and the
//           rest of the range is still shown
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "base/path_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/opened_target.h"
#include "process/memory_map.h"

namespace tarnwick::cli {
namespace {

struct MemoryArgs {
  TargetArgs target;
  bool json = false;
};

std::string SizeText(uint64_t size) {
  if (size >> 32 == 0) return base::Hex8Text(static_cast<uint32_t>(size));
  return base::HexText(static_cast<uint32_t>(size >> 32)) +
         base::Hex8Text(static_cast<uint32_t>(size));
}

// Why a target gives no map, for the message.
std::string NoMapText(const OpenedTarget& t) {
  if (t.session().platform.CrashDump() != nullptr) {
    return "the dump holds no memory map (it was written without its MemoryInfoList stream)";
  }
  return "the memory map of " + base::ShownText(t.name()) + " cannot be read";
}

int RunMemory(const MemoryArgs& a, Io& io) {
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  if (!t->Readable(io)) return kExitFailure;
  const process::TargetSession& s = t->session();
  const process::MemoryMap map = process::ReadMemoryMap(
      s.platform, s.target.handle(), t->opened().process_id, s.modules, s.target);
  if (!map.available) return io.Fail(kExitFailure, NoMapText(*t));
  if (map.cut_short) {
    io.Note("the map has more than " + std::to_string(process::kMaxMapRegions) +
            " regions; the first ones are shown");
  }
  std::string out;
  for (const process::MapRegion& r : map.regions) {
    const std::string owner = !r.module.empty() ? r.module : r.mapped;
    if (a.json) {
      JsonObject(out)
          .Number("base", r.base)
          .Number("size", r.size)
          .Text("state", process::StateText(r.state))
          .Text("type", process::TypeText(r.type))
          .Text("protect", process::ProtectionText(r.protect))
          .Text("allocation_protect", process::ProtectionText(r.allocation_protect))
          .Number("allocation_base", r.state == process::kMemFree
                                         ? std::nullopt
                                         : std::optional<uint64_t>(r.allocation_base))
          .Text("module", r.module)
          .Text("mapped", r.mapped)
          .Text("what", r.what)
          .Close();
    } else {
      base::AppendHex8(out, r.base);
      out += '\t';
      out += SizeText(r.size);
      out += '\t';
      out += process::StateText(r.state);
      out += '\t';
      out += process::TypeText(r.type);
      out += '\t';
      out += process::ProtectionText(r.protect);
      out += '\t';
      out += process::ProtectionText(r.allocation_protect);
      out += '\t';
      base::AppendShownText(out, owner);
      out += '\t';
      base::AppendShownText(out, r.what);
    }
    out += '\n';
  }
  return io.Write(out) ? kExitOk : kExitFailure;
}

struct HexArgs {
  TargetArgs target;
  std::string from;
  std::string to;
};

constexpr uint32_t kLineBytes = 16;
constexpr uint32_t kPage = 0x1000;

// Appends the hex view's line at `line` (a multiple of 16): the bytes of [from, to) it holds,
// `known[i]` false for a byte that could not be read.
void AppendHexLine(std::string& out, uint64_t line, uint64_t from, uint64_t to,
                   const uint8_t* bytes, const bool* known) {
  base::AppendHex8(out, static_cast<uint32_t>(line));
  out += ' ';
  std::string text;
  for (uint32_t i = 0; i < kLineBytes; ++i) {
    const uint64_t at = line + i;
    out += i == 8 ? "  " : " ";
    if (at < from || at >= to) {
      out += "  ";
      text += ' ';
    } else if (!known[i]) {
      out += "??";
      text += ' ';
    } else {
      base::AppendHexPair(out, bytes[i]);
      text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
    }
  }
  out += "  ";
  out += text;
  out += '\n';
}

int RunHex(const HexArgs& a, Io& io) {
  int rc = kExitOk;
  std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  if (!t->Readable(io)) return kExitFailure;
  const std::optional<uint32_t> from = t->Evaluate("--from", a.from, io);
  if (!from) return kExitUsage;
  const std::optional<uint32_t> to = t->Evaluate("--to", a.to, io);
  if (!to) return kExitUsage;
  if (*from >= *to) {
    return io.Fail(kExitUsage, "--from " + base::ShownText(a.from) +
                                   " must be below --to (the first address after the range)");
  }
  const process::TargetSession& s = t->session();
  const pe::TargetMemory& target = s.target;
  // Where the target has a map, what it says cannot be read (not committed, no access, a
  // guard page) shows as ?? without a read: some systems read such pages as zeros.
  const process::MemoryMap map = process::ReadMemoryMap(s.platform, s.target.handle(),
                                                        t->opened().process_id, s.modules, target);
  auto closed = [&](uint64_t page) {
    if (!map.available) return false;
    const process::MapRegion* r = process::RegionAt(map, static_cast<uint32_t>(page));
    return r == nullptr || !r->committed() || (r->protect & 0xFF) == process::kPageNoAccess ||
           (r->protect & process::kPageGuard) != 0;
  };
  // A page at a time; a page that cannot be read whole is read a line at a time, and a
  // line that cannot be read whole shows as ??.
  std::vector<uint8_t> bytes(kPage);
  std::vector<uint8_t> known(kPage);
  std::string out;
  const uint64_t end = *to;
  for (uint64_t page = *from & ~uint64_t{kPage - 1}; page < end; page += kPage) {
    const uint64_t start = std::max<uint64_t>(page, *from & ~uint64_t{kLineBytes - 1});
    const uint64_t stop =
        std::min<uint64_t>(page + kPage, (end + kLineBytes - 1) & ~uint64_t{kLineBytes - 1});
    const uint64_t first = std::max<uint64_t>(start, *from);
    const uint64_t last = std::min(stop, end);
    std::span<uint8_t> whole(bytes.data() + (first - page), last - first);
    const bool shut = closed(page);
    const bool read = !shut && target.ReadMemory(static_cast<uint32_t>(first), whole);
    std::fill(known.begin(), known.end(), read);
    if (!read && !shut) {
      for (uint64_t line = start; line < stop; line += kLineBytes) {
        const uint64_t lf = std::max(line, first);
        const uint64_t ll = std::min(line + kLineBytes, last);
        if (lf >= ll) continue;
        const bool ok = target.ReadMemory(static_cast<uint32_t>(lf),
                                          std::span<uint8_t>(bytes.data() + (lf - page), ll - lf));
        std::fill(known.begin() + (lf - page), known.begin() + (ll - page), ok);
      }
    }
    for (uint64_t line = start; line < stop; line += kLineBytes) {
      bool flags[kLineBytes];
      for (uint32_t i = 0; i < kLineBytes; ++i) flags[i] = known[line - page + i] != 0;
      AppendHexLine(out, line, *from, end, bytes.data() + (line - page), flags);
    }
    if (out.size() >= (1u << 16)) {
      if (!io.Write(out)) return kExitFailure;
      out.clear();
    }
  }
  return io.Write(out) ? kExitOk : kExitFailure;
}

}  // namespace

Action DefineMemory(CLI::App& app) {
  auto a = std::make_shared<MemoryArgs>();
  AddTargetOptions(app, a->target);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunMemory(*a, io); };
}

Action DefineHex(CLI::App& app) {
  auto a = std::make_shared<HexArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("--from", a->from, "The first address to show: an address expression")
      ->type_name("ADDRESS")
      ->required();
  app.add_option("--to", a->to, "The first address after the range: an address expression")
      ->type_name("ADDRESS")
      ->required();
  return [a](Io& io) { return RunHex(*a, io); };
}

}  // namespace tarnwick::cli
