// refs: the instructions of a module that refer to an address:
//   SOURCE<TAB>KIND<TAB>VIA<TAB>INSTRUCTION
// KIND is call, jump, read, write, address or immediate; VIA is empty when the instruction
// names the address itself, else the thunk or pointer slot it reaches the address through.
#include <memory>
#include <string>

#include "analysis/reference_scan.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/json_text.h"
#include "cli/navigate_commands.h"

namespace tarnwick::cli {
namespace {

struct RefsArgs {
  TargetArgs target;
  std::optional<std::string> module;
  std::optional<std::string> to;
  bool json = false;
};

// Both required options are checked before the target is opened. A bad module name fails with
// kExitFailure, but a --to that does not evaluate fails with kExitUsage.
int RunRefs(const RefsArgs& a, Io& io) {
  if (!a.module || a.module->empty()) return io.Fail(kExitUsage, "--module NAME is needed");
  if (!a.to) return io.Fail(kExitUsage, "--to EXPR is needed: the address referred to");
  int rc = kExitOk;
  // Opened without a program log, which is the default TargetLog.
  std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  std::optional<analysis::ModuleSpan> m = t->Module(*a.module, io);
  if (!m) return kExitFailure;
  std::optional<uint32_t> target = t->Evaluate("--to", *a.to, io);
  if (!target) return kExitUsage;
  const listing::ListingSources sources = t->sources();
  const analysis::ReferenceScan scan =
      analysis::FindReferences(sources.memory, sources.modules, sources.labels, *m, *target);
  std::string out;
  for (const analysis::Reference& r : scan.references) {
    if (a.json) {
      JsonObject o(out);
      o.Text("address", base::Hex8Text(r.source)).Text("kind", analysis::ReferenceKindText(r.kind));
      // A direct reference has `via` 0. It becomes JSON null, or an empty field in text that keeps
      // all four tab-separated columns.
      if (r.via == 0) {
        o.Member("via") += "null";
      } else {
        o.Text("via", base::Hex8Text(r.via));
      }
      o.Text("text", r.text).Close();
    } else {
      base::AppendHex8(out, r.source);
      out += '\t';
      out += analysis::ReferenceKindText(r.kind);
      out += '\t';
      if (r.via != 0) base::AppendHex8(out, r.via);
      out += '\t';
      base::AppendShownText(out, r.text);
    }
    out += '\n';
  }
  // The results are written first. The notes about truncation or no references follow them on the
  // message stream.
  if (!io.Write(out)) return kExitFailure;
  if (scan.truncated) {
    io.Note("the scan stopped after " + std::to_string(scan.references.size()) + " references");
  }
  // Finding no reference is still a successful run. Only the note tells the user.
  if (scan.references.empty()) {
    io.Note("no instruction of " + base::ShownText(m->name) + " refers to " +
            base::HexText(*target));
  }
  return kExitOk;
}

}  // namespace

Action DefineRefs(CLI::App& app) {
  auto a = std::make_shared<RefsArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module, "The module whose code is scanned")->type_name("NAME");
  app.add_option("--to", a->to,
                 "The address referred to: an address expression (kernel32!CreateFileW, "
                 "notepad+1058, 40D4CC)")
      ->type_name("EXPR");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunRefs(*a, io); };
}

}  // namespace tarnwick::cli
