// Chunks of huge pages for long lists. A list of 10,000 choices takes more than a megabyte of new
// memory, which the kernel would otherwise fault in one 4 KiB page at a time; a chunk of huge
// pages comes in one fault. Each chunk is 2 MiB on a 2 MiB boundary, asks the kernel for huge
// pages (MADV_HUGEPAGE; the kernel falls back to small pages when it has none), and is carved in
// order. It counts the rooms in use: one given back lowers the count, and a chunk whose count
// reaches zero is unmapped, or, while it is the chunk being carved, carved again from its start.
#include "pf_huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <mutex>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapsChunks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kMapsChunks = false;
#else
constexpr bool kMapsChunks = true;
#endif
#else
constexpr bool kMapsChunks = true;
#endif

// The head of a chunk, at its start; the rooms follow.
struct Chunk {
  std::size_t used;   // bytes carved, the head's own included
  std::size_t rooms;  // rooms given and not given back
};
constexpr std::size_t kHeadBytes = (sizeof(Chunk) + 15) & ~std::size_t(15);

struct Chunks {
  std::mutex lock;
  Chunk* carved = nullptr;  // the chunk that rooms are carved from
};

// Never destroyed: rooms are still given back by other destructors at exit.
Chunks& MyChunks() {
  static auto* chunks = new Chunks();
  return *chunks;
}

// A new chunk on a chunk boundary: twice its size mapped, and the ends around it unmapped. Null
// when the mapping fails.
Chunk* MyMapChunk() {
  const std::size_t span = 2 * kPfHugePageChunkBytes;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned =
      (start + kPfHugePageChunkBytes - 1) & ~std::uintptr_t(kPfHugePageChunkBytes - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const std::uintptr_t end = start + span, chunkEnd = aligned + kPfHugePageChunkBytes;
  if (end > chunkEnd) munmap(reinterpret_cast<void*>(chunkEnd), end - chunkEnd);
  auto* chunk = reinterpret_cast<Chunk*>(aligned);
  // Without huge pages the chunk still serves, page by page.
  (void)madvise(chunk, kPfHugePageChunkBytes, MADV_HUGEPAGE);
  chunk->used = kHeadBytes;
  chunk->rooms = 0;
  return chunk;
}

Chunk* MyChunkOf(void* room) {
  return reinterpret_cast<Chunk*>(reinterpret_cast<std::uintptr_t>(room) &
                                  ~std::uintptr_t(kPfHugePageChunkBytes - 1));
}

}  // namespace

std::size_t PfHugePageMostBytes() {
  return kPfHugePageChunkBytes - kHeadBytes;
}

void* PfHugePageAllocate(std::size_t bytes) {
  if (!kMapsChunks || bytes == 0 || bytes > PfHugePageMostBytes()) return nullptr;
  bytes = (bytes + 15) & ~std::size_t(15);
  Chunks& chunks = MyChunks();
  std::lock_guard<std::mutex> lock(chunks.lock);
  Chunk* chunk = chunks.carved;
  if (chunk == nullptr || bytes > kPfHugePageChunkBytes - chunk->used) {
    Chunk* fresh = MyMapChunk();
    if (fresh == nullptr) return nullptr;
    // The chunk given up goes when its last room does; one with none in use goes now.
    if (chunk != nullptr && chunk->rooms == 0) munmap(chunk, kPfHugePageChunkBytes);
    chunk = chunks.carved = fresh;
  }
  void* room = reinterpret_cast<std::uint8_t*>(chunk) + chunk->used;
  chunk->used += bytes;
  ++chunk->rooms;
  return room;
}

void PfHugePageFree(void* room) {
  if (room == nullptr) return;
  Chunk* chunk = MyChunkOf(room);
  Chunks& chunks = MyChunks();
  std::lock_guard<std::mutex> lock(chunks.lock);
  if (--chunk->rooms != 0) return;
  if (chunk == chunks.carved) {
    chunk->used = kHeadBytes;
  } else {
    munmap(chunk, kPfHugePageChunkBytes);
  }
}
