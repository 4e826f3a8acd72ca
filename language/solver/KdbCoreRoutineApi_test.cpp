#include "language/solver/KdbCoreRoutineApi.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/KdbErrorCodes.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/tests/support/CoreSolverFixture.h"
#include "platform/classlib/CodePages.h"

namespace {

using W = TCodeWriter;

class CoreRoutineApiTest : public CoreSolverTest {
protected:
  void TearDown() override {
    ResetBuiltinRoutines();
    CoreSolverTest::TearDown();
  }
};

// "(a [, b] [, t])": a required Integer, an Integer that is left out when
// no "," follows, and a String that is left out only where the list
// closes; the value is "a|b|t".
void ListProbe(TKdbRoutineApi& Api, TKdbVariant& Result) {
  int64_t a = 0;
  int64_t b = 0;
  std::u16string t;
  if (!Api.ReadArgs({IntArg(a), IntArg(b, 7), TextArg(t, u"d")})) return;
  SetTextResult(Result, AnsiToWide(std::to_string(a) + "|" + std::to_string(b) + "|") + t);
}

TEST_F(CoreRoutineApiTest, ReadArgsReadsAWholeListAndStopsAtItsFirstFault) {
  RegisterBuiltinRoutine(ocGroupMisc, 1, ListProbe);
  struct Case {
    const char* Name;
    TKdbCode Arguments;
    int32_t Error;
    std::u16string Value;
  };
  const Case cases[] = {
      {"all given", W().Op(ocOpen).Int(1).Op(ocComma).Int(2).Op(ocComma).Str(u"x").Op(ocClose), 0, u"1|2|x"},
      {"the last left out", W().Op(ocOpen).Int(1).Op(ocComma).Int(2).Op(ocClose), 0, u"1|2|d"},
      {"both left out", W().Op(ocOpen).Int(1).Op(ocClose), 0, u"1|7|d"},
      {"no opening bracket", W().Int(1).Op(ocClose), KdbErrorTooFewArguments, u""},
      // The Integer is left out without its ","; the String then wants one.
      {"a String where the list goes on", W().Op(ocOpen).Int(1).Str(u"x").Op(ocClose), KdbErrorTooFewArguments, u""},
      {"no closing bracket", W().Op(ocOpen).Int(1).Op(ocComma).Int(2).Op(ocComma).Str(u"x"), KdbErrorExpected, u""},
  };
  for (const Case& c : cases) {
    const TEvaluation e = Eval(W().Op(ocGroupMisc).Op(1).Code(c.Arguments));
    EXPECT_EQ(e.Error, c.Error) << c.Name;
    if (c.Error == 0) {
      EXPECT_EQ(e.Value.Text, c.Value) << c.Name;
      EXPECT_EQ(e.Position, int32_t(c.Arguments.size()) + 3) << c.Name;
    }
  }
}

}  // namespace
