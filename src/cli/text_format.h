// Small text helpers of the command-line front end.
#pragma once

#include <cstdint>
#include <string>

#include "disasm/dis_asm.h"

namespace tarnwick::cli {

// Eight upper-case hex digits with leading zeros.
void AppendHex8(std::string& s, uint32_t v);
// Upper-case hex without leading zeros.
void AppendHex(std::string& s, uint32_t v);
// "len=N err=N flow=N ref=HEX hasref=N imm=HEX"
void AppendFields(std::string& s, uint8_t forward, uint8_t is_err,
                  const disasm::DecodeResults& r);

}  // namespace tarnwick::cli
