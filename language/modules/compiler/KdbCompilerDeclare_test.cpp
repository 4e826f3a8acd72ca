/*
 * Tests how the compiler turns a procedure header into a declared procedure, without compiling a
 * body. The fixture opens a module to declare into, and Declare passes one header to the compiler
 * and keeps the error and column for the checks. The tests cover the stored parameters and result
 * type, the byte size of array parameters, and the code, argument and column of refused headers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/modules/compiler/KdbCompiler.h"
#include "language/modules/tests/support/CompilerFixture.h"
#include "language/values/KdbVars.h"

namespace {

class CompilerDeclareTest : public CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so it must be asked for here
    // before the variables are used.
    if (HasFatalFailure()) return;
    int32_t error = 0;
    const int16_t module = Variables().AddModule("Test.mod", "Test.mod", "", "", 0, error);
    ASSERT_GT(module, 0);
    Variables().BeginModule(module);
  }

  // DeclareProcedure with entry 40: the procedure's number, or 0 with the
  // error in Error, Column and the compiler's error text.
  int32_t Declare(const std::string& Header) {
    // Clears what an earlier refused header left behind, so that the error text belongs to this
    // call.
    FCompiler->ClearError();
    return FCompiler->DeclareProcedure(Header, Error, Column, 40);
  }

  int32_t Error = 0;
  int32_t Column = 0;
};

TEST_F(CompilerDeclareTest, AProcedureHeaderDeclaresItsParametersInSourceOrder) {
  const std::string header = "P(a, b: Integer; var r: Real[3]): String";
  const int32_t proc = Declare(header);
  ASSERT_EQ(proc, 1) << Error << " " << FCompiler->ErrorText();
  // On success the column is one past the header: its 40 characters give 41.
  EXPECT_EQ(Column, int32_t(header.size()) + 1);
  const TKdbEasyProc& p = *Variables().GetProcedure(proc);
  EXPECT_EQ(p.Name(), "P");
  EXPECT_EQ(p.CodePos(), 40);
  EXPECT_EQ(p.ParamCount(), 3);
  EXPECT_EQ(p.ResultType(), KdbVtString);
  EXPECT_FALSE(p.IsStrictTyping());
  const TKdbLocalVarDefs& defs = p.LocalDefs();
  ASSERT_EQ(defs.size(), 3u);
  const struct {
    const char* Name;
    uint16_t Type;
    uint16_t Kind;
    uint8_t Flags;
  } expected[] = {{"a", KdbVtInteger, KdbVarKindScalar, 0},
                  {"b", KdbVtInteger, KdbVarKindScalar, 0},
                  {"r", KdbVtReal, KdbVarKindArray, KdbVarFlagReference}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(defs[i].Name, expected[i].Name);
    EXPECT_EQ(defs[i].LanguageType, expected[i].Type) << i;
    EXPECT_EQ(defs[i].Kind, expected[i].Kind) << i;
    EXPECT_EQ(defs[i].Flags, expected[i].Flags) << i;
  }
  // The bound is the highest index, counted from 0, so Real[3] has 4 elements of 8 bytes, 32 in
  // all.
  EXPECT_EQ(defs[2].Descriptor.Bounds[0], 3);
  EXPECT_EQ(defs[2].Descriptor.DataSize, 32);
  // Parameters are declared only for the body's frame, not as variables.
  EXPECT_EQ(Variables().FindVariable("a"), 0);

  // The procedure takes over the solver's setting at its declaration: P above was declared before
  // this line and is not strict, Q is.
  FSolver->SetStrictTyping(true);
  const int32_t plain = Declare("Q");
  ASSERT_EQ(plain, 2);
  EXPECT_EQ(Variables().GetProcedure(plain)->ParamCount(), 0);
  EXPECT_EQ(Variables().GetProcedure(plain)->ResultType(), 0);
  EXPECT_TRUE(Variables().GetProcedure(plain)->IsStrictTyping());
  // Blanks around the parentheses and an empty parameter list are accepted, and the procedure
  // takes the next number.
  EXPECT_EQ(Declare("R ( ) : Real"), 3);
  EXPECT_EQ(Variables().GetProcedure(3)->ResultType(), KdbVtReal);
}

// Array sizes: Bit elements are bits, rounded up to bytes; a String
// element takes 4 bytes, and no array passes 16 MB.
TEST_F(CompilerDeclareTest, ArrayParametersTakeTheirSize) {
  ASSERT_EQ(Declare("P(var b: Bit[99, 9]; var s: String[4194303]; var o: Object[2])"), 1);
  const TKdbLocalVarDefs& defs = Variables().GetProcedure(1)->LocalDefs();
  ASSERT_EQ(defs.size(), 3u);
  // Indexes 0 to 99 and 0 to 9 make 100 * 10 = 1000 bits, which is 125 bytes.
  EXPECT_EQ(defs[0].Descriptor.DataSize, 125);
  EXPECT_EQ(defs[0].Descriptor.DimCount, 2);
  // Exactly at the limit: 4194304 elements of 4 bytes are 16777216 bytes. One more element, as in
  // Q below, is refused.
  EXPECT_EQ(defs[1].Descriptor.DataSize, 16777216);
  // Three elements, 0 to 2, of 4 bytes each.
  EXPECT_EQ(defs[2].Descriptor.DataSize, 12);
  EXPECT_EQ(Declare("Q(var s: String[4194304])"), 0);
  EXPECT_EQ(Error, KdbErrorArrayTooBig);
}

TEST_F(CompilerDeclareTest, BadHeadersAreRefusedAtTheirPlace) {
  // Columns count from 1 and point at the offending token, or one past the end if the text stops
  // too early: "P(a: Integer" has 12 characters and fails at 13. In the first case 10 is the
  // bracket, since an array needs var. In the last, 38 is the comma after the tenth bound, as an
  // eleventh dimension is not taken.
  struct TCase {
    const char* Header;
    int32_t Error;
    const char* Argument;
    int32_t Column;
  } cases[] = {
      {"P(r: Real[3])", KdbErrorVariableExpected, "", 10},
      {"P(a: Foo)", KdbErrorUnknownVariableType, "Foo", 6},
      {"P(a Integer)", KdbErrorExpected, ":", 5},
      {"P(a: Integer", KdbErrorExpected, ")", 13},
      {"P(a: Integer, b: Real)", KdbErrorExpected, ")", 13},
      {"P(a, var b: Integer)", KdbErrorNotAllowedHere, "var", 6},
      {"P(a,: Integer)", KdbErrorNotAllowedHere, ":", 5},
      {"P(a: Integer): Foo", KdbErrorUnknownVariableType, "Foo", 16},
      {"", KdbErrorSyntax, "", 1},
      {"(a: Integer)", KdbErrorSyntax, "(a: Integer)", 1},
      {"P(a: Integer; a: Real)", KdbErrorDuplicateName, "a", 15},
      {"Taken(x: Integer)", KdbErrorDuplicateName, "Taken", 1},
      {"P(var r: OleObject[3])", KdbErrorTypeMismatch, "OleObject", 10},
      {"P(var r: Integer[3)", KdbErrorExpected, "]", 19},
      {"P(var r: Integer[n])", KdbErrorSyntax, "n", 18},
      {"P(var r: Integer[1,2,3,4,5,6,7,8,9,10,11])", KdbErrorExpected, "]", 38},
  };
  for (const TCase& c : cases) {
    // Each case starts with no procedures but Taken, so it always gets number 1 and is there for
    // the duplicate name case.
    Variables().ClearProcedures();
    ASSERT_EQ(Declare("Taken"), 1);
    EXPECT_EQ(Declare(c.Header), 0) << c.Header;
    EXPECT_EQ(Error, c.Error) << c.Header;
    // The compiler must hold the same error as the one handed out through the parameter.
    EXPECT_EQ(FCompiler->ErrorCode(), c.Error) << c.Header;
    EXPECT_EQ(FCompiler->ErrorText(), c.Argument) << c.Header;
    EXPECT_EQ(Column, c.Column) << c.Header;
  }
}

}  // namespace
