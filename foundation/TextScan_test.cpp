/*
 * Exercises the text scanners, the conversion of literals into variants and key numbers,
 * identifier replacement and the parsing of link texts. The scanners take a 1-based position by
 * reference and move it on, so the tests check the position as well as the text read. Tables of
 * cases run the same input through single-byte and UTF-16 forms, which holds the two to the same
 * results. Outputs are often preset to a wrong value, so that a function that fails to write its
 * result is noticed.
 */
#include "foundation/TextScan.h"

#include <gtest/gtest.h>

#include "foundation/KdbDateTime.h"
#include "foundation/KdbVariant.h"
#include "platform/classlib/CodePages.h"

namespace {

// The literals here are UTF-8, where "Größe" takes seven bytes. After conversion each of its
// letters is one unit, so one expected end position, 6 for "Größe]", fits both the single-byte and
// the UTF-16 scanners.
std::string A(const char* Utf8) { return Utf8ToAnsi(Utf8); }
std::u16string W(const char* Utf8) { return Utf8ToWide(Utf8); }

}  // namespace

TEST(TextScanTest, BlanksAndNumbers) {
  // Two blanks and a tab are skipped, which leaves the position on the x at 4.
  int32_t pos = 1;
  SkipBlanksShort(" \t x", pos);
  EXPECT_EQ(pos, 4);
  // Starting at 0 still ends at 3, the length plus 1. Below, a start of 9 in a text of two
  // characters stays 9 and is not pulled back to the end.
  pos = 0;
  SkipBlanks("  ", pos);
  EXPECT_EQ(pos, 3);
  pos = 9;
  SkipBlanksW(u"  ", pos);
  EXPECT_EQ(pos, 9);

  struct TCase {
    const char* Text;
    uint16_t Word;
    int32_t Int;
    int32_t End;
  };
  // A digit that would push the word past 16 bits is dropped but still passed over: "70000" gives
  // 7000 with the position at 6. The 32-bit reader stops at 2147483647 instead. Without a leading
  // digit the value becomes 0 and the position stays, as for "x".
  const TCase cases[] = {
      {"70000", 7000, 70000, 6},
      {"64999", 64999, 64999, 6},
      {"6500", 6500, 6500, 5},
      {"12x", 12, 12, 3},
      {"x", 0, 0, 1},
      {"", 0, 0, 1},
      {"2147483647", 21474, 2147483647, 11},
      {"99999999999", 9999, 2147483647, 12},
  };
  for (const TCase& c : cases) {
    // Preset to 1, so that the 0 expected for "x" and for the empty text has to be written by the
    // call.
    uint16_t word = 1;
    pos = 1;
    ReadWordNumber(c.Text, pos, word);
    EXPECT_EQ(word, c.Word) << c.Text;
    EXPECT_EQ(pos, c.End) << c.Text;
    pos = 1;
    ReadSmallNumber(c.Text, pos, word);
    EXPECT_EQ(word, c.Word) << c.Text;
    int32_t value = 1;
    pos = 1;
    ReadIntNumber(c.Text, pos, value);
    EXPECT_EQ(value, c.Int) << c.Text;
    EXPECT_EQ(pos, c.End) << c.Text;
  }

  std::u16string text;
  pos = 1;
  // A dot belongs to the number only when more of the number follows. The last dot of "12.5.2009."
  // is therefore left unread, and the position, 10, rests on it.
  ReadNumberText(u"12.5.2009.", pos, text);
  EXPECT_EQ(text, u"12.5.2009");
  EXPECT_EQ(pos, 10);
  pos = 1;
  // An underscore and a colon join a date and a time into one number text; the blank at 15 ends
  // it.
  ReadNumberText(u"1.2.2009_10:30 x", pos, text);
  EXPECT_EQ(text, u"1.2.2009_10:30");
  EXPECT_EQ(pos, 15);
}

TEST(TextScanTest, NamesAndPaths) {
  struct TCase {
    const char* Text;
    // One more character that may stand inside a name, 0 for none. Like the dot in "Table.", it is
    // not taken at the end of a name: "a#b#" gives "a#b" and stops on the second #.
    char Extra;
    const char* Word;   // ReadNameWord
    int32_t WordEnd;
    const char* Token;  // ReadNameToken
    int32_t TokenEnd;
  };
  // The word reader stops at a dot or a quote, while the token reader goes on through a dot and
  // also accepts quoted text. After a quoted token the position rests on the closing quote, not
  // behind it: in "  'a b'c" that is 7. A quote left open runs to the end, so "'open" ends at 6.
  const TCase cases[] = {
      {"  Name x", 0, "Name", 7, "Name", 7},
      {"  Name.x", 0, "Name", 7, "Name.x", 9},
      {"Table.", 0, "Table", 6, "Table", 6},
      {"a#b#", '#', "a#b", 4, "a#b", 4},
      {"  'a b'c", 0, "", 3, "a b", 7},
      {"\"it's\"", 0, "", 1, "it's", 6},
      {"'open", 0, "", 1, "open", 6},
      {"Größe]", 0, "Größe", 6, "Größe", 6},
      {"", 0, "", 1, "", 1},
  };
  for (const TCase& c : cases) {
    std::string name;
    int32_t pos = 1;
    ReadNameWord(A(c.Text), c.Extra, pos, name);
    EXPECT_EQ(name, A(c.Word)) << c.Text;
    EXPECT_EQ(pos, c.WordEnd) << c.Text;
    pos = 1;
    ReadNameToken(A(c.Text), c.Extra, pos, name);
    EXPECT_EQ(name, A(c.Token)) << c.Text;
    EXPECT_EQ(pos, c.TokenEnd) << c.Text;
    pos = 1;
    ReadNameTokenAnsi(A(c.Text), c.Extra, pos, name);
    EXPECT_EQ(name, A(c.Token)) << c.Text;
    std::u16string wide;
    pos = 1;
    ReadNameTokenW(W(c.Text), static_cast<char16_t>(c.Extra), pos, wide);
    EXPECT_EQ(wide, W(c.Token)) << c.Text;
    EXPECT_EQ(pos, c.TokenEnd) << c.Text;
    pos = 1;
    ReadNameWordW(W(c.Text), static_cast<char16_t>(c.Extra), pos, wide);
    EXPECT_EQ(wide, W(c.Word)) << c.Text;
    EXPECT_EQ(pos, c.WordEnd) << c.Text;
  }

  std::u16string wide;
  // The scan starts directly on the a at 3. The hyphen counts as part of the name and the comma at
  // 7 ends it.
  int32_t pos = 3;
  ReadNameCharsW(u"  ab-c, d", 0, pos, wide);
  EXPECT_EQ(wide, u"ab-c");
  EXPECT_EQ(pos, 7);

  // Short strings hold at most 255 characters; the position still moves
  // past the whole name.
  std::string longName(300, 'a');
  std::string name;
  pos = 1;
  ReadNameToken(longName, 0, pos, name);
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(pos, 301);

  std::string path;
  pos = 1;
  // The path is 16 characters long and starts at 2 after the blank, so the position ends on the
  // blank at 18. In the wide call below a comma ends the path, at 14.
  ReadPathToken(" /home/x/data.kdb rest", pos, path);
  EXPECT_EQ(path, "/home/x/data.kdb");
  EXPECT_EQ(pos, 18);
  pos = 1;
  ReadPathTokenW(u"C:\\data\\x.dat,", pos, wide);
  EXPECT_EQ(wide, u"C:\\data\\x.dat");
  EXPECT_EQ(pos, 14);
}

TEST(TextScanTest, TextTokens) {
  struct TCase {
    const char* Text;
    int32_t Kind;
    const char* Token;
    int32_t End;
  };
  // The kind alone does not tell the end of the text: "%" and a text of blanks both give tkOther,
  // but only the blanks give an empty token. An identifier may hold hyphens and digits, as
  // "Äpfel-1" does, but "_a" does not start one. A string token leaves the position on its closing
  // quote.
  const TCase cases[] = {
      {"  abc+", tkIdentifier, "abc", 6},
      {"Äpfel-1 x", tkIdentifier, "Äpfel-1", 8},
      {"12.5.", tkNumber, "12.5", 5},
      {"1.2.2009_10:30", tkNumber, "1.2.2009_10:30", 15},
      {" 'x y' z", tkString, "x y", 6},
      {"\"a'b", tkString, "a'b", 5},
      {",", tkPunctuation, ",", 2},
      {"$T", tkPunctuation, "$", 2},
      {"%", tkOther, "%", 2},
      {"_a", tkOther, "_", 2},
      {"   ", tkOther, "", 4},
  };
  for (const TCase& c : cases) {
    std::u16string token;
    int32_t pos = 1;
    EXPECT_EQ(NextTextToken(W(c.Text), pos, token), c.Kind) << c.Text;
    EXPECT_EQ(token, W(c.Token)) << c.Text;
    EXPECT_EQ(pos, c.End) << c.Text;
    // The short form scans the same UTF-16 text but delivers the token in single-byte form, hence
    // the comparison with A().
    std::string shortToken;
    pos = 1;
    EXPECT_EQ(NextTextTokenShort(W(c.Text), pos, shortToken), c.Kind) << c.Text;
    EXPECT_EQ(shortToken, A(c.Token)) << c.Text;
  }
}

TEST(TextScanTest, TableNames) {
  struct TCase {
    // Held by value, because A() and the std::string constructors return temporaries; a pointer
    // into one would dangle once the table is built.
    std::string Name;
    bool Valid;
  };
  // A valid name starts with a letter and has at most 40 characters, with digits, underscore and
  // hyphen allowed after the first. Umlauts and ß count as letters, é does not.
  const TCase cases[] = {
      {"Kunden", true},          {A("Ärger_1-x"), true},     {A("ßa"), true},
      {A("öl"), true},           {std::string(40, 'a'), true}, {std::string(41, 'a'), false},
      {"", false},               {"1abc", false},            {"_abc", false},
      {"-abc", false},           {"a b", false},             {A("é"), false},
      {"a.b", false},            {"a@b", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(IsValidTableName(c.Name), c.Valid) << AnsiToUtf8(c.Name);
}

TEST(TextScanTest, LiteralsAsValues) {
  const int64_t day = KdbDateToDayNo(EncodeKdbDate(2009, 2, 1));
  const TKdbTicks halfPastTwelve = 12 * KdbTicksPerHour + 30 * KdbTicksPerMinute;
  struct TCase {
    const char16_t* Text;
    int32_t Result;
    TKdbValueType Type;
  };
  // A whole number too large for the integer type becomes a real instead of failing. The errors
  // differ by cause: -41 for too many dotted parts, -46 for text that is no number or is empty,
  // -158 for a date or time with impossible values. A date and a time need the underscore between
  // them; with a blank the result is -158.
  const TCase cases[] = {
      {u"1.2.2009", 0, KdbVtDate},       {u"12:30", 0, KdbVtTime},          {u"1.2.2009_12:30", 0, KdbVtDateTime},
      {u"42", 0, KdbVtInteger},          {u"1e3", 0, KdbVtReal},            {u"1.5", 0, KdbVtReal},
      {u"99999999999999999999", 0, KdbVtReal},
      {u"1.2.3.4", -41, KdbVtEmpty},     {u"12abc", -46, KdbVtEmpty},       {u"", -46, KdbVtEmpty},
      {u"31.2.2009", -158, KdbVtEmpty},  {u"25:00", -158, KdbVtEmpty},      {u"1.2.2009_25:00", -158, KdbVtEmpty},
      {u"1.2.2009 12:30", -158, KdbVtEmpty},
  };
  for (const TCase& c : cases) {
    TKdbVariant v;
    // The variant starts with a string, so the KdbVtEmpty expected after an error shows that the
    // old value was cleared.
    KdbVarSetString(v, u"old", false);
    const std::string shown = WideToUtf8(c.Text);
    EXPECT_EQ(TextToVariant(c.Text, v), c.Result) << shown;
    EXPECT_EQ(v.VType, c.Type) << shown;
  }

  TKdbVariant v;
  ASSERT_EQ(TextToVariant(u"1.2.2009", v), 0);
  EXPECT_EQ(v.VDayNo, day);
  ASSERT_EQ(TextToVariant(u"12:30", v), 0);
  EXPECT_EQ(v.VTicks, halfPastTwelve);
  ASSERT_EQ(TextToVariant(u"1.2.2009_12:30", v), 0);
  // 12:30 is 12.5 hours, and 12.5 * 3600 * 1000 gives the 45000000 milliseconds.
  EXPECT_EQ(v.VTimeStamp, MakeKdbTimeStamp(EncodeKdbDate(2009, 2, 1), 45000000));
  ASSERT_EQ(TextToVariant(u"1e3", v), 0);
  EXPECT_EQ(v.VReal, 1000.0);
  ASSERT_EQ(TextToVariant(u"-7", v), 0);
  EXPECT_EQ(v.VInteger, -7);
}

TEST(TextScanTest, KeyNumbers) {
  // A time without a date is placed on 1 January of year 1, so 12:00 becomes this day number plus
  // 0.5.
  const double dayOne = KdbDateToDayNo(EncodeKdbDate(1, 1, 1));
  struct TCase {
    const char16_t* Text;
    // 1 means that the integer output holds the key, 0 that the real output does, and a negative
    // value is an error. A date alone is an integer; with a time it is a real whose fraction is
    // the part of the day, 0.75 for 18:00.
    int32_t Result;
    double Real;
    int64_t Int;
  };
  const TCase cases[] = {
      {u"42", 1, 0, 42},
      {u"-7", 1, 0, -7},
      {u"1.5", 0, 1.5, 0},
      {u"1e3", 0, 1000, 0},
      {u"1.2.2009", 1, 0, KdbDateToDayNo(EncodeKdbDate(2009, 2, 1))},
      {u"12:00", 0, dayOne + 0.5, 0},
      {u"1.2.2009_18:00", 0, KdbDateToDayNo(EncodeKdbDate(2009, 2, 1)) + 0.75, 0},
      {u"31.2.2009", -158, 0, 0},
      {u"25:00", -158, 0, 0},
      {u"1.2.3.4", -41, 0, 0},
      {u"12abc", -46, 0, 0},
      {u"", -46, 0, 0},
  };
  for (const TCase& c : cases) {
    double real = 0;
    int64_t integer = 0;
    const std::string shown = WideToUtf8(c.Text);
    // Stops at the first wrong result, because the result decides which of the two outputs may be
    // compared.
    ASSERT_EQ(TextToKeyNumber(c.Text, real, integer), c.Result) << shown;
    if (c.Result == 1) {
      EXPECT_EQ(integer, c.Int) << shown;
    }
    if (c.Result == 0) {
      EXPECT_DOUBLE_EQ(real, c.Real) << shown;
    }
  }
}

TEST(TextScanTest, ReplaceIdentifier) {
  struct TCase {
    const char* Text;
    const char* Result;
    const char* ResultIgnoringCase;  // nil: the same as Result
  };
  // Name becomes Nachname.
  const TCase cases[] = {
      {"Name", "Nachname", nullptr},
      {"Name + Vorname", "Nachname + Vorname", nullptr},
      {"Namen, Name,  Name2", "Namen, Nachname,  Name2", nullptr},
      {"name + NAME", "name + NAME", "Nachname + Nachname"},
      {"nAmE>0 AND Namen<>nAME2", "nAmE>0 AND Namen<>nAME2", "Nachname>0 AND Namen<>nAME2"},
      {"T.Name[1]", "T.Nachname[1]", nullptr},
      {"'Name' + Name", "'Name' + Nachname", nullptr},
      {"'name' + \"NAME\" + name", "'name' + \"NAME\" + name", "'name' + \"NAME\" + Nachname"},
      {"\"a 'Name\" Name", "\"a 'Name\" Nachname", nullptr},
      {"Upper(Name) \t", "Upper(Nachname) \t", nullptr},
      {"'Name", "'Name", nullptr},
      {"12.5. Name", "12.5. Nachname", nullptr},
      {"", "", nullptr},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ReplaceIdentifier(W(c.Text), u"Name", u"Nachname"), W(c.Result)) << c.Text;
    EXPECT_EQ(ReplaceIdentifier(W(c.Text), u"Name", u"Nachname", riIgnoreCase),
              W(c.ResultIgnoringCase ? c.ResultIgnoringCase : c.Result))
        << c.Text;
  }
  // A name in double quotes, as SQL writes one.
  const struct {
    const char* Text;
    uint32_t Options;
    const char* Result;
  } quoted[] = {
      {"\"Name\" + 'Name' + \"name\" + Name", riQuotedNames, "\"X\" + 'Name' + \"name\" + \"X\""},
      {"\"Name\" + 'Name' + \"name\" + name", riQuotedNames | riIgnoreCase, "\"X\" + 'Name' + \"X\" + \"X\""},
      {"\"Name\" + Name", 0, "\"Name\" + \"X\""},
      {"\"Name", riQuotedNames, "\"Name"},
      {"\"Name \" + \"Namen\"", riQuotedNames, "\"Name \" + \"Namen\""},
  };
  // The replacement brings its own double quotes, so a quoted match has to be replaced together
  // with its quotes. Without riQuotedNames the quoted name stays. A blank inside the quotes, as in
  // "Name ", prevents a match.
  for (const auto& c : quoted)
    EXPECT_EQ(ReplaceIdentifier(W(c.Text), u"Name", u"\"X\"", c.Options), W(c.Result)) << c.Text << " " << c.Options;
}

TEST(TextScanTest, LinkTexts) {
  const std::u16string link = FormatAdlLink(u"Kunden", u"Nr", u"Aufträge", u"KundenNr");
  EXPECT_EQ(link, W(" Kunden[Nr]= Aufträge[KundenNr]"));

  struct TCase {
    const char16_t* Text;
    // 1 asks for the part left of the equals sign, 2 for the part right of it.
    int32_t Side;
    int32_t Result;
    const char16_t* Table;
    const char16_t* Column;
  };
  // The blank or $ before a table name is not part of it. A text without a second side gives -1,
  // and a requested side without an opening bracket gives -2. A missing closing bracket is
  // tolerated: the column then ends at the equals sign or at the end of the text.
  const TCase cases[] = {
      {u" Kunden[Nr]= Auftrag[KundenNr]", 1, 0, u"Kunden", u"Nr"},
      {u" Kunden[Nr]= Auftrag[KundenNr]", 2, 0, u"Auftrag", u"KundenNr"},
      {u"$Kunden[Nr,Name]=$Auftrag[]", 1, 0, u"Kunden", u"Nr,Name"},
      {u"$Kunden[Nr,Name]=$Auftrag[]", 2, 0, u"Auftrag", u""},
      {u" Kunden[Nr]", 1, -1, u"", u""},
      {u" Kunden= Auftrag[KundenNr]", 1, -2, u"", u""},
      {u" Kunden[Nr]= Auftrag", 2, -2, u"", u""},
      {u" Kunden[Nr= Auftrag[X", 1, 0, u"Kunden", u"Nr"},
      {u" Kunden[Nr= Auftrag[X", 2, 0, u"Auftrag", u"X"},
  };
  for (const TCase& c : cases) {
    // Preset, so that the empty strings expected after an error show that both outputs are
    // cleared.
    std::u16string table = u"old";
    std::u16string column = u"old";
    const std::string shown = WideToUtf8(c.Text);
    EXPECT_EQ(ParseLinkTarget(c.Side, c.Text, table, column), c.Result) << shown << " side " << c.Side;
    EXPECT_EQ(table, c.Table) << shown << " side " << c.Side;
    EXPECT_EQ(column, c.Column) << shown << " side " << c.Side;
  }
}
