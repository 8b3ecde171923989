// Small text helpers of the command-line front end.
#pragma once

#include <cstdint>
#include <string>

#include "disasm/dis_asm.h"
#include "listing/line_text.h"

namespace tarnwick::cli {

using listing::AppendHex;
using listing::AppendHex8;
// Decimal digits of v.
void AppendDecimal(std::string& s, uint64_t v);
// "len=N err=N flow=N ref=HEX hasref=N imm=HEX"
void AppendFields(std::string& s, uint8_t forward, uint8_t is_err, const disasm::DecodeResults& r);

}  // namespace tarnwick::cli
