/*
 * Pins the character rules with fixed cells and short words: the OEM and ANSI tables, the byte a
 * UTF-16 unit is kept as, case mapping, character classes and the ASCII spelling of German
 * letters. Single-byte text is mostly written in UTF-8 and passed through Utf8ToAnsi, so the
 * functions get Windows-1252 bytes. Each test builds its own data.
 */
#include "foundation/CharRules.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/classlib/CodePages.h"

namespace {

char C(int Code) { return static_cast<char>(Code); }
// Goes through uint8_t first: where char is signed, the byte 0xE4 would otherwise come out as -28
// instead of 228.
int Code(char Ch) { return static_cast<uint8_t>(Ch); }

}  // namespace

// The two tables are not inverses of each other: OEM 176 and 254 both become ANSI 166, and ANSI
// 160 and 255 both become OEM 255.
TEST(CharRulesTest, OemAnsiTableCells) {
  struct TCase {
    int From, To;
  };
  const TCase oemToAnsi[] = {{65, 65},   {15, 164},  {20, 182},  {21, 167},  {128, 199}, {129, 252},
                             {142, 196}, {159, 131}, {176, 166}, {187, 43},  {213, 105}, {225, 223},
                             {242, 61},  {254, 166}, {255, 255}};
  for (const TCase& c : oemToAnsi) EXPECT_EQ(Code(OemToAnsiChar(C(c.From))), c.To) << c.From;
  const TCase ansiToOem[] = {{65, 65},   {15, 15},   {128, 95},  {131, 159}, {149, 7},   {160, 255},
                             {164, 207}, {196, 142}, {223, 225}, {228, 132}, {252, 129}, {255, 255}};
  for (const TCase& c : ansiToOem) EXPECT_EQ(Code(AnsiToOemChar(C(c.From))), c.To) << c.From;
}

// U+20AC and U+0080 share the byte 0x80, so the unit cannot be told from its byte.
TEST(CharRulesTest, SingleByteOfAUnit) {
  // The Windows-1252 byte, a control below 256 as itself, the rest "?".
  const std::pair<char16_t, int> kept[] = {{u'\u20AC', 0x80}, {u'\u0080', 0x80}, {u'\u0084', 0x84},
                                           {u'\u201E', 0x84}, {u'\u008D', 0x8D}, {u'\u00E4', 0xE4},
                                           {u'\u0141', '?'},  {u'?', '?'}};
  for (const auto& [unit, byte] : kept) EXPECT_EQ(WideCharToSingleByte(unit), byte) << int(unit);
}

TEST(CharRulesTest, OemAnsiLettersRoundTrip) {
  // The German letters of old tables survive OEM -> ANSI -> OEM.
  std::string oem = WideToOem(u"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF\u00E9");
  // The conversions work in place, so the OEM original is kept for the comparison at the end.
  std::string ansi = oem;
  OemToAnsiStr(ansi);
  EXPECT_EQ(ansi, Utf8ToAnsi("ÄÖÜäöüßé"));
  AnsiToOemStr(ansi);
  EXPECT_EQ(ansi, oem);

  // The literal is split because "b" and "e" are hex digits and would be read as part of the
  // escape.
  char z[] = "\x81" "ber";
  OemToAnsiPChar(z);
  EXPECT_EQ(std::string(z), Utf8ToAnsi("über"));
  OemToAnsiPChar(nullptr);

  std::u16string w = u"\u0081x\u4E2D";  // OEM ü, an ASCII letter, a character above 255
  OemToAnsiW(w);
  EXPECT_EQ(w, u"\u00FCx\u4E2D");
  AnsiToOemW(w);
  EXPECT_EQ(w, u"\u0081x\u4E2D");
  // Single bytes are Windows-1252 on both sides: OEM "ä" (0x84) is kept as
  // U+201E, a control below 256 as its byte; ANSI 0x83 (the f with hook) is
  // OEM 0x9F, kept as U+0178.
  w = u"\u201E\u0084\u0192";
  OemToAnsiW(w);
  // U+0192 is kept as the byte 0x83, which is â when read as OEM, hence U+00E2.
  EXPECT_EQ(w, u"\u00E4\u00E4\u00E2");
  w = u"\u00E4\u0192";
  AnsiToOemW(w);
  EXPECT_EQ(w, u"\u201E\u0178");
}

TEST(CharRulesTest, CaseMapping) {
  std::string s = Utf8ToAnsi("aäöüßéÿz×÷") + C(159);
  MakeUpper(s);
  EXPECT_EQ(s, Utf8ToAnsi("AÄÖÜßÉŸZ×÷Ÿ"));
  EXPECT_EQ(Code(LowCaseLatin1(C(159))), 255);
  // 215 is the sign × inside the range of capital letters; adding 32 would turn it into ÷ (247).
  EXPECT_EQ(Code(LowCaseLatin1(C(215))), 215);
  EXPECT_EQ(Code(LowCaseLatin1(C(192))), 224);

  std::u16string w = u"a\u00E4\u00FF\u00DF\u0161\u4E2D";
  MakeUpperW(w);
  EXPECT_EQ(w, u"A\u00C4\u0178\u00DF\u0161\u4E2D");
  MakeLowerW(w);
  // ß and U+0161 pass both mappings unchanged, so lower-casing brings back the whole starting
  // text.
  EXPECT_EQ(w, u"a\u00E4\u00FF\u00DF\u0161\u4E2D");
  EXPECT_EQ(UpCaseAsciiW(u'\u00E4'), u'\u00E4');
  EXPECT_EQ(UpCaseAsciiW(u'q'), u'Q');
}

TEST(CharRulesTest, CharacterClasses) {
  for (char c : Utf8ToAnsi("-09@AZ_azÄÖÜäöüß")) {
    EXPECT_TRUE(IsNameChar(c)) << Code(c);
    EXPECT_TRUE(IsNameCharW(AnsiCharToWide(static_cast<uint8_t>(c)))) << Code(c);
  }
  // "[", "`" and "{" directly follow "Z", "_" and "z", so they catch a range that ends one too
  // late.
  for (char c : Utf8ToAnsi(" .[`{éÿ")) EXPECT_FALSE(IsNameChar(c)) << Code(c);
  EXPECT_FALSE(IsNameCharW(u'\u0100'));
  EXPECT_TRUE(IsGermanLetter(C(228)));
  EXPECT_FALSE(IsGermanLetter('1'));
  EXPECT_FALSE(IsGermanLetter(C(233)));
  EXPECT_FALSE(IsGermanLetterW(u'\u01C4'));  // above 255 never counts, whatever its low byte
  EXPECT_TRUE(IsDigitChar('7'));
  EXPECT_FALSE(IsDigitCharW(u'\u0663'));
  EXPECT_FALSE(IsPrintableChar(C(31)));
  EXPECT_TRUE(IsPrintableChar(' '));
  EXPECT_TRUE(IsPrintableChar(C(200)));
  EXPECT_TRUE(IsPrintableCharW(u'\u20AC'));
}

TEST(CharRulesTest, GermanLettersToAscii) {
  EXPECT_EQ(GermanLetterToAscii(C(223)), "SS");
  EXPECT_EQ(GermanLetterToAscii('-'), "");
  EXPECT_EQ(GermanLetterToAscii('x'), "x");
  EXPECT_EQ(GermanLettersToAscii(Utf8ToAnsi("Größe-Ä")), "GrOESSeAE");
  // The limit may cut a pair in half: "StraSSenm" has 9 characters, so only the "U" of "UE" still
  // fits.
  EXPECT_EQ(GermanLettersToAscii(Utf8ToAnsi("Straßenmüll")), "StraSSenmU");
}
