/*
 * Checks the null GUID and the key order with pairs of GUIDs that differ in a few chosen bytes.
 */
#include "foundation/Guids.h"

#include <gtest/gtest.h>

namespace {

TGUID Guid(std::initializer_list<std::pair<int, uint8_t>> Bytes) {
  TGUID g;
  for (auto [index, value] : Bytes) g.Bytes[index] = value;
  return g;
}

}  // namespace

TEST(GuidsTest, NullGuid) { EXPECT_EQ(GetNullGuid(), TGUID{}); }

TEST(GuidsTest, CompareGuidsKeyOrder) {
  struct TCase {
    const char* Name;
    TGUID Smaller, Larger;
  };
  // The smaller GUID often holds the larger byte value in a less significant place, so a wrong
  // order shows. In the first case byte 0 reads as 0x000000FF and byte 3 as 0x01000000; read
  // big-endian, the result would flip.
  const TCase cases[] = {
      {"first group is little-endian", Guid({{0, 0xFF}}), Guid({{3, 0x01}})},
      {"first group before the rest", Guid({{4, 0xFF}, {15, 0xFF}}), Guid({{0, 0x01}})},
      {"group at 4 before group at 6", Guid({{6, 0xFF}}), Guid({{5, 0x01}})},
      {"group at 6 is little-endian", Guid({{6, 0xFF}}), Guid({{7, 0x01}})},
      {"bytes 8 and 9 as a little-endian word", Guid({{8, 0xFF}}), Guid({{9, 0x01}})},
      {"word at 8 before byte 15", Guid({{15, 0xFF}}), Guid({{8, 0x01}})},
      {"byte 15 before byte 10", Guid({{10, 0xFF}}), Guid({{15, 0x01}})},
      {"then bytes 14 down to 10", Guid({{10, 0xFF}, {11, 0xFF}}), Guid({{12, 0x01}})},
      {"unsigned", Guid({{0, 0x7F}}), Guid({{0, 0x80}})},
  };
  for (const TCase& c : cases) {
    // Both directions and equality are checked, as sorting keys needs all three to agree.
    EXPECT_EQ(CompareGuids(c.Smaller, c.Larger), -1) << c.Name;
    EXPECT_EQ(CompareGuids(c.Larger, c.Smaller), 1) << c.Name;
    EXPECT_EQ(CompareGuids(c.Larger, c.Larger), 0) << c.Name;
  }
}
