// The fixed annotation texts of listing lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick::listing {

inline constexpr std::string_view kEntryPointBanner =
    "//******************** Program Entry Point ******************** \\\\";
inline constexpr std::string_view kExportPrefix = "* Reference To: ExportFunction: ";
inline constexpr std::string_view kReferencePrefix = "* Reference To: ";
// Before module.name of a symbol of the module's own files at an instruction.
inline constexpr std::string_view kFunctionPrefix = "* Function: ";
inline constexpr std::string_view kStringPrefix = "* Possible StringData Ref from Code Obj ->";
// The last line of a listing whose build was stopped: the prefix, the address reached, the
// middle, and the end of the range.
inline constexpr std::string_view kCutShortPrefix = "* Listing Cut Short At ";
inline constexpr std::string_view kCutShortMiddle = ": Stopped By The User Before ";
// Between the address field and the byte column of an instruction line.
inline constexpr std::string_view kAddressSeparator = ":    ";

}  // namespace tarnwick::listing
