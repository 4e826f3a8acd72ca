/*
 * Builds byte code by hand and runs it through a core solver over freshly made services, variables
 * and classes. The writer appends each item to one byte string and returns itself, so an
 * expression can be chained and then converted to code. SetUp creates the surroundings in the
 * order they depend on each other, and the helpers for evaluating, declaring and reading work only
 * between it and TearDown. A test sees an error in two places: in the returned evaluation and in
 * the Error object, which a global variable holds.
 */
#include "language/solver/tests/support/CoreSolverFixture.h"

#include "foundation/LanguageServices.h"
#include "language/values/ExceptionObjectClass.h"
#include "language/core/KdbLanguageCore.h"
#include "language/values/UserStack.h"

// ---------------------------------------------------------------------------
// TCodeWriter

TCodeWriter& TCodeWriter::Op(uint8_t Opcode) {
  AppendCodeByte(Bytes, Opcode);
  return *this;
}

TCodeWriter& TCodeWriter::Int(int64_t Value) {
  if (Value < 0) return Int64(Value);
  AppendCodeInteger(Bytes, Value);
  return *this;
}

TCodeWriter& TCodeWriter::Int64(int64_t Value) {
  AppendCodeByte(Bytes, ocInt64);
  AppendCodeInt64(Bytes, Value);
  return *this;
}

TCodeWriter& TCodeWriter::Real(double Value) {
  AppendCodeByte(Bytes, ocReal);
  AppendCodeReal(Bytes, Value);
  return *this;
}

TCodeWriter& TCodeWriter::Str(const std::u16string& Text) {
  AppendCodeByte(Bytes, ocString);
  AppendCodeWideString(Bytes, Text);
  return *this;
}

TCodeWriter& TCodeWriter::Var(uint16_t Number) {
  AppendCodeByte(Bytes, ocVariable);
  AppendCodeWord(Bytes, Number);
  return *this;
}

TCodeWriter& TCodeWriter::Array(uint16_t Number, uint8_t Dimensions) {
  AppendCodeByte(Bytes, ocArray);
  AppendCodeWord(Bytes, Number);
  AppendCodeByte(Bytes, Dimensions);
  return *this;
}

TCodeWriter& TCodeWriter::Field(uint8_t Table, uint16_t Column) {
  AppendCodeFieldRef(Bytes, Table, Column);
  return *this;
}

TCodeWriter& TCodeWriter::Code(const TKdbCode& Code) {
  Bytes += Code;
  return *this;
}

TCodeWriter& TCodeWriter::Loop(uint16_t Number, const TKdbCode& BoundAndBody) {
  // Built apart first, because the length has to be written ahead of the code it measures.
  TKdbCode inner = TCodeWriter().Var(Number).Op(ocComma);
  inner += BoundAndBody;
  AppendCodeByte(Bytes, ocLoop);
  AppendCodeByte(Bytes, ocLoopCodeLength);
  // One byte holds the length, so variable, comma, bound and body together may take at most 255
  // bytes. The closing 0 is not counted.
  AppendCodeByte(Bytes, static_cast<uint8_t>(inner.size()));
  Bytes += inner;
  AppendCodeByte(Bytes, 0);
  return *this;
}

// ---------------------------------------------------------------------------
// CoreSolverTest

void CoreSolverTest::SetUp() {
  // The class registry outlives a single test, so whatever an earlier one left is dropped before
  // anything is registered.
  ResetLanguageCore();
  ResetEasyObjectClasses();
  FExceptionClass = RegisterExceptionClass();
  RegisterClasses();
  RegisterLanguageCore(std::make_unique<TKdbLanguageCore>());
  FServices = std::make_unique<TKdbServices>(7);
  // Borrowed from the services: the pointer is good only as long as FServices lives.
  FVars = dynamic_cast<TKdbVariables*>(&FServices->Variables());
  FSolver = std::make_unique<TKdbCoreSolver>(*FServices, *FVars);
  FVars->SetEvaluationHook(FSolver.get());
  FVars->CreateSystemVariables();
  // ErrorNumber and ErrorMessage look under KdbSysVarErrorObject, not under this index, so the two
  // have to agree; adding other globals before this one can break that.
  const int32_t index =
      FVars->AddGlobalVariable(FVars->CreateSingleVariable("Error", 16, 0, FExceptionClass));
  TKdbVariant error;
  KdbVarSetObject(error, TKdbValueType(FExceptionClass), FSolver->NewObject(FExceptionClass), false);
  FVars->GetGlobalVariable(index)->SetValue(error);
  FSolver->RunFlag = true;
}

void CoreSolverTest::TearDown() {
  // The variables outlive the solver by one step, so the hook that points to it is taken out
  // first.
  FVars->SetEvaluationHook(nullptr);
  FSolver.reset();
  FServices.reset();
  ResetLanguageCore();
  ResetEasyObjectClasses();
}

TEvaluation CoreSolverTest::Eval(const TKdbCode& Code, uint8_t Mode) {
  TEvaluation e;
  e.Position = 1;
  e.Error = FSolver->Evaluate(0, Code, e.Position, Mode, e.Value, e.Level);
  return e;
}

int32_t CoreSolverTest::NewVariable(const std::string& Name, uint16_t Type, int64_t Value) {
  const int32_t number = FVars->DeclareVariable(Name, false, Type);
  // Value counts for integers only; for another type it is ignored and the variable stays as
  // declared.
  if (Type == KdbVtInteger) {
    TKdbVariant value;
    KdbVarSetInt(value, false, Value);
    FVars->SetVariable(number, value);
  }
  return number;
}

int32_t CoreSolverTest::NewIntArray(const std::string& Name, int32_t Bound) {
  TKdbArrayBounds bounds{};
  bounds[0] = Bound;
  TKdbArrayDescriptor descriptor;
  MakeArrayDescriptor(KdbVtInteger, 1, bounds, descriptor);
  return FVars->DeclareArrayVariable(Name, false, descriptor, KdbVtInteger);
}

TKdbVariant CoreSolverTest::ValueOf(int32_t Variable) {
  TKdbVariant value;
  FVars->GetVariable(Variable)->GetValue(value);
  return value;
}

int32_t CoreSolverTest::ErrorNumber() {
  TKdbVariant value;
  FVars->GetGlobalVariable(KdbSysVarErrorObject)->GetValue(value);
  auto* error = dynamic_cast<TErrorEasyObject*>(FSolver->GetObject(value.VObject));
  // -1 means that the variable leads to no error object, so it is not a number the object
  // reported.
  return error ? error->Code : -1;
}

std::u16string CoreSolverTest::ErrorMessage() {
  TKdbVariant value;
  FVars->GetGlobalVariable(KdbSysVarErrorObject)->GetValue(value);
  auto* error = dynamic_cast<TErrorEasyObject*>(FSolver->GetObject(value.VObject));
  if (error == nullptr) return u"?";
  TUserStack stack;
  error->CallMember(3, stack, true, true);
  std::u16string text = stack.Text(0);
  // The result in slot 0 is a wide buffer that has to be freed here; the text was copied into its
  // own string before that.
  char16_t* buffer = static_cast<char16_t*>(stack.Pointer(0));
  FreeWideBuffer(buffer);
  return text;
}
