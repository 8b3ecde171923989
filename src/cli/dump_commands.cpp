// The commands a reader of a crash dump asks first:
//   threads    one line per thread: identifier, EIP, ESP, where EIP is (module!function+offset)
//              and "exception" on the thread the exception happened in. For a running process
//              (or a program loaded from its files, which runs none): identifier, start
//              address, and where it lies (module!function+offset, or "outside any module"),
//              asked of the system without stopping the thread
//   exception  the exception: its code and name, the thread, where it happened, for an access
//              violation the address and whether it was read, written or executed, the
//              instructions before the faulting one (from its function's start), the faulting
//              instruction and the registers; it takes a --dump target.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/command.h"
#include "cli/json_text.h"
#include "cli/navigate_commands.h"
#include "disasm/dis_asm.h"
#include "process/dump/minidump.h"
#include "process/memory_map.h"

namespace tarnwick::cli {
namespace {

// The instructions shown before the faulting one, at most.
constexpr size_t kInstructionsBefore = 8;

struct DumpArgs {
  TargetArgs target;
  bool json = false;
};

// The dump the target options name, opened; nullptr after a message, with the exit code in
// `rc`, when they name none or it cannot be read.
std::unique_ptr<OpenedTarget> OpenDump(const TargetArgs& args, Io& io, int& rc) {
  if (!args.dump) {
    io.Note(
        "a dump is needed: --dump FILE [--search DIR]... (a live process or a program "
        "loaded from its files has no threads or exception to show)");
    rc = kExitUsage;
    return nullptr;
  }
  std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(args, io, rc);
  if (t && t->session().platform.CrashDump() == nullptr) {
    rc = io.Fail(kExitFailure, "the target is not a dump");
    return nullptr;
  }
  return t;
}

// Where an address is: the nearest export or symbol of its module at or before it, as
// "module!name+offset"; "module+offset" when none precedes it; empty text outside every
// module. `start` is that export's or symbol's address.
struct FunctionPlace {
  std::string text;
  std::optional<uint32_t> start;
};

FunctionPlace PlaceOf(const process::TargetSession& session, uint32_t address) {
  const process::ModuleRecord* module = nullptr;
  for (const process::ModuleRecord& m : session.modules.records()) {
    if (address >= m.base && uint64_t{address} < uint64_t{m.base} + m.size) {
      module = &m;
      break;
    }
  }
  if (module == nullptr) return {};
  uint32_t best = 0;
  std::string name;
  auto consider = [&](uint32_t at, std::string_view text) {
    if (at > address || text.empty() || (!name.empty() && at < best)) return;
    best = at;
    name = std::string(text);
  };
  if (const pe::LabelSet* labels = session.labels.FindSet(module->name)) {
    for (const auto& [at, text] : *labels) consider(at, text);
  }
  if (const symbols::ModuleNames* names = session.symbols.Find(module->name)) {
    for (const symbols::Symbol& s : names->symbols().symbols) {
      if (s.kind != symbols::SymbolKind::Function) continue;
      const uint64_t at = uint64_t{module->base} + s.rva;
      if (at > address || (!name.empty() && at < best)) continue;
      std::string_view readable = names->At(s.rva);
      consider(static_cast<uint32_t>(at), readable.empty() ? names->symbols().Name(s) : readable);
    }
  }
  std::string s = base::ShownText(module->name);
  if (name.empty()) return {s + "+" + base::HexText(address - module->base), std::nullopt};
  s += "!" + base::ShownText(name);
  if (address != best) s += "+" + base::HexText(address - best);
  return {s, best};
}

std::string FunctionText(const process::TargetSession& session, uint32_t address) {
  return PlaceOf(session, address).text;
}

std::string Hex8(uint32_t v) {
  return base::Hex8Text(v);
}

// The instruction at `address` as a listing line, or a sentence when its bytes cannot be read.
std::string InstructionText(const process::TargetSession& session, uint32_t address) {
  // An instruction is at most 15 bytes; fewer may be readable before the end of memory.
  std::vector<uint8_t> bytes;
  for (uint32_t n = 16; n > 0; --n) {
    if (uint64_t{address} + n > 0x100000000ull) continue;
    bytes.assign(n, 0);
    if (session.target.ReadMemory(address, bytes)) break;
    bytes.clear();
  }
  if (bytes.empty()) return "(its bytes are not in the dump nor in a module's file)";
  std::string text;
  disasm::Decode(bytes, address, address, {.byte_column = true}, text);
  return Hex8(address) + ":    " + text;
}

// The instruction lines before `address`, at most `count`: decoded from the start of its
// function when that is at most 4 KiB before it, else from the nearest of the 48 bytes
// before it whose instructions end where it starts. Empty when neither reaches it exactly or
// the bytes cannot be read.
std::vector<std::string> CodeBefore(const process::TargetSession& session,
                                    std::optional<uint32_t> start, uint32_t address, size_t count) {
  auto walk = [&](uint32_t origin) -> std::optional<std::vector<std::string>> {
    std::vector<uint8_t> bytes(address - origin + 16);
    while (bytes.size() > address - origin &&
           !session.target.ReadMemory(origin, std::span<uint8_t>(bytes))) {
      bytes.pop_back();
    }
    if (bytes.size() <= address - origin) return std::nullopt;
    std::vector<std::string> lines;
    uint64_t at = origin;
    for (disasm::InstructionWalker w(bytes, origin, {.byte_column = true});
         at < address && w.Next(); at += w.Length()) {
      lines.push_back(Hex8(w.Address()) + ":    " + std::string(w.Text()));
    }
    if (at != address) return std::nullopt;
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    return lines;
  };
  if (start && *start < address && address - *start <= 0x1000) {
    if (auto lines = walk(*start)) return *lines;
  }
  for (uint32_t back = 48; back > 0; --back) {
    if (back > address) continue;
    if (auto lines = walk(address - back)) return *lines;
  }
  return {};
}

std::string_view AccessText(uint64_t kind) {
  switch (kind) {
    case 0:
      return "read from";
    case 1:
      return "write to";
    case 8:
      return "execute at";
    default:
      return "access to";
  }
}

// Where a thread's start address lies: "module!function+offset" in a module of the registry;
// "image NAME" in an image the registry does not hold (one above 4 GiB, or one the module
// list leaves out); else "outside any module".
std::string StartPlaceText(const process::TargetSession& session, uint64_t start) {
  if (start < process::kMapEnd) {
    std::string place = FunctionText(session, static_cast<uint32_t>(start));
    if (!place.empty()) return place;
  }
  process::MemoryBasicInformation info;
  if (session.platform.QueryMemory(session.target.handle(), start, info) &&
      info.State == process::kMemCommit && info.Type == process::kMemImage) {
    std::string name;
    session.platform.MappedFileName(session.target.handle(), start, name);
    return "image " + (name.empty() ? std::string("(unnamed)") : base::ShownText(name));
  }
  return "outside any module";
}

std::string AddressText(uint64_t v) {
  if (v >> 32 == 0) return Hex8(static_cast<uint32_t>(v));
  return base::HexText(static_cast<uint32_t>(v >> 32)) + Hex8(static_cast<uint32_t>(v));
}

int RunLiveThreads(const DumpArgs& a, Io& io) {
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  if (!t->Readable(io)) return kExitFailure;
  const process::TargetSession& s = t->session();
  const std::vector<process::ThreadRecord> threads =
      process::ReadThreads(s.platform, s.target.handle(), t->opened().process_id);
  std::string out;
  for (const process::ThreadRecord& th : threads) {
    const uint64_t start = th.query.start_address;
    const std::string where = start != 0 ? StartPlaceText(s, start) : std::string();
    if (a.json) {
      JsonObject o(out);
      o.Number("id", th.id);
      if (start != 0) {
        o.Text("start", AddressText(start)).Text("where", where);
      } else {
        o.Member("start") += "null";
        o.Member("where") += "null";
      }
      o.Close();
    } else {
      out += std::to_string(th.id);
      out += '\t';
      out += start != 0 ? AddressText(start) : "?";
      out += '\t';
      out += start != 0 ? where : "(the system does not say where it started)";
    }
    out += '\n';
  }
  return io.Write(out) ? kExitOk : kExitFailure;
}

int RunThreads(const DumpArgs& a, Io& io) {
  if (!a.target.dump) return RunLiveThreads(a, io);
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t = OpenDump(a.target, io, rc);
  if (!t) return rc;
  const process::dump::Minidump& d = *t->session().platform.CrashDump();
  const uint32_t crashed = d.exception ? d.exception->thread_id : 0;
  std::string out;
  for (const process::dump::DumpThread& th : d.threads) {
    const bool marked = d.exception && th.id == crashed;
    // The exception's context is where the thread stood when it happened: it wins over the
    // thread's own (which a dump writer may take inside its handler).
    std::optional<process::dump::X86Context> c = th.context;
    if (marked && d.exception->context) c = d.exception->context;
    const std::string where = c ? FunctionText(t->session(), c->eip) : std::string();
    if (a.json) {
      JsonObject o(out);
      o.Number("id", th.id);
      if (c) {
        o.Text("eip", Hex8(c->eip)).Text("esp", Hex8(c->esp)).Text("where", where);
      } else {
        o.Member("eip") += "null";
        o.Member("esp") += "null";
        o.Member("where") += "null";
      }
      o.Member("exception") += marked ? "true" : "false";
      o.Close();
    } else {
      out += std::to_string(th.id);
      out += '\t';
      out += c ? Hex8(c->eip) : "?";
      out += '\t';
      out += c ? Hex8(c->esp) : "?";
      out += '\t';
      out += where;
      out += '\t';
      if (marked) out += "exception";
    }
    out += '\n';
  }
  return io.Write(out) ? kExitOk : kExitFailure;
}

void AppendRegisters(std::string& out, const process::dump::X86Context& c) {
  struct Row {
    std::string_view name;
    uint32_t value;
  };
  const Row rows[] = {{"EAX", c.eax}, {"EBX", c.ebx},      {"ECX", c.ecx}, {"EDX", c.edx},
                      {"ESI", c.esi}, {"EDI", c.edi},      {"EBP", c.ebp}, {"ESP", c.esp},
                      {"EIP", c.eip}, {"EFLAGS", c.eflags}};
  out += "Registers:";
  for (const Row& r : rows) {
    out += ' ';
    out += r.name;
    out += '=';
    out += Hex8(r.value);
  }
  out += "\nSegments:";
  const Row segments[] = {{"CS", c.cs}, {"SS", c.ss}, {"DS", c.ds},
                          {"ES", c.es}, {"FS", c.fs}, {"GS", c.gs}};
  for (const Row& r : segments) {
    out += ' ';
    out += r.name;
    out += '=';
    std::string v;
    base::AppendHex(v, r.value & 0xFFFF);
    out += std::string(v.size() < 4 ? 4 - v.size() : 0, '0') + v;
  }
  out += '\n';
}

int RunException(const DumpArgs& a, Io& io) {
  int rc = kExitOk;
  const std::unique_ptr<OpenedTarget> t = OpenDump(a.target, io, rc);
  if (!t) return rc;
  const process::dump::Minidump& d = *t->session().platform.CrashDump();
  if (!d.exception) return io.Fail(kExitFailure, "the dump holds no exception");
  const process::dump::DumpException& x = *d.exception;
  const std::string_view name = process::dump::ExceptionCodeName(x.code);
  const uint32_t address = static_cast<uint32_t>(x.address);
  const FunctionPlace place = x.address >> 32 ? FunctionPlace{} : PlaceOf(t->session(), address);
  const std::string& where = place.text;
  const std::vector<std::string> before =
      x.address >> 32 ? std::vector<std::string>()
                      : CodeBefore(t->session(), place.start, address, kInstructionsBefore);
  std::string access;
  uint64_t target = 0;
  const bool has_access =
      (x.code == 0xC0000005 || x.code == 0xC0000006) && x.parameters.size() >= 2;
  if (has_access) {
    access = AccessText(x.parameters[0]);
    target = x.parameters[1];
  }
  const std::string instruction =
      x.address >> 32 ? std::string() : InstructionText(t->session(), address);
  std::string out;
  if (a.json) {
    JsonObject o(out);
    o.Text("code", Hex8(x.code)).Text("name", name).Number("thread", x.thread_id);
    o.Text("address", Hex8(address)).Text("where", where);
    if (has_access) {
      o.Text("access", access.substr(0, access.find(' ')))
          .Text("access_address", Hex8(static_cast<uint32_t>(target)));
    }
    std::string& list = o.Member("before");
    list += '[';
    for (size_t i = 0; i < before.size(); ++i) {
      if (i != 0) list += ',';
      AppendJsonString(list, before[i]);
    }
    list += ']';
    o.Text("instruction", instruction);
    if (x.context) {
      const process::dump::X86Context& c = *x.context;
      o.Text("eax", Hex8(c.eax)).Text("ebx", Hex8(c.ebx)).Text("ecx", Hex8(c.ecx));
      o.Text("edx", Hex8(c.edx)).Text("esi", Hex8(c.esi)).Text("edi", Hex8(c.edi));
      o.Text("ebp", Hex8(c.ebp)).Text("esp", Hex8(c.esp)).Text("eip", Hex8(c.eip));
      o.Text("eflags", Hex8(c.eflags));
    }
    o.Close();
    out += '\n';
  } else {
    out += "Exception: " + Hex8(x.code);
    if (!name.empty()) out += " " + std::string(name);
    if (x.flags & 1) out += " (not continuable)";
    out += "\nThread: " + std::to_string(x.thread_id) + "\n";
    out += "Address: " + Hex8(address);
    if (!where.empty()) out += " " + where;
    out += '\n';
    if (has_access) {
      out += "Access: " + access + " " + Hex8(static_cast<uint32_t>(target));
      if (x.code == 0xC0000006 && x.parameters.size() >= 3) {
        out += " (status " + Hex8(static_cast<uint32_t>(x.parameters[2])) + ")";
      }
      out += '\n';
    } else if (!x.parameters.empty()) {
      out += "Parameters:";
      for (uint64_t p : x.parameters) {
        out += ' ';
        out += p >> 32
                   ? base::HexText(static_cast<uint32_t>(p >> 32)) + Hex8(static_cast<uint32_t>(p))
                   : Hex8(static_cast<uint32_t>(p));
      }
      out += '\n';
    }
    for (const std::string& line : before) out += "Before: " + base::ShownText(line) + "\n";
    out += "Instruction: " + base::ShownText(instruction) + "\n";
    if (x.context) {
      AppendRegisters(out, *x.context);
    } else {
      out += "Registers: (the dump holds no readable context for the exception)\n";
    }
  }
  return io.Write(out) ? kExitOk : kExitFailure;
}

}  // namespace

Action DefineThreads(CLI::App& app) {
  auto a = std::make_shared<DumpArgs>();
  AddTargetOptions(app, a->target);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunThreads(*a, io); };
}

Action DefineException(CLI::App& app) {
  auto a = std::make_shared<DumpArgs>();
  AddTargetOptions(app, a->target);
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunException(*a, io); };
}

}  // namespace tarnwick::cli
