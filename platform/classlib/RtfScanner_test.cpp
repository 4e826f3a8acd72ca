/*
 * Exercises the RTF scanner in three ways: fixed texts whose tokens are compared under both word
 * rules, the skipping of binary data, and random texts that test progress. The first way goes
 * through Tokens, which turns a whole scan into one line of text, so that a table row can state
 * the expected result as a string.
 */
#include "platform/classlib/RtfScanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Every token of Text up to the end token: "{", "}", "*", "\word" with
// "=param" when it has one, "\\c" for a control symbol, "'text'" for a run
// and "$" for the end.
std::string Tokens(const std::string& Text, TRtfWordRule Rule) {
  TRtfScanner scanner(Rule);
  scanner.SetText(Text);
  TRtfScanToken token;
  std::string out;
  // Bounds the loop should the scanner stop consuming: a token takes at least one character, so a
  // text of 2 characters needs at most 3 calls with the end token, and 4 are allowed.
  for (size_t i = 0; i <= Text.size() + 1; ++i) {
    scanner.Next(token);
    if (!out.empty()) out += " ";
    switch (token.Kind) {
      case TRtfScanKind::End: return out + "$";
      case TRtfScanKind::GroupOpen: out += "{"; break;
      case TRtfScanKind::GroupClose: out += "}"; break;
      case TRtfScanKind::Ignorable: out += "*"; break;
      case TRtfScanKind::ControlWord:
        out += "\\" + token.Word;
        if (token.HasParam) out += "=" + std::to_string(token.Param);
        break;
      // Two backslashes tell the symbol "\~" of the standard rule from the word "~" that the
      // print-out's rule reads there.
      case TRtfScanKind::ControlSymbol: out += "\\\\" + token.Word; break;
      case TRtfScanKind::Text: out += "'" + token.Text + "'"; break;
    }
  }
  return out + " (no end)";
}

TEST(RtfScannerTest, TextsGiveTheirTokensUnderBothWordRules) {
  struct Case {
    const char* Name;
    std::string Text;
    std::string PrintOut;
    std::string Standard;
  };
  // Where the rules part: in "\li- x" the print-out's word runs to the blank and takes in the
  // minus, while the standard rule wants a digit after it, so the minus starts the text and the
  // blank stays.
  const Case cases[] = {
      {"word with digits", "\\b0x y", "\\b0x 'y' $", "\\b=0 'x y' $"},
      {"colour table entry", "\\red255\\green0\\blue0;", "\\red255 \\green0 \\blue0; $",
       "\\red=255 \\green=0 \\blue=0 ';' $"},
      {"negative parameter and one blank consumed", "\\fi-360  x", "\\fi-360 ' x' $", "\\fi=-360 ' x' $"},
      {"minus without digits", "\\li- x", "\\li- 'x' $", "\\li '- x' $"},
      {"unicode with fallback", "\\u8364?x", "\\u8364?x $", "\\u=8364 '?x' $"},
      {"parameter beyond the range", "\\bin99999999999 x", "\\bin99999999999 'x' $", "\\bin=2147483647 'x' $"},
      {"control symbols", "a\\~b\\-c", "'a' \\~b \\-c $", "'a' \\\\~ 'b' \\\\- 'c' $"},
      {"ignorable destination mark", "{\\*\\gen x}", "{ * \\gen 'x' } $", "{ * \\gen 'x' } $"},
      {"hex bytes and escapes", "a\\'e4\\'C4\\{\\}\\\\b", "'a\xe4\xc4{}\\b' $", "'a\xe4\xc4{}\\b' $"},
      {"line breaks", "\r\n\\par\r\nx\r\ny", "\\par 'x\r\ny' $", "\\par 'xy' $"},
      {"backslash before a line break", "a\\\nb", "'a' \\\nb $", "'a' \\\\\n 'b' $"},
      {"escape without digits is dropped", "\\'zz", "'zz' $", "'zz' $"},
      {"escape cut by the end", "a\\'e", "'a' $", "'a' $"},
      {"backslash at the end", "a\\", "'a' $", "'a' $"},
      {"word cut by the end", "\\pa", "\\pa $", "\\pa $"},
      {"empty", "", "$", "$"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Tokens(c.Text, TRtfWordRule::PrintOut), c.PrintOut) << c.Name;
    EXPECT_EQ(Tokens(c.Text, TRtfWordRule::Standard), c.Standard) << c.Name;
  }
}

TEST(RtfScannerTest, SkipBytesPassesOverBinaryDataOrReportsItCut) {
  const std::string text = "\\bin3 {}\\}";
  TRtfScanner scanner(TRtfWordRule::Standard);
  scanner.SetText(text);
  TRtfScanToken token;
  scanner.Next(token);
  ASSERT_EQ(token.Word, "bin");
  // The blank after "\bin3" went with the word, so the 3 bytes are "{", "}" and "\", and the last
  // "}" is read as a group's end rather than as an escaped brace.
  EXPECT_TRUE(scanner.SkipBytes(3));
  scanner.Next(token);
  EXPECT_EQ(token.Kind, TRtfScanKind::GroupClose);
  EXPECT_FALSE(scanner.SkipBytes(5));
  EXPECT_TRUE(scanner.AtEnd());
  EXPECT_TRUE(scanner.SkipBytes(0));
}

TEST(RtfScannerTest, EveryCallConsumesTextOrEnds) {
  // The fixed seed makes a failing round come back on the next run.
  const unsigned seed = 1291;
  std::mt19937 random(seed);
  // Pieces join into longer forms across their borders: "\'", "e" and "4" make one whole hex
  // escape, while "\'" at the end of the text is a cut one.
  const std::vector<std::string> pieces = {"{", "}", "\\", "\\*", "\\'", "e", "4", "-", "\\b", "\\b0 ", " ", "x",
                                           "\r", "\n", "\\par", "\\{", "\\}", "\\\\", "\\~", "\\'C", "\\u-2"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 16);
    for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
    for (TRtfWordRule rule : {TRtfWordRule::PrintOut, TRtfWordRule::Standard}) {
      TRtfScanner scanner(rule);
      scanner.SetText(text);
      TRtfScanToken token;
      size_t before = scanner.Position();
      for (scanner.Next(token); token.Kind != TRtfScanKind::End; scanner.Next(token)) {
        ASSERT_GT(scanner.Position(), before) << "seed " << seed << " round " << round << " text " << text;
        ASSERT_LE(scanner.Position(), text.size()) << "seed " << seed << " text " << text;
        if (token.Kind == TRtfScanKind::Text) {
          ASSERT_FALSE(token.Text.empty()) << "seed " << seed << " text " << text;
        }
        before = scanner.Position();
      }
      // Reading on past the end must give the end token again.
      scanner.Next(token);
      ASSERT_EQ(token.Kind, TRtfScanKind::End) << "seed " << seed << " text " << text;
    }
  }
}

}  // namespace
