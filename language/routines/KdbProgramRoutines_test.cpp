/*
 * Evaluates short expressions as text and compares each answer with a formatted string: a kind
 * letter and the value ("I 4", "S a", "R 2.5"), "type 0" for a routine without a value, or "error"
 * with number and message. The tests start from one table T with a single record and add arrays,
 * classes or host hooks of their own. The hooks are lambdas over local variables, so a test sees
 * the effect as well as the result. RunText with a second argument of 0 makes a checking pass,
 * which has to answer but leave session, arrays and host untouched.
 */
#include "language/routines/KdbProgramRoutines.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "language/values/KdbVars.h"
#include "language/coder/tests/support/LanguageSessionFixture.h"
#include "language/values/tests/support/TestClasses.h"
#include "platform/os/Automation.h"

namespace {

// T is table 1 with A = 1, B = "x", C = 2.5 and a two-line memo M; expected values such as 3.5 for
// FSum(A, 3) come from this record.
class ProgramRoutinesTest : public LanguageSessionTest {
protected:
  void SetUp() override {
    LanguageSessionTest::SetUp();
    ASSERT_EQ(AddTable("T", 5,
                       {{"A", ctLongInt, 0, 0, ""},
                        {"B", ctString, 10, 0, ""},
                        {"C", ctFloat, 0, 0, ""},
                        {"M", ctMemo, 0, 0, ""}}),
              1);
    FSession->Context().SetCurrentTable(1);
    TKdbAccessor& t = *FSession->GetAccessor(1);
    ASSERT_EQ(t.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, 1);
    ASSERT_EQ(t.SetFieldAsVariant(1, v), 0);
    KdbVarSetString(v, u"x", false);
    ASSERT_EQ(t.SetFieldAsVariant(2, v), 0);
    KdbVarSetReal(v, false, 2.5);
    ASSERT_EQ(t.SetFieldAsVariant(3, v), 0);
    ASSERT_EQ(t.SetMemo(4, "first\r\nsecond"), 0);
    ASSERT_EQ(t.Post(), 0);
    ASSERT_EQ(t.First(), 0);
  }
  // Elements count from 0, so an array declared with bound 2 takes three texts. A failed ASSERT
  // leaves only this helper, and the calling test goes on.
  void SetStrings(int32_t Number, const std::vector<std::u16string>& Texts) {
    TKdbArrayVariable& array = *Variables().GetArrayVariable(Number);
    for (size_t i = 0; i < Texts.size(); ++i) {
      TKdbVariant v;
      KdbVarSetString(v, Texts[i], false);
      ASSERT_EQ(array.SetElementAt(int32_t(i), v), 0);
    }
  }
  std::string Element(int32_t Number, int32_t Index) {
    TKdbVariant v;
    EXPECT_EQ(Variables().GetArrayVariable(Number)->GetElementAt(Index, v), 0);
    return FormatValue(v);
  }
};

TEST_F(ProgramRoutinesTest, Arrays) {
  const int32_t a = DeclareArray("Arr", KdbVtInteger, {4});
  const int32_t s = DeclareArray("S", KdbVtString, {2});
  SetStrings(s, {u"b", u"C", u"a"});
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"High(11, Arr)", "error 49 Parameter \"Dimension\" hat einen ungültigen Wert"},
      {"High(1, Arr)", "I 4"},
      {"High(1, 5)", "error 51 Array-Variable erwartet"},
      {"InArray('b', S)", "I 1"},
      {"InArray('d', S)", "I 0"},
      {"InArray('b', Arr)", "error 44 Typen stimmen nicht überein: String -> Integer"},
      {"StrSort(S, 2)", "I 0"},
      {"StrSort(Arr, 2)", "error 44 Typen stimmen nicht überein: Integer->String"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
  // StrSort(S, 2) in the loop has turned b, C, a into a, b, C. Case is ignored: by character code
  // C (67) would come before a (97).
  EXPECT_EQ(Element(s, 0) + Element(s, 1) + Element(s, 2), "S aS bS C");
  EXPECT_EQ(RunText("Redim(Arr, 9)"), "type 0");
  EXPECT_EQ(RunText("High(1, Arr)"), "I 9");
  EXPECT_EQ(RunText("Redim(Arr, -1)"), "error 81 Der Wert ist außerhalb des zugelassenen Bereichs");
  EXPECT_EQ(RunText("ClrArray(S)"), "type 0");
  EXPECT_EQ(Element(s, 0), "S ");
  // A checking pass changes no array.
  EXPECT_EQ(RunText("Redim(Arr, 2)", 0), "type 0");
  // Still 9 from the first Redim: neither the refused -1 nor the checking pass with 2 reached the
  // array.
  EXPECT_EQ(Variables().GetArrayBound(1, a), 9);
}

TEST_F(ProgramRoutinesTest, ValuesAndObjects) {
  RegisterEasyClass(std::make_unique<TTestEasyClass>("Counter"));
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"FSum(A, 3)", "R 3.5"},
      {"FSum(C, 9)", "R 2.5"},
      {"Calc(2 * 3)", "I 6"},
      {"IsUndef(1)", "I 0"},
      {"IsUndef()", "I 0"},
      {"Assigned(NULL)", "I 0"},
      {"Assigned(CreateObject('Counter'))", "I 1"},
      {"Assigned(CreateOleObject('No.Such'))", "error 132 Unbekannte Klasse \"No.Such\""},
      {"Note", "S "},
      {"FileNo + MaxFile", "I 2"},
      {"FindTable('t')", "I 1"},
      {"WhereX", "I 0"},
  };
  // FSum(A, 3) takes A, passes over the string B and adds C: 1 + 2.5 = 3.5. FSum(C, 9) asks for
  // more columns than T has and ends at 2.5. FindTable('t') finds T, so case does not count.
  for (const auto& c : cases) EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
  RegisterAutomationClass("Kdb.Test", [] { return std::make_shared<IDispatch>(); });
  EXPECT_EQ(RunText("Assigned(CreateOleObject('Kdb.Test'))"), "I 1");
  // Taken out again so that the name does not stay registered for later tests.
  UnregisterAutomationClass("Kdb.Test");
}

TEST_F(ProgramRoutinesTest, HaltAsksOnlyARunningProgramToStop) {
  // Both passes answer 1, so only AbortRequested tells a real Halt from a checked one.
  EXPECT_EQ(RunText("Halt", 0), "I 1");
  EXPECT_FALSE(FSession->AbortRequested());
  EXPECT_EQ(RunText("Halt"), "I 1");
  EXPECT_TRUE(FSession->AbortRequested());
  // A checking pass leaves a request that is pending alone.
  EXPECT_EQ(RunText("Halt", 0), "I 1");
  EXPECT_TRUE(FSession->AbortRequested());
}

TEST_F(ProgramRoutinesTest, PrintPositionThroughTheHost) {
  int64_t x = 0, y = 0;
  FSolver->HostHooks.GotoXY = [&](int64_t X, int64_t Y) {
    x = X;
    y = Y;
    return 7;
  };
  FSolver->HostHooks.WhereX = [&] { return x; };
  FSolver->HostHooks.WhereY = [&] { return y; };
  // The checking pass answers 1 without calling the host, which x staying 0 proves; the executing
  // call returns the host's own 7.
  EXPECT_EQ(RunText("GotoXY(3, 4)", 0), "I 1");
  EXPECT_EQ(x, 0);
  EXPECT_EQ(RunText("GotoXY(3, 4)"), "I 7");
  // 3 * 10 + 4 = 34 shows in one number that each coordinate comes from its own hook.
  EXPECT_EQ(RunText("WhereX * 10 + WhereY"), "I 34");
}

TEST_F(ProgramRoutinesTest, ExecProgHandsLinesToTheHost) {
  std::vector<std::string> lines;
  // The hook returns the line count, so the value of ExecProg also shows that the host's answer is
  // passed on.
  FSolver->HostHooks.RunProgram = [&](const std::vector<std::string>& Lines) {
    lines = Lines;
    return int32_t(Lines.size());
  };
  EXPECT_EQ(RunText("ExecProg(M)"), "I 2");
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
  const int32_t s = DeclareArray("P", KdbVtString, {1});
  SetStrings(s, {u"one", u"two"});
  EXPECT_EQ(RunText("ExecProg(P)"), "I 2");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
  DeclareArray("Q", KdbVtInteger, {1});
  // A wrong array type comes back as the value 44 and a missing file below as 37, while a field
  // that is no memo ends the evaluation with an error.
  EXPECT_EQ(RunText("ExecProg(Q)"), "I 44");
  const std::string file = FDir / "prog.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ExecProg reads it. The final line break adds no empty line: three breaks, three lines.
  std::ofstream(file) << "a\r\nb\r\nc\r\n";
  EXPECT_EQ(RunText("ExecProg('" + file + "')"), "I 3");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
  // Plain line feeds split as well, and the empty line in the middle is kept.
  std::ofstream(file) << "a\nb\n\nc\n";
  EXPECT_EQ(RunText("ExecProg('" + file + "')"), "I 4");
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(RunText("ExecProg('" + file + ".none')"), "I 37");
  EXPECT_EQ(RunText("ExecProg(B)"), "error 169 Memo-Feld erwartet");
  // Emptied first, or the lines of an earlier call would hide whether the checking pass reached
  // the host.
  lines.clear();
  EXPECT_EQ(RunText("ExecProg(M)", 0), "I 0");
  EXPECT_TRUE(lines.empty());
}

// A file's lines wrap at 256 characters (at the last blank, else cut), and
// not at all when the second argument is 0.
TEST_F(ProgramRoutinesTest, ExecProgOfAFileWrapsAt256OrNotAtAll) {
  std::vector<std::string> lines;
  FSolver->HostHooks.RunProgram = [&](const std::vector<std::string>& Lines) {
    lines = Lines;
    return int32_t(Lines.size());
  };
  // x256 just fills a line, so "yy" is cut off without a blank. a255 puts the blank at character
  // 256: the line breaks there and the blank is dropped, leaving "b c".
  const std::string x256(256, 'x'), a255(255, 'a'), long3000(3000, 'z');
  const struct {
    std::string Text;
    const char* Wrap;
    std::vector<std::string> Lines;
  } cases[] = {
      {x256 + "yy\r\nend", "", {x256, "yy", "end"}},
      {x256 + "yy\r\nend", ", 1", {x256, "yy", "end"}},
      {x256 + "yy\r\nend", ", 0", {x256 + "yy", "end"}},
      {a255 + " b c\r\n", ", 7", {a255, "b c"}},
      {a255 + " b c\r\n", ", 0", {a255 + " b c"}},
      {long3000 + "\n" + long3000, ", 0", {long3000, long3000}},
  };
  const std::string file = FDir / "wrap.txt";
  for (const auto& c : cases) {
    // The last five characters name the case and keep 3000-character texts out of the message.
    // Each text needs at least five, or substr throws.
    SCOPED_TRACE(c.Text.substr(c.Text.size() - 5) + c.Wrap);
    std::ofstream(file, std::ios::binary) << c.Text;
    EXPECT_EQ(RunText("ExecProg('" + file + "'" + c.Wrap + ")"), "I " + std::to_string(c.Lines.size()));
    EXPECT_EQ(lines, c.Lines);
  }
}

}  // namespace

namespace {

TEST_F(ProgramRoutinesTest, FSumAndExecProgFollowALinkChain) {
  ASSERT_EQ(AddTable("Info", 5,
                     {{"Id", ctRecordId, 4, 0, ""},
                      {"X", ctLongInt, 0, 0, ""},
                      {"S", ctString, 10, 0, ""},
                      {"Y", ctFloat, 0, 0, ""},
                      {"Prog", ctMemo, 0, 0, ""}},
                     {{true, "", "Id"}}),
            2);
  ASSERT_EQ(AddTable("Haus", 5, {{"Verweis", ctLink, 4, 0, "Info"}}), 3);
  FSession->RebuildLinks(1);
  TKdbAccessor& info = *FSession->GetAccessor(2);
  const struct {
    int64_t X;
    double Y;
    const char* Prog;
  } rows[] = {{1, 2.5, "eins\r\nzwei"}, {10, 0.25, "drei"}};
  for (const auto& row : rows) {
    ASSERT_EQ(info.NewRecord(), 0);
    TKdbVariant v;
    KdbVarSetInt(v, false, row.X);
    ASSERT_EQ(info.SetFieldAsVariant(2, v), 0);
    KdbVarSetString(v, u"s", false);
    ASSERT_EQ(info.SetFieldAsVariant(3, v), 0);
    KdbVarSetReal(v, false, row.Y);
    ASSERT_EQ(info.SetFieldAsVariant(4, v), 0);
    ASSERT_EQ(info.SetMemo(5, row.Prog), 0);
    ASSERT_EQ(info.Post(), 0);
  }
  // Info still stands on its second record here, so that is the one linked. First then moves Info
  // to record 1: a routine reading Info's current record would give 1 + 2.5 = 3.5 instead of
  // 10.25.
  LinkToCurrentRecord(3, 1, info);
  ASSERT_EQ(info.First(), 0);
  FSession->Context().SetCurrentTable(3);
  std::vector<std::string> lines;
  FSolver->HostHooks.RunProgram = [&](const std::vector<std::string>& Lines) {
    lines = Lines;
    return int32_t(Lines.size());
  };
  // The linked record is the second: X 10, S skipped, Y 0.25.
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"FSum(Haus.Verweis.X, 3)", "R 10.25"},
      {"FSum(Haus.Verweis.S, 2)", "error 44 Typen stimmen nicht überein: String->Real"},
      {"ExecProg(Haus.Verweis.Prog)", "I 1"},
      {"ExecProg(Haus.Verweis.X)", "error 169 Memo-Feld erwartet"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunText(c.Text), c.Expected) << c.Text;
    // The linked table's position is given back each time.
    EXPECT_EQ(info.RecNo(), 1) << c.Text;
  }
  // Left by the third case, the last one to reach the host; record 1 would have given eins and
  // zwei.
  EXPECT_EQ(lines, (std::vector<std::string>{"drei"}));
}

}  // namespace
