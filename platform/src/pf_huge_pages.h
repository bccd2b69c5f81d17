// Memory for the member blocks of long lists, carved from chunks that the kernel may back with
// huge pages.
#pragma once

#include <cstddef>

// The bytes of one chunk: a huge page.
constexpr std::size_t kPfHugePageChunkBytes = std::size_t(2) << 20;

// Room for bytes (at most PfHugePageMostBytes()) in a chunk of huge pages, 16-byte aligned; null
// when a chunk can't be mapped, and always under AddressSanitizer, which sees only the memory
// that malloc hands out: there the caller takes its memory from operator new.
void* PfHugePageAllocate(std::size_t bytes);
// Gives back room from PfHugePageAllocate; a chunk is unmapped once nothing in it is used.
void PfHugePageFree(void* room);
// The most bytes that PfHugePageAllocate gives at once.
std::size_t PfHugePageMostBytes();
