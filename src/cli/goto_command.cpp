// goto: resolves an address expression ("kernel32!CreateFileW", "notepad+1000", "[40D4CC]")
// and prints its address, the module that holds it and the offset from that module's
// base:  ADDRESS<TAB>MODULE<TAB>OFFSET  (module and offset empty outside every module).
#include <memory>
#include <string>
#include <vector>

#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/json_text.h"
#include "cli/navigate_commands.h"

namespace tarnwick::cli {
namespace {

struct GotoArgs {
  TargetArgs target;
  std::optional<std::string> expression;
  bool json = false;
};

int RunGoto(const GotoArgs& a, Io& io) {
  if (!a.expression) return io.Fail(kExitUsage, "an address expression is needed");
  int rc = kExitOk;
  std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  std::string out;
  for (const std::string& expr : {*a.expression}) {
    std::optional<uint32_t> v = t->Evaluate("the address", expr, io);
    if (!v) {
      rc = kExitFailure;
      continue;
    }
    const listing::AddressPlace place = listing::PlaceOf(t->session().modules, *v);
    if (a.json) {
      JsonObject o(out);
      o.Text("expression", expr).Text("address", base::Hex8Text(*v));
      if (place.module.empty()) {
        o.Member("module") += "null";
        o.Member("offset") += "null";
      } else {
        o.Text("module", place.module).Text("offset", base::HexText(place.offset));
      }
      o.Close();
    } else {
      base::AppendHex8(out, *v);
      out += '\t';
      if (!place.module.empty()) {
        out += base::ShownText(place.module);
        out += '\t';
        base::AppendHex(out, place.offset);
      } else {
        out += '\t';
      }
    }
    out += '\n';
  }
  if (!io.Write(out)) return kExitFailure;
  return rc;
}

}  // namespace

Action DefineGoto(CLI::App& app) {
  auto a = std::make_shared<GotoArgs>();
  AddTargetOptions(app, a->target);
  // One expression per value: CLI11 reads "[a,b]" given to a list as its items, which would
  // take the brackets of "[40D4CC]" away.
  app.add_option("expression", a->expression,
                 "Address expressions: 401000, 0x401000, 401000h, notepad+1000, "
                 "kernel32!CreateFileW, kernel32!#237, [40D4CC]+4")
      ->type_name("EXPR");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunGoto(*a, io); };
}

}  // namespace tarnwick::cli
