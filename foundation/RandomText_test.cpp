/*
 * Draws from a manual time source, checks lengths and alphabet, then repeats the first draw from
 * an equal source.
 */
#include "foundation/RandomText.h"

#include <gtest/gtest.h>

#include "platform/os/Clock.h"

TEST(RandomTextTest, LettersFromTheTimeSource) {
  TManualTimeSource first(45000.0, 7);
  SetTimeSource(&first);
  std::string a = RandomLowerStr(40);
  std::u16string w = RandomLowerStrW(8, 8);
  std::u16string ranged = RandomLowerStrW(3, 6);
  SetTimeSource(nullptr);

  EXPECT_EQ(a.size(), 40u);
  for (char c : a) EXPECT_TRUE(c >= 'a' && c <= 'z') << c;
  EXPECT_EQ(w.size(), 8u);
  for (char16_t c : w) EXPECT_TRUE(c >= u'a' && c <= u'z');
  EXPECT_GE(ranged.size(), 3u);
  EXPECT_LE(ranged.size(), 6u);
  EXPECT_EQ(RandomLowerStr(0), "");
  EXPECT_EQ(RandomLowerStrW(0, -5), u"");

  // Built from the same two values, and the 40 letters are again the first draw, so they must
  // equal a.
  TManualTimeSource again(45000.0, 7);
  SetTimeSource(&again);
  EXPECT_EQ(RandomLowerStr(40), a);
  SetTimeSource(nullptr);
}
