// Text that came from a target or a file (export and import names, strings, paths), made
// safe to write to a terminal or into one field of a line: every control character and every
// byte that is not part of valid UTF-8 is written as a visible escape, the same way in every
// window and every command, so that a hostile binary can neither split a line nor send a
// terminal escape sequence (ESC [2J).
//
//   C0 controls U+0000..U+001F and DEL U+007F   \x00 .. \x1F, \x7F
//   C1 controls U+0080..U+009F                  \u0080 .. \u009F
//   a byte that does not start or continue      \xNN (its value)
//   a valid UTF-8 sequence
// Everything else, a backslash included, stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::base {

// Appends `text` to `out` with the escapes above.
void AppendShownText(std::string& out, std::string_view text);
// The same as a new string.
std::string ShownText(std::string_view text);
// True when `text` needs no escape (ShownText(text) == text).
bool IsShownAsIs(std::string_view text);

}  // namespace tarnwick::base
