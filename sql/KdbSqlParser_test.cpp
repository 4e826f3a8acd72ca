// The scanner: tokens, their texts, error positions and the vocabulary tables.
#include "sql/KdbSqlParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlExpressions.h"

namespace {

// The tokens of Text as "code:text" items joined by blanks, ending with the
// error "E<code>:<argument>" when scanning fails.
std::string Scan(const std::u16string& Text, bool Positional = false, bool Locale = false) {
  // Start already makes the first token current, so the text and both switches are set before it.
  TSqlParser parser;
  parser.Text = Text;
  parser.PositionalParameters = Positional;
  parser.LocaleDecimalSeparator = Locale;
  std::string out;
  // Start is inside the try because the first token can already fail: "?" without positional
  // parameters gives just "E45:?". Tokens read before an error stay in the result, so "[x]]" gives
  // "91:x E45:]" and shows how far the scan came.
  try {
    parser.Start(nullptr);
    // The bound of 20 ends the loop even if the scanner never reports the end. A case text must
    // have fewer tokens than that, because the 37 below is written as a constant and not read from
    // the parser.
    for (int i = 0; i < 20 && parser.Token() != stEndOfStatement; ++i) {
      // The text goes through the single-byte code page, so a letter such as U+00C4 appears as the
      // one byte \xC4 in the expected strings.
      out += std::to_string(parser.Token()) + ":" + WideToAnsi(parser.TokenText()) + " ";
      parser.NextToken();
    }
    out += "37";
  } catch (const ESqlParser& e) {
    // The argument can be empty: a colon at the very end of the text has no character after it to
    // report, so "a :" ends with "E45:".
    out += "E" + std::to_string(e.ErrorCode) + ":" + e.Argument;
  }
  return out;
}

// A doubled delimiter stands for one character and a missing closing one is made up by the end of
// the text, so 'a'' without a third quote yields a'. In brackets it is the opening one that
// doubles: [a[[b] is the name a[b, while the single bracket in [c[d ends the name c and leaves d
// as a plain word. A minus directly after a letter belongs to the word, which is why a-b is one
// token and a - b is three.
TEST(SqlScanner, TokensOfTexts) {
  // Expected strings with a hex escape are split before a following hex digit, as in "\xDF" "1
  // 37"; in one literal the escape would take the 1 as well.
  struct Case {
    std::u16string Text;
    bool Positional;
    std::string Tokens;
  } cases[] = {
      {u"a-b", false, "55:a-b 37"},
      {u"a - b", false, "55:a 72:- 55:b 37"},
      {u"ascending Descending numeric", false, "7:ascending 27:Descending 78:numeric 37"},
      {u"At Dat Containing", false, "9:At 23:Dat 20:Containing 37"},
      {u"12.5.2009_10:30 1E5 1e-5 2.5E+3", false, "79:12.5.2009_10:30 79:1E5 79:1e-5 79:2.5E+3 37"},
      {u"1E", false, "79:1E 37"},
      {u"'it''s' \"a\"\"b\"", false, "101:it's 91:a\"b 37"},
      {u"[x]]", false, "91:x E45:]"},
      {u"[a[[b] [c[d", false, "91:a[b 91:c 55:d 37"},
      {u"$Name $", false, "91:Name 91: 37"},
      {u"? ?", true, "84:Param1 84:Param2 37"},
      {u"? :x", true, "84:Param1 E45::"},
      {u":Name1", false, "84:Name1 37"},
      {u"?", false, "E45:?"},
      {u":1", false, "E45:1"},
      {u"a :", false, "55:a E45:"},
      {u"<> != < <= > >= = !", false, "77:<> 77:!= 69:< 40:<= 52:> 39:>= 38:= 43:! 37"},
      {u"/* x */ -- y", false, "37"},
      {u"a // c\nb /* open", false, "55:a 55:b 37"},
      {u"'abc", false, "101:abc 37"},
      {u"'' '''' 'a''", false, "101: 101:' 101:a' 37"},
      {u"[ab \"cd", false, "91:ab \"cd 37"},
      {u"a || b", false, "55:a 87:|| 55:b 37"},
      // A single bar takes nothing after it.
      {u"a |-1", false, "55:a 87:| 72:- 79:1 37"},
      {u"'x'|'y' = z", false, "101:x 87:| 101:y 38:= 55:z 37"},
      {u"(a,b);*./+", false, "67:( 55:a 17:, 55:b 95:) 97:; 8:* 32:. 31:/ 87:+ 37"},
      {u"\u00C4rger_\u00DF1", false, "55:\xC4rger_\xDF" "1 37"},
      {u"#", false, "E45:#"},
      {u"_a", false, "E45:_"},
      {u"\u00DF", false, "E45:\xDF"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scan(c.Text, c.Positional), c.Tokens) << WideToAnsi(c.Text);
}

// Every kind of token where the text ends inside it or right after it,
// blanks of every kind between tokens, and words the keyword table must
// not take.
TEST(SqlScanner, TokensAtTheTextsEndAndBetweenBlanks) {
  // These two codes come from the enumeration, so the mixed-case keyword row holds whatever their
  // numbers are. It also shows that a keyword token keeps the spelling of the text.
  const std::string values = std::to_string(stValues), insert = std::to_string(stInsert);
  // The row with a zero character passes its length of 3, since the string would otherwise end at
  // the zero. The scanner must refuse that character like any other foreign one and not take it
  // for the end of the text.
  const struct {
    std::u16string Text;
    std::string Tokens;
  } cases[] = {
      {u"a /* x *", "55:a 37"},
      {u"a /* x */", "55:a 37"},
      {u"a /", "55:a 31:/ 37"},
      {u"a -", "55:a 72:- 37"},
      {u"--", "37"},
      {u"/*", "37"},
      {u"/**/b/***/c", "55:b 55:c 37"},
      {u"-- x\nb", "55:b 37"},
      {u"a\t\r\nb\t", "55:a 55:b 37"},
      {u"'a''b'", "101:a'b 37"},
      {u"''''''", "101:'' 37"},
      {u"'", "101: 37"},
      {u"[ab", "91:ab 37"},
      {u"[]", "91: 37"},
      {u"\"a\"\"", "91:a\" 37"},
      {u"x'y'z", "55:x 101:y 55:z 37"},
      {u"\u00D6l-Preis_2 x", "55:\xD6l-Preis_2 55:x 37"},
      {u"vAlUeS InSeRt", values + ":vAlUeS " + insert + ":InSeRt 37"},
      {u"SEL\u00C4CT", "55:SEL\xC4" "CT 37"},
      {std::u16string(40, u'v'), "55:" + std::string(40, 'v') + " 37"},
      {std::u16string(u"a\0b", 3), std::string("55:a E45:") + '\0'},
      {u"1", "79:1 37"},
      {u"$", "91: 37"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.Text), c.Tokens) << WideToAnsi(c.Text);
}

// With the switch on, a comma followed by a digit joins the number: "1,5" is one token instead of
// the three it gives with the switch off.
TEST(SqlScanner, DecimalCommaOnlyWhenOn) {
  EXPECT_EQ(Scan(u"1,5", false, true), "79:1,5 37");
  EXPECT_EQ(Scan(u"1,5", false, false), "79:1 17:, 79:5 37");
  // A comma before a blank still separates list items.
  EXPECT_EQ(Scan(u"(1, 2)", false, true), "67:( 79:1 17:, 79:2 95:) 37");
}

// The number in a marker's name belongs to the parser object, not to a statement or a text.
// Neither the semicolon nor a new Text with another Start sets it back, so markers in texts run
// through one parser never share a name.
TEST(SqlScanner, MarkersCountOnAcrossStatements) {
  TSqlParser parser;
  parser.Text = u"? ; ?";
  parser.PositionalParameters = true;
  parser.Start(nullptr);
  EXPECT_EQ(parser.TokenText(), u"Param1");
  // The first step reaches the semicolon, the second one the next marker.
  parser.NextToken();
  parser.NextToken();
  EXPECT_EQ(parser.TokenText(), u"Param2");
  parser.Text = u"?";
  parser.Start(nullptr);
  EXPECT_EQ(parser.TokenText(), u"Param3");
}

// Row and column count from 1 and point at the start of the refused token. In the third line two
// blanks, the c and another blank come before the #, which puts it in column 5.
TEST(SqlScanner, ErrorsCarryTheTokenStartsLine) {
  TSqlParser parser;
  parser.Text = u"a\r\nb\r\n  c # d\r\ne";
  parser.Start(nullptr);
  try {
    // Start gives a, two steps give b and c, and the third step throws at the #. The remaining
    // rounds only matter when no error comes, and then FAIL reports it.
    for (int i = 0; i < 5; ++i) parser.NextToken();
    FAIL() << "no error";
  } catch (const ESqlParser& e) {
    EXPECT_EQ(e.ErrorCode, KdbErrorNotAllowedHere);
    EXPECT_EQ(e.Row, 3);
    EXPECT_EQ(e.Column, 5);
    EXPECT_EQ(e.LinePosition, 5);
    // The line is reported without its line break, but with its leading blanks, so that the column
    // still fits it.
    EXPECT_EQ(e.LineText, "  c # d");
    // The foundation's message.
    EXPECT_EQ(WideToAnsi(e.Message()).rfind("SQL syntax error at row 3, column 5: ", 0), 0u);
  }
}

// Expect compares the current token with the wanted one. The error carries the display name of the
// wanted token and the text of the one found, together with the position of the latter: b is the
// fifth character of the second line.
TEST(SqlScanner, UnexpectedTokenNamesWhatWasExpected) {
  TSqlParser parser;
  parser.Text = u"\n  a b";
  parser.Start(nullptr);
  parser.NextToken();
  try {
    parser.Expect(stNull);
    FAIL() << "no error";
  } catch (const EKdbSqlUnexpectedToken& e) {
    EXPECT_EQ(e.ErrorCode, KdbErrorExpected);
    EXPECT_EQ(e.Argument, "NULL");
    EXPECT_EQ(e.Found, "b");
    EXPECT_EQ(e.Row, 2);
    EXPECT_EQ(e.Column, 5);
    EXPECT_EQ(WideToAnsi(e.Message()), "\"NULL\" expected at row 2, column 5.\r\n\"b\" found");
  }
}

// Several words may share one code, as ASC and ASCENDING do with 7; the display text is then one
// of them. Code that turns a token back into text therefore can't rely on getting the word that
// was scanned.
TEST(SqlVocabulary, TablesKeepTheirRules) {
  EXPECT_EQ(SqlTokenName(78), "NULL");
  EXPECT_EQ(SqlTokenName(7), "ASC");
  EXPECT_EQ(SqlTokenName(27), "DESC");
  EXPECT_EQ(SqlTokenName(91), "<name of table, index, column etc.>");
  EXPECT_EQ(SqlTokenName(37), "<end of statement>");
  EXPECT_EQ(SqlTokenName(77), "!=");
  EXPECT_EQ(SqlDataTypeName(4), "DECIMAL");
  EXPECT_EQ(SqlDataTypeName(8), "DATE");
  // Every code has a display text; keywords are upper-case words that
  // scan to their own code.
  std::set<std::string> keywords;
  for (int32_t t = 0; t < SqlTokenCount; ++t) EXPECT_FALSE(SqlTokenName(t).empty()) << t;
  for (const TSqlKeyword& k : SqlKeywordTable) {
    // The insertion fails for a word that is already in the set, so a duplicate row is reported by
    // its name.
    EXPECT_TRUE(keywords.insert(k.Text).second) << k.Text;
    EXPECT_EQ(Scan(AnsiToWide(k.Text)), std::to_string(k.Token) + ":" + k.Text + " 37");
  }
  EXPECT_EQ(keywords.size(), 93u);
  // The words of the code list: a keyword for every code that is no
  // operator and no token kind.
  const std::set<int> notWords = {8, 17, 24, 31, 32, 37, 38, 39, 40, 43, 52, 55, 67, 69, 72, 77, 79, 84, 86, 87, 91, 95, 97, 101};
  // Names of operators and token kinds start with a sign or with "<", as "<end of statement>" does
  // for 37, so the first character tells both groups apart. A new code without a keyword must be
  // added to the set above.
  for (int32_t t = 0; t < SqlTokenCount; ++t) {
    const std::string name = SqlTokenName(t);
    const bool word = name[0] >= 'A' && name[0] <= 'Z';
    EXPECT_EQ(word, notWords.count(t) == 0) << t << " " << name;
  }
  // Data types: 24 names, none a keyword; each code maps to a column type.
  std::set<std::string> types;
  for (const TSqlDataType& d : SqlDataTypeTable) {
    types.insert(d.Name);
    TSqlToken token;
    // A type name that was also a keyword would reach the grammar as that keyword's token and no
    // longer as a name.
    EXPECT_FALSE(LookupSqlKeyword(d.Name, token)) << d.Name;
    // 255 is the answer for a code without a column type, as the check with 0 further down shows.
    EXPECT_NE(SqlTypeToColumnType(d.SqlType), 255) << d.Name;
  }
  EXPECT_EQ(types.size(), 24u);
  // The lookups differ in how they say "not found": data types and functions by name give 0, while
  // encryptions and the search by function code give -1. A caller has to test for the right one.
  EXPECT_EQ(LookupSqlDataType("varwchar"), sqlVarWChar);
  EXPECT_EQ(LookupSqlDataType("text"), 0);
  EXPECT_EQ(SqlTypeToColumnType(0), 255);
  EXPECT_EQ(SqlTypeToColumnType(sqlBigInt), 20);
  EXPECT_EQ(SqlTypeToColumnType(sqlDecimal), 3);
  EXPECT_EQ(LookupSqlEncryption("rijndael"), 6);
  EXPECT_EQ(LookupSqlEncryption("Xor"), -1);
  EXPECT_EQ(LookupSqlFunction("current_timestamp"), 50);
  EXPECT_EQ(LookupSqlFunction("Nothing"), 0);
  EXPECT_EQ(FindSqlFunction(12), 34);
  EXPECT_EQ(FindSqlFunction(15), -1);
}


// The table lookups against a plain scan of the rows: every name in any
// case, in both text forms, and words next to names (cut, lengthened,
// with a letter outside ASCII) that must find nothing or the same row.
TEST(SqlVocabulary, LookupsAgreeWithAScanOfTheTables) {
  // The comparison folds only a to z, independent of the locale, so bytes such as \xe4 match
  // nothing but themselves. Lengths are compared first, which keeps the index inside both texts
  // and makes a shortened word differ from the full one.
  auto same = [](std::string_view A, std::string_view B) {
    auto upper = [](char C) { return C >= 'a' && C <= 'z' ? char(C - 'a' + 'A') : C; };
    if (A.size() != B.size()) return false;
    for (size_t i = 0; i < A.size(); ++i)
      if (upper(A[i]) != upper(B[i])) return false;
    return true;
  };
  std::vector<std::string> words = {"", "a", std::string(40, 'A'), "SELECT ", "Gr\xf6\xdf" "e"};
  for (const TSqlKeyword& k : SqlKeywordTable) words.push_back(k.Text);
  for (const TSqlDataType& d : SqlDataTypeTable) words.push_back(d.Name);
  for (const TSqlFunctionEntry& f : SqlFunctionTable) words.push_back(f.Name);
  // The count is fixed before the loop, because the body appends to the same vector; reading the
  // size each round would derive variants of variants without end.
  for (size_t i = 0, n = words.size(); i < n; ++i) {
    std::string lower = words[i], mixed = words[i];
    for (size_t c = 0; c < lower.size(); ++c) {
      // The cast is needed because std::tolower is undefined for negative values, which a plain
      // char can have for bytes above 127.
      lower[c] = char(std::tolower(static_cast<unsigned char>(lower[c])));
      // Every second letter is lowered, so SELECT becomes SeLeCt.
      if (c % 2) mixed[c] = lower[c];
    }
    words.insert(words.end(), {lower, mixed, words[i] + "S", words[i] + "\xe4"});
    // The empty word has no last letter to cut; its size minus 1 would wrap around.
    if (!words[i].empty()) words.push_back(words[i].substr(0, words[i].size() - 1));
  }
  for (const std::string& word : words) {
    // Expected and real tokens start with the same value. When no row matches, the comparisons
    // below thus also prove that a failing lookup leaves the caller's token untouched.
    TSqlToken expectedToken = stAction;
    bool expectedKeyword = false;
    // The first matching row wins, here and in the two scans below, so the lookups must agree with
    // the order of the tables.
    for (const TSqlKeyword& k : SqlKeywordTable)
      if (!expectedKeyword && same(word, k.Text)) {
        expectedKeyword = true;
        expectedToken = k.Token;
      }
    uint8_t expectedType = 0;
    for (const TSqlDataType& d : SqlDataTypeTable)
      if (expectedType == 0 && same(word, d.Name)) expectedType = d.SqlType;
    int16_t expectedFunction = 0;
    for (const TSqlFunctionEntry& f : SqlFunctionTable)
      if (expectedFunction == 0 && same(word, f.Name)) expectedFunction = f.Code;
    const std::u16string wide = AnsiToWide(word);
    TSqlToken token = stAction, wideToken = stAction;
    EXPECT_EQ(LookupSqlKeyword(word, token), expectedKeyword) << word;
    EXPECT_EQ(LookupSqlKeyword(wide, wideToken), expectedKeyword) << word;
    EXPECT_EQ(token, expectedToken) << word;
    EXPECT_EQ(wideToken, expectedToken) << word;
    EXPECT_EQ(LookupSqlDataType(word), expectedType) << word;
    EXPECT_EQ(LookupSqlDataType(wide), expectedType) << word;
    EXPECT_EQ(LookupSqlFunction(word), expectedFunction) << word;
    EXPECT_EQ(LookupSqlFunction(wide), expectedFunction) << word;
  }
  // A wide letter outside the single-byte code page is no ASCII letter.
  TSqlToken token;
  EXPECT_FALSE(LookupSqlKeyword(u"SEL\u0130CT", token));
  EXPECT_EQ(LookupSqlFunction(u"M\u0130N"), 0);
}

}  // namespace

namespace {

// The column type the parser gives the number literal Text.
uint8_t NumberLiteralType(const std::u16string& Text, bool Locale) {
  TSqlParser parser;
  parser.Text = Text;
  parser.LocaleDecimalSeparator = Locale;
  parser.Start(nullptr);
  // The factor examined below belongs to this tree, so the tree has to live until the type is
  // read.
  std::unique_ptr<TKdbExpression> expression = parser.ParseExpression();
  auto* factor = dynamic_cast<TKdbSimpleFactor*>(expression->LoneFactor());
  // 255 stands for everything that is not a lone literal, including an expression with more than
  // one factor.
  return factor && factor->IsLiteral() ? factor->ColumnType : uint8_t(255);
}

}  // namespace

// A data-type name in any case before a string makes a typed literal when
// the lookup of data types gives TIME, DATE or TIMESTAMP; any other word is
// no literal.
TEST(SqlGrammar, TypedLiteralsFollowTheDataTypeLookup) {
  std::vector<std::string> words = {"Dates", "Dat", "Timestamps", "Tim", "D\xC4TE", "Daten"};
  for (const TSqlDataType& d : SqlDataTypeTable) {
    std::string lower = d.Name, mixed = d.Name;
    for (size_t c = 0; c < lower.size(); ++c) {
      lower[c] = char(std::tolower(static_cast<unsigned char>(lower[c])));
      if (c % 2) mixed[c] = lower[c];
    }
    // Each type name is tried as it is in the table, in lower case and with every second letter
    // lowered.
    words.insert(words.end(), {d.Name, lower, mixed});
  }
  int32_t typed = 0;
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    const uint8_t type = LookupSqlDataType(word);
    const bool expectTyped = type == sqlTime || type == sqlDate || type == sqlTimeStamp;
    TSqlParser parser;
    parser.Text = AnsiToWide(word) + u" '2001-02-03'";
    const TKdbSimpleFactor* literal = nullptr;
    // The tree is declared outside the try block because the literal found in it is still read
    // after the block.
    std::unique_ptr<TKdbExpression> expression;
    // A word that makes no typed literal may either fail to parse or give some other expression.
    // Both leave the pointer null and count as no literal.
    try {
      parser.Start(nullptr);
      expression = parser.ParseExpression();
      const TKdbSimpleFactor* factor = expression->LoneSimpleFactor();
      if (factor && factor->IsLiteral()) literal = factor;
    } catch (const ESqlParser&) {
    }
    ASSERT_EQ(literal != nullptr, expectTyped);
    if (!literal) continue;
    ++typed;
    EXPECT_EQ(literal->ColumnType, SqlTypeToColumnType(type));
    // The string is kept as written and not checked against the type: this date text is accepted
    // after TIME as well.
    EXPECT_EQ(literal->Name(), u"2001-02-03");
    // Both the word and its string must be consumed.
    EXPECT_EQ(parser.Token(), stEndOfStatement);
  }
  // Three type names in three spellings each; none of the six near misses may add to it.
  EXPECT_EQ(typed, 9);
}

// Short plain numbers are typed without being converted; every number gets
// the type of the value it converts to (integers beyond 18 digits and
// fractions beyond 18 characters are converted), and a number that does
// not convert gets the conversion's message.
TEST(SqlGrammar, NumberLiteralsAreTypedAsTheirValues) {
  // The long integers lie on both sides of the 64-bit limit of 9223372036854775807: 19 digits
  // starting with 1 still fit and stay an integer, 20 nines don't and become a real number.
  // 12345678901234567.8 has 19 characters and so takes the path through the conversion.
  struct Case {
    std::u16string Text;
    bool Locale;
    TKdbValueType Type;
  } cases[] = {
      {u"0", false, KdbVtInteger},
      {u"007", false, KdbVtInteger},
      {u"123456789012345678", false, KdbVtInteger},
      {u"1234567890123456789", false, KdbVtInteger},
      {u"99999999999999999999", false, KdbVtReal},
      {u"1.", false, KdbVtReal},
      {u"1.5", false, KdbVtReal},
      {u"735.47", false, KdbVtReal},
      {u"12345678901234567.8", false, KdbVtReal},
      {u"12.5.2009", false, KdbVtDate},
      {u"1e5", false, KdbVtReal},
      {u"2.5E+3", false, KdbVtReal},
      {u"12:30", false, KdbVtTime},
      {u"12.5.2009_10:30", false, KdbVtDateTime},
      {u"1,5", true, KdbVtReal},
      {u"3", true, KdbVtInteger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToAnsi(c.Text));
    EXPECT_EQ(NumberLiteralType(c.Text, c.Locale), uint8_t(EasyTypeToColumnType(uint16_t(c.Type))));
  }
  const struct {
    const char16_t* Text;
    int32_t Code;
  } refused[] = {{u"1.2.3.4", KdbErrorIncomplete}, {u"1_", KdbErrorNoTimeStamp}};
  // Both texts pass the scanner as one number token and fail only when their value is needed.
  // ADD_FAILURE, unlike FAIL, lets the loop go on to the next text.
  for (const auto& r : refused) {
    SCOPED_TRACE(WideToAnsi(r.Text));
    try {
      NumberLiteralType(r.Text, false);
      ADD_FAILURE() << "no error";
    } catch (const ESqlParser& e) {
      EXPECT_EQ(e.ErrorCode, r.Code);
    }
  }
}
