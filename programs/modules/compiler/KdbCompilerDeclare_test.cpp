/*
 * Tests how the compiler handles declarations, at two levels. The first fixture opens a module by
 * hand and passes single procedure headers to DeclareProcedure, then reads the stored procedure or
 * the error and its column. The second compiles whole sources with CompileDirect and looks at what
 * is left behind: variables, procedure definitions, the code listing and the first error. Both
 * work on the variables, solver and compiler of the common base fixture, so a test has to declare
 * or compile before it looks anything up.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/EasyTypes.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/MemoryStream.h"
#include "programs/modules/compiler/KdbCompiler.h"
#include "programs/modules/tests/support/CompilerFixture.h"
#include "programs/modules/tests/support/ModuleDisassembler.h"
#include "language/solver/ExternalCalls.h"
#include "language/values/KdbVars.h"

namespace {

// DeclareProcedure is called here without a surrounding compile, so SetUp has to provide the
// current module that CompileDirect would otherwise be given. Procedure numbers count from 1
// within a test.
class CompilerDeclareTest : public CompilerTest {
protected:
  void SetUp() override {
    CompilerTest::SetUp();
    // A fatal assertion leaves just the function it stands in. Without this check a failed base
    // set-up would carry on here with an unfinished session.
    if (HasFatalFailure()) return;
    int32_t error = 0;
    const int16_t module = Variables().AddModule("Test.mod", "Test.mod", "", "", 0, error);
    ASSERT_GT(module, 0);
    // The number comes from AddModule and has been checked to be above 0, so a failed AddModule
    // never reaches this call.
    Variables().BeginModule(module);
  }

  // DeclareProcedure with entry 40: the procedure's number, or 0 with the
  // error in Error, Column and the compiler's error text.
  int32_t Declare(const std::string& Header) {
    // The tests read ErrorCode and ErrorText after a call, and several headers go through the same
    // compiler. Clearing first makes sure that what they read belongs to this header.
    FCompiler->ClearError();
    return FCompiler->DeclareProcedure(Header, Error, Column, 40);
  }

  // DeclareProcedure writes both fields by reference. The next Declare uses them again, so a test
  // must check them before it declares anything else.
  int32_t Error = 0;
  int32_t Column = 0;
};

TEST_F(CompilerDeclareTest, AProcedureHeaderDeclaresItsParametersInSourceOrder) {
  const std::string header = "P(a, b: Integer; var r: Real[3]): String";
  const int32_t proc = Declare(header);
  ASSERT_EQ(proc, 1) << Error << " " << FCompiler->ErrorText();
  // Column is 1-based and ends one past the last character read. The header has 40 characters, so
  // 41 shows that it was read to its end.
  EXPECT_EQ(Column, int32_t(header.size()) + 1);
  const TKdbEasyProc& p = *Variables().GetProcedure(proc);
  EXPECT_EQ(p.Name(), "P");
  EXPECT_EQ(p.CodePos(), 40);
  EXPECT_EQ(p.ParamCount(), 3);
  EXPECT_EQ(p.ResultType(), KdbVtString);
  EXPECT_FALSE(p.IsStrictTyping());
  const TKdbLocalVarDefs& defs = p.LocalDefs();
  ASSERT_EQ(defs.size(), 3u);
  // One row for each parameter. The type after "a, b" counts for both names, and "var" shows up as
  // the reference flag on r alone.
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
  // The number in brackets is the highest index, not the count. Real[3] has the elements 0 to 3,
  // and four of 8 bytes each make the 32 bytes checked next.
  EXPECT_EQ(defs[2].Descriptor.Bounds[0], 3);
  EXPECT_EQ(defs[2].Descriptor.DataSize, 32);
  // Parameters are declared only for the body's frame, not as variables.
  EXPECT_EQ(Variables().FindVariable("a"), 0);

  // The procedure takes over the solver's setting at the moment it is declared. P was declared
  // before this line and is not strict, Q comes after it and is.
  FSolver->SetStrictTyping(true);
  const int32_t plain = Declare("Q");
  ASSERT_EQ(plain, 2);
  EXPECT_EQ(Variables().GetProcedure(plain)->ParamCount(), 0);
  // A result type of 0 stands for a procedure without a result.
  EXPECT_EQ(Variables().GetProcedure(plain)->ResultType(), 0);
  EXPECT_TRUE(Variables().GetProcedure(plain)->IsStrictTyping());
  // Blanks around the parentheses and an empty parameter list are accepted, and the number goes on
  // from Q's.
  EXPECT_EQ(Declare("R ( ) : Real"), 3);
  EXPECT_EQ(Variables().GetProcedure(3)->ResultType(), KdbVtReal);
}

// Array sizes: Bit elements are bits, rounded up to bytes; a String
// element takes 4 bytes, and no array passes 16 MB.
TEST_F(CompilerDeclareTest, ArrayParametersTakeTheirSize) {
  // Bit[99, 9] has 100 x 10 = 1000 elements, so 1000 bits or 125 bytes. String[4194303] has
  // 4194304 elements of 4 bytes, which is exactly 16777216. Object[2] has 3 elements in 12 bytes.
  ASSERT_EQ(Declare("P(var b: Bit[99, 9]; var s: String[4194303]; var o: Object[2])"), 1);
  const TKdbLocalVarDefs& defs = Variables().GetProcedure(1)->LocalDefs();
  ASSERT_EQ(defs.size(), 3u);
  EXPECT_EQ(defs[0].Descriptor.DataSize, 125);
  EXPECT_EQ(defs[0].Descriptor.DimCount, 2);
  EXPECT_EQ(defs[1].Descriptor.DataSize, 16777216);
  EXPECT_EQ(defs[2].Descriptor.DataSize, 12);
  // One element more gives 4194305 x 4 = 16777220 bytes, just over the limit, so the header is
  // refused and no number is given out.
  EXPECT_EQ(Declare("Q(var s: String[4194304])"), 0);
  EXPECT_EQ(Error, KdbErrorArrayTooBig);
}

TEST_F(CompilerDeclareTest, BadHeadersAreRefusedAtTheirPlace) {
  // Argument is the expected error text and Column the 1-based place of the fault. "P(r: Real[3])"
  // stops at column 10, the bracket, because an array parameter needs "var". "P(a: Integer" stops
  // at 13, one past its end. In the last row the comma at column 38 follows the tenth bound, where
  // a "]" is required.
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
    // Each case starts with an empty list holding just "Taken". Without the clearing, the second
    // round would fail on the duplicate name, and without "Taken" the duplicate case would have
    // nothing to collide with.
    Variables().ClearProcedures();
    ASSERT_EQ(Declare("Taken"), 1);
    EXPECT_EQ(Declare(c.Header), 0) << c.Header;
    EXPECT_EQ(Error, c.Error) << c.Header;
    // The error is delivered twice, through the reference parameter and in the compiler's own
    // state, and both must agree.
    EXPECT_EQ(FCompiler->ErrorCode(), c.Error) << c.Header;
    EXPECT_EQ(FCompiler->ErrorText(), c.Argument) << c.Header;
    EXPECT_EQ(Column, c.Column) << c.Header;
  }
}

}  // namespace

namespace {

// Sources compiled whole, as a module or a job, by CompileDirect.
class DeclarationStatementTest : public CompilerTest {
protected:
  // Returns 0 or the code of the error. The lines are held in the fixture, so they outlive the
  // call, and Job selects both the file name and the kind of source.
  int32_t Compile(const std::vector<std::string>& Source, bool Job = false) {
    FSource = Lines(Source);
    return FCompiler->CompileDirect(FSource, Job ? "test.job" : "test.mod", Job, {}, "");
  }
  // The first error as "code 'argument' line:column".
  std::string FirstError() const {
    const TKdbFirstError& first = FCompiler->FirstError();
    return std::to_string(first.Code) + " '" + FCompiler->ErrorText() + "' " + std::to_string(first.Line) + ":" +
           std::to_string(first.Column);
  }
  // Number counts from 1 in the order of declaration. The procedure must exist, so a test asserts
  // a successful compile first.
  const TKdbEasyProc& Procedure(int32_t Number) { return *Variables().GetProcedure(Number); }

  TLineList FSource;
};

TEST_F(DeclarationStatementTest, AProcedureIsJumpedOverAndEndsWithItsEmptyString) {
  ASSERT_EQ(Compile({"procedure D(x: Integer): Integer", "return x * 2", "endproc;"}), 0) << FirstError();
  const TKdbEasyProc& d = Procedure(1);
  EXPECT_EQ(d.CodePos(), 6);  // behind the jump over the body
  EXPECT_EQ(d.ParamCount(), 1);
  EXPECT_EQ(d.ResultType(), KdbVtInteger);
  // Printed in a frame of D, where x is its parameter.
  TKdbVariables& vars = Variables();
  // x is no module variable, so the listing can name it only while a frame with D's definitions is
  // active. The module and the frame base are noted first because RestoreFrame needs them
  // afterwards.
  const int16_t module = vars.CurrentModule();
  const int16_t frameBase = vars.FrameBase();
  const int16_t compileBase = vars.BeginProcedureCompile(module);
  vars.DeclareLocalVarDefs(Variables().GetProcedure(1)->LocalDefs(), false);
  vars.ActivateCompileFrame();
  // The leading jump goes to L1 behind the body. The body is the returned expression, 33, and then
  // the 2 with an empty string that ends the procedure; the last 2 ends the module.
  EXPECT_EQ(ModuleListing(FCompiler->Code(), &Coder(), {{d.CodePos(), "P"}}),
            "0 ->L1, P:, 6 \"x * 2\", 33, 2 \"\", L1:, 2");
  // This has to come before the lookup of x below, which would otherwise still find the parameter
  // in the open frame.
  vars.RestoreFrame(module, compileBase, frameBase);
  // The parameter lived in the procedure's frame only.
  EXPECT_EQ(Variables().FindVariable("x"), 0);
  // A frame base of -1 means that no procedure frame is open.
  EXPECT_EQ(Variables().FrameBase(), -1);
  const std::string code(FCompiler->Code());
  // The literal contains zero bytes, so its length of 4 is given; without it the string would stop
  // after the first byte.
  EXPECT_EQ(code.substr(code.size() - 4), std::string("\x02\x00\x00\x02", 4));
}

// Locals declared in the body follow the parameters in the procedure's
// definitions, where every call declares them again.
TEST_F(DeclarationStatementTest, LocalsOfAProcedureFollowItsParameters) {
  // P mixes both ways of making a local: t is declared by "dim", while u comes into being through
  // "let". g is declared before P and assigned after it, at module level.
  ASSERT_EQ(Compile({"dim g: Integer", "procedure P(a: Integer; var s: String[2])", "dim t: Real", "t := a + 1",
                     "let u = 'x'", "endproc", "g := 1"}),
            0)
      << FirstError();
  const TKdbLocalVarDefs& defs = Procedure(1).LocalDefs();
  ASSERT_EQ(defs.size(), 4u);
  EXPECT_EQ(defs[0].Name, "a");
  EXPECT_EQ(defs[1].Name, "s");
  EXPECT_EQ(defs[2].Name, "t");
  EXPECT_EQ(defs[2].LanguageType, KdbVtReal);
  EXPECT_EQ(defs[3].Name, "u");
  // No type is written for u; it takes String from the value 'x'.
  EXPECT_EQ(defs[3].LanguageType, KdbVtString);
  // Locals do not raise the parameter count. The first two of the four definitions are parameters,
  // the rest are locals.
  EXPECT_EQ(Procedure(1).ParamCount(), 2);
  EXPECT_NE(Variables().FindVariable("g"), 0);
  EXPECT_EQ(Variables().FindVariable("t"), 0);
}

TEST_F(DeclarationStatementTest, DimDeclaresVariablesArraysAndRecordBuffers) {
  // A record of 100 bytes: a String column of 99 characters.
  ASSERT_GT(AddTable("Puffer", 5, {{"Text", ctString, 99, 0, ""}}), 0);
  ASSERT_EQ(Compile({"dim a, b: Integer", "vardef var r: Real;", "dim bits: Bit[99, 9]", "dim s: String[4194303]",
                     "dim p: Puffer"}),
            0)
      << FirstError();
  TKdbVariables& vars = Variables();
  EXPECT_EQ(vars.GetVariableType(vars.FindVariable("a")), KdbVtInteger);
  EXPECT_EQ(vars.GetVariableType(vars.FindVariable("b")), KdbVtInteger);
  EXPECT_TRUE(vars.GetVariable(vars.FindVariable("r"))->IsReference());
  EXPECT_EQ(vars.GetArrayDataSize(vars.FindVariable("bits")), 125);
  // The item count is the bound plus one: index 0 counts too.
  EXPECT_EQ(vars.GetArrayItemCount(vars.FindVariable("s")), 4194304);
  const int32_t buffer = vars.FindVariable("p");
  ASSERT_TRUE(vars.IsArrayVariable(buffer));
  EXPECT_EQ(vars.GetVariableType(buffer), KdbVtReal);
  // A record buffer is an array of Real. 100 bytes need 13 elements of 8 bytes, so the highest
  // index is 12 and the size 104, the next multiple of 8.
  EXPECT_EQ(vars.GetArrayBound(1, buffer), 12);
  EXPECT_EQ(vars.GetArrayDataSize(buffer), 104);
  // Declarations emit no code.
  EXPECT_EQ(Listing(), "2");
}

TEST_F(DeclarationStatementTest, ConstantsTakeTheirLiteralsType) {
  // The odd spellings are intended cases: a blank before the semicolon, either kind of quote, and
  // a blank between the sign and its digits.
  ASSERT_EQ(Compile({"const n = 5;", "const r = -2.5 ;", "const t = 'ab c';", "const d = \"x\";", "const m = - 7;"}),
            0)
      << FirstError();
  TKdbVariables& vars = Variables();
  const struct {
    const char* Name;
    uint16_t Type;
  } expected[] = {{"n", KdbVtInteger}, {"r", KdbVtReal}, {"t", KdbVtString}, {"d", KdbVtString}, {"m", KdbVtInteger}};
  for (const auto& e : expected) {
    const int32_t number = vars.FindVariable(e.Name);
    // FindVariable gives 0 for an unknown name, so this check comes before the number is used.
    ASSERT_NE(number, 0) << e.Name;
    EXPECT_TRUE(vars.IsConstant(number)) << e.Name;
    EXPECT_EQ(vars.GetVariableType(number), e.Type) << e.Name;
  }
  TKdbVariant value;
  uint16_t level = 0;
  ASSERT_EQ(vars.ReadVariable(vars.FindVariable("r"), 0, level, value), 0);
  EXPECT_EQ(value.VReal, -2.5);
  ASSERT_EQ(vars.ReadVariable(vars.FindVariable("m"), 0, level, value), 0);
  EXPECT_EQ(value.VInteger, -7);
  ASSERT_EQ(vars.ReadVariable(vars.FindVariable("t"), 0, level, value), 0);
  EXPECT_EQ(value.Text, u"ab c");
}

TEST_F(DeclarationStatementTest, LetStoresItsValueAndDefDefinesAFormula) {
  // "let", "var" and "!" each evaluate and store a value, and "def" keeps the expression itself as
  // a formula.
  ASSERT_EQ(Compile({"let a = 5", "var s = 'x'", "! t = a + 1", "def f = a * 2"}), 0) << FirstError();
  TKdbVariables& vars = Variables();
  const int32_t a = vars.FindVariable("a");
  const int32_t f = vars.FindVariable("f");
  ASSERT_NE(a, 0);
  ASSERT_NE(f, 0);
  EXPECT_EQ(vars.GetVariableType(a), KdbVtInteger);
  EXPECT_EQ(vars.GetVariableType(vars.FindVariable("s")), KdbVtString);
  EXPECT_EQ(vars.GetVariableKind(f), KdbVarKindFormula);
  TKdbVariant value;
  uint16_t level = 0;
  ASSERT_EQ(vars.ReadVariable(a, 0, level, value), 0);
  // The module has only been compiled, not run, and a already holds 5: the compile stores the
  // value as well as emitting code for it.
  EXPECT_EQ(value.VInteger, 5);
  const std::vector<std::string> listing = DisassembleModuleCode(FCompiler->Code(), &Coder());
  // Three stores take two entries each, the expression and the 3 with the variable's number. The
  // formula adds a 28 and a 4, and the closing entry makes nine. Hence a is stored at index 1 and
  // t at index 5.
  ASSERT_EQ(listing.size(), 9u);
  EXPECT_EQ(listing[0], "6 \"5\"");
  EXPECT_EQ(listing[1], "3 " + std::to_string(a));
  EXPECT_EQ(listing[5], "3 " + std::to_string(vars.FindVariable("t")));
  EXPECT_EQ(listing[6].substr(0, 3), "28 ");
  EXPECT_EQ(listing[7], "4 " + std::to_string(f));
}

TEST_F(DeclarationStatementTest, ADllProcIsDeclaredWithItsNativeTypes) {
  // The first two literals join into one source line, so the source has two lines. The second
  // declaration has neither parameters nor a result, and writes the keyword in capitals.
  ASSERT_EQ(Compile({"dllproc F(a: Integer; var b: Real; c: String as lpstr; d: Date): Real as R4 "
                     "library \"lib.dll\";",
                     "dllproc G LIBRARY 'other.dll'"}),
            0)
      << FirstError();
  // A cast to a reference throws when the service is of another class, so the test fails here
  // instead of going on with a wrong object.
  auto& calls = dynamic_cast<TExternalCalls&>(FSession->Services().ExternalCalls());
  ASSERT_EQ(calls.FunctionCount(), 2);
  int32_t number = 0;
  TMemberAttributes attributes;
  ASSERT_TRUE(calls.FindFunction("F", number, attributes));
  // Entry 0 is the result and the parameters follow, which gives five entries for four parameters.
  // So b is entry 2 and c entry 3, while RequiredCount leaves the result out.
  ASSERT_EQ(attributes.Signature.size(), 5u);
  EXPECT_EQ(attributes.Signature[0].Type, KdbVtReal);
  EXPECT_EQ(attributes.Signature[2].Flags, EasyParamByReference);
  EXPECT_EQ(attributes.Signature[3].Name, "c");
  EXPECT_EQ(attributes.RequiredCount, 4);
  EXPECT_EQ(calls.DllNames(), (std::vector<std::string>{"lib.dll", "other.dll"}));
  // The native types by a stream of the declarations: after the name
  // index, F's entries (result first) and its native types.
  TcvMemoryStream stream;
  calls.SaveToStream(stream);
  const std::string bytes(reinterpret_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
  EXPECT_NE(bytes.find(std::string("\x05\x03\x06\x0B\x00", 5)), std::string::npos);  // R4 I4 R8 LPStr none
  EXPECT_EQ(Listing(), "2");
}

TEST_F(DeclarationStatementTest, DeclarationErrorsNameTheirPlace) {
  // Error has the form built by FirstError. In "dim s: String[4194304]" the place is 1:14, the
  // opening bracket, while a missing "]" is reported one past the end of its line.
  struct TCase {
    std::vector<std::string> Source;
    bool Job;
    const char* Error;
  } cases[] = {
      {{"procedure A", "procedure B"}, false, "101 '' 2:11"},
      {{"procedure A", "dim a: Integer"}, false, "102 '' 2:1"},
      {{"endproc"}, false, "56 'procedure' 1:8"},
      {{"if 1 > 0", "procedure P"}, false, "97 'if..end' 2:11"},
      {{"procedure P", "if 1 > 0", "endproc"}, false, "97 'if..end' 3:8"},
      {{".procedure P", ".endproc"}, true, "86 '' 1:12"},
      {{"const x = 1"}, false, "56 ';' 1:12"},
      {{"procedure A", "const x = 1;", "endproc"}, false, "25 'x = 1;' 2:7"},
      {{"const x = y;"}, false, "25 'y' 1:11"},
      {{"const x = -'a';"}, false, "44 'String' 1:11"},
      {{"dim x: Integer", "const x = 1;"}, false, "71 'x' 2:7"},
      {{"return"}, false, "82 'return' 1:7"},
      {{"procedure P", "return 5", "endproc"}, false, "56 ';' 2:8"},
      {{"procedure P: Integer", "return 'a'", "endproc"}, false, "44 'String->Integer' 2:8"},
      {{"dim a: Integer", "dim a: Real"}, false, "71 'a' 2:5"},
      {{"dim a: Integer[3"}, false, "56 ']' 1:17"},
      {{"dim s: String[4194304]"}, false, "127 '' 1:14"},
      {{"dim k: Nirgends"}, false, "164 'Nirgends' 1:8"},
      {{"dim m: Bit"}, false, "44 'Bit' 1:8"},
      {{"procedure P(b: Bit)", "endproc"}, false, "44 'Bit' 1:16"},
      {{"dllproc F(a: Integer as I8) LIBRARY 'x.dll'"}, false, "44 'Integer->I8' 1:25"},
      {{"dllproc F(a: Integer as X9) LIBRARY 'x.dll'"}, false, "50 'X9' 1:25"},
      {{"dllproc F(a: Real as I4) LIBRARY 'x.dll'"}, false, "44 'Real->I4' 1:22"},
      {{"dllproc F(a: Foo) LIBRARY 'x.dll'"}, false, "50 'Foo' 1:14"},
      {{"dllproc F(a Integer) LIBRARY 'x.dll'"}, false, "56 ':' 1:13"},
      {{"dllproc F(a: Integer LIBRARY 'x.dll'"}, false, "56 ')' 1:22"},
      {{"dllproc F(a: Integer)"}, false, "56 'LIBRARY' 1:22"},
      {{"dllproc F(a: Integer) LIBRARY x.dll"}, false, "56 ''' 1:31"},
      {{"dllproc F(a: Integer) LIBRARY 'x.dll"}, false, "56 ''' 1:31"},
      {{"dllproc F(a: Integer) LIBRARY 'x.dll' x"}, false, "56 ';' 1:39"},
  };
  for (const TCase& c : cases) {
    // The cases share one compiler and one set of variables. Names such as a, x and P return in
    // many of them, so each compile has to start afresh after the failed one before it.
    EXPECT_NE(Compile(c.Source, c.Job), 0) << c.Source.back();
    EXPECT_EQ(FirstError(), c.Error) << c.Source.back();
  }
  // A compile that stopped inside a procedure leaves no frame behind.
  EXPECT_EQ(Variables().FrameBase(), -1);
  // 0 means that the coder is outside any procedure.
  EXPECT_EQ(Coder().CurrentProcedure(), 0);
}

}  // namespace

namespace {

// A value that fails when evaluated ends a "let", unless errors go to the
// program (EC): then the variable is declared and the error is left to
// the run.
TEST_F(DeclarationStatementTest, AFailedValueEndsLetUnlessErrorsGoToTheProgram) {
  EXPECT_EQ(Compile({"let z = 'a' * 2"}), KdbErrorTypeMismatch);
  // The setting belongs to the solver and survives the start of a compile, so it holds for both
  // compiles below.
  FSolver->SetReportErrors(true);
  ASSERT_EQ(Compile({"let z = 'a' * 2"}), 0) << FirstError();
  const int32_t z = Variables().FindVariable("z");
  ASSERT_NE(z, 0);
  // There is no value to take a type from, and z is declared as Integer.
  EXPECT_EQ(Variables().GetVariableType(z), KdbVtInteger);
  // The exception is for "let" alone: a formula that cannot be evaluated stops the compile even
  // with errors going to the program.
  EXPECT_EQ(Compile({"def f = 'a' * 2"}), KdbErrorTypeMismatch);
}

}  // namespace
