// Readable names for decorated symbols, one demangler for every build of the program:
// Microsoft-decorated C++ names ("?Open@File@@QAE_NPBD@Z") are read by our own parser,
// Itanium-mangled names ("_ZN4File4OpenEPKc") by the C++ runtime's abi::__cxa_demangle, which
// the native and the mingw builds both link; the i386 C decorations ("_name", "_name@8",
// "@name@8") are taken off. A name that cannot be read comes back as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::symbols {

// The longest decorated name these functions read; longer ones come back as they are.
inline constexpr size_t kMaxDecoratedName = 4096;
// The longest readable name: a longer one is cut there and ends with "...". A name whose
// readable text could not be bounded before it is made (nested deeper than the parser goes,
// or an Itanium name whose copies of copies could make megabytes) comes back as it is.
inline constexpr size_t kMaxReadableName = 4096;

// The whole declaration: "public: bool __thiscall File::Open(char const *)",
// "File::Open(char const*)" for an Itanium name, "WinMain" for "_WinMain@16".
std::string Demangle(std::string_view name);

// The qualified name with its parameters and nothing else ("File::Open(char const *)",
// "File::`vftable'", "x"): what a listing label shows.
std::string ShortName(std::string_view name);

// ShortName of a name that carries no C++ decoration (the C decorations taken off, as a part
// of `name`); nullopt for a Microsoft or Itanium C++ name, which needs the demangler.
std::optional<std::string_view> PlainShortName(std::string_view name);

// The Microsoft parser alone; nullopt when `name` is not a decorated name it can read.
struct MicrosoftName {
  std::string full;   // as Demangle gives it
  std::string brief;  // as ShortName gives it
};
std::optional<MicrosoftName> DemangleMicrosoft(std::string_view name);

}  // namespace tarnwick::symbols
