/*
 * Pins down how source bytes are told apart and converted: a mark or valid multi-byte text must
 * read as UTF-8, the rest as Windows-1252, and encoding must either give back the original bytes
 * or name the first character it cannot write. The tests share no state and call the two functions
 * directly.
 */
#include "platform/ui/editor/SourceCoding.h"

#include <gtest/gtest.h>

namespace {

TEST(SourceCoding, BytesReadAsWindows1252UnlessTheyAreUtf8) {
  struct Case {
    std::string Bytes;
    std::u16string Text;
    bool WasUtf8;
  } Cases[] = {
      {"Gr\xF6\xDF" "e", u"Größe", false},
      {"\x80\x81\x8D\x8F\x90\x9D", u"€\u0081\u008D\u008F\u0090\u009D", false},  // unassigned one to one
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), false},
      {"plain ascii", u"plain ascii", false},
      {"\xEF\xBB\xBFx := 1", u"x := 1", true},               // the UTF-8 mark alone decides
      {"Gr\xC3\xB6\xC3\x9F" "e", u"Größe", true},             // valid multi-byte UTF-8
      {"\xC3\xB6\xF6", u"\u00C3\u00B6\u00F6", false},           // not valid UTF-8 throughout
      {"\xC0\x80", u"\u00C0€", false},                          // overlong form is no UTF-8
      {"\xED\xA0\x80", u"\u00ED\u00A0€", false},                // nor is a surrogate
  };
  for (const Case& C : Cases) {
    const TDecodedSource D = DecodeSourceBytes(C.Bytes);
    EXPECT_EQ(D.Text, C.Text) << C.Bytes;
    EXPECT_EQ(D.WasUtf8, C.WasUtf8) << C.Bytes;
  }
}

TEST(SourceCoding, EveryByteStringSurvivesARoundTrip) {
  std::string All;
  for (int B = 0; B < 256; ++B) All.push_back(char(B));
  std::string Back;
  TUnsavableChar Bad;
  // 0x80 follows 0x7F directly and cannot lead a UTF-8 sequence, so the whole string takes the
  // Windows-1252 way.
  ASSERT_TRUE(EncodeSourceText(DecodeSourceBytes(All).Text, Back, Bad));
  EXPECT_EQ(Back, All);
}

TEST(SourceCoding, ACharacterWithoutAByteIsNamedWithItsPlace) {
  std::string Bytes = "unchanged";
  TUnsavableChar Bad;
  EXPECT_FALSE(EncodeSourceText(u"ab\r\nx := \"Ω\"", Bytes, Bad));
  EXPECT_EQ(Bad.Char, u"Ω");
  EXPECT_EQ(Bad.Line, 2);
  // The "Ω" stands behind x, blank, colon, equals sign, blank and quote, hence column 7.
  EXPECT_EQ(Bad.Column, 7);
  EXPECT_FALSE(EncodeSourceText(u"a😀", Bytes, Bad));  // a surrogate pair is one character
  EXPECT_EQ(Bad.Char, u"😀");
  EXPECT_EQ(Bad.Column, 2);
}

}  // namespace
