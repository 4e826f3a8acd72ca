/*
 * Tests the chunk storage from outside, by block addresses, by the bytes that blocks keep and by
 * the number of shelved chunks. The tests share one shelf and, except where they start threads,
 * one filling thread, so they free what they allocate and leave that thread's chunk without live
 * blocks. Blocks of one size serve to count chunks; the last tests go through real form elements.
 */
#include "app/forms/model/HldElementStorage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "app/forms/model/HldFormDataElements.h"
#include "app/forms/model/HldFormElements.h"

namespace {

using namespace HldElementStorage;

// Blocks of a chunk each, so that a count of them fills a known number of
// chunks.
constexpr size_t BlockSize = 1000;
// (65536 - 16) / 1024 gives 63 blocks for a chunk; the 24 bytes added to 1000 keep the step from
// block to block a multiple of 16.
constexpr size_t BlocksPerChunk = (ChunkSize - 16) / (BlockSize + 24);

std::vector<void*> AllocateMany(size_t Count, size_t Size = BlockSize) {
  std::vector<void*> blocks;
  for (size_t i = 0; i < Count; ++i) {
    blocks.push_back(Allocate(Size));
    std::memset(blocks.back(), int(i & 0xFF), Size);
  }
  return blocks;
}

void FreeAll(std::vector<void*>& Blocks) {
  for (void* block : Blocks) Free(block);
  Blocks.clear();
}

TEST(HldElementStorage, BlocksAreAlignedApartAndKeepTheirBytes) {
  std::vector<void*> blocks;
  for (size_t size : {size_t(1), size_t(15), size_t(16), size_t(700), MaxPooledSize, MaxPooledSize + 1,
                      size_t(100000)}) {
    void* block = Allocate(size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
    std::memset(block, 0x5A, size);
    blocks.push_back(block);
  }
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_NE(blocks[i], blocks[i - 1]);
  // Index 4 is the block of exactly MaxPooledSize; checking both its ends after the later blocks
  // were filled shows that they did not overwrite it.
  const auto* first = static_cast<const uint8_t*>(blocks[4]);
  EXPECT_EQ(first[0], 0x5A);
  EXPECT_EQ(first[MaxPooledSize - 1], 0x5A);
  FreeAll(blocks);
  Free(nullptr);
}

TEST(HldElementStorage, AChunkWithoutLiveBlocksIsFilledFromItsStartAgain) {
  // A block made and freed leaves the thread's chunk without live blocks.
  Free(Allocate(200));
  void* a = Allocate(200);
  void* b = Allocate(200);
  Free(a);
  Free(b);
  void* again = Allocate(200);
  // b was freed as well, so without a restart this block would have come after b's place.
  EXPECT_EQ(again, a);
  // One block still lives: the next one comes after it.
  void* next = Allocate(200);
  EXPECT_EQ(next, b);
  Free(next);
  Free(again);
}

TEST(HldElementStorage, FreedChunksGoToTheShelfAndAreTakenAgain) {
  // Every shelved chunk taken first.
  std::vector<void*> drain = AllocateMany(BlocksPerChunk * (MaxShelvedChunks + 1));
  // 63 * 17 blocks need 17 chunks, one more than the shelf can hold, so nothing is left on it.
  ASSERT_EQ(ShelvedChunkCount(), 0u);
  std::vector<void*> blocks = AllocateMany(BlocksPerChunk * 4);
  FreeAll(blocks);
  // Every chunk of them but the one the thread fills is shelved.
  const size_t shelved = ShelvedChunkCount();
  EXPECT_EQ(shelved, 3u);
  blocks = AllocateMany(BlocksPerChunk * 2);
  // The first 63 blocks go into the empty chunk the thread still holds, the next 63 take one from
  // the shelf: 3 becomes 2.
  EXPECT_EQ(ShelvedChunkCount(), shelved - 1);
  FreeAll(blocks);
  FreeAll(drain);
}

TEST(HldElementStorage, TheShelfKeepsAMegabyteAtMost) {
  std::vector<void*> blocks = AllocateMany(BlocksPerChunk * (MaxShelvedChunks + 8));
  FreeAll(blocks);
  EXPECT_EQ(ShelvedChunkCount(), MaxShelvedChunks);
}

TEST(HldElementStorage, BlocksMayBeFreedByAnotherThread) {
  std::vector<void*> blocks;
  std::thread maker([&] { blocks = AllocateMany(BlocksPerChunk + 5); });
  maker.join();
  // The maker's chunks outlive it while their blocks live.
  const auto* last = static_cast<const uint8_t*>(blocks.back());
  // 68 blocks were made, so the last one has index 67, which is also its fill byte; it lies in the
  // second chunk.
  EXPECT_EQ(last[0], uint8_t(BlocksPerChunk + 4));
  const size_t before = ShelvedChunkCount();
  std::thread freer([&] { FreeAll(blocks); });
  freer.join();
  EXPECT_GE(ShelvedChunkCount(), std::min(before + 2, MaxShelvedChunks));
}

TEST(HldElementStorage, ThreadsMakeAndFreeElementsSideBySide) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      std::vector<std::unique_ptr<THldMaskElement>> elements;
      for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 300; ++i) {
          elements.push_back(CreateMaskElement(int16_t(i % 2 ? 1 : -3)));
          // round * 1000 + i stays below 20000, so no two threads or rounds share a name, and a
          // block handed out twice would show up as a wrong name.
          elements.back()->Name = "E" + std::to_string(t * 100000 + round * 1000 + i);
        }
        for (size_t i = 0; i < elements.size(); ++i)
          ASSERT_EQ(elements[i]->Name, "E" + std::to_string(t * 100000 + round * 1000 + int(i)));
        elements.clear();
      }
    });
  for (std::thread& thread : threads) thread.join();
}

TEST(HldElementStorage, ElementsOfEveryKindComeFromTheStorageAndCloneThere) {
  for (int16_t type : {int16_t(1), int16_t(4), int16_t(9), int16_t(-1), int16_t(-3), int16_t(-16)}) {
    std::unique_ptr<THldMaskElement> element = CreateMaskElement(type);
    element->Name = "Ein recht langer Elementname über die Puffergrenze";
    std::unique_ptr<THldMaskElement> copy = element->Clone();
    element.reset();
    EXPECT_EQ(copy->Name, "Ein recht langer Elementname über die Puffergrenze");
    EXPECT_EQ(copy->ElementType, type);
  }
}

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks stay inside a chunk that the heap still counts as allocated, so the report comes
// from poisoned memory and not from a heap block used after its free.
TEST(HldElementStorageDeathTest, AFreedElementIsStillCaughtByTheAddressSanitizer) {
  EXPECT_DEATH(
      {
        auto* label = new THldLabelElement;
        THldMaskElement* alias = label;
        delete label;
        volatile int16_t top = alias->Top;
        (void)top;
      },
      "use-after-poison");
}
#endif

}  // namespace
