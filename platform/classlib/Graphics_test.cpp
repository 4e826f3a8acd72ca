/*
 * Checks colour names with their hex fallback, and the flag sets behind the shift state and font
 * styles.
 */
#include "platform/classlib/Graphics.h"

#include <gtest/gtest.h>

namespace {

TEST(Graphics, ColorToStringNamesTheBasicAndSystemColours) {
  struct {
    TColor Color;
    // Raw numbers instead of the constants also catch a changed constant; 0x00123456 shows that
    // leading zeros are kept.
    const char* Expected;
  } Cases[] = {
      {0x000000, "clBlack"},    {0x0000FF, "clRed"},       {0xFF0000, "clBlue"},     {0xFFFFFF, "clWhite"},
      {0xC0C0C0, "clSilver"},   {0x808000, "clTeal"},      {0xFF000005, "clWindow"}, {0xFF00000F, "clBtnFace"},
      {0x1FFFFFFF, "clDefault"}, {0x00123456, "$00123456"}, {0xFF000000, "$FF000000"}, {0x00ABCDEF, "$00ABCDEF"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(ColorToString(Case.Color), Case.Expected) << Case.Expected;
}

TEST(Graphics, FlagSets) {
  TShiftState State{TShiftStateItem::ssCtrl, TShiftStateItem::ssAlt};
  EXPECT_TRUE(State.Contains(TShiftStateItem::ssCtrl));
  EXPECT_FALSE(State.Contains(TShiftStateItem::ssShift));
  State.Exclude(TShiftStateItem::ssCtrl);
  // Equality compares the bits, so removing a flag equals never having included it.
  EXPECT_EQ(State, TShiftState{TShiftStateItem::ssAlt});
  EXPECT_TRUE(TFontStyles().Empty());
}

}  // namespace
