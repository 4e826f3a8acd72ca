/*
 * Checks entity decoding, tag stripping, word splitting and stop words against inputs with their
 * expected results. Texts with letters outside ASCII are written as UTF-8 and go through Ansi into
 * Windows-1252 bytes before the single-byte functions see them, and split words are turned back
 * for comparison. The splitter's words are gathered by a callback in the order they end, and one
 * test feeds several texts to the same splitter to look at the state kept between them.
 */
#include "engine/FullTextWords.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/KdbVariant.h"
#include "platform/classlib/CodePages.h"
#include "platform/os/tests/support/TestFiles.h"

namespace {

std::string Ansi(const char* Utf8) { return Utf8ToAnsi(Utf8); }

TEST(FullTextWordsTest, DecodesEntities) {
  struct Case {
    const char* Name;
    int Code;
  };
  const Case cases[] = {
      {"auml", 228}, {"AUML", 196}, {"Ouml", 214}, {"uUml", 252}, {"xuml", 'x'}, {"Aring", 197}, {"aring", 229},
      {"Oslash", 216}, {"cslash", 162}, {"oslash", 248}, {"Ntilde", 209}, {"ntilde", 241}, {"AElig", 198},
      {"aelig", 230}, {"szlig", 223}, {"Aflig", 0}, {"sxlig", 0}, {"oelig", 'o'}, {"Eacute", 201}, {"uacute", 250},
      {"egrave", 232}, {"Ocirc", 212}, {"qcirc", 'q'}, {"copy", 169}, {"AMP", 38}, {"quot", 34}, {"lt", 60},
      {"gt", 62}, {"reg", 174}, {"trade", 153}, {"nbsp", 32}, {"#228", 228}, {"#x41", 0x41}, {"#$142", 0x42},
      {"#356", 100}, {"#", '?'}, {"#12a", '?'}, {"foo", '?'}, {"", '?'}, {"uml", '?'},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntity(c.Name), c.Code) << c.Name;
}

TEST(FullTextWordsTest, StripHtml) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  const Case cases[] = {
      {"a&lt;b", "a<b"},          {"&foo;", "&foo;"},   {"&T", "&T;"},
      {"<b>Haus</b> & Hof", "Haus & Hof"}, {"K&auml;se", "Käse"}, {"&#228;x", "äx"},
      {"a<b", "a"},               {"x&", "x&"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripHtmlText(Ansi(c.Text)), Ansi(c.Expected)) << c.Text;
  TKdbVariant value;
  KdbVarSetString(value, u"<i>K&ouml;ln</i>", false);
  StripHtml(value);
  EXPECT_EQ(value.Text, u"Köln");
}

// Feeds Text as one whole field, so a last open word is reported too. Extra widens only the
// characters of words, not those of entity names.
std::vector<std::string> Split(const std::string& Text, bool Html, bool RecordLetters = false,
                               std::u16string Extra = u"") {
  std::vector<std::string> words;
  auto wordChars = RecordLetters ? RecordScanWordChars(Extra) : TableScanWordChars(Extra);
  auto entityChars = RecordLetters ? RecordScanWordChars(u"") : TableScanWordChars(u"");
  TWordSplitter splitter(wordChars, entityChars, Html, [&](const std::string& W) { words.push_back(W); });
  splitter.ScanAnsi(Ansi(Text.c_str()), true);
  for (auto& w : words) w = AnsiToUtf8(w);
  return words;
}

TEST(FullTextWordsTest, SplitsTextsIntoWords) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("Haus, Garten-Zaun 12", false), (V{"Haus", "Garten-Zaun", "12"}));
  EXPECT_EQ(Split("K&auml;se", true), (V{"Käse"}));
  EXPECT_EQ(Split("K&auml;se", false), (V{"K", "auml", "se"}));
  EXPECT_EQ(Split("<b>Haus</b>", true), (V{"Haus"}));
  // "#" is passed over as no name character, so the entity reads "228", decodes to "?" and ends
  // "Ha"; "us" then starts a new word.
  EXPECT_EQ(Split("Ha&#228;us", true), (V{"Ha", "us"}));
  EXPECT_EQ(Split("&uuml;ber x", true), (V{"über", "x"}));
  EXPECT_EQ(Split("a&lt;b", true), (V{"a", "b"}));
  // The record scan's letters: no digits, no "-", the extra characters added.
  EXPECT_EQ(Split("Garten-Zaun 12 a_b", false, true), (V{"Garten", "Zaun", "a", "b"}));
  EXPECT_EQ(Split("a_b", false, true, u"_"), (V{"a_b"}));
  EXPECT_EQ(Split(std::string(300, 'x'), false), (V{std::string(255, 'x')}));
}

TEST(FullTextWordsTest, StateCarriesAcrossTexts) {
  std::vector<std::string> words;
  TWordSplitter splitter(TableScanWordChars(u""), TableScanWordChars(u""), true,
                         [&](const std::string& W) { words.push_back(W); });
  splitter.ScanAnsi("Hau", false);
  // The blank after "s" ends "Haus", which is joined across the two calls because the first one
  // did not end a field.
  splitter.ScanAnsi("s <a href", true);
  EXPECT_EQ(splitter.State(), 2);  // a tag left open goes on into the next field
  splitter.ScanAnsi("=x>Hof", true);
  EXPECT_EQ(words, (std::vector<std::string>{"Haus", "Hof"}));
  EXPECT_EQ(splitter.State(), 1);
}

TEST(FullTextWordsTest, StopWords) {
  EXPECT_EQ(LoadStopWords("").Count(), 0);
  TTempDir dir;
  EXPECT_EQ(LoadStopWords(dir.Path() + "/missing.txt").Count(), 0);
  std::string name = dir.Path() + "/stop.txt";
  {
    // Binary mode keeps each "\r\n" as written on every platform.
    std::ofstream out(name, std::ios::binary);
    out << "der\r\nDie\r\nDER\r\n" << std::string(300, 'y') << "\r\ndas\r\n";
  }
  TStopWords words = LoadStopWords(name);
  // "DER" is left out as equal to "der", and the 300 letters are read as pieces of 255 and 45, of
  // which only the first is added.
  EXPECT_EQ(words.Words(), (std::vector<std::string>{"das", "der", "Die", std::string(255, 'y')}));
  EXPECT_TRUE(words.Contains("DIE"));
  EXPECT_TRUE(words.Contains("Der"));
  EXPECT_FALSE(words.Contains("dem"));
}

}  // namespace
