// Chunks of huge pages for long lists: how rooms are carved, reused and given back.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pf_huge_pages.h"

namespace {

std::uintptr_t ChunkOf(const void* room) {
  return reinterpret_cast<std::uintptr_t>(room) & ~std::uintptr_t(kPfHugePageChunkBytes - 1);
}

// Whether the page at address is mapped in this process.
bool Mapped(std::uintptr_t address) {
  unsigned char resident = 0;
  return mincore(reinterpret_cast<void*>(address), 1, &resident) == 0;
}

class HugePages : public ::testing::Test {
 protected:
  void SetUp() override {
    void* probe = PfHugePageAllocate(16);
    if (probe == nullptr) GTEST_SKIP() << "no chunks are mapped in this build";
    PfHugePageFree(probe);
  }
};

TEST_F(HugePages, RoomsAreCarvedInOrderAndAChunkEmptiedIsCarvedAgain) {
  std::vector<void*> rooms;
  for (std::size_t bytes : {1, 24, 100, 65536, 17}) {
    void* room = PfHugePageAllocate(bytes);
    ASSERT_NE(room, nullptr) << bytes;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room) % 16, 0u);
    std::memset(room, 0xA5, bytes);
    rooms.push_back(room);
  }
  for (std::size_t k = 1; k < rooms.size(); ++k) {
    EXPECT_EQ(ChunkOf(rooms[k]), ChunkOf(rooms[0]));
    EXPECT_GT(rooms[k], rooms[k - 1]);
  }
  EXPECT_EQ(static_cast<unsigned char*>(rooms[3])[65535], 0xA5) << "rooms do not overlap";
  // All given back, the chunk is carved again from where the first room was.
  for (void* room : rooms) PfHugePageFree(room);
  void* again = PfHugePageAllocate(64);
  EXPECT_EQ(again, rooms[0]);
  PfHugePageFree(again);
  PfHugePageFree(nullptr);
}

TEST_F(HugePages, AFullChunkStaysWhileARoomInItIsUsedAndGoesWithTheLast) {
  const std::size_t most = PfHugePageMostBytes();
  EXPECT_EQ(PfHugePageAllocate(most + 1), nullptr);
  EXPECT_EQ(PfHugePageAllocate(0), nullptr);
  // Two rooms of a little less than half a chunk each fill one; the third needs another.
  const std::size_t half = most / 2 - 16;
  void* first = PfHugePageAllocate(half);
  void* second = PfHugePageAllocate(half);
  void* third = PfHugePageAllocate(half);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(third, nullptr);
  const std::uintptr_t full = ChunkOf(first);
  EXPECT_EQ(ChunkOf(second), full);
  EXPECT_NE(ChunkOf(third), full);
  EXPECT_EQ(ChunkOf(third) % kPfHugePageChunkBytes, 0u);
  std::memset(first, 1, half);
  std::memset(second, 2, half);
  PfHugePageFree(first);
  ASSERT_TRUE(Mapped(full));
  EXPECT_EQ(static_cast<unsigned char*>(second)[half - 1], 2);
  PfHugePageFree(second);
  EXPECT_FALSE(Mapped(full)) << "a chunk no longer carved goes with its last room";
  // A room the size of a chunk's most fits in a fresh chunk; the one being carved, now empty
  // after its last room, goes as it is given up.
  const std::uintptr_t carved = ChunkOf(third);
  PfHugePageFree(third);
  EXPECT_TRUE(Mapped(carved));
  void* whole = PfHugePageAllocate(most);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(ChunkOf(whole), carved) << "the emptied chunk is carved again";
  std::memset(whole, 3, most);
  void* next = PfHugePageAllocate(16);
  ASSERT_NE(next, nullptr);
  EXPECT_NE(ChunkOf(next), carved);
  PfHugePageFree(whole);
  EXPECT_FALSE(Mapped(carved));
  PfHugePageFree(next);
}

}  // namespace
