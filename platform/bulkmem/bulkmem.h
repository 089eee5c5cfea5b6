// Memory for bulk data written once and read many times: the stored values of runs.
//
// A batch keeps thousands of blocks of some tens of kilobytes, each filled as its run goes. Taken
// from the system a 4 KB page at a time, every page's first write costs a fault, which on a
// virtual machine can take longer than the run that fills it. Here memory is taken in 2 MB slabs,
// aligned so that the kernel may back each with one huge page; small blocks are cut from a slab by
// moving a pointer, and a slab is used again once every block cut from it has been released. A
// large block gets a mapping of its own, advised the same way; the mappings of a few released ones
// are kept for the next blocks of about their size. Blocks are 64-byte aligned and not zeroed.
// Safe to call from any thread.
#pragma once

#include <cstddef>

namespace tolvane::bulkmem {

// A block of at least `bytes` bytes (one at least); null when the system refuses the memory.
void* allocate(std::size_t bytes) noexcept;
// Releases a block from allocate (null does nothing).
void release(void* p) noexcept;
// Keeps the first `bytes` bytes of a block of `old_bytes`, giving back what it can of the rest;
// returns the block, which may have moved (its first bytes with it).
void* shrink(void* p, std::size_t old_bytes, std::size_t bytes) noexcept;

}  // namespace tolvane::bulkmem
