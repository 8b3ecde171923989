// Readable names from decorated ones: a table of Microsoft names with llvm-undname's text for
// each, Itanium names with c++filt's, the i386 C decorations, names left as they are, and
// (where llvm-undname is installed) every public of the PDB fixture against it.
#include "symbols/demangle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace tarnwick::symbols {
namespace {

struct Case {
  std::string_view decorated;
  std::string_view shown;
};

// clang-format off
// llvm-undname's text for each name.
constexpr Case kMicrosoft[] = {
  {"?Open@File@@QAE_NPBD@Z",
   "public: bool __thiscall File::Open(char const *)"},
  {"?f@@YAXXZ",
   "void __cdecl f(void)"},
  {"?f@@YAXH@Z",
   "void __cdecl f(int)"},
  {"??0File@@QAE@XZ",
   "public: __thiscall File::File(void)"},
  {"??1File@@UAE@XZ",
   "public: virtual __thiscall File::~File(void)"},
  {"?x@@3HA",
   "int x"},
  {"?x@N@@3PBDB",
   "char const *N::x"},
  {"?x@@3HB",
   "int const x"},
  {"??_7File@@6B@",
   "const File::`vftable'"},
  {"??$max@H@std@@YAHHH@Z",
   "int __cdecl std::max<int>(int, int)"},
  {"?g@@YAXPAUS@@@Z",
   "void __cdecl g(struct S *)"},
  {"?h@@YAXAAVC@@@Z",
   "void __cdecl h(class C &)"},
  {"?get@C@@QBEHXZ",
   "public: int __thiscall C::get(void) const"},
  {"?s@C@@SAHXZ",
   "public: static int __cdecl C::s(void)"},
  {"?v@C@@UAEXXZ",
   "public: virtual void __thiscall C::v(void)"},
  {"?f@@YAXP6AXH@Z@Z",
   "void __cdecl f(void (__cdecl *)(int))"},
  {"??2@YAPAXI@Z",
   "void * __cdecl operator new(unsigned int)"},
  {"??3@YAXPAX@Z",
   "void __cdecl operator delete(void *)"},
  {"??_U@YAPAXI@Z",
   "void * __cdecl operator new[](unsigned int)"},
  {"?f@@YAX_J@Z",
   "void __cdecl f(__int64)"},
  {"?f@@YAXW4E@@@Z",
   "void __cdecl f(enum E)"},
  {"?f@@YAXPAPAD@Z",
   "void __cdecl f(char **)"},
  {"??_GC@@UAEPAXI@Z",
   "public: virtual void * __thiscall C::`scalar deleting dtor'(unsigned int)"},
  {"??_EC@@UAEPAXI@Z",
   "public: virtual void * __thiscall C::`vector deleting dtor'(unsigned int)"},
  {"??$f@$0A@@@YAXXZ",
   "void __cdecl f<0>(void)"},
  {"??$f@$0BA@@@YAXXZ",
   "void __cdecl f<16>(void)"},
  {"??$f@$0?5@@YAXXZ",
   "void __cdecl f<-6>(void)"},
  {"?f@@YGHHH@Z",
   "int __stdcall f(int, int)"},
  {"?f@@YIHHH@Z",
   "int __fastcall f(int, int)"},
  {"?f@@YAXQAD@Z",
   "void __cdecl f(char *const)"},
  {"?f@@YAXPBQBD@Z",
   "void __cdecl f(char const *const *)"},
  {"?f@@YAXAAY02H@Z",
   "void __cdecl f(int (&)[3])"},
  {"?f@@YAXPAY02H@Z",
   "void __cdecl f(int (*)[3])"},
  {"?f@?A0x1234abcd@@YAXXZ",
   "void __cdecl `anonymous namespace'::f(void)"},
  {"?f@@YAXHZZ",
   "void __cdecl f(int, ...)"},
  {"?f@@YAXZZ",
   "void __cdecl f(...)"},
  {"?f@@YAX_N_W@Z",
   "void __cdecl f(bool, wchar_t)"},
  {"?f@@YAXMNO@Z",
   "void __cdecl f(float, double, long double)"},
  {"?f@@YAXCDE@Z",
   "void __cdecl f(signed char, char, unsigned char)"},
  {"?f@@YAXFGIJK@Z",
   "void __cdecl f(short, unsigned short, unsigned int, long, unsigned long)"},
  {"?f@@YAXVC@@0@Z",
   "void __cdecl f(class C, class C)"},
  {"?f@@YAXPAVC@@0@Z",
   "void __cdecl f(class C *, class C *)"},
  {"?f@@YAXPAVC@@PAV1@@Z",
   "void __cdecl f(class C *, class C *)"},
  {"?f@A@B@@YAXXZ",
   "void __cdecl B::A::f(void)"},
  {"?g@?$Box@H@@QAEXH@Z",
   "public: void __thiscall Box<int>::g(int)"},
  {"?g@?$Map@HPAD@ns@@QAEXXZ",
   "public: void __thiscall ns::Map<int, char *>::g(void)"},
  {"??4C@@QAEAAV0@ABV0@@Z",
   "public: class C & __thiscall C::operator=(class C const &)"},
  {"??8C@@QBE_NABV0@@Z",
   "public: bool __thiscall C::operator==(class C const &) const"},
  {"??HC@@QBE?AV0@ABV0@@Z",
   "public: class C __thiscall C::operator+(class C const &) const"},
  {"??BC@@QBEHXZ",
   "public: int __thiscall C::operator int(void) const"},
  {"??RC@@QAEHH@Z",
   "public: int __thiscall C::operator()(int)"},
  {"??AC@@QAEAAHH@Z",
   "public: int & __thiscall C::operator[](int)"},
  {"?f@@YAXP8C@@AEXXZ@Z",
   "void __cdecl f(void (__thiscall C::*)(void))"},
  {"?f@@YA?AVC@@XZ",
   "class C __cdecl f(void)"},
  {"?f@@YA?BVC@@XZ",
   "class C const __cdecl f(void)"},
  {"?f@@YAX$$QAH@Z",
   "void __cdecl f(int &&)"},
  {"?f@@YAX$$T@Z",
   "void __cdecl f(std::nullptr_t)"},
  {"?f@@YAXPCH@Z",
   "void __cdecl f(int volatile *)"},
  {"?f@@YAXPDH@Z",
   "void __cdecl f(int const volatile *)"},
  {"?f@C@@AAEXXZ",
   "private: void __thiscall C::f(void)"},
  {"?f@C@@IAEXXZ",
   "protected: void __thiscall C::f(void)"},
  {"?f@C@@CAXXZ",
   "private: static void __cdecl C::f(void)"},
  {"?f@C@@KAXXZ",
   "protected: static void __cdecl C::f(void)"},
  {"?f@C@@EAEXXZ",
   "private: virtual void __thiscall C::f(void)"},
  {"?f@C@@MAEXXZ",
   "protected: virtual void __thiscall C::f(void)"},
  {"?x@C@@0HA",
   "private: static int C::x"},
  {"?x@C@@1HA",
   "protected: static int C::x"},
  {"?x@C@@2HA",
   "public: static int C::x"},
  {"?f@@YQXH@Z",
   "void __vectorcall f(int)"},
  {"??$?0H@C@@QAE@H@Z",
   "public: __thiscall C::C<int>(int)"},
  {"??_C@_01FJMABOPO@x?$AA@",
   "\"x\""},
  {"?f@@YAXPAX@Z",
   "void __cdecl f(void *)"},
  {"?f@@YAXPBX@Z",
   "void __cdecl f(void const *)"},
};
// clang-format on

TEST(Demangle, MicrosoftNamesReadAsLlvmUndnameReadsThem) {
  for (const Case& c : kMicrosoft) EXPECT_EQ(Demangle(c.decorated), c.shown) << c.decorated;
}

TEST(Demangle, ShortNamesKeepTheQualifiedNameAndParameters) {
  const Case kShort[] = {
      {"?Open@File@@QAE_NPBD@Z", "File::Open(char const *)"},
      {"?get@C@@QBEHXZ", "C::get(void) const"},
      {"??1File@@UAE@XZ", "File::~File(void)"},
      {"??_7File@@6B@", "File::`vftable'"},
      {"?x@N@@3PBDB", "N::x"},
      {"_ZNK2ns5Shape4AreaEv", "ns::Shape::Area() const"},
      {"_WinMain@16", "WinMain"},
  };
  for (const Case& c : kShort) EXPECT_EQ(ShortName(c.decorated), c.shown) << c.decorated;
}

TEST(Demangle, ItaniumAndCNames) {
  const Case kCases[] = {
      // c++filt's text
      {"_ZN4File4OpenEPKc", "File::Open(char const*)"},
      {"_Z1fv", "f()"},
      {"_ZN2ns5ShapeC1Ev", "ns::Shape::Shape()"},
      {"_ZN2ns5ShapeD0Ev", "ns::Shape::~Shape()"},
      {"_ZN4util7LargestIiEET_S1_S1_", "int util::Largest<int>(int, int)"},
      {"_ZSt4swapIiEvRT_S1_", "void std::swap<int>(int&, int&)"},
      {"_ZTV4File", "vtable for File"},
      {"_ZplRK1CS1_", "operator+(C const&, C const&)"},
      // mingw's i386 spelling: one more underscore, a stdcall suffix
      {"__ZN4File4OpenEPKc", "File::Open(char const*)"},
      {"__ZN4File4OpenEPKc@8", "File::Open(char const*)"},
      // C decorations of i386
      {"_DIALOG_PAGESETUP_DlgProc@16", "DIALOG_PAGESETUP_DlgProc"},
      {"_main", "main"},
      {"@Fast@8", "Fast"},
      {"__imp__GetProcAddress@8", "__imp__GetProcAddress@8"},
      // left as they are
      {"_ZN4FileXX", "ZN4FileXX"},
      {"??_R0?AVC@@@8", "??_R0?AVC@@@8"},
      {"?f@@YAX", "?f@@YAX"},
      {"?f@@YAX0@Z", "?f@@YAX0@Z"},
      {"?f@@YAXPAY0999999999999999999H@Z", "?f@@YAXPAY0999999999999999999H@Z"},
      {"??$_?_@R_0W", "??$_?_@R_0W"},  // a variable whose type text is empty
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(Demangle(c.decorated), c.shown) << c.decorated;
}

TEST(Demangle, DeepOrLongNamesComeBackAsTheyAre) {
  std::string deep = "?f@@YAX";
  for (int i = 0; i < 5000; ++i) deep += "PA";
  deep += "H@Z";
  EXPECT_EQ(Demangle(deep), deep);
  std::string nested = "?f@@YAX";
  for (int i = 0; i < 200; ++i) nested += "P6AX";
  EXPECT_EQ(Demangle(nested), nested);
  std::string long_name = "?" + std::string(10000, 'a') + "@@3HA";
  EXPECT_EQ(Demangle(long_name), long_name);
}

// A readable name as it is shown: past kMaxReadableName characters, cut and ended with "...".
std::string Shown(const std::string& text) {
  return text.size() <= kMaxReadableName ? text : text.substr(0, kMaxReadableName) + "...";
}

// "class N<int>", then "class N<T, T>" of the one below: 2^depth copies of the innermost
// name. Made only as far as `cap` characters.
void NestedText(int depth, std::string& out, size_t cap) {
  if (out.size() > cap) return;
  if (depth == 0) {
    out += "class N<int>";
    return;
  }
  out += "class N<";
  NestedText(depth - 1, out, cap);
  out += ", ";
  NestedText(depth - 1, out, cap);
  out += ">";
}

// Names of a hundred or so bytes whose back-references copy a template that copies the one
// below: the text doubles at each level (a gigabyte at depth 26). Each comes back cut to the
// limit with its true beginning, or, nested deeper than the parser goes, as it is.
TEST(Demangle, NestedBackReferencesAreCutAtTheLimit) {
  bool cut = false, refused = false;
  for (int depth = 4; depth <= 30; ++depth) {
    SCOPED_TRACE(depth);
    // Microsoft: "?x@@3V?$N@V?$N@...@V1@@@A", name 1 of each argument list is the argument.
    std::string type = "V?$N@H@@";
    for (int i = 0; i < depth; ++i) type = "V?$N@" + type + "V1@@@";
    const std::string ms = "?x@@3" + type + "A";
    std::string text;
    NestedText(depth, text, kMaxReadableName);
    text += " x";
    const std::string shown = Demangle(ms);
    if (shown == ms) {
      refused = true;
    } else {
      EXPECT_EQ(shown, Shown(text).substr(0, shown.size()));
      EXPECT_EQ(shown.size(), std::min(text.size(), kMaxReadableName + 3));
      cut |= shown.ends_with("...");
    }
    EXPECT_LE(ShortName(ms).size(), kMaxReadableName + 3);

    // Itanium: "_Z1f1NI1AES_IS1_S1_E...", each parameter N<P, P> of the one before it.
    std::string it = "_Z1f1NI1AE";
    for (int i = 0; i < depth; ++i) {
      std::string seq = std::to_string(i + 1);  // S1_..S9_, then base 36
      if (i + 1 >= 10) seq = std::string(1, static_cast<char>('A' + (i + 1 - 10)));
      it += "S_IS" + seq + "_S" + seq + "_E";
    }
    const std::string it_shown = Demangle(it);
    EXPECT_LE(it_shown.size(), kMaxReadableName + 3);
    if (it_shown != it) {
      EXPECT_TRUE(it_shown.starts_with("f(N<A>, N<N<A>, N<A> >, N<N<N<A>, N<A> >,")) << it_shown;
    }
    if (depth == 4) {
      EXPECT_NE(it_shown, it);
    }
  }
  EXPECT_TRUE(cut);      // depths whose text passes the limit are read and cut
  EXPECT_TRUE(refused);  // and the deepest are refused
}

// A readable name of exactly the limit is shown whole; one character more is cut.
TEST(Demangle, NameAtTheLengthLimit) {
  // "void __cdecl f...f(class A, class A, ...)": type back-reference 0 repeats "class A".
  const std::string args = "VA@@" + std::string(399, '0');
  std::string args_text = "class A";
  for (int i = 0; i < 399; ++i) args_text += ", class A";
  for (size_t total : {kMaxReadableName - 1, kMaxReadableName, kMaxReadableName + 1}) {
    const size_t fname = total - std::string("void __cdecl ()").size() - args_text.size();
    const std::string f(fname, 'f');
    const std::string name = "?" + f + "@@YAX" + args + "@Z";
    const std::string text = "void __cdecl " + f + "(" + args_text + ")";
    ASSERT_EQ(text.size(), total);
    EXPECT_EQ(Demangle(name), Shown(text)) << total;
  }
  EXPECT_FALSE(Demangle("?" + std::string(3000, 'f') + "@@YAX" + args + "@Z").ends_with(")"));
}

#if defined(TARNWICK_UNDNAME) && defined(TARNWICK_PDB_FIXTURE)
// Every decorated public of the fixture's PDB reads as llvm-undname reads it.
TEST(Demangle, FixturePublicsMatchLlvmUndname) {
  std::ifstream dump(std::string(TARNWICK_PDB_FIXTURE) + "/main/names.pdbutil.txt");
  std::string line, names;
  std::vector<std::string> list;
  while (std::getline(dump, line)) {
    const size_t tick = line.find('`');
    if (line.find("S_PUB32") == std::string::npos || tick == std::string::npos) continue;
    std::string n = line.substr(tick + 1, line.rfind('`') - tick - 1);
    if (n.empty() || n[0] != '?') continue;
    list.push_back(n);
    names += n + "\n";
  }
  ASSERT_GT(list.size(), 20u);
  const std::string in = ::testing::TempDir() + "tarnwick-undname.txt";
  std::ofstream(in) << names;
  FILE* p = popen((std::string(TARNWICK_UNDNAME) + " < " + in).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  // llvm-undname writes each name, its reading, and an empty line.
  size_t at = 0;
  for (const std::string& n : list) {
    const size_t a = out.find('\n', at);
    const size_t b = out.find('\n', a + 1);
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(out.substr(at, a - at), n);
    EXPECT_EQ(Demangle(n), out.substr(a + 1, b - a - 1)) << n;
    at = out.find('\n', b + 1) + 1;
  }
}
#endif

}  // namespace
}  // namespace tarnwick::symbols
