#include "foundation/FieldText.h"

#include <gtest/gtest.h>

#include "foundation/tests/support/ByteFixtures.h"

namespace {

// A field of 4 units at offset 1 of a 12-byte buffer whose other bytes hold
// no zero: nothing outside the field is read or written.
TEST(FieldTextTest, TextsStopAtTheirZeroOrOneUnitBeforeTheFieldEnd) {
  struct Case {
    const char* Bytes;
    const char* Text;
  } cases[] = {
      {"EE 61 62 00 63 EE EE EE EE EE EE EE", "ab"},
      {"EE 61 62 63 64 EE EE EE EE EE EE EE", "abc"},  // no zero: three characters
      {"EE 00 62 63 64 EE EE EE EE EE EE EE", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFieldText(Hex(c.Bytes).data(), 1, 4), c.Text) << c.Bytes;
  EXPECT_EQ(ReadFieldText(Hex("61 62").data(), 0, 0), "");

  struct WideCase {
    const char* Bytes;
    std::u16string Text;
  } wide[] = {
      {"EE 61 00 DF 00 00 00 63 00 EE EE EE", u"aß"},
      {"EE 61 00 62 00 AC 20 64 00 EE EE EE", u"ab€"},  // no zero
      {"EE 00 00 62 00 63 00 64 00 EE EE EE", u""},
  };
  for (const WideCase& c : wide) EXPECT_EQ(ReadFieldTextW(Hex(c.Bytes).data(), 1, 4), c.Text) << c.Bytes;
}

TEST(FieldTextTest, WritersZeroTheFieldAndCutTheText) {
  TBytes b = Hex("EE EE EE EE EE EE EE EE EE EE EE EE");
  WriteFieldText(b.data(), 1, 4, "abcdef");
  EXPECT_EQ(ToHex(b.data(), b.size()), "EE 61 62 63 00 EE EE EE EE EE EE EE");
  WriteFieldText(b.data(), 1, 4, "x");
  EXPECT_EQ(ToHex(b.data(), b.size()), "EE 78 00 00 00 EE EE EE EE EE EE EE");
  WriteFieldTextW(b.data(), 1, 4, u"€bcd");
  EXPECT_EQ(ToHex(b.data(), b.size()), "EE AC 20 62 00 63 00 00 00 EE EE EE");
  WriteFieldTextW(b.data(), 1, 4, u"");
  EXPECT_EQ(ToHex(b.data(), b.size()), "EE 00 00 00 00 00 00 00 00 EE EE EE");
}

// Lists of names in a wide field of 5 units at offset 1.
TEST(FieldTextTest, ListsOfNames) {
  struct Case {
    const char* Bytes;
    std::vector<std::u16string> Names;
  } cases[] = {
      {"EE 61 00 00 00 62 00 00 00 00 00 EE", {u"a", u"b"}},
      {"EE 61 00 00 00 00 00 62 00 00 00 EE", {u"a"}},         // the empty name ends it
      {"EE 61 00 62 00 00 00 63 00 64 00 EE", {u"ab", u"c"}},  // the fifth unit is never read
      {"EE 61 00 62 00 63 00 64 00 65 00 EE", {u"abcd"}},
      {"EE 00 00 61 00 00 00 00 00 00 00 EE", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadFieldTextListW(Hex(c.Bytes).data(), 1, 5), c.Names) << c.Bytes;

  TBytes b(12, 0xEE);
  EXPECT_EQ(WriteFieldTextListW(b.data(), 1, 5, {u"a", u"b", u"c"}), 2u);
  EXPECT_EQ(ToHex(b.data(), b.size()), "EE 61 00 00 00 62 00 00 00 00 00 EE");
  EXPECT_EQ(WriteFieldTextListW(b.data(), 1, 5, {u"abcd"}), 0u);  // a name only whole
  EXPECT_EQ(ToHex(b.data(), b.size()), "EE 00 00 00 00 00 00 00 00 00 00 EE");
  EXPECT_EQ(WriteFieldTextListW(b.data(), 1, 5, {u"abc", u"d"}), 1u);
  EXPECT_EQ(ReadFieldTextListW(b.data(), 1, 5), (std::vector<std::u16string>{u"abc"}));
}

}  // namespace
