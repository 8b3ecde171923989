// strings: the ASCII and UTF-16LE strings in a module's sections:
//   ADDRESS<TAB>ENCODING<TAB>SECTION<TAB>TEXT, or with --refs
//   ADDRESS<TAB>ENCODING<TAB>SECTION<TAB>REFS<TAB>TEXT (REFS: the instructions that name the
//   string's address, comma-separated)
#include <memory>
#include <string>

#include "analysis/module_strings.h"
#include "base/hex_text.h"
#include "base/shown_text.h"
#include "cli/json_text.h"
#include "cli/navigate_commands.h"

namespace tarnwick::cli {
namespace {

// Options of the strings command. `min` starts at analysis::kDefaultMinString and is used as the
// shortest string length.
struct StringsArgs {
  TargetArgs target;
  std::optional<std::string> module;
  uint32_t min = analysis::kDefaultMinString;
  bool refs = false;
  bool json = false;
};

int RunStrings(const StringsArgs& a, Io& io) {
  if (!a.module || a.module->empty()) return io.Fail(kExitUsage, "--module NAME is needed");
  // A minimum of 0 is rejected before the target is opened.
  if (a.min == 0) return io.Fail(kExitUsage, "--min takes a count of at least 1");
  int rc = kExitOk;
  std::unique_ptr<OpenedTarget> t = OpenedTarget::Open(a.target, io, rc);
  if (!t) return rc;
  std::optional<analysis::ModuleSpan> m = t->Module(*a.module, io);
  if (!m) return kExitFailure;
  std::optional<analysis::ReferenceIndex> index;
  // The reference index is built once, before the scan, and only with --refs. Without it, `index`
  // stays empty and no REFS field or member is written.
  if (a.refs) index.emplace(t->session().target, *m);
  std::string out;
  bool written = true;
  analysis::ForEachModuleString(t->session().target, *m, a.min,
                                [&](const analysis::ModuleString& s) {
                                  std::vector<uint32_t> sources;
                                  if (index) sources = index->SourcesOf(s.address);
                                  if (a.json) {
                                    JsonObject o(out);
                                    o.Text("address", base::Hex8Text(s.address))
                                        .Text("encoding", analysis::StringEncodingText(s.encoding))
                                        .Text("section", s.section)
                                        .Number("length", s.length)
                                        .Text("text", s.text);
                                    // With --refs, every JSON object gets a "refs" array of
                                    // eight-digit hex texts. The array is [] when no instruction
                                    // names the string.
                                    if (index) {
                                      std::string& list = o.Member("refs");
                                      list += '[';
                                      for (size_t i = 0; i < sources.size(); ++i) {
                                        if (i != 0) list += ',';
                                        AppendJsonString(list, base::Hex8Text(sources[i]));
                                      }
                                      list += ']';
                                    }
                                    o.Close();
                                  } else {
                                    base::AppendHex8(out, s.address);
                                    out += '\t';
                                    out += analysis::StringEncodingText(s.encoding);
                                    out += '\t';
                                    base::AppendShownText(out, s.section);
                                    out += '\t';
                                    // The REFS column and its tab are written only with --refs. It
                                    // is empty when there are no sources, so the text still sits
                                    // in the fifth column.
                                    if (index) {
                                      for (size_t i = 0; i < sources.size(); ++i) {
                                        if (i != 0) out += ',';
                                        base::AppendHex8(out, sources[i]);
                                      }
                                      out += '\t';
                                    }
                                    base::AppendShownText(out, s.text);
                                  }
                                  out += '\n';
                                  // Output is flushed once the buffer reaches 1 << 16 = 65536
                                  // bytes, which keeps the buffer small for modules with many
                                  // strings.
                                  if (out.size() >= (size_t{1} << 16)) {
                                    written = io.Write(out);
                                    out.clear();
                                  }
                                  return written;
                                });
  // After a failed flush, the final write is skipped by short-circuit. Otherwise the rest of the
  // buffer is written here.
  if (!written || !io.Write(out)) return kExitFailure;
  return kExitOk;
}

}  // namespace

Action DefineStrings(CLI::App& app) {
  auto a = std::make_shared<StringsArgs>();
  AddTargetOptions(app, a->target);
  app.add_option("-m,--module", a->module, "The module whose sections are read")->type_name("NAME");
  app.add_option("--min", a->min, "The fewest characters a string has (4 unless given)")
      ->type_name("N");
  app.add_flag("--refs", a->refs, "Add the instructions that name each string's address");
  AddJsonFlag(app, a->json);
  return [a](Io& io) { return RunStrings(*a, io); };
}

}  // namespace tarnwick::cli
