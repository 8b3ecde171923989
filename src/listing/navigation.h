// Listing navigation: a double-click on a jump or call line selects the line of its target
// and marks that line with where it was reached from. Works on the listing's texts alone,
// through the list interface: instruction lines are "AAAAAAAA:", four spaces, the
// 50-character byte column and the instruction text; every other line (annotations,
// cross-references, blanks) is neither a source nor a target.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "listing/list_sink.h"
#include "pe/target_memory.h"

namespace tarnwick::listing {

// Columns of an instruction line (from 0): address field, colon, byte column, text.
inline constexpr size_t kAddressFieldLength = 8;
inline constexpr size_t kSourceFieldLength = 9;  // the address field and its colon
inline constexpr size_t kByteColumnStart = 13;
inline constexpr size_t kByteColumnLength = 50;
inline constexpr size_t kInstructionColumn = kByteColumnStart + kByteColumnLength;

// Marks appended to a target line: the arrow part, then the kind, " From: " and the
// source field. Down: the target lies at or above the source; up: below it.
inline constexpr std::string_view kMarkDown = "    \xE2\x86\x93 ";  // U+2193
inline constexpr std::string_view kMarkUp = "    \xE2\x86\x91 ";    // U+2191
inline constexpr std::string_view kArrowDown = "\xE2\x86\x93";
inline constexpr std::string_view kArrowUp = "\xE2\x86\x91";

struct InstructionLine {
  uint32_t address = 0;
  std::string_view text;  // the instruction text, without a mark that follows it
};

// The address and instruction text of an instruction line; nothing for any other line.
std::optional<InstructionLine> ParseInstructionLine(std::string_view line);

// The address of line `index` of `list` when it is an instruction line; nothing for any
// other line. Quicker than reading the text for the lines a list keeps as listed code.
std::optional<uint32_t> InstructionLineAddress(const ListSink& list, int index);

enum class NavigationKind { kJump, kCall };

struct NavigationTarget {
  NavigationKind kind = NavigationKind::kJump;
  uint32_t address = 0;
  // The operand is a plain memory address: `address` is the slot the jump or call reads its
  // destination from, not the destination.
  bool through_slot = false;
};

// Where an instruction text leads: jumps, conditional jumps, LOOP/LOOPE/LOOPNE/JECXZ and
// calls with a target address ("JE 401000", "CALL 77E81234"), or with a plain memory address
// ("CALL DWORD PTR [40A0F0]": through the slot at 40A0F0). Register, indexed and
// segment-prefixed operands, far pointers and other instructions lead nowhere.
std::optional<NavigationTarget> TargetOf(std::string_view instruction_text);

// The first instruction line, from `from_index` on (from 0 when it is negative), whose
// address field is `address`; -1 when there is none. (The listing window offers it as
// FindLast, for an address text.)
int FindInstructionLine(const ListSink& list, uint32_t address, int from_index);

// The destination of a jump or call through a slot: the 32-bit address the slot at `slot`
// holds in `memory`; nothing when it cannot be read.
std::optional<uint32_t> SlotDestination(const pe::TargetMemory& memory, uint32_t slot);

// The double-click handler. When the selected line is an instruction line leading to an
// address whose line is in the listing (searched from the top when the target lies at or
// above the source, else from the line after the source), appends the mark once per arrow
// to the target line and selects it. A jump or call through a slot leads to the address the
// slot holds in `memory` (never to the slot itself; nowhere without `memory`). Returns
// whether a target line was selected.
bool NavigateFromSelection(ListSink& list, const pe::TargetMemory* memory = nullptr);

}  // namespace tarnwick::listing
