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
#include "process/hex_view.h"
#include "process/memory_map.h"

namespace tarnwick::cli {
namespace {

struct MemoryArgs {
  TargetArgs target;
  bool json = false;
};

// A size below 4 GiB is eight hex digits. A larger one is the high 32 bits as HexText gives them,
// then the low 32 bits as eight digits. For example, 0x100000000 gives "1" followed by "00000000".
std::string SizeText(uint64_t size) {
  if (size >> 32 == 0) return base::Hex8Text(static_cast<uint32_t>(size));
  return base::HexText(static_cast<uint32_t>(size >> 32)) +
         base::Hex8Text(static_cast<uint32_t>(size));
}

// Why a target gives no map, for the message.
std::string NoMapText(const OpenedTarget& t) {
  // A crash dump carries its own map, so a missing map there gets a different message than a live
  // process whose map cannot be read.
  if (t.session().platform.CrashDump() != nullptr) {
    return "the dump holds no memory map (it was written without its MemoryInfoList stream)";
  }
  return "the memory map of " + base::ShownText(t.name()) + " cannot be read";
}

int RunMemory(const MemoryArgs& a, Io& io) {
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  // Readable reports its own reason through io, so only the exit code is returned here.
  if (!t->Readable(io)) return kExitFailure;
  const process::TargetSession& s = t->session();
  const process::MemoryMap map = process::ReadMemoryMap(
      s.platform, s.target.handle(), t->opened().process_id, s.modules, s.target);
  if (!map.available) return io.Fail(kExitFailure, NoMapText(*t));
  // A cut-short map is still listed; the note only tells the reader that regions past the limit
  // are missing.
  if (map.cut_short) {
    io.Note("the map has more than " + std::to_string(process::kMaxMapRegions) +
            " regions; the first ones are shown");
  }
  std::string out;
  for (const process::MapRegion& r : map.regions) {
    // Plain output has one column for the owner: the module name when there is one, otherwise the
    // mapped file. JSON keeps both members.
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

int RunHex(const HexArgs& a, Io& io) {
  int rc = kExitOk;
  std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  if (!t->Readable(io)) return kExitFailure;
  // Evaluate writes its own message on failure, so a bad expression only returns the usage code.
  const std::optional<uint32_t> from = t->Evaluate("--from", a.from, io);
  if (!from) return kExitUsage;
  const std::optional<uint32_t> to = t->Evaluate("--to", a.to, io);
  if (!to) return kExitUsage;
  // --to is the first address after the range, so equal addresses mean an empty range and are
  // refused with from above to.
  if (*from >= *to) {
    return io.Fail(kExitUsage, "--from " + base::ShownText(a.from) +
                                   " must be below --to (the first address after the range)");
  }
  const process::TargetSession& s = t->session();
  const process::MemoryMap map = process::ReadMemoryMap(
      s.platform, s.target.handle(), t->opened().process_id, s.modules, s.target);
  std::string out;
  // The callback writes the text HexView has built so far and clears it, so memory does not grow
  // with the range. A failed write is returned to HexView as false.
  if (!process::HexView(s.target, map, *from, *to, out, [&](std::string& text) {
        const bool written = io.Write(text);
        text.clear();
        return written;
      })) {
    return kExitFailure;
  }
  // Whatever HexView left in out after its last callback is written here.
  return io.Write(out) ? kExitOk : kExitFailure;
}

}  // namespace

Action DefineMemory(CLI::App& app) {
  // The shared arguments are filled by CLI11 while parsing and stay alive inside the returned
  // action, which runs only after parsing.
  auto a = std::make_shared<MemoryArgs>();
  AddTargetOptions(app, a->target);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunMemory(*a, io); };
}

Action DefineHex(CLI::App& app) {
  auto a = std::make_shared<HexArgs>();
  AddTargetOptions(app, a->target);
  // Both ends are required, so RunHex can read from and to without checking whether they were
  // given.
  app.add_option("--from", a->from, "The first address to show: an address expression")
      ->type_name("ADDRESS")
      ->required();
  app.add_option("--to", a->to, "The first address after the range: an address expression")
      ->type_name("ADDRESS")
      ->required();
  return [a](Io& io) { return RunHex(*a, io); };
}

}  // namespace tarnwick::cli
