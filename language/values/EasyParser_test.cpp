/*
 * Tests the parser of parameter declarations and the small token reader for short strings. Parse
 * runs a text through ParseEasyParameters and returns the records, while ParseError takes the same
 * path and hands back the caught EParser so that its fields can be compared. Tokens and
 * ScannerTexts drive a TEasyParser by hand: the text is written to a memory stream, the stream is
 * rewound, and Start scans the first token before NextToken moves on. The ScanEasyToken tests need
 * no stream, as that function works on a string and a position.
 */
#include "language/values/EasyParser.h"

#include <gtest/gtest.h>

#include "foundation/EasyTypes.h"
#include "foundation/MemoryStream.h"
#include "platform/classlib/CodePages.h"

namespace {

TEasyParameterList Parse(std::string_view Text) {
  TEasyParameterList list;
  ParseEasyParameters(Text, list);
  return list;
}

// The error a text raises; fails the test when it parses.
EParser ParseError(std::string_view Text) {
  try {
    // The records are dropped, since only the exception matters here.
    Parse(Text);
  } catch (const EParser& e) {
    return e;
  }
  // ADD_FAILURE records the failure and goes on, unlike FAIL, which cannot be used in a function
  // that returns a value. The placeholder below has code 0, which none of the expected errors has,
  // so the caller's comparison fails too.
  ADD_FAILURE() << "no error for: " << Text;
  return EParser("", 0, 0, 0, "");
}

// Scans all tokens of Text up to the end.
std::vector<int> Tokens(std::string_view Text) {
  TcvMemoryStream input;
  input.Write(Text.data(), static_cast<int32_t>(Text.size()));
  // Writing moved the position behind the text, so the parser would otherwise start at the end of
  // the stream.
  input.SetPosition(0);
  TEasyParser parser(input);
  parser.Start();
  std::vector<int> tokens;
  // The end token stops the loop before it is stored, so expected lists never contain ptEnd. The
  // result of NextToken is ignored because false means a comment token, not the end.
  while (parser.Token != ptEnd) {
    tokens.push_back(parser.Token);
    parser.NextToken();
  }
  return tokens;
}

TEST(EasyParserTest, GroupsGiveOneRecordPerNameInOrder) {
  TEasyParameterList list = Parse("Text, Caption: String; Type: Integer");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, "Text");
  EXPECT_EQ(list[1].Name, "Caption");
  EXPECT_EQ(list[2].Name, "Type");
  EXPECT_EQ(list[0].TypeCode, KdbVtString);
  EXPECT_EQ(list[1].TypeCode, KdbVtString);
  EXPECT_EQ(list[2].TypeCode, KdbVtInteger);
  for (const TEasyParameter& p : list) {
    EXPECT_FALSE(p.ByReference);
    EXPECT_EQ(p.DimensionCount, 0);
  }
}

// The VAR before A also covers B, as both belong to one group. The semicolon ends its effect, so C
// is passed by value.
TEST(EasyParserTest, VarMarksTheWholeGroupOnly) {
  TEasyParameterList list = Parse("var A, B: integer; C: number");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_TRUE(list[0].ByReference);
  EXPECT_TRUE(list[1].ByReference);
  EXPECT_FALSE(list[2].ByReference);
  EXPECT_EQ(list[0].TypeCode, KdbVtInteger);
  EXPECT_EQ(list[2].TypeCode, KdbVtReal);
}

TEST(EasyParserTest, EveryParameterTypeName) {
  struct Case {
    const char* Name;
    uint16_t Type;
  } cases[] = {{"Real", KdbVtReal}, {"NUMBER", KdbVtReal},       {"integer", KdbVtInteger}, {"Time", KdbVtTime},
               {"date", KdbVtDate}, {"DateTime", KdbVtDateTime}, {"string", KdbVtString},   {"Object", KdbVtObject}};
  for (const Case& c : cases) {
    TEasyParameterList list = Parse(std::string("X: ") + c.Name);
    ASSERT_EQ(list.size(), 1u) << c.Name;
    EXPECT_EQ(list[0].TypeCode, c.Type) << c.Name;
  }
}

TEST(EasyParserTest, Dimensions) {
  TEasyParameterList open = Parse("A: Real[]");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].DimensionCount, 1);
  EXPECT_EQ(open[0].Dimensions[0], -1);

  TEasyParameterList sized = Parse("var M, N: Integer[3, 4]; S: String");
  ASSERT_EQ(sized.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sized[i].DimensionCount, 2);
    EXPECT_EQ(sized[i].Dimensions[0], 3);
    EXPECT_EQ(sized[i].Dimensions[1], 4);
  }
  EXPECT_EQ(sized[2].DimensionCount, 0);

  // The comma between two sizes may be left out, and a size with a fraction is rounded: 2.6
  // becomes 3.
  TEasyParameterList rounded = Parse("A: Real[2.6 7]");
  EXPECT_EQ(rounded[0].DimensionCount, 2);
  EXPECT_EQ(rounded[0].Dimensions[0], 3);
  EXPECT_EQ(rounded[0].Dimensions[1], 7);

  // Ten sizes are the most a parameter may have; the error cases below show that an eleventh fails
  // with 102.
  TEasyParameterList ten = Parse("A: Real[1,2,3,4,5,6,7,8,9,10]");
  EXPECT_EQ(ten[0].DimensionCount, 10);
  EXPECT_EQ(ten[0].Dimensions[9], 10);
}

TEST(EasyParserTest, AnyOtherTokenEndsTheList) {
  // The "%" would raise error 45 if it were scanned, so a clean result shows that reading stops at
  // the parenthesis.
  TEasyParameterList list = Parse("A: Integer) whatever % follows");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "A");
  EXPECT_EQ(Parse("A: Integer ..a comment").size(), 1u);
}

// A name that is too long is cut without an error: 45 characters go in and 40 come out.
TEST(EasyParserTest, LongNamesKeepTheirFirstFortyCharacters) {
  const std::string name(45, 'n');
  TEasyParameterList list = Parse(name + ": Date");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, std::string(40, 'n'));
}

// The position includes the character read ahead behind the offending token. In "A, : Real" the
// colon is the fourth character, but the blank after it has been read too, which gives column 5
// and the line text "A, : ". A token that ends the text has nothing behind it, so "A Real" stops
// at column 6. A tab counts as one column but appears as two blanks in the line text.
TEST(EasyParserTest, ErrorsCarryNumberAndPosition) {
  struct Case {
    const char* Text;
    int32_t Code;
    const char* Message;
    int32_t Line, Column;
    const char* LineText;
  } cases[] = {
      {"", 102, "", 0, 0, ""},
      {"A: Integer;", 102, "", 0, 11, "A: Integer;"},
      {"A, : Real", 102, ":", 0, 5, "A, : "},
      {"A Real", 102, "Real", 0, 6, "A Real"},
      {"A:", 102, "", 0, 2, "A:"},
      {"A: Currency", 50, "Currency", 0, 11, "A: Currency"},
      {"A: Search-Condition", 50, "Search-Condition", 0, 19, "A: Search-Condition"},
      {"\tA: %", 45, "%", 0, 5, "  A: %"},
      {"A: Integer;\r\n  B: Real", 102, "\r\n", 1, 1, " "},
      {"A: Integer[3,,4]", 102, ",", 0, 15, "A: Integer[3,,4"},
      {"A: Integer[3", 102, "", 0, 12, "A: Integer[3"},
      {"A: Integer[1,2,3,4,5,6,7,8,9,10,11]", 102, "11", 0, 35, "A: Integer[1,2,3,4,5,6,7,8,9,10,11]"},
      {"A: Integer[99999999999]", 45, "99999999999", 0, 23, "A: Integer[99999999999]"},
      {"A: Integer; 'open", 102, "'open", 0, 17, "A: Integer; 'open"},
      {"var ..c", 102, "..c", 0, 7, "var ..c"},
  };
  for (const Case& c : cases) {
    EParser e = ParseError(c.Text);
    EXPECT_EQ(e.Code, c.Code) << c.Text;
    // The exception holds its message as wide text, so the expected bytes are converted before
    // comparing.
    EXPECT_EQ(e.Message(), AnsiToWide(c.Message)) << c.Text;
    EXPECT_EQ(e.Line, c.Line) << c.Text;
    EXPECT_EQ(e.Column, c.Column) << c.Text;
    EXPECT_EQ(e.LineText, c.LineText) << c.Text;
  }
}

TEST(EasyParserTest, ScannerTokens) {
  EXPECT_EQ(Tokens("<= >= <> := < > = # - + * / \\ [ ] _ ! ? ( ) , ; : ."),
            (std::vector<int>{ptLessEqual, ptGreaterEqual, ptNotEqual,     ptAssign,     ptLess,        ptGreater,
                              ptEqual,     ptHash,         ptMinus,        ptPlus,       ptStar,        ptSlash,
                              ptBackslash, ptOpenBracket,  ptCloseBracket, ptUnderscore, ptExclamation, ptQuestion,
                              ptOpenParen, ptCloseParen,   ptComma,        ptSemicolon,  ptColon,       ptDot}));
  EXPECT_EQ(Tokens("uses Prozedur procedure endproz ENDPROC VarDef var DLLPROC library const include"),
            (std::vector<int>{ptUses, ptProcedure, ptProcedure, ptEndProc, ptEndProc, ptVarDef, ptVar, ptDllProc,
                              ptLibrary, ptConst, ptInclude}));
  // A name may start with "$" and contain "-", and "variable" is not mistaken for the keyword VAR.
  // Two dots end the name before them and open a comment that runs to the line end, while carriage
  // return and line feed together make one token.
  EXPECT_EQ(
      Tokens("$x Name-1 variable 12.5 'a b' \"c\" a..rest\r\nb"),
      (std::vector<int>{ptName, ptName, ptName, ptNumber, ptQuoted, ptQuoted, ptName, ptComment, ptLineEnd, ptName}));
}

TEST(EasyParserTest, ScannerTexts) {
  TcvMemoryStream input;
  // The parser works on single bytes, so the text is converted first to make the umlaut one
  // character.
  const std::string text = Utf8ToAnsi("  Länge-2  12.5 'a b' ..note\r");
  input.Write(text.data(), static_cast<int32_t>(text.size()));
  input.SetPosition(0);
  TEasyParser parser(input);
  parser.Start();
  EXPECT_EQ(parser.Token, ptName);
  EXPECT_EQ(parser.TokenText, Utf8ToAnsi("Länge-2"));
  EXPECT_EQ(parser.RawText, Utf8ToAnsi("  Länge-2"));
  EXPECT_TRUE(parser.NextToken());
  EXPECT_EQ(parser.Token, ptNumber);
  EXPECT_DOUBLE_EQ(parser.NumberValue, 12.5);
  EXPECT_TRUE(parser.NextToken());
  // This scanner keeps the quotes in the token text, whereas ScanEasyToken strips them.
  EXPECT_EQ(parser.TokenText, "'a b'");
  EXPECT_FALSE(parser.NextToken());
  EXPECT_EQ(parser.Token, ptComment);
  // The carriage return behind the comment has already been read, so the line is counted and the
  // column is back at 0 while the comment is still the current token.
  EXPECT_EQ(parser.Line, 1);
  EXPECT_EQ(parser.Column, 0);
}

// Positions count from 1 and end up behind the token, so "12:30" leads from 1 to 6. A start below
// 1 is treated as 1, and one past the end comes back as length plus 1, as 9 becomes 4 for "abc".
// An unknown character leaves the position on it, so a caller that loops must step over it itself.
TEST(ScanEasyTokenTest, Tokens) {
  struct Case {
    const char* Text;
    int32_t Pos;
    uint8_t Token;
    const char* TokenText;
    int32_t NewPos;
  } cases[] = {
      {"12:30", 1, ptTime, "12:30", 6},
      {"1.2.2009 x", 1, ptDate, "1.2.2009", 9},
      {"1.2.3.4", 1, ptNone, "1.2.3.4", 8},
      {"12:30.5", 1, ptNone, "12:30.5", 8},
      {"7", 1, ptNumber, "7", 2},
      {" \t12.5;", 1, ptNumber, "12.5", 7},
      {"'abc' rest", 1, ptQuoted, "abc", 6},
      {"\"a'b\"", 1, ptQuoted, "a'b", 6},
      {"'open", 1, ptNone, "", 6},
      {"a := b", 3, ptColon, ":", 4},
      {"x;", 2, ptSemicolon, ";", 3},
      {"x = 1", 2, ptEqual, "=", 4},
      {"  Übel_1-x+", 1, ptName, "Übel_1-x", 11},  // one byte for Ü
      {"%", 1, ptNone, "", 1},
      {"   ", 1, ptNone, "", 4},
      {"abc", 9, ptNone, "", 4},
      {"abc", -5, ptName, "abc", 4},
  };
  for (const Case& c : cases) {
    int32_t pos = c.Pos;
    std::string text;
    EXPECT_EQ(ScanEasyToken(Utf8ToAnsi(c.Text), pos, text), c.Token) << c.Text;
    EXPECT_EQ(text, Utf8ToAnsi(c.TokenText)) << c.Text;
    EXPECT_EQ(pos, c.NewPos) << c.Text;
  }
}

// Cutting affects the text alone: the position still passes the whole name and reaches 7. A
// negative maximum acts like 0.
TEST(ScanEasyTokenTest, TokenTextIsCutToTheMaximum) {
  int32_t pos = 1;
  std::string text;
  EXPECT_EQ(ScanEasyToken("abcdef", pos, text, 3), ptName);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(pos, 7);
  pos = 1;
  EXPECT_EQ(ScanEasyToken("abcdef", pos, text, -1), ptName);
  EXPECT_EQ(text, "");
}

// A time is worth hours times 60 plus minutes, so 12:30 gives 12 * 60 + 30 = 750, and 24:00 is
// still accepted. An invalid time or date gives 0, while an unreadable number or a token without a
// value raises EConvertError.
TEST(ScanEasyTokenTest, TokenValues) {
  EXPECT_DOUBLE_EQ(EasyTokenToFloat("12.5", ptNumber), 12.5);
  EXPECT_DOUBLE_EQ(EasyTokenToFloat("12:30", ptTime), 750);
  EXPECT_DOUBLE_EQ(EasyTokenToFloat("24:00", ptTime), 1440);
  EXPECT_DOUBLE_EQ(EasyTokenToFloat("25:00", ptTime), 0);
  EXPECT_DOUBLE_EQ(EasyTokenToFloat("1.2.2009", ptDate), 733805);
  EXPECT_DOUBLE_EQ(EasyTokenToFloat("31.2.2009", ptDate), 0);
  EXPECT_THROW(EasyTokenToFloat("1.2.3", ptNumber), EConvertError);
  EXPECT_THROW(EasyTokenToFloat("abc", ptName), EConvertError);
}

}  // namespace
