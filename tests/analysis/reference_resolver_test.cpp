// Reference resolution and the module lookup behind it, over a small fake process.
#include "analysis/reference_resolver.h"

#include <gtest/gtest.h>

#include "analysis/cross_references.h"
#include "listing/listing_fixture.h"

namespace tarnwick::analysis {
namespace {

using listing::testing::FakeProcess;

constexpr uint32_t kGetProcAddress = 0x7C801D7B;
constexpr uint32_t kPlain = 0x7C802000;  // an unlabelled function of kernel32

// host.exe with a slot table at 402000 and thunks at 401100; kernel32.dll with one export;
// a.b.dll whose entry point is also its export DllMain.
FakeProcess MakeProcess() {
  // host.exe has four slots, 402000 to 40200C, and the thunks at 401100; its entry point label is
  // at 401000.
  FakeProcess p;
  p.AddModule("host.exe", 0x400000, 0x5000, {{0x401000, "Entry Point"}});
  p.AddModule("kernel32.dll", 0x7C800000, 0x10000, {{kGetProcAddress, "GetProcAddress"}});
  p.AddModule("a.b.dll", 0x10000000, 0x1000,
              {{0x10000100, "Entry Point"}, {0x10000100, "DllMain"}});
  // The slots lead to the labelled export, to 0, to the unlabelled kPlain and to a.b.dll's doubly
  // labelled entry.
  p.WritePointer(0x402000, kGetProcAddress);
  p.WritePointer(0x402004, 0);
  p.WritePointer(0x402008, kPlain);
  p.WritePointer(0x40200C, 0x10000100);
  std::vector<uint8_t> thunks = {
      0xFF, 0x25, 0x00, 0x20, 0x40, 0x00,   // JMP DWORD PTR [402000]
      0xFF, 0xE0,                           // 401106: JMP EAX
      0xE9, 0x00, 0x00, 0x00, 0x00,         // 401108: JMP 40110D
      0xFF, 0x25, 0x04, 0x20, 0x40, 0x00,   // 40110D: JMP DWORD PTR [402004]
      0x55, 0x8B, 0xEC, 0xC3,               // 401113: PUSH EBP ...
      0xFF, 0x25, 0x0C, 0x20, 0x40, 0x00};  // 401117: JMP DWORD PTR [40200C]
  // Padding with CC to 0x100 bytes, so the thunk at 401117 and the bytes after it can be read.
  thunks.resize(0x100, 0xCC);
  p.Write(0x401100, std::move(thunks));
  // A bare prologue and return with no label, so calls to kPlain resolve to no name.
  p.Write(kPlain, {0x55, 0x8B, 0xEC, 0x5D, 0xC3});
  return p;
}

// Fills only the flow kind and the referenced address. By the case names below, 1 is a jump, 2 a
// call, 3 and 4 a call and a jump through memory, 5 a load, 8 a conditional branch and 0 no flow.
disasm::DecodeResults Ref(uint8_t kind, uint32_t address) {
  disasm::DecodeResults r;
  r.FlowKind = static_cast<disasm::FlowKinds>(kind);
  r.RefAddress = address;
  return r;
}

TEST(ResolveReference, Paths) {
  const FakeProcess p = MakeProcess();
  const ModuleLookup modules(p.modules, p.labels);
  struct Case {
    const char* name;
    disasm::DecodeResults results;
    std::string expected;
  };
  const Case cases[] = {
      {"direct call to an export", Ref(2, kGetProcAddress), "kernel32.GetProcAddress"},
      {"direct jump to an export", Ref(1, kGetProcAddress), "kernel32.GetProcAddress"},
      {"call through a slot", Ref(3, 0x402000), "kernel32.GetProcAddress"},
      {"jump through a slot", Ref(4, 0x402000), "kernel32.GetProcAddress"},
      {"load from a slot", Ref(5, 0x402000), "kernel32.GetProcAddress"},
      {"call to a thunk", Ref(2, 0x401100), "Redirect to kernel32.GetProcAddress"},
      {"joined label, base name before the first dot", Ref(3, 0x40200C), "a.Entry Point, DllMain"},
      {"thunk to a joined label", Ref(2, 0x401117), "Redirect to a.Entry Point, DllMain"},
      {"the entry point of the listed module", Ref(2, 0x401000), "host.Entry Point"},
      {"call to an unlabelled function", Ref(2, kPlain), ""},
      {"call to an ordinary function of the module", Ref(2, 0x401113), ""},
      {"thunk that jumps through a register", Ref(2, 0x401106), ""},
      {"thunk that is a relative jump", Ref(2, 0x401108), ""},
      {"thunk through a slot holding 0", Ref(2, 0x40110D), ""},
      {"slot holding 0", Ref(3, 0x402004), ""},
      {"slot holding an unlabelled address", Ref(3, 0x402008), ""},
      {"unreadable slot", Ref(3, 0x404000), ""},
      {"memory operand without an address", Ref(3, 0), ""},
      {"target outside every module", Ref(2, 0x00300000), ""},
      {"conditional branch", Ref(8, kGetProcAddress), ""},
      {"no flow", Ref(0, 0x402000), ""},
  };
  // Each case gets a fresh resolver, so no thunk learned in one case carries into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceResolver resolver(modules, p.memory);
    EXPECT_EQ(resolver.ResolveReference(c.results), c.expected);
    // A second ask (the thunk is then known) gives the same.
    EXPECT_EQ(resolver.ResolveReference(c.results), c.expected);
  }
}

TEST(ResolveReference, UnreadableThunkIsNoThunk) {
  FakeProcess p;
  // No bytes are written, so the module's code cannot be read.
  p.AddModule("host.exe", 0x400000, 0x5000);
  const ModuleLookup modules(p.modules, p.labels);
  ReferenceResolver resolver(modules, p.memory);
  uint32_t slot = 0;
  EXPECT_FALSE(resolver.ThunkSlot(0x401000, slot));
  EXPECT_EQ(resolver.ResolveReference(Ref(2, 0x401000)), "");
  EXPECT_FALSE(resolver.ThunkSlot(0xFFFFFFF8, slot));  // the window would pass 4 GiB
}

TEST(ModuleLookup, FirstModuleHoldingTheAddress) {
  FakeProcess p;
  p.AddModule("first.dll", 0x10000000, 0x1000, {{0x10001000, "End"}});
  p.AddModule("second.dll", 0x10001000, 0x1000, {{0x10001000, "Start"}});
  // A module with an empty name never answers, as the case at 0x20000000 shows.
  p.AddModule("", 0x20000000, 0x1000);  // a module whose path could not be read
  p.AddModule("high.dll", 0x80000000, 0x1000, {{0x80000000, "High"}});
  // Overlapping images: the first enumerated answers where they overlap.
  p.AddModule("outer.dll", 0x30010000, 0x10000);
  p.AddModule("inner.dll", 0x30011000, 0x1000);
  p.AddModule("wide.dll", 0x30000000, 0x30000);
  const ModuleLookup modules(p.modules, p.labels);
  // A module's range includes base + size, so 0x10001000 still belongs to first.dll and second.dll
  // answers only from 0x10001001. Where images overlap, the one added first wins: outer.dll over
  // inner.dll and wide.dll from 0x30010000 to 0x30020000.
  const struct {
    uint32_t address;
    const char* module;
  } cases[] = {
      {0x10000000, "first.dll"},  {0x10001000, "first.dll"},  // the end is included
      {0x10001001, "second.dll"}, {0x10002000, "second.dll"}, {0x10002001, ""},
      {0x0FFFFFFF, ""},           {0x20000000, ""},           {0x80000000, "high.dll"},
      {0x80001000, "high.dll"},   {0xFFFFFFFF, ""},           {0x30011800, "outer.dll"},
      {0x30000000, "wide.dll"},   {0x3000FFFF, "wide.dll"},   {0x30010000, "outer.dll"},
      {0x30020000, "outer.dll"},  {0x30020001, "wide.dll"},   {0x30030000, "wide.dll"},
      {0x30030001, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const ModuleEntry* m = modules.At(c.address);
    EXPECT_EQ(m == nullptr ? "" : m->name, c.module);
  }
  ASSERT_NE(modules.LabelAt(0x10001000), nullptr);
  EXPECT_EQ(*modules.LabelAt(0x10001000), "End");  // the first module's label wins
  EXPECT_EQ(modules.LabelAt(0x10001001), nullptr);
  // The base name is cut at the first dot.
  EXPECT_EQ(ModuleBaseName("a.b.dll"), "a");
  EXPECT_EQ(ModuleBaseName("NODOT"), "NODOT");
}

TEST(CrossReferenceTarget, Kinds) {
  const FakeProcess p = MakeProcess();
  const ModuleLookup modules(p.modules, p.labels);
  ReferenceResolver resolver(modules, p.memory);
  const struct {
    const char* name;
    disasm::DecodeResults results;
    int64_t target;  // -1: none
  } cases[] = {
      {"direct call", Ref(2, 0x401113), 0x401113},
      {"direct call to a thunk: the function behind it", Ref(2, 0x401100), kGetProcAddress},
      {"direct jump to a thunk through a slot holding 0", Ref(1, 0x40110D), 0x40110D},
      {"conditional branch", Ref(8, 0x401108), 0x401108},
      {"call through a slot", Ref(3, 0x402008), kPlain},
      {"jump through a slot holding 0", Ref(4, 0x402004), -1},
      {"jump through a register", Ref(4, 0), -1},
      {"load of a labelled pointer", Ref(5, 0x402000), kGetProcAddress},
      {"load of an unlabelled pointer", Ref(5, 0x402008), -1},
      {"no flow", Ref(0, 0x401000), -1},
  };
  // A single resolver serves all the cases, so thunks learned in earlier cases stay known.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t target = 0;
    const bool found = CrossReferenceTarget(c.results, resolver, modules, target);
    // A missing target is compared as -1, so a found target of 0 would still be told apart.
    EXPECT_EQ(found ? int64_t{target} : -1, c.target);
  }
}

}  // namespace
}  // namespace tarnwick::analysis
