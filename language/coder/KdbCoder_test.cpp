/*
 * Drives the scanner, the bracket skipping, the code writers, the class look-ups and the parse
 * wrappers of TKdbCoder through a small concrete coder. TTestCoder replaces the compiling passes
 * by one that takes a single token, so the tests of the wrappers see just the base class's own
 * handling of errors and code. Scans start with BeginScan, which already reads the first token,
 * and go on with NextToken. The class tests share one global registry of classes, which has to be
 * emptied around each use so that ids and names of one test do not reach the next.
 */
#include "language/coder/KdbCoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/EasyTypes.h"
#include "language/values/EasyClasses.h"
#include "language/values/tests/support/TestClasses.h"
#include "language/values/tests/support/TestValues.h"
#include "platform/classlib/CodePages.h"

namespace {

// A coder whose conditions, expressions and variables are one name or
// number each, written as the byte "X".
class TTestCoder : public TKdbCoder {
public:
  // One recorded call of ReportError. Code arrives positive, so a result of -56 is kept here as
  // 56; the source text is dropped.
  struct TReport {
    int32_t Code;
    std::u16string Text;
    int32_t Position;
  };

  void ReportError(int32_t Code, const std::u16string& Text, int32_t Pos, const std::u16string&) override {
    Reports.push_back({Code, Text, Pos});
  }
  int32_t FindExternalCall(const std::string&) override { return -1; }
  int32_t ParseCondition() override { return ParseOne(Token == tkName || Token == tkNumber); }
  int32_t ParseExpression() override { return ParseOne(Token == tkName || Token == tkNumber); }
  int32_t ParseVariable() override { return ParseOne(Token == tkName); }
  uint16_t GetResultClassId() override { return 0; }
  // The overrides from here to BuildOldIndexDefinition only make the class concrete. They return
  // at once and leave their output arguments as they were.
  TKdbResult Compile(int32_t, int16_t, int32_t&, const std::u16string&, TKdbByteSet&, TKdbCode&,
                     const TKdbByteSet&) override {
    return 0;
  }
  TKdbResult CompileCondition(int32_t, int16_t, const std::u16string&, TKdbByteSet&, TKdbCode&) override {
    return 0;
  }
  bool SameCondition(int16_t, const std::u16string&, const std::u16string&) override { return false; }
  TKdbResult ParseIndexDefinition(const std::u16string&, int16_t, TKdbParsedIndexDef&, const TKdbByteSet&) override {
    return 0;
  }
  TKdbResult BuildIndexDefinition(const std::u16string&, int16_t, TKdbKeyPartArray&) override { return 0; }
  TKdbResult BuildOldIndexDefinition(const std::u16string&, int16_t, TKdbKeyPartList&) override { return 0; }

  std::vector<TReport> Reports;

private:
  // A refused token stays current and nothing is written, so a second parse fails on the same
  // token. An accepted one is written before the scanner moves on, and the scanner's result
  // becomes the parse result: on "x %" the "X" stands in Code although -45 comes back.
  int32_t ParseOne(bool Accepted) {
    if (!Accepted) {
      ErrorText = TokenText;
      return -89;
    }
    EmitByte(Code, 'X');
    return NextToken();
  }
};

// The tokens of a text as "code:text" separated by blanks, control
// characters as #n; a failure ends the list as "E<result>:<ErrorText>".
std::string Tokens(const char* Utf8) {
  TTestCoder coder;
  std::string out;
  // Converts one UTF-16 unit at a time, which is enough because the texts here hold no surrogate
  // pairs.
  auto text = [](const std::u16string& S) {
    std::string r;
    for (char16_t c : S) r += c < 32 ? "#" + std::to_string(c) : WideToUtf8(std::u16string(1, c));
    return r;
  };
  // The first result comes from BeginScan, since it reads the first token itself; calling
  // NextToken before looking would lose that token.
  for (int32_t r = coder.BeginScan(0, 1, Utf8ToWide(Utf8));; r = coder.NextToken()) {
    // Tested before tkEnd, so that a failed scan is not taken for the end of the text. The tokens
    // read so far stay in the result: "a ^" gives "2:a E-45:^".
    if (r != 0) return out + (out.empty() ? "" : " ") + "E" + std::to_string(r) + ":" + text(coder.ErrorText);
    if (coder.Token == tkEnd) return out;
    if (!out.empty()) out += " ";
    out += std::to_string(coder.Token) + ":" + text(coder.TokenText);
  }
}

TEST(KdbCoderTest, ScansEveryKindOfToken) {
  // Some cases show where a token ends. In "1.2.2009_10:30." the inner dots belong to the number
  // but the last one is a token of its own, 46. "1..comment" yields only the 1, because ".." opens
  // a comment even directly behind a digit. "café" splits into the name "caf" and a failure, as
  // "é" is no name character here, unlike "ä", "Ö" and "ß".
  struct Case {
    const char* Text;
    const char* Tokens;
  } cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"! ) * + , - / ; \\ ] _ } ~", "33:! 41:) 42:* 43:+ 44:, 45:- 47:/ 59:; 92:\\ 93:] 95:_ 125:} 126:~"},
      {"( [ & # = ? @ |", "40:( 91:[ 44:& 131:# 130:= 135:? 72:@ 134:|"},
      {"a<>b", "2:a 131:<> 2:b"},
      {"a><b", "2:a 131:>< 2:b"},
      {"a#b", "2:a 131:# 2:b"},
      {"< <= <> > >= ><", "128:< 129:<= 131:<> 133:> 132:>= 131:><"},
      {"x := 1", "2:x 253::= 4:1"},
      {"x : = 1", "2:x 58:: 130:= 4:1"},
      {"a.b", "2:a 46:. 2:b"},
      {"Name .. the rest % is a comment", "2:Name"},
      {"..", ""},
      {"'it''s' \"say 'hi'\" ''", "65:it's 65:say 'hi' 65:"},
      {"'a\"b'", "65:a\"b"},
      {"^M^j^@", "65:#13 65:#10 65:#0"},
      {"$Kunden-Nr {Mein Feld} {} $", "3:Kunden-Nr 3:Mein Feld 3: 3:"},
      {"1.2.2009_10:30.", "4:1.2.2009_10:30 46:."},
      {"12:30 3.5 007", "4:12:30 4:3.5 4:007"},
      {"1..comment", "4:1"},
      {"Und UND und &", "44:Und 44:UND 44:und 44:&"},
      {"Ähnlich similar wie like von FROM bis upto in hat enthält has and or oder not nicht",
       "136:Ähnlich 136:similar 135:wie 135:like 127:von 127:FROM 129:bis 129:upto 138:in 134:hat 134:enthält "
       "134:has 44:and 92:or 92:oder 126:not 126:nicht"},
      {"ärger Öl ßx a_1-b@c x9 Inhalt", "2:ärger 2:Öl 2:ßx 2:a_1-b@c 2:x9 2:Inhalt"},
      {"café", "2:caf E-45:é"},
      {"%", "E-45:%"},
      {"a ^", "2:a E-45:^"},
      {"{abc", "E-45:<end of file>"},
      {"'abc", "E-41:'abc"},
      {"x 'a''", "2:x E-41:'a''"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.Text), c.Tokens) << c.Text;
}

TEST(KdbCoderTest, ScanPositions) {
  TTestCoder coder;
  // Leftovers planted to show that BeginScan clears them.
  coder.Code = "old";
  coder.TableSet[3] = 1;
  // Position 4 is a blank, so the scan runs on to "ab" at 6 and 7 and leaves Position at 8, just
  // behind the token.
  EXPECT_EQ(coder.BeginScan(5, 4, u"xx   ab  <=cd"), 0);
  EXPECT_EQ(coder.Code, "");
  EXPECT_EQ(coder.TableSet, TKdbCodeTableSet{});
  EXPECT_EQ(coder.CurrentTable, 5);
  EXPECT_EQ(coder.TokenText, u"ab");
  EXPECT_EQ(coder.TokenStart, 6);
  EXPECT_EQ(coder.Position, 8);
  EXPECT_EQ(coder.NextToken(), 0);
  EXPECT_EQ(coder.Token, ocLessEqual);
  EXPECT_EQ(coder.TokenStart, 10);
  // The first call reads "cd" at 12 and 13; the second finds the end, whose TokenStart is 14, one
  // past the last character.
  EXPECT_EQ(coder.NextToken(), 0);
  EXPECT_EQ(coder.NextToken(), 0);
  EXPECT_EQ(coder.Token, tkEnd);
  EXPECT_EQ(coder.TokenStart, 14);
  // A start outside the text scans from its first character or finds its end.
  EXPECT_EQ(coder.BeginScan(0, 0, u"a"), 0);
  EXPECT_EQ(coder.TokenText, u"a");
  EXPECT_EQ(coder.BeginScan(0, 9, u"a"), 0);
  EXPECT_EQ(coder.Token, tkEnd);
}

TEST(KdbCoderTest, SkipsBracketedGroups) {
  // Start and End count from 1. In "(a[1)" the innermost open bracket is "[", so the ")" at 5 is
  // refused and "]" is named as expected. In "(a ^) b)x" the ")" at 5 is hidden by "^" and the
  // group closes at 8, leaving 9. A start on a plain character, as in "x(", moves by just that one
  // character, and a start beyond the text is set to one past its end.
  struct Case {
    const char* Text;
    int32_t Start;
    int32_t Result;
    int32_t End;
    const char16_t* ErrorText;
  } cases[] = {
      {"(a[1)", 1, 41, 5, u"]"},
      {"(a[1])x", 1, 0, 7, u""},
      {"(a ')' \"(\" b)x", 1, 0, 14, u""},
      {"(a ^) b)x", 1, 0, 9, u""},
      {"x{[(\"x\")]}z", 2, 0, 11, u""},
      {"(abc", 1, 41, 5, u")"},
      {"('abc)", 1, 41, 7, u"'"},
      {"x(", 1, 0, 2, u""},
      {")", 1, 41, 1, u""},
      {"(", 3, 41, 2, u""},
  };
  for (const Case& c : cases) {
    TTestCoder coder;
    int32_t pos = c.Start;
    EXPECT_EQ(coder.SkipBalanced(c.Text, pos), c.Result) << c.Text;
    EXPECT_EQ(pos, c.End) << c.Text;
    EXPECT_EQ(coder.ErrorText, c.ErrorText) << c.Text;
    // The first call moved pos, so it is set back before the wide variant has to give the same
    // result and the same end.
    pos = c.Start;
    EXPECT_EQ(coder.SkipBalancedW(Utf8ToWide(c.Text), pos), c.Result) << c.Text;
    EXPECT_EQ(pos, c.End) << c.Text;
  }
  // A hundred levels nest; the hundred and first is refused.
  TTestCoder coder;
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  int32_t pos = 1;
  EXPECT_EQ(coder.SkipBalanced(deep, pos), 0);
  EXPECT_EQ(pos, 201);
  pos = 1;
  // The outer "(" takes one level, so the last "[", at position 101, would be level 101.
  EXPECT_EQ(coder.SkipBalanced("(" + deep + ")", pos), 41);
  EXPECT_EQ(pos, 101);
  EXPECT_EQ(coder.ErrorText, u"]");
}

TEST(KdbCoderTest, WritesCodeItems) {
  const int64_t day = Day(2009, 2, 1);
  // Numbers are written low byte first: 256 becomes "C" 00 01. A value outside 0 to 65,535 takes
  // "B" and eight bytes, which is why -1 does too. Texts with zero bytes are built with an
  // explicit length, as the constructor would otherwise stop at the first zero. "A\x00" and
  // "b\x00" stand as separate literals because the escape would otherwise take the "b" as a
  // further hex digit.
  struct Case {
    TTestValue Value;
    std::string Bytes;
  } cases[] = {
      {VInt(0), std::string("D\x00", 2)},
      {VInt(255), "D\xFF"},
      {VInt(256), std::string("C\x00\x01", 3)},
      {VInt(65535), "C\xFF\xFF"},
      {VInt(65536), std::string("B\x00\x00\x01\x00\x00\x00\x00\x00", 9)},
      {VInt(-1), "B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {VReal(1.5), std::string("@\x00\x00\x00\x00\x00\x00\xF8\x3F", 9)},
      {VStr("Ab"), std::string("\x02\x00" "A\x00" "b\x00", 6)},
      {VTime(0, 0, 0, 1), std::string("^\x10\x27\x00\x00\x00\x00\x00\x00", 9)},
      {VDate(day), std::string("_\x41\xB2\x0F\x00", 5)},
      {VDateTime(day, 0, 0, 1), std::string("`\x41\xB2\x0F\x00\xE8\x03\x00\x00", 9)},
      {VNull(), ""},
      {VObject(3), ""},
  };
  for (const Case& c : cases) {
    TKdbCode code;
    EXPECT_EQ(TKdbCoder::EmitConstant(code, Make(c.Value)), 0) << Describe(Make(c.Value));
    EXPECT_EQ(code, c.Bytes) << Describe(Make(c.Value));
  }
  TKdbCode code;
  TKdbCoder::EmitByteWord(code, 7, 0x1234);
  TKdbCoder::EmitSmallInt(code, 3);
  TKdbCodeTableSet set{};
  // Only the last of the 32 bytes is set, so the expected tail shows that the whole set is
  // written, zero bytes included.
  set[31] = 0x80;
  TKdbCoder::EmitTableSet(code, set);
  EXPECT_EQ(code, std::string("\x07\x34\x12" "D\x03", 5) + std::string(31, '\0') + "\x80");

  // What a literal cannot hold is refused and nothing is written.
  code.clear();
  TKdbVariant text;
  // One unit more than the 65,535 that the count word can hold.
  KdbVarSetString(text, std::u16string(65536, u'x'), false);
  EXPECT_EQ(TKdbCoder::EmitConstant(code, text), KdbErrorExpressionTooLong);
  EXPECT_EQ(TKdbCoder::EmitConstant(code, Make(VDate(-1))), 43);
  EXPECT_EQ(code, "");
}

// Two ordinary classes, one derived from the other, and two global-function classes. The registry
// is emptied before and after each test, so no class from elsewhere takes part in the look-ups.
class KdbCoderClassesTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetEasyObjectClasses();
    FPerson = RegisterEasyClass(std::make_unique<TTestEasyClass>("Person", "", TMemberAttributesList{TestMember("Name"), TestMember("Alter")}));
    // Kunde's own members take the numbers 1 and 2, and those inherited from Person follow as 3
    // and 4. "Name" exists in both, as 2 and as 3.
    FKunde = RegisterEasyClass(
        std::make_unique<TTestEasyClass>("Kunde", "Person", TMemberAttributesList{TestMember("Nummer"), TestMember("Name")}));
    // The leading ":" makes it a global-function class; "Sqrt" is a second name for its member.
    FMathe = RegisterEasyClass(
        std::make_unique<TTestEasyClass>(":Mathe", "", TMemberAttributesList{TestMember("Wurzel", "Sqrt")}));
    FText = RegisterEasyClass(std::make_unique<TTestEasyClass>(":Text", "", TMemberAttributesList{TestMember("Links")}));
  }
  void TearDown() override { ResetEasyObjectClasses(); }
  uint16_t FPerson = 0, FKunde = 0, FMathe = 0, FText = 0;
};

TEST_F(KdbCoderClassesTest, ClassesAndAncestors) {
  TTestCoder coder;
  EXPECT_EQ(coder.FindClassId("KUNDE"), FKunde);
  EXPECT_EQ(coder.FindClassId("Lieferant"), 0);
  EXPECT_TRUE(TKdbCoder::IsValidClassId(EasyObjectClassId));
  EXPECT_TRUE(TKdbCoder::IsValidClassId(FKunde));
  // FText was registered last, so the id after it belongs to no class.
  EXPECT_FALSE(TKdbCoder::IsValidClassId(FText + 1));
  EXPECT_FALSE(TKdbCoder::IsValidClassId(0));
  EXPECT_EQ(TKdbCoder::GetParentClassId(FKunde), FPerson);
  EXPECT_EQ(TKdbCoder::GetParentClassId(FPerson), 0);
  EXPECT_TRUE(TKdbCoder::InheritsFromClass(FKunde, FPerson));
  EXPECT_FALSE(TKdbCoder::InheritsFromClass(FPerson, FKunde));
  EXPECT_FALSE(TKdbCoder::InheritsFromClass(FKunde, FKunde));
  // Object counts as an ancestor even of a class registered without a parent.
  EXPECT_TRUE(TKdbCoder::InheritsFromClass(FMathe, EasyObjectClassId));
  EXPECT_FALSE(TKdbCoder::InheritsFromClass(EasyObjectClassId, FPerson));
  // Classes that name each other as parent end the walk.
  const uint16_t a = RegisterEasyClass(std::make_unique<TTestEasyClass>("A", "B"));
  RegisterEasyClass(std::make_unique<TTestEasyClass>("B", "A"));
  EXPECT_FALSE(TKdbCoder::InheritsFromClass(a, FPerson));
  EXPECT_EQ(TKdbCoder::FindMemberIndex(a, "x"), 0);
}

TEST_F(KdbCoderClassesTest, Members) {
  EXPECT_EQ(TKdbCoder::FindMemberCode("wurzel"), EasyMemberCode(FMathe, 1));
  EXPECT_EQ(TKdbCoder::FindMemberCode("SQRT"), EasyMemberCode(FMathe, 1));
  EXPECT_EQ(TKdbCoder::FindMemberCode("Links"), EasyMemberCode(FText, 1));
  // Only global-function classes are searched.
  EXPECT_EQ(TKdbCoder::FindMemberCode("Nummer"), -1);

  EXPECT_EQ(TKdbCoder::FindMemberIndex(FKunde, "nummer"), 1);
  // The ancestor's member wins over the class's own.
  EXPECT_EQ(TKdbCoder::FindMemberIndex(FKunde, "NAME"), 3);
  EXPECT_EQ(TKdbCoder::FindMemberIndex(FKunde, "Alter"), 4);
  EXPECT_EQ(TKdbCoder::FindMemberIndex(FKunde, "Wurzel"), 0);
  EXPECT_EQ(TKdbCoder::FindMemberIndex(FMathe, "sqrt"), 1);

  // A member code is valid only for a member that exists in a global-function class: Mathe has no
  // second member, and Kunde's first member exists but its class is not of that kind.
  EXPECT_TRUE(TKdbCoder::IsValidMemberCode(EasyMemberCode(FMathe, 1)));
  EXPECT_FALSE(TKdbCoder::IsValidMemberCode(EasyMemberCode(FMathe, 2)));
  EXPECT_FALSE(TKdbCoder::IsValidMemberCode(EasyMemberCode(FKunde, 1)));
  EXPECT_FALSE(TKdbCoder::IsValidMemberCode(-1));
  EXPECT_FALSE(TKdbCoder::IsValidMemberCode(EasyMemberCode(FText + 1, 1)));

  // Two own and two inherited members make 4 the last valid number.
  EXPECT_TRUE(TKdbCoder::HasMember(FKunde, 4));
  EXPECT_FALSE(TKdbCoder::HasMember(FKunde, 5));
  EXPECT_FALSE(TKdbCoder::HasMember(FKunde, 0));

  TMemberAttributes m;
  EXPECT_TRUE(TKdbCoder::GetMemberAttributes(EasyMemberCode(FText, 1), m));
  EXPECT_EQ(m.Name, "Links");
  EXPECT_FALSE(TKdbCoder::GetMemberAttributes(EasyMemberCode(FText, 2), m));
  // Number 3 lies beyond Kunde's own two members and reaches the first one of Person.
  EXPECT_TRUE(TKdbCoder::GetClassMember(FKunde, 3, m));
  EXPECT_EQ(m.Name, "Name");

  EXPECT_EQ(TKdbCoder::GetBuiltinAttributes(207, 30).Name, "Str");
  EXPECT_EQ(TKdbCoder::GetBuiltinAttributes(0, 0).Name, "");
}

TEST_F(KdbCoderClassesTest, AggregateClasses) {
  auto add = [](const char* Name, TMemberAttributesList Members) {
    return RegisterEasyClass(std::make_unique<TTestEasyClass>(Name, "", Members));
  };
  // Only this class meets every condition. Each class below breaks one: Calculate is not a method,
  // returns an object, has no Reset beside it, or is given no result type.
  const uint16_t sum = add("Summe", {TestMember("Reset"), TestMember("Calculate", "", false, KdbVtReal)});
  add("Eigenschaft", {TestMember("Reset"), TestMember("Calculate", "", true, KdbVtReal)});
  add("Objekt", {TestMember("Reset"), TestMember("Calculate", "", false, KdbVtObject)});
  add("Ohne", {TestMember("Calculate", "", false, KdbVtInteger)});
  add("Nichts", {TestMember("Reset"), TestMember("Calculate")});
  EXPECT_EQ(TKdbCoder::FindAggregateClass("summe"), sum);
  EXPECT_EQ(TKdbCoder::FindAggregateClass("Eigenschaft"), 0);
  EXPECT_EQ(TKdbCoder::FindAggregateClass("Objekt"), 0);
  EXPECT_EQ(TKdbCoder::FindAggregateClass("Ohne"), 0);
  EXPECT_EQ(TKdbCoder::FindAggregateClass("Nichts"), 0);
  EXPECT_EQ(TKdbCoder::FindAggregateClass("Unbekannt"), 0);
}

TEST(KdbCoderTest, ParseWrappersReportTheirFailures) {
  TTestCoder coder;
  coder.BeginScan(0, 1, u"x := 5");
  EXPECT_EQ(coder.ParseAssignment(), 0);
  // 0xFD is 253, the operator code of ":=", between the bytes of the two operands.
  EXPECT_EQ(coder.Code, "X\xFDX");
  EXPECT_TRUE(coder.Reports.empty());

  coder.BeginScan(0, 1, u"x = 5");
  EXPECT_EQ(coder.ParseAssignment(), -56);
  ASSERT_EQ(coder.Reports.size(), 1u);
  EXPECT_EQ(coder.Reports[0].Code, 56);
  EXPECT_EQ(coder.Reports[0].Text, u":=");
  // The "=" stands at 3; the report carries the scanner's Position, which is already behind it.
  EXPECT_EQ(coder.Reports[0].Position, 4);

  coder.BeginScan(0, 1, u"5 := 1");
  EXPECT_EQ(coder.ParseAssignment(), -89);
  EXPECT_EQ(coder.Reports.back().Text, u"5");

  // The scanner fails on "%" while moving past ":=", and that failure is reported like one of a
  // parse.
  coder.BeginScan(0, 1, u"x := %");
  EXPECT_EQ(coder.ParseAssignment(), -45);
  EXPECT_EQ(coder.Reports.back().Text, u"%");

  coder.BeginScan(0, 1, u"+");
  // Both calls meet the same "+", since a refused token is not consumed, and each adds its own
  // report.
  EXPECT_EQ(coder.ParseConditionChecked(), -89);
  EXPECT_EQ(coder.ParseExpressionChecked(), -89);
  EXPECT_EQ(coder.Reports.size(), 5u);
  coder.BeginScan(0, 1, u"7");
  EXPECT_EQ(coder.ParseExpressionChecked(), 0);
  // Still the five reports of the failures above; a success adds none.
  EXPECT_EQ(coder.Reports.size(), 5u);
}

TEST(KdbCoderTest, EasyTypeFromName) {
  // This test does not use the fixture and has to empty the registry itself, here and at the end.
  ResetEasyObjectClasses();
  const uint16_t kunde = RegisterEasyClass(std::make_unique<TTestEasyClass>("Kunde"));
  // A class cannot hide a built-in type name.
  RegisterEasyClass(std::make_unique<TTestEasyClass>("Date"));
  // Names match as a whole and without regard to case: "kunde" finds the class, "Kunden" does not.
  struct Case {
    const char* Name;
    uint16_t Type;
  } cases[] = {
      {"Integer", KdbVtInteger},
      {"REAL", KdbVtReal},
      {"number", KdbVtReal},
      {"Time", KdbVtTime},
      {"date", KdbVtDate},
      {"DateTime", KdbVtDateTime},
      {"string", KdbVtString},
      {"Object", KdbVtObject},
      {"oleobject", KdbVtOleObject},
      {"Bit", EasyTypeBit},
      {"kunde", kunde},
      {"Kunden", 0},
      {"", 0},
      {"Variant", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TKdbCoder::EasyTypeFromName(c.Name), c.Type) << c.Name;
  ResetEasyObjectClasses();
  EXPECT_EQ(TKdbCoder::EasyTypeFromName("Kunde"), 0);
}

}  // namespace
