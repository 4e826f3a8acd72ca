#include "platform/classlib/CodePages.h"

#include <gtest/gtest.h>

TEST(CodePagesTest, Windows1252IsTotalAndReversible) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide = AnsiToWide(all);
  EXPECT_EQ(wide[0x80], u'\u20AC');
  EXPECT_EQ(wide[0x81], u'\u0081');
  EXPECT_EQ(wide[0x9F], u'\u0178');
  EXPECT_EQ(wide[0xE4], u'ä');
  EXPECT_EQ(WideToAnsi(wide), all);
  EXPECT_EQ(WideToAnsi(u"\u4E2D"), "?");
}

// Text below 0x80 or from 0xA0 to 0xFF maps one to one; one character
// outside that, wherever it stands, sends the whole text through the table.
TEST(CodePagesTest, WideToAnsiSeesEveryCharacter) {
  const std::u16string plain = u"/daten/Kunden/M\u00FCller \u00A0\u00FF.dat";
  struct Case {
    std::u16string Text;
    std::string Expected;
  } cases[] = {
      {u"", ""},
      {plain, "/daten/Kunden/M\xFCller \xA0\xFF.dat"},
      {plain + u"\u20AC", "/daten/Kunden/M\xFCller \xA0\xFF.dat\x80"},
      {u"\u0178" + plain, "\x9F/daten/Kunden/M\xFCller \xA0\xFF.dat"},
      {plain + u"\u0081", "/daten/Kunden/M\xFCller \xA0\xFF.dat\x81"},
      {plain + u"\u0080", "/daten/Kunden/M\xFCller \xA0\xFF.dat?"},
      {plain + u"\u0100", "/daten/Kunden/M\xFCller \xA0\xFF.dat?"},
      // Names and keywords, up to fifteen characters and just beyond.
      {u"Nr", "Nr"},
      {u"M\u00FCller", "M\xFCller"},
      {u"\u20ACuro", "\x80uro"},
      {u"a\u0080", "a?"},
      {u"abcdefghijklmn\u0100", "abcdefghijklmn?"},
      {u"abcdefghijklmno", "abcdefghijklmno"},
      {u"abcdefghijklmnop", "abcdefghijklmnop"},
      {u"abcdefghijklmno\u0178", "abcdefghijklmno\x9F"},
  };
  for (const Case& c : cases) EXPECT_EQ(WideToAnsi(c.Text), c.Expected) << c.Expected;
}

TEST(CodePagesTest, OemPages) {
  // 0x84 is "ä" in both OEM pages; 0xD5 is the dotless i in 850 only.
  EXPECT_EQ(OemCharToWide(0x84), u'ä');
  EXPECT_EQ(OemCharToWide(0x84, TOemCodePage::Cp437), u'ä');
  EXPECT_EQ(OemCharToWide(0xD5), u'\u0131');
  EXPECT_EQ(WideToOem(u"Müller"), std::string("M\x81ller"));
  EXPECT_EQ(OemToWide(std::string("\xE1")), u"ß");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(WideToOem(OemToWide(all)), all);
}

TEST(CodePagesTest, Utf8) {
  EXPECT_EQ(Utf8ToWide("Grüße \xF0\x9F\x98\x80"), u"Grüße \U0001F600");
  EXPECT_EQ(WideToUtf8(u"Grüße \U0001F600"), "Grüße \xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToWide("a\xC3"), u"a\uFFFD");
  EXPECT_EQ(Utf8ToWide("\xFF" "b"), u"\uFFFDb");
  EXPECT_EQ(Utf8ToAnsi("ä"), "\xE4");
  EXPECT_EQ(AnsiToUtf8("\xE4"), "ä");
}

// ASCII texts are taken as they are; every other text goes through UTF-16:
// both give what the way through UTF-16 gives.
TEST(CodePagesTest, AsciiTextsConvertAsTheWayThroughUtf16) {
  const std::string texts[] = {"",
                               "Kunde.dat",
                               std::string("a\0b", 3),
                               "\x7F",
                               "Gr\xC3\xB6\xC3\x9F" "e",
                               "M\xFCller",
                               "\x80\x9F \x81",
                               "a\xC3",
                               "\xFF" "b",
                               "x \xF0\x9F\x98\x80"};
  for (const std::string& text : texts) {
    EXPECT_EQ(Utf8ToAnsi(text), WideToAnsi(Utf8ToWide(text))) << text;
    EXPECT_EQ(AnsiToUtf8(text), WideToUtf8(AnsiToWide(text))) << text;
    std::u16string wide;
    for (const char c : text) wide.push_back(AnsiCharToWide(static_cast<uint8_t>(c)));
    EXPECT_EQ(AnsiToWide(text), wide) << text;
  }
}

// A text is ASCII exactly where no byte has its high bit set: every length
// around the eight-byte steps, with one such byte at every place.
TEST(CodePagesTest, AsciiIsJudgedAsEveryByteJudgesIt) {
  auto byByte = [](std::string_view Text) {
    for (const char c : Text)
      if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
  };
  for (size_t length = 0; length <= 40; ++length) {
    std::string text(length, 'a');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i % 2 ? 0x7F : 0x01 + i);
    EXPECT_TRUE(IsAscii(text)) << length;
    for (size_t at = 0; at < length; ++at)
      for (const uint8_t high : {uint8_t(0x80), uint8_t(0xC4), uint8_t(0xFF)}) {
        std::string changed = text;
        changed[at] = static_cast<char>(high);
        EXPECT_EQ(IsAscii(changed), byByte(changed)) << length << " " << at;
        EXPECT_FALSE(IsAscii(changed)) << length << " " << at;
        // Seen through a view that starts inside the text.
        const std::string_view inner = std::string_view(changed).substr(std::min<size_t>(3, length));
        EXPECT_EQ(IsAscii(inner), byByte(inner)) << length << " " << at;
      }
  }
}
