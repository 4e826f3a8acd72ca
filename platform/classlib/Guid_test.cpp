/*
 * Checks that a GUID and its text form convert into each other, byte order of the first three
 * groups included, and that malformed texts are refused both by result and by exception.
 */
#include "platform/classlib/Guid.h"

#include <gtest/gtest.h>

#include "platform/classlib/SysUtils.h"

namespace {

TEST(GuidTest, TextForm) {
  TGUID g;
  // Sixteen different bytes, so a swapped or repeated one shows in the text: i = 9 gives 90 + 0A -
  // 9 = 91 hex.
  for (int i = 0; i < 16; ++i) g.Bytes[size_t(i)] = uint8_t(0x10 * i + 0x0A - i % 10);
  // Bytes 0A 19 28 37 46 55 64 73 82 91 AA B9 C8 D7 E6 F5.
  const std::string text = "{3728190A-5546-7364-8291-AAB9C8D7E6F5}";
  EXPECT_EQ(GUIDToString(g), text);
  TGUID back;
  ASSERT_TRUE(TryStringToGUID("{3728190a-5546-7364-8291-aab9c8d7e6f5}", back));
  EXPECT_EQ(back, g);
  EXPECT_EQ(GUIDToString(TGUID()), "{00000000-0000-0000-0000-000000000000}");

  for (const char* bad : {"", "{3728190A-5546-7364-8291-AAB9C8D7E6F}", "3728190A-5546-7364-8291-AAB9C8D7E6F5",
                          "{3728190A-5546-7364-8291-AAB9C8D7E6F5", "{3728190A55467364-8291-AAB9C8D7E6F5}x",
                          "{3728190G-5546-7364-8291-AAB9C8D7E6F5}", "{3728190A-5546-7364-8291+AAB9C8D7E6F5}"}) {
    EXPECT_FALSE(TryStringToGUID(bad, back)) << bad;
    EXPECT_THROW(StringToGUID(bad), EConvertError) << bad;
  }
  EXPECT_EQ(back, g);  // a failed parse leaves the GUID alone
}

}  // namespace
