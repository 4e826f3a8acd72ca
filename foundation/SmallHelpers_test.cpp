/*
 * Checks the memory block, delay and progress helpers, and the heap short texts as well.
 */
#include "foundation/SmallHelpers.h"

#include <gtest/gtest.h>

#include "foundation/Memory.h"
#include "foundation/ShortStrAlloc.h"
#include "platform/os/Clock.h"

TEST(SmallHelpersTest, BlocksAndConstants) {
  void* p = nullptr;
  EXPECT_EQ(GetMemBlock(p, 64), p);
  ASSERT_NE(p, nullptr);
  // Writes the last four bytes of the 64-byte block, offsets 60 to 63.
  TcvMemory::WriteInt32(p, 60, 5);
  FreeMemBlock(p);
  EXPECT_EQ(p, nullptr);
  // A second call on the nulled pointer must do nothing.
  FreeMemBlock(p);
  EXPECT_GT(MemAvail(), 10000);
  EXPECT_EQ(ProgressInterval(0), 1);
  EXPECT_EQ(ProgressInterval(250), 2);
  EXPECT_EQ(ProgressInterval(-5), 1);
}

TEST(SmallHelpersTest, DelaySleepsOnTheTimeSource) {
  TManualTimeSource clock;
  SetTimeSource(&clock);
  Delay(20);
  SetTimeSource(nullptr);
  EXPECT_EQ(clock.Slept(), 20);
}

TEST(SmallHelpersTest, HeapShortTexts) {
  uint8_t* p = nullptr;
  AllocShortStr("abc", p);
  EXPECT_EQ(TcvMemory::ReadStr8(p, 0), "abc");
  FreeShortStr(p);
  EXPECT_EQ(p, nullptr);
  FreeShortStr(p);
  // 300 characters are cut to 255, the most the length byte can hold.
  AllocShortStr(std::string(300, 'x'), p);
  EXPECT_EQ(p[0], 255);
  FreeShortStr(p);

  struct TCase {
    int32_t First, Last;
    const char* Expected;
  };
  // Covers Last beyond the text, Last before First, First below 1 and a range wholly past the end.
  const TCase cases[] = {{2, 3, "bc"}, {2, 99, "bcde"}, {4, 3, ""}, {0, 1, "a"}, {6, 9, ""}};
  for (const TCase& c : cases) {
    uint8_t* q = AllocShortStrCopy("abcde", c.First, c.Last);
    EXPECT_EQ(TcvMemory::ReadStr8(q, 0), c.Expected) << c.First << ".." << c.Last;
    FreeShortStr(q);
  }
}
