/*
 * Reads instruction lines of the listing's texts, works out where a jump or call leads, and
 * selects and marks the target's line. NavigateFromSelection drives the path: the selected text
 * goes through ParseInstructionLine, then TargetOf splits mnemonic and operand, SlotDestination
 * resolves an operand that names a slot, and FindInstructionLine scans the list through
 * InstructionLineAddress. All state lives in the ListSink. The only changes made are the selection
 * and the mark appended to the target line.
 */
#include "listing/navigation.h"

#include <array>
#include <string>

#include "base/ascii_case.h"
#include "base/hex_text.h"
#include "listing/line_text.h"

namespace tarnwick::listing {
namespace {

// Mnemonics whose operand is a jump target.
constexpr std::array<std::string_view, 22> kJumpNames = {
    "JMP", "JMPE", "JO",  "JNO", "JB",  "JAE", "JE", "JNE",  "JBE",   "JA",     "JS",
    "JNS", "JP",   "JNP", "JL",  "JGE", "JLE", "JG", "LOOP", "LOOPE", "LOOPNE", "JECXZ",
};
// Words the decoder writes in front of an instruction.
constexpr std::array<std::string_view, 3> kPrefixWords = {"LOCK ", "REP ", "REPNE "};
// A mark begins with four spaces; an instruction text never holds them.
constexpr std::string_view kMarkStart = "    ";

// Only spaces are trimmed; tabs stay.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The address of "[hex]", after an optional size keyword ("DWORD PTR ").
std::optional<uint32_t> PlainMemoryAddress(std::string_view operand) {
  if (auto ptr = operand.find(" PTR "); ptr != std::string_view::npos) {
    // A space or bracket before " PTR " means more than one size keyword, so nothing is returned;
    // "DWORD PTR [40A0F0]" becomes "[40A0F0]".
    if (operand.substr(0, ptr).find_first_of(" [") != std::string_view::npos) return std::nullopt;
    operand.remove_prefix(ptr + 5);
  }
  // A size of at least 3 keeps at least one character between the brackets.
  if (operand.size() < 3 || operand.front() != '[' || operand.back() != ']') return std::nullopt;
  return base::ParseHex32(operand.substr(1, operand.size() - 2));
}

// The address field of a line read as an instruction line.
std::optional<uint32_t> AddressField(std::string_view line) {
  // The line must reach the instruction column (63), with a colon at column 8 and four spaces at
  // columns 9 to 12, as in "00401000:    ".
  if (line.size() < kInstructionColumn || line[kAddressFieldLength] != ':' ||
      line.substr(kAddressFieldLength + 1, 4) != kMarkStart)
    return std::nullopt;
  return base::ParseHex32(line.substr(0, kAddressFieldLength));
}

}  // namespace

std::optional<InstructionLine> ParseInstructionLine(std::string_view line) {
  auto address = AddressField(line);
  if (!address) return std::nullopt;
  std::string_view text = line.substr(kInstructionColumn);
  // The first run of four spaces starts a mark, so the text is cut there.
  text = text.substr(0, text.find(kMarkStart));
  return InstructionLine{*address, TrimSpaces(text)};
}

std::optional<uint32_t> InstructionLineAddress(const ListSink& list, int index) {
  // The list's kept address spares parsing the text; other lines fall back to their address field.
  if (std::optional<uint32_t> kept = list.KeptInstructionAddress(index)) return kept;
  return AddressField(list.ItemText(index));
}

std::optional<NavigationTarget> TargetOf(std::string_view instruction_text) {
  std::string text = base::UpperCase(TrimSpaces(instruction_text));
  std::string_view rest = text;
  // The passes repeat until none strips a word, so stacked prefixes such as "REP LOCK " go in any
  // order; "REP " never matches "REPNE " because of its trailing space.
  for (bool again = true; again;) {
    again = false;
    for (auto word : kPrefixWords) {
      if (rest.starts_with(word)) {
        rest.remove_prefix(word.size());
        again = true;
      }
    }
  }
  auto space = rest.find(' ');
  // An instruction without an operand, such as "RET", leads nowhere.
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view mnemonic = rest.substr(0, space);
  std::string_view operand = TrimSpaces(rest.substr(space + 1));

  NavigationTarget target;
  if (mnemonic == "CALL") {
    target.kind = NavigationKind::kCall;
  } else {
    bool jump = false;
    for (auto name : kJumpNames) jump = jump || mnemonic == name;
    if (!jump) return std::nullopt;
  }
  // A bare hex operand is the destination itself; only the bracketed form sets through_slot.
  auto address = base::ParseHex32(operand);
  if (!address) {
    address = PlainMemoryAddress(operand);
    target.through_slot = address.has_value();
  }
  if (!address) return std::nullopt;
  target.address = *address;
  return target;
}

int FindInstructionLine(const ListSink& list, uint32_t address, int from_index) {
  const int count = list.ListCount();
  for (int i = from_index < 0 ? 0 : from_index; i < count; ++i) {
    const std::optional<uint32_t> field = InstructionLineAddress(list, i);
    if (field && *field == address) return i;
  }
  return -1;
}

std::optional<uint32_t> SlotDestination(const pe::TargetMemory& memory, uint32_t slot) {
  uint8_t bytes[4];
  if (!memory.ReadMemory(slot, bytes)) return std::nullopt;
  // The four bytes are little-endian: 78 56 34 12 give 12345678.
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

bool NavigateFromSelection(ListSink& list, const pe::TargetMemory* memory) {
  const int source_index = list.ListIndex();
  if (source_index < 0) return false;
  // The source line's text is copied: the view would not survive ModifyItem.
  const std::string source(list.ItemText(source_index));
  auto line = ParseInstructionLine(source);
  if (!line) return false;
  auto target = TargetOf(line->text);
  if (!target) return false;
  if (target->through_slot) {
    const std::optional<uint32_t> destination =
        memory ? SlotDestination(*memory, target->address) : std::nullopt;
    if (!destination) return false;
    target->address = *destination;
  }

  // A target at the source's own address counts as down, and the search starts at the top. An up
  // target is searched from the line after the source, so an earlier line with the same address is
  // passed over.
  const bool down = line->address >= target->address;
  const int target_index = FindInstructionLine(list, target->address, down ? 0 : source_index + 1);
  if (target_index < 0) return false;

  std::string text(list.ItemText(target_index));
  // The mark is added once per arrow; a later visit in the same direction only selects the line.
  if (text.find(down ? kArrowDown : kArrowUp) == std::string::npos) {
    text += down ? kMarkDown : kMarkUp;
    text += target->kind == NavigationKind::kCall ? "Call" : "Jump";
    text += " From: ";
    // The first nine characters, for example "00401000:", name the source.
    text += std::string_view(source).substr(0, kSourceFieldLength);
    list.ModifyItem(text, target_index);
  }
  list.SetListIndex(target_index);
  return true;
}

}  // namespace tarnwick::listing
