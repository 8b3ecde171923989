/*
 * Every operation of the sparse memory answers false: no range counts as mapped or free, and no
 * read or write succeeds.
 */
#include "target/image/sparse_memory.h"

namespace tarnwick::target::image {

bool SparseMemory::Map(uint32_t, uint32_t) { return false; }
bool SparseMemory::IsFree(uint32_t, uint64_t) const { return false; }
bool SparseMemory::IsMapped(uint32_t, uint64_t) const { return false; }
bool SparseMemory::Read(uint32_t, std::span<uint8_t>) const { return false; }
bool SparseMemory::Write(uint32_t, std::span<const uint8_t>) { return false; }

}  // namespace tarnwick::target::image
