/*
 * Drives TEditMask through typing, editing and storing, and checks the display text, the stored
 * value and the fill state for masks with escapes, case switches, optional positions and other
 * blank characters.
 */
#include "platform/ui/EditMask.h"

#include <gtest/gtest.h>

#include "platform/classlib/CodePages.h"

namespace {

// Types every character of Typed from the start, as the edit does.
std::u16string TypeAll(const TEditMask& Mask, const std::u16string& Typed) {
  std::u16string text = Mask.EmptyText();
  int32_t pos = 0;
  for (char16_t c : Typed) {
    int32_t next = Mask.TypeChar(text, pos, c);
    // A refused character leaves the caret where it was, so "1a2b" under "LL" ends as "ab".
    if (next >= 0) pos = next;
  }
  return text;
}

}  // namespace

TEST(EditMaskTest, TypingShowsAndStores) {
  struct Case {
    const char* Mask;
    const char16_t* Typed;
    const char16_t* Shown;
    const char16_t* Stored;
  } cases[] = {
      {"00\\/00\\/0000", u"12032009", u"12/03/2009", u"12/03/2009"},
      {"00\\/00\\/0000;0", u"12032009", u"12/03/2009", u"12032009"},
      {"LL", u"1a2b", u"ab", u"ab"},
      {">LLL<", u"abc", u"ABC", u"ABC"},
      {"00/00/0000", u"12032009", u"12.03.2009", u"12.03.2009"},
      {"00:00", u"1234", u"12:34", u"12:34"},
      {"99;1;*", u"7", u"7*", u"7"},
      {"!99", u" 7", u"_7", u"7"},
      {"#0", u"-5", u"-5", u"-5"},
      {"<LL>L<>L", u"ABcd", u"abCd", u"abCd"},
      {"L_L", u"ab", u"a b", u"a b"},
      {"AaCc", u"1x#", u"1x#_", u"1x#"},
      {">L", u"\u00e4", u"\u00c4", u"\u00c4"},
      {"<L", u"\u0160", u"\u0161", u"\u0161"},
      {"L", u"\u03b1", u"_", u""},
  };
  // ValueOf raises on a partial input, so each row has to end complete or empty. The rows with an
  // unescaped "/" expect "." as the date separator.
  for (const Case& c : cases) {
    TEditMask mask(c.Mask);
    std::u16string shown = TypeAll(mask, c.Typed);
    EXPECT_EQ(shown, c.Shown) << c.Mask;
    EXPECT_EQ(mask.ValueOf(shown), c.Stored) << c.Mask;
    // The stored value shows again as it was typed.
    if (mask.FillState(shown) == TEditMask::TFill::Complete) {
      EXPECT_EQ(mask.DisplayOf(mask.ValueOf(shown)), shown) << c.Mask;
    }
  }
}

TEST(EditMaskTest, PartlyFilledInputIsRefusedEmptyIsAllowed) {
  TEditMask mask("00\\/00\\/0000");
  std::u16string partial = TypeAll(mask, u"12");
  EXPECT_EQ(mask.FillState(partial), TEditMask::TFill::Partial);
  // The catch block checks the message text too, which EXPECT_THROW alone would not.
  try {
    mask.ValueOf(partial);
    FAIL() << "a partly filled input was taken";
  } catch (const EEditMaskError& E) {
    EXPECT_EQ(WideToUtf8(E.Message()), "Die Eingabe entspricht nicht dem Muster.");
  }
  EXPECT_EQ(mask.ValueOf(mask.EmptyText()), u"");
  // An empty string is shorter than the mask; its missing characters count as unfilled.
  EXPECT_EQ(mask.ValueOf(u""), u"");
  // Optional positions may stay open.
  TEditMask optional("0099");
  // The text "12__" has both required digits, and the two open positions are trimmed from the end.
  EXPECT_EQ(optional.ValueOf(TypeAll(optional, u"12")), u"12");
}

TEST(EditMaskTest, EditingSkipsLiteralsAndBlanksInputs) {
  TEditMask mask("00/00");
  std::u16string text = TypeAll(mask, u"1234");
  EXPECT_EQ(text, u"12.34");
  // Backspace after the separator blanks the digit before it.
  EXPECT_EQ(mask.Backspace(text, 3), 1);
  EXPECT_EQ(text, u"1_.34");
  // Position 2 is the separator, so the digit at 3 is blanked.
  mask.DeleteAt(text, 2);
  EXPECT_EQ(text, u"1_._4");
  // Typing the literal at the caret steps over it.
  EXPECT_EQ(mask.TypeChar(text, 2, u'.'), 3);
  // No input position left.
  EXPECT_EQ(mask.TypeChar(text, 5, u'9'), -1);
  mask.ClearRange(text, 0, 5);
  EXPECT_EQ(text, mask.EmptyText());
}

TEST(EditMaskTest, SectionsAndEscapes) {
  // The escaped ";" stays in the mask section, which gives a literal and a digit; "0" and the
  // space are the second and third sections.
  TEditMask mask("\\;0;0; ");
  EXPECT_FALSE(mask.SaveLiterals());
  EXPECT_EQ(mask.BlankChar(), u' ');
  EXPECT_EQ(mask.Length(), 2);
  EXPECT_FALSE(mask.IsInput(0));
  EXPECT_TRUE(mask.IsInput(1));
  EXPECT_TRUE(TEditMask("").IsEmpty());
  // A lone escape at the end adds nothing.
  EXPECT_EQ(TEditMask("0\\").Length(), 1);
}
