// The registry's address key of a module: "X" followed by its base address as a signed
// decimal number.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick::process {

// "X" followed by the address as a signed 32-bit decimal number: 0x00400000 gives
// X4194304, 0x80000000 gives X-2147483648.
inline std::string AddressKey(uint32_t address) {
  std::string key(1, 'X');
  key += std::to_string(static_cast<int32_t>(address));
  return key;
}

}  // namespace tarnwick::process
