/*
 * Checks the token reader by writing its tokens as short strings, by printing a memo the way a
 * renderer would, and by feeding it random fragments. The two string helpers and the random test
 * each make a reader, call SetText and then Reset, since SetText leaves the read position alone,
 * and call NextToken up to the end token. Because reading starts behind the document's first "{",
 * that brace never appears in an expected result, while its closing "}" does.
 */
#include "programs/modules/printout/RtfReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Every token of Text read from position 2, up to the end token: the kind,
// and for runs and unknown words the text after a colon ("5:Fett").
std::string Tokens(const std::string& Text) {
  TcvRTFFormatter reader;
  reader.SetText(Text);
  reader.Reset();
  std::string out;
  // The bound of size + 3 calls turns a reader that stops advancing into a failed comparison
  // ending in "(no end)" instead of an endless loop.
  for (size_t i = 0; i <= Text.size() + 2; ++i) {
    reader.NextToken();
    if (!out.empty()) out += " ";
    out += std::to_string(reader.Kind());
    if (reader.Kind() == RtfTokenText || reader.Kind() == RtfTokenUnknown) out += ":" + reader.Token();
    if (reader.Kind() == RtfTokenEnd) return out;
  }
  return out + " (no end)";
}

TEST(RtfReaderTest, TextsGiveTheirTokens) {
  struct Case {
    const char* Name;
    std::string Text;
    std::string Expected;
  };
  // In "\b0  normal" the first space ends the control word and the second belongs to the run,
  // hence "5: normal". For an ignorable destination the expected "2 1:* 3" shows the group's own
  // braces with one unknown token for all that stood between them.
  const Case cases[] = {
      {"document", "{\\rtf1{\\fonttbl{\\f0 X;}}\\b Fett\\b0  normal\\par Zeile}",
       "1:rtf1 2 1:fonttbl 2 1:f0 5:X; 3 3 8 5:Fett 9 5: normal 4 5:Zeile 3 0"},
      {"italic and unknown words", "{\\rtf1\\i a\\i0 b\\fs20 c\\b0x}", "1:rtf1 6 5:a 7 5:b 1:fs20 5:c 1:b0x 3 0"},
      {"hex escape", "{\\rtf1 a\\'e4b}", "1:rtf1 5:a\xe4" "b 3 0"},
      {"hex escape upper case", "{\\rtf1 \\'C4\\'c4\\'Ff}", "1:rtf1 5:\xc4\xc4\xff 3 0"},
      {"escaped braces and backslash", "{\\rtf1 a\\{b\\}c\\\\d}", "1:rtf1 5:a{b}c\\d 3 0"},
      {"line breaks", "{\\rtf1\r\n\\b\r\nx\r\ny}", "1:rtf1 8 5:x\r\ny 3 0"},
      {"destination", "{\\rtf1{\\*\\generator Riched20;}\\b Y}", "1:rtf1 2 1:* 3 8 5:Y 3 0"},
      {"destination with a group", "{\\rtf1{\\*\\x {\\y z} w}v}", "1:rtf1 2 1:* 3 5:v 3 0"},
      {"destination in a destination", "{\\rtf1{\\*\\x \\*\\y {z}}v}", "1:rtf1 2 1:* 3 5:v 3 0"},
      {"end inside a control word", "{\\rtf1\\pa", "1:rtf1 1:pa 0"},
      {"end inside a destination", "{\\rtf1{\\*\\gen {x}", "1:rtf1 2 0"},
      {"end inside an open group", "{\\rtf1{\\b x", "1:rtf1 2 8 5:x 0"},
      {"escape cut after one digit", "{\\rtf1 a\\'e", "1:rtf1 5:a 0"},
      {"escape cut after the quote", "{\\rtf1 a\\'", "1:rtf1 5:a 0"},
      {"escape cut at the run's start", "{\\rtf1 \\'e", "1:rtf1 0"},
      {"backslash at the end", "{\\rtf1 a\\", "1:rtf1 5:a 0"},
      {"escape without digits", "{\\rtf1 \\'zz\\'{}", "1:rtf1 5:zz 2 3 0"},
      {"empty", "", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.Text), c.Expected) << c.Name;
}

TEST(RtfReaderTest, IsRtfNeedsTheOpeningOfAnRtfDocument) {
  struct Case {
    std::string Text;
    bool Expected;
  };
  // The bare five characters are enough. The match is case-sensitive and takes no leading blank.
  const Case cases[] = {{"{\\rtf", true},   {"{\\rtf1\\ansi x}", true}, {"{\\rt", false},
                        {"{\\RTF1 x}", false}, {" {\\rtf1", false},    {"", false}};
  for (const Case& c : cases) EXPECT_EQ(IsRtf(c.Text), c.Expected) << c.Text;
}

// The runs a memo prints, with the memo rule: tokens inside nested groups
// are skipped by counting the group tokens, paragraph ends become "|".
std::string PrintedRuns(const std::string& Text) {
  TcvRTFFormatter reader;
  reader.SetText(Text);
  reader.Reset();
  std::string out;
  // Starts at 0 inside the document, whose opening brace is not reported. The document's closing
  // brace takes it to -1, which still counts as not nested.
  int depth = 0;
  for (reader.NextToken(); reader.Kind() != RtfTokenEnd; reader.NextToken()) {
    if (reader.Kind() == RtfTokenGroupOpen) ++depth;
    if (reader.Kind() == RtfTokenGroupClose) --depth;
    if (depth > 0) continue;
    if (reader.Kind() == RtfTokenText) out += reader.Token();
    if (reader.Kind() == RtfTokenParagraph) out += "|";
  }
  return out;
}

TEST(RtfReaderTest, AMemoKeepsItsTextBehindADestinationGroup) {
  const std::string memo =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}}\r\n"
      "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
      "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang7 Gr\\'fc\\'dfe\\par\r\n"
      "zweite Zeile\\par\r\n}\r\n";
  // The literal is split before the "e", which would otherwise be read as a further hex digit of
  // \xdf.
  EXPECT_EQ(PrintedRuns(memo), "Gr\xfc\xdf" "e|zweite Zeile|");
}

TEST(RtfReaderTest, EveryCallConsumesTextOrEnds) {
  // With a fixed seed and a plain % on the generator, each run builds the same texts, so a
  // reported round can be repeated.
  const unsigned seed = 4711;
  std::mt19937 random(seed);
  // Some pieces are halves: "\'" followed by "e" and "4" makes a whole escape, while "\'C" before
  // "Z" makes a damaged one.
  const std::vector<std::string> pieces = {"{", "}", "\\", "\\*", "\\'", "e", "4", "\\b", "\\b0 ", " ", "x",
                                           "\r", "\n", "\\par", "\\{", "\\}", "\\\\", "Z", "\\'C"};
  for (int round = 0; round < 3000; ++round) {
    std::string text = "{\\rtf1";
    const int count = static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    TcvRTFFormatter reader;
    reader.SetText(text);
    reader.Reset();
    size_t calls = 0;
    size_t before = reader.Position();
    for (reader.NextToken(); reader.Kind() != RtfTokenEnd; reader.NextToken()) {
      // Each token other than the end must move the position forward. Equality would mean a
      // caller's loop could hang.
      ASSERT_GT(reader.Position(), before) << "seed " << seed << " round " << round << " text " << text;
      before = reader.Position();
      ASSERT_LE(++calls, text.size()) << "seed " << seed << " text " << text;
    }
    // Asking again after the end must give the end token once more.
    reader.NextToken();
    ASSERT_EQ(reader.Kind(), RtfTokenEnd) << "seed " << seed << " text " << text;
  }
}

}  // namespace
