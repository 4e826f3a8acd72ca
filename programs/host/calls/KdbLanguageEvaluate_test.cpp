/*
 * Checks the calls that evaluate code against cursors: conditions, statement texts and single
 * values written into field buffers. Expressions and conditions are first compiled into counted
 * code and then evaluated at the cursor's current record, while statements are passed as text and
 * compiled and run in one call. Effects are read back through the session's variables, the last
 * error or the filled buffer. The step-mode test also installs a debugger procedure, which reaches
 * the running test through Current.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "access/KdbCalls.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "programs/host/calls/KdbLanguageCalls.h"
#include "programs/host/calls/tests/support/LanguageCallsFixture.h"
#include "language/values/MemberDefinitions.h"
#include "language/values/UserStack.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbFieldCodec.h"

namespace {

// Adds helpers to the host procedure fixture: counted code compiled for FCursor, and variables as
// short texts that compare in one line.
class EvaluateCallsTest : public HostProcedureTest<EvaluateCallsTest> {
public:
  // Text compiled for the cursor as an expression (or a condition): the
  // counted code.
  std::vector<uint8_t> Compiled(const std::u16string& Text, bool Condition = false, int16_t Kind = 0) {
    std::vector<uint8_t> buffer(1024);
    const TKdbResult result =
        Condition ? KdbCompileCondition(FSession, {FCursor}, Kind, buffer.data(), Text.c_str(), int32_t(buffer.size()))
                  : KdbCompileExpression(FSession, Kind, {FCursor}, buffer.data(), Text.c_str(), int32_t(buffer.size()));
    EXPECT_EQ(result, 0) << Message(FSession);
    // The buffer keeps its full 1024 bytes; the count in the first four tells the evaluation where
    // the code ends.
    return buffer;
  }
  // Variable N (from the newest) as "name=value".
  std::string Variable(int32_t N) {
    char name[64] = {};
    char value[64] = {};
    // The result is not checked: a failed lookup that writes nothing leaves "=", which matches no
    // expected text.
    KdbGetVariable(FSession, N, name, 63, value, 63);
    return std::string(name) + "=" + value;
  }

  // The places where the debugger procedure was called, as "module:line".
  std::vector<std::string> FSeen;
  int64_t FValue = 0;
};

TEST_F(EvaluateCallsTest, ConditionsHoldOrCountWhyNot) {
  std::vector<uint8_t> code = Compiled(u"Nr = 2", true);
  ASSERT_EQ(KdbGotoRecordNumber(FCursor, 2), 2);
  EXPECT_EQ(KdbEvaluateCondition(FSession, 0, {FCursor}, code.data()), 0);
  ASSERT_EQ(KdbGotoRecordNumber(FCursor, 1), 1);
  // The same code now fails because each evaluation takes over the cursor's position anew. A
  // condition that does not hold gives at least 1, while negative results are kept for errors.
  EXPECT_GT(KdbEvaluateCondition(FSession, 0, {FCursor}, code.data()), 0);
  // Nothing to evaluate holds; no cursor is refused.
  const uint8_t empty[4] = {0, 0, 0, 0};
  EXPECT_EQ(KdbEvaluateCondition(FSession, 0, {FCursor}, nullptr), 0);
  // The code is looked at before the cursors, so a count of zero returns early and the empty list
  // does not matter.
  EXPECT_EQ(KdbEvaluateCondition(FSession, 0, {}, empty), 0);
  EXPECT_EQ(KdbEvaluateCondition(FSession, 0, {}, code.data()), KdbErrInvalidCursor);
  EXPECT_EQ(KdbEvaluateCondition(FSession, 0, {250}, code.data()), KdbErrInvalidCursor);
  EXPECT_EQ(KdbEvaluateCondition(99, 0, {FCursor}, code.data()), KdbErrInvalidSession);
}

TEST_F(EvaluateCallsTest, StatementsRunOneAfterTheOther) {
  ASSERT_GE(KdbCompileText(FSession, nullptr, "dim a: Integer\r\ndim b: Integer", 0, ""), 0) << Message(FSession);
  EXPECT_EQ(KdbExecute(FSession, 0, {FCursor}, u"a := 1; b := Nr + 1", 0), 0) << Message(FSession);
  EXPECT_EQ(Variable(1), "b=2");
  EXPECT_EQ(Variable(2), "a=1");

  EXPECT_LT(KdbExecute(FSession, 0, {FCursor}, u"a := 3 b := 4", 0), 0);
  std::string message;
  EXPECT_EQ(LastError(&message), KdbErrorExpected);
  EXPECT_NE(message.find("\";\""), std::string::npos) << message;

  EXPECT_EQ(KdbExecute(FSession, 0, {FCursor}, u"a := 5; b := 7 Div 0", 0), KdbCursorBadAssignments);
  // The division fails only when it runs, and by then a := 5 has been stored; a failing statement
  // does not undo those before it.
  EXPECT_EQ(Variable(2), "a=5");
  // Texts that do not compile or do not check run nothing.
  for (const char16_t* text : {u"a := (1", u"a := 9; b := \"x\" * 2", u"a := 9; c := 1"}) {
    // The whole text is compiled and checked before its first statement runs, so the valid a := 9
    // in front of a bad statement has no effect either.
    EXPECT_EQ(KdbExecute(FSession, 0, {FCursor}, text, 0), KdbErrCompile);
    EXPECT_EQ(Variable(2), "a=5");
  }
  EXPECT_EQ(KdbExecute(FSession, 0, {}, u"a := 1", 0), KdbErrInvalidCursor);
}

TEST_F(EvaluateCallsTest, ExecuteInStepModePausesAtTheNextLine) {
  WriteSource("proc.mod", {"dim a: Integer", "procedure Setze", "a := 5", "endproc"});
  const std::string program = FDir / "proc.prg";
  ASSERT_EQ(KdbCompileModules(FSession, "proc.mod", "", "", FDir.Path().c_str(), program.c_str(), 1), 0)
      << Message(FSession);
  ASSERT_EQ(KdbLoadProgram(FSession, program.c_str()), 0);
  // The setter takes a plain function pointer, so the lambda cannot capture and finds the test
  // through Current.
  KdbSetDebugCallback([](int32_t Paused) -> int32_t {
    if (!Paused) return 0;
    int32_t line = 0;
    char module[64] = {};
    KdbGetDebugPosition(Current->FSession, module, 63, &line);
    Current->FSeen.push_back(std::string(module) + ":" + std::to_string(line));
    // Continuing ends the stepping, which leaves the one pause counted below.
    KdbDebugContinue(Current->FSession);
    return 0;
  });
  EXPECT_EQ(KdbExecute(FSession, 0, {FCursor}, u"Setze", KdbExecuteNoDebug), 0) << Message(FSession);
  EXPECT_TRUE(FSeen.empty());
  EXPECT_EQ(KdbExecute(FSession, 0, {FCursor}, u"Setze", KdbExecuteStepLine), 0) << Message(FSession);
  ASSERT_EQ(FSeen.size(), 1u);
  EXPECT_NE(FSeen[0].find("proc.mod:3"), std::string::npos) << FSeen[0];
}

TEST_F(EvaluateCallsTest, ValuesGoIntoFieldBuffersOfTheirColumnType) {
  const struct {
    const char16_t* Text;
    int16_t Type;
    TKdbValueType Read;
  } cases[] = {
      {u"5", ctHugeInt, KdbVtInteger},
      {u"2.5", ctFloat, KdbVtReal},
      {u"Now", ctTime, KdbVtTime},
      {u"Today", ctDate, KdbVtDate},
      {u"CombineDateTime(Today, Now)", ctTimeStamp, KdbVtDateTime},
      {u"\"ab\"", ctWideString, KdbVtString},
  };
  for (const auto& c : cases) {
    const std::string name(c.Text, c.Text + std::char_traits<char16_t>::length(c.Text));
    std::vector<uint8_t> code = Compiled(c.Text);
    std::array<uint8_t, 64> buffer{};
    int32_t size = int32_t(buffer.size());
    // Starts at 9, which is neither 0 nor 1, so a flag that was not written shows up.
    uint8_t nullByte = 9;
    ASSERT_EQ(KdbEvaluateToBuffer(FSession, 0, {FCursor}, code.data(), buffer.data(), &size, &nullByte), c.Type)
        << name << " " << Message(FSession);
    const bool hasNull = NeedsNullByte(c.Type, KdbAnyTableLevel);
    EXPECT_EQ(nullByte, hasNull ? 1 : 0) << name;
    // On return, size holds the bytes used instead of the capacity. Strings are left out because
    // their place takes up the whole buffer and has no default size.
    if (c.Type != ctWideString) { EXPECT_EQ(size, DefaultColumnSize(c.Type, KdbAnyTableLevel) + (hasNull ? 1 : 0)); }
    // The place must repeat the level and null byte the value was written with, or the bytes would
    // be read at the wrong offset.
    TKdbFieldPlace place{0, size, KdbAnyTableLevel, hasNull};
    TKdbVariant value;
    ASSERT_EQ(FieldGetVariant(TKdbConstBytes(buffer.data(), size_t(size)), c.Type, place, value), 0) << name;
    EXPECT_EQ(value.VType, c.Read) << name;
    if (c.Type == ctHugeInt) { EXPECT_EQ(value.VInteger, 5); }
    if (c.Type == ctFloat) { EXPECT_EQ(value.VReal, 2.5); }
    if (c.Type == ctWideString) { EXPECT_EQ(value.Text, u"ab"); }
  }
  // Without cursors the compiler's context serves; a failure gives -7; a
  // buffer too small for the value is not written.
  std::vector<uint8_t> five = Compiled(u"5");
  std::array<uint8_t, 4> small{};
  int32_t size = int32_t(small.size());
  EXPECT_EQ(KdbEvaluateToBuffer(FSession, 0, {}, five.data(), small.data(), &size, nullptr), KdbErrBufferTooSmall);
  EXPECT_EQ(small, (std::array<uint8_t, 4>{}));
  // The divisor comes from a field, so it turns out to be zero only during the evaluation and the
  // code still compiles.
  std::vector<uint8_t> failing = Compiled(u"7 Div (Nr - Nr)");
  std::array<uint8_t, 16> buffer{};
  size = int32_t(buffer.size());
  EXPECT_EQ(KdbEvaluateToBuffer(FSession, 0, {FCursor}, failing.data(), buffer.data(), &size, nullptr),
            KdbCursorBadAssignments);
}

}  // namespace
