/*
 * Runs a program text in two steps, compiling it to code and evaluating that code, and returns
 * error, detail and value together. The short helpers build on this and add checks of success and
 * type.
 */
#include "language/routines/tests/support/RoutineSessionFixture.h"

#include "language/solver/BuiltinRoutines.h"
#include "language/routines/KdbRoutineGlue.h"
#include "platform/classlib/CodePages.h"

void RoutineSessionTest::SetUp() {
  LanguageSessionTest::SetUp();
  MakeKunde();
  RegisterRoutineGlue();
}

void RoutineSessionTest::TearDown() {
  // The routine table is shared by the whole process, so registrations left here would reach later
  // tests.
  ResetBuiltinRoutines();
  LanguageSessionTest::TearDown();
}

TTextEvaluation RoutineSessionTest::Eval(const std::string& Text, uint8_t Mode) {
  TTextEvaluation e;
  TKdbByteSet tables{};
  TKdbByteSet open{};
  open[0] = 0x06;  // tables 1 and 2
  TKdbCode code;
  int32_t pos = 1;
  const TKdbResult compiled = Coder().Compile(0, 1, pos, Utf8ToWide(Text), tables, code, open);
  // An EXPECT is used because an ASSERT cannot return from a function that gives a value; the
  // negative code is returned as a positive error below.
  EXPECT_EQ(compiled, 0) << Text;
  if (compiled < 0) {
    e.Error = -compiled;
    return e;
  }
  // Cleared so that Detail cannot show the text of an earlier evaluation.
  FSolver->ErrorText.clear();
  pos = 1;
  uint16_t level = 0;
  e.Error = FSolver->Evaluate(0, code, pos, Mode, e.Value, level);
  e.Detail = FSolver->ErrorText;
  return e;
}

int64_t RoutineSessionTest::IntOf(const std::string& Text) {
  const TTextEvaluation e = Eval(Text);
  EXPECT_EQ(e.Error, 0) << Text << ": " << WideToUtf8(e.Detail);
  EXPECT_EQ(e.Value.VType, KdbVtInteger) << Text;
  return e.Value.VInteger;
}

std::u16string RoutineSessionTest::TextOf(const std::string& Text) {
  const TTextEvaluation e = Eval(Text);
  EXPECT_EQ(e.Error, 0) << Text << ": " << WideToUtf8(e.Detail);
  EXPECT_EQ(e.Value.VType, KdbVtString) << Text;
  return e.Value.Text;
}
