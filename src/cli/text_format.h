// Small text helpers of the command-line front end.
#pragma once

#include <cstdint>
#include <string>

#include "base/hex_text.h"
#include "disasm/dis_asm.h"

namespace tarnwick::cli {

using base::AppendHex;
using base::AppendHex8;
// Decimal digits of v.
void AppendDecimal(std::string& s, uint64_t v);
// "len=N err=N flow=N ref=HEX hasref=N imm=HEX"
// Upper-case hex without leading zeros, 64-bit.
void AppendHex64(std::string& s, uint64_t v);

void AppendFields(std::string& s, const disasm::Decoded& d);

}  // namespace tarnwick::cli
