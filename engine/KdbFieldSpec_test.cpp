// A column description is written at the record's offsets, and refused
// when its name or a text does not fit.
#include <gtest/gtest.h>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "storage/KdbColumnDef.h"

namespace {

TEST(MakeFieldSpec, BytesAtTheirOffsets) {
  // The longest name and text accepted; one character more of either is refused in the next test.
  const std::string name(40, 'n'), text(255, 't');
  const TKdbFieldSpec record = MakeFieldSpec(3, name, ctEnum, 7, 0x20, text, "1");
  TKdbFieldSpec hand;
  hand.Bytes[0] = 3;
  // The name takes bytes 2 to 41, so byte 42 keeps what a new record holds there.
  for (size_t i = 0; i < name.size(); ++i) hand.Bytes[2 + i] = 'n';
  hand.Bytes[43] = 0x20;
  hand.Bytes[44] = '1';
  for (size_t i = 0; i < text.size(); ++i) hand.Bytes[300 + i] = 't';
  hand.Bytes[556] = uint8_t(ctEnum);
  hand.Bytes[560] = 7;
  // Compares whole records, so a stray write into a gap such as byte 1 or 555 fails too.
  EXPECT_EQ(record.Bytes, hand.Bytes);
}

TEST(MakeFieldSpec, RefusesWhatDoesNotFit) {
  // Only one field is too long in each case, which ties the expected code to that field.
  struct Case {
    std::string Name, Text, Calculation;
    int32_t Code;
  } cases[] = {
      {std::string(41, 'n'), "", "", KdbErrorInvalidIdentifier},
      {"a", std::string(256, 't'), "", KdbErrorTextTooLong},
      {"a", "", std::string(256, 'c'), KdbErrorTextTooLong},
  };
  for (const Case& c : cases) {
    try {
      MakeFieldSpec(0, c.Name, ctString, 10, 0, c.Text, c.Calculation);
      // Reached only when nothing was thrown; the three lengths tell which case it was.
      ADD_FAILURE() << c.Name.size() << " " << c.Text.size() << " " << c.Calculation.size();
    } catch (const EKdbEngine& e) {
      EXPECT_EQ(e.ErrorCode, c.Code);
    }
  }
}

}  // namespace
