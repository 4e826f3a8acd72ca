// The descent of the core solver: expression (sums), term (products),
// factor (one operand with its opcode), program variables, array elements
// and NLoop.  Scratch operands are locals of the descent, so an evaluation
// allocates only for texts.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/NumberText.h"
#include "language/solver/BuiltinRoutines.h"
#include "language/solver/DecodedLoopBody.h"
#include "language/solver/KdbCoreSolver.h"
#include "language/solver/KdbCoreSolverNumbers.h"
#include "language/solver/RoundProgram.h"
#include "platform/os/KdbStackProbe.h"
#include "language/values/KdbArrayVariable.h"
#include "language/values/KdbVars.h"
#include "language/values/ValueCompare.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr int32_t MaxRoundingDecimals = 10;

bool IsNumber(const TKdbVariant& V) { return V.VType == KdbVtInteger || V.VType == KdbVtReal; }

// Two Integers or two Reals combined by +, -, *, Mod or Div where the result
// fits, or two texts by +: the left operand takes the result, as the value
// arithmetic would give it.  False leaves both to the value arithmetic (other operators,
// overflow, division by zero and their errors).
bool CombineIntegers(uint8_t Op, int64_t& Left, int64_t Right) {
  int64_t n;
  switch (Op) {
    case ocPlus:
      if (__builtin_add_overflow(Left, Right, &n)) return false;
      break;
    case ocMinus:
      if (__builtin_sub_overflow(Left, Right, &n)) return false;
      break;
    case ocMultiply:
      if (__builtin_mul_overflow(Left, Right, &n)) return false;
      break;
    case ocMod:
    case ocDiv:
      if (Right == 0 || (Right == -1 && Left == std::numeric_limits<int64_t>::min())) return false;
      n = Op == ocMod ? Left % Right : Left / Right;
      break;
    default:
      return false;
  }
  Left = n;
  return true;
}

bool CombineReals(uint8_t Op, double& Left, double Right) {
  double x;
  switch (Op) {
    case ocPlus: x = Left + Right; break;
    case ocMinus: x = Left - Right; break;
    case ocMultiply: x = Left * Right; break;
    default: return false;
  }
  if (!std::isfinite(x)) return false;
  Left = x;
  return true;
}

bool CombineInPlace(uint8_t Op, TKdbVariant& Left, const TKdbVariant& Right) {
  if (Left.VType == KdbVtInteger && Right.VType == KdbVtInteger) return CombineIntegers(Op, Left.VInteger, Right.VInteger);
  if (Left.VType == KdbVtReal && Right.VType == KdbVtReal) return CombineReals(Op, Left.VReal, Right.VReal);
  // Two texts joined where they are, without a third.
  if (Op == ocPlus && Left.VType == KdbVtString && Right.VType == KdbVtString && &Left != &Right) {
    Left.Text += Right.Text;
    return true;
  }
  return false;
}

int32_t ClampIndex(int64_t Index) {
  if (Index < 0 || Index > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(Index);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sums and products

void TKdbCoreSolver::ReadExpression(TKdbVariant& Result) {
  ReadTerm(Result);
  ContinueExpression(Result);
}

void TKdbCoreSolver::ContinueExpression(TKdbVariant& Result) {
  uint8_t op = MatchOperator(ocPlus, ocMinus);
  if (op != 0 && Result.VType == KdbVtEmpty) {
    Fail(KdbErrorNoValue);
    op = 0;
  }
  if (op == 0) {
    ReadExpressionTail(Result);
    return;
  }
  TKdbVariant right;
  while (op != 0 && FErrorCode <= 0) {
    ReadTerm(right);
    if (FErrorCode > 0) break;
    if (right.VType == KdbVtEmpty) {
      Fail(KdbErrorNoValue);
      break;
    }
    CombineSum(op, Result, right);
    op = MatchOperator(ocPlus, ocMinus);
  }
  ReadExpressionTail(Result);
}

void TKdbCoreSolver::CombineSum(uint8_t Op, TKdbVariant& Result, const TKdbVariant& Right) {
  if (CombineInPlace(Op, Result, Right)) return;
  const TKdbResult result = Op == ocPlus ? AddValues(Result, Right) : SubtractValues(Result, Right);
  if (result < 0) FErrorCode = -result;
}

// The cast (186) and rounding suffixes after a sum.
void TKdbCoreSolver::ReadExpressionTail(TKdbVariant& Result) {
  if (FErrorCode <= 0 && AcceptChar(ocCast)) {
    uint16_t type = 0;
    if (!ReadWord(type)) return;
    if (IsExecuting()) {
      const TKdbResult result = CastValue(Result, Result, StrictTyping, type);
      if (result < 0) FErrorCode = -result;
    } else {
      KdbVarInitAsType(Result, TKdbValueType(type));
    }
  }
  if (FErrorCode > 0) return;
  ReadRoundingSuffix(Result);
}

// "; n" after a number: a Real is rounded to n decimals (at most ten), an
// Integer stays.  Without an integer literal the ";" is the caller's.
void TKdbCoreSolver::ReadRoundingSuffix(TKdbVariant& Result) {
  if (!IsNumber(Result) || !PeekChar(ocRoundTo)) return;
  int32_t pos = FPos + 1;
  int64_t decimals = 0;
  if (ReadCodeInteger(*FCode, pos, decimals) != 0) return;
  FPos = pos;
  if (Result.VType != KdbVtReal) return;
  if (decimals > MaxRoundingDecimals) decimals = MaxRoundingDecimals;
  if (decimals < 0) decimals = 0;
  RoundFloatDecimals(Result.VReal, static_cast<int32_t>(decimals));
}

void TKdbCoreSolver::ReadTerm(TKdbVariant& Result) {
  ReadFactor(Result);
  ContinueTerm(Result);
}

void TKdbCoreSolver::ContinueTerm(TKdbVariant& Result) {
  uint8_t op = MatchOperator(ocMultiply, ocDivide, ocMod, ocDiv);
  if (op == 0) return;
  if (Result.VType == KdbVtEmpty) {
    Fail(KdbErrorNoValue);
    return;
  }
  TKdbVariant right;
  while (op != 0 && FErrorCode <= 0) {
    ReadFactor(right);
    if (FErrorCode > 0) break;
    if (right.VType == KdbVtEmpty) {
      Fail(KdbErrorNoValue);
      break;
    }
    CombineProduct(op, Result, right);
    if (FErrorCode > 0) break;
    op = MatchOperator(ocMultiply, ocDivide, ocMod, ocDiv);
  }
}

void TKdbCoreSolver::CombineProduct(uint8_t Op, TKdbVariant& Result, const TKdbVariant& Right) {
  if (CombineInPlace(Op, Result, Right)) return;
  const int32_t before = FErrorCode;
  const TKdbValueType leftType = Result.VType;
  TKdbResult result = 0;
  switch (Op) {
    case ocMultiply: result = MultiplyValues(Result, Right, Result); break;
    case ocDivide: result = DivideValues(Result, Right, Result); break;
    case ocMod: result = Modulo(Result, Right, Result); break;
    default: result = IntDivide(Result, Right, Result); break;
  }
  if (result < 0) FErrorCode = -result;
  if (FErrorCode == KdbErrorTypeMismatch)
    ErrorText = EasyTypeName(uint16_t(Right.VType)) + u" -> " + EasyTypeName(uint16_t(leftType));
  if ((FErrorCode == KdbErrorOutOfRange || FErrorCode == KdbErrorDivisionByZero) && FMode != KdbModeExecute) {
    // A checking pass only wants the type of the product: a quotient is
    // a Real, Div and Mod give an Integer, a product a Real when either
    // factor is one.
    FErrorCode = before;
    const bool real = Op == ocDivide || (Op == ocMultiply && (leftType == KdbVtReal || Right.VType == KdbVtReal));
    const TKdbValueType type = real ? KdbVtReal : KdbVtInteger;
    if (Result.VType != type) KdbVarInitAsType(Result, type);
  }
}

// ---------------------------------------------------------------------------
// Factors

void TKdbCoreSolver::InitFactorResult(TKdbVariant& Result) {
  if (FSelf != 0 && IsValidObject(FSelf))
    KdbVarSetObject(Result, TKdbValueType(ClassIdToEasyType(GetObjectClassId(FSelf))), FSelf, false);
  else
    KdbVarSetObject(Result, KdbVtObject, 0, false);
}

// The stack is probed where the depth starts (each evaluation's first
// level) and every eighth level below: a few levels of descent take far
// less stack than the probe's margin.
bool TKdbCoreSolver::NestedTooDeeply() {
  constexpr int32_t ProbeEvery = 8;
  if (FNesting <= KdbMaxCodeNesting && (FNesting % ProbeEvery != 1 || !KdbStackIsLow())) return false;
  Fail(KdbErrorExpressionTooLong, u"");
  return true;
}

void TKdbCoreSolver::ReadFactor(TKdbVariant& Result) {
  if (AtEnd()) {
    Fail(KdbErrorIncomplete);
    return;
  }
  const TNestingLevel level(FNesting);
  if (NestedTooDeeply()) {
    FPos = static_cast<int32_t>(FCode->size()) + 1;
    return;
  }
  // The first opcode lies inside the code (checked above).
  const auto opcode = static_cast<uint8_t>((*FCode)[FPos++ - 1]);
  // Only the items that work on the value in hand see the self object;
  // every other item sets the result itself.
  if (opcode == ocProperty || opcode == ocMethod || opcode == ocLateMember || opcode == ocProcedure)
    InitFactorResult(Result);
  ReadOpcode(opcode, Result);
  ContinueFactor(Result);
}

void TKdbCoreSolver::ContinueFactor(TKdbVariant& Result) {
  for (;;) {
    if (FErrorCode > 0) return;
    // A null value goes on to its member too, which refuses it.
    const TKdbValueType type = Result.VType;
    const bool isObject = type == KdbVtOleObject || type == KdbVtNull ||
                          ((type < KdbVtInteger || type > KdbVtDateTime) && IsObjectTypeId(type));
    if (!isObject || !AcceptChar(ocMember)) break;
    uint8_t opcode = 0;
    if (!ReadByte(opcode)) return;
    ReadOpcode(opcode, Result);
  }
  if (Result.VType == KdbVtString && PeekChar(ocOpenIndex)) ReadSubstring(Result);
}

void TKdbCoreSolver::ReadSubstring(TKdbVariant& Result) {
  int64_t start = 0;
  int64_t count = 1;
  if (!ReadIntArg(start, ocOpenIndex, 0, true)) return;
  if (!ReadIntArg(count, ocComma, 1, false)) return;
  if (!ExpectChar(ocCloseIndex)) return;
  if (start < 1) start = 1;
  const auto length = static_cast<int64_t>(Result.Text.size());
  if (start > length || count <= 0) {
    Result.Text.clear();
    return;
  }
  if (count > length - start + 1) count = length - start + 1;
  Result.Text = Result.Text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

void TKdbCoreSolver::Negate(TKdbVariant& Result) {
  if (Result.VType == KdbVtReal) {
    Result.VReal = -Result.VReal;
  } else if (Result.VType == KdbVtInteger) {
    // The most negative Integer has no positive counterpart.
    if (Result.VInteger == std::numeric_limits<int64_t>::min()) {
      Fail(KdbErrorOutOfRange, u"");
      return;
    }
    Result.VInteger = -Result.VInteger;
  } else {
    Fail(KdbErrorOperatorMismatch, u"- & " + EasyTypeName(uint16_t(Result.VType)));
  }
}

void TKdbCoreSolver::ReadLiteral(uint8_t Opcode, TKdbVariant& Result) {
  switch (Opcode) {
    case ocReal: {
      double value = 0;
      if (!CodeFailed(ReadCodeReal(*FCode, FPos, value))) KdbVarSetReal(Result, false, value);
      break;
    }
    case ocString: {
      std::u16string text;
      if (ReadWideText(text)) KdbVarSetString(Result, std::move(text), false);
      break;
    }
    case ocInt64: {
      int64_t value = 0;
      if (ReadInt64(value)) KdbVarSetInt(Result, false, value);
      break;
    }
    case ocWord: {
      uint16_t value = 0;
      if (ReadWord(value)) KdbVarSetInt(Result, false, value);
      break;
    }
    case ocByte:
    case ocTableNo: {
      uint8_t value = 0;
      if (!ReadByte(value)) break;
      KdbVarSetInt(Result, false, value);
      if (Opcode == ocTableNo) EnterLevel(static_cast<uint16_t>(ContextTableNo(value)));
      break;
    }
    case ocTime: {
      int64_t ticks = 0;
      if (ReadInt64(ticks)) KdbVarSetTime(Result, ticks);
      break;
    }
    case ocDate: {
      int32_t packed = 0;
      if (!CodeFailed(ReadCodeInt32(*FCode, FPos, packed))) KdbVarSetDate(Result, KdbDateToDayNo(packed));
      break;
    }
    default: {
      TKdbTimeStamp stamp;
      if (!CodeFailed(ReadCodeTimeStamp(*FCode, FPos, stamp))) KdbVarSetDateTime(Result, stamp);
      break;
    }
  }
}

void TKdbCoreSolver::ReadOpcode(uint8_t Opcode, TKdbVariant& Result) {
  switch (Opcode) {
    case ocOpen:
      ReadExpression(Result);
      ExpectClose();
      return;
    case ocPlus:
      ReadFactor(Result);
      return;
    case ocMinus:
      ReadFactor(Result);
      if (FErrorCode <= 0) Negate(Result);
      return;
    case ocNull:
      KdbVarSetNull(Result);
      return;
    case ocReal:
    case ocString:
    case ocInt64:
    case ocWord:
    case ocByte:
    case ocTableNo:
    case ocTime:
    case ocDate:
    case ocDateTime:
      ReadLiteral(Opcode, Result);
      return;
    case ocHostName: {
      std::string name;
      if (!CodeFailed(ReadCodeShortString(*FCode, FPos, name))) KdbVarSetString(Result, u"", false);
      return;
    }
    case ocVariableAlias:
    case ocVariable:
      ReadVariable(Result);
      return;
    case ocProperty:
    case ocMethod:
    case ocLateMember:
    case ocProcedure:
    case ocExternalCall:
    case ocGlobalFunction:
      ReadCallItem(Opcode, Result);
      return;
    case ocField:
      ReadField(Result);
      return;
    case ocPrint:
    case ocFields: {
      std::string text;
      if (CodeFailed(ReadCodeShortString(*FCode, FPos, text))) return;
      KdbVarSetString(Result, AnsiToWide(text), false);
      if (Opcode == ocPrint && IsExecuting() && FPrintHook) FErrorCode = FPrintHook(text, GetContext());
      return;
    }
    case ocAllFields:
      KdbVarSetString(Result, std::u16string(1, char16_t(ocAllFields)), false);
      EnterLevel(1);
      MarkVolatile();
      return;
    case ocLoop:
      ReadLoop(Result);
      return;
    case ocList: {
      std::string nested;
      if (CodeFailed(ReadCodeBlock(*FCode, FPos, nested))) return;
      std::u16string text(nested.size(), u'\0');
      for (size_t i = 0; i < nested.size(); ++i) text[i] = static_cast<uint8_t>(nested[i]);
      KdbVarSetString(Result, std::move(text), false);
      MarkVolatile();
      return;
    }
    case ocArray:
      ReadArrayElement(Result);
      return;
    case ocFieldPath:
      ReadFieldPath(Result);
      return;
    case ocGroupDateTime:
    case ocGroupString:
    case ocGroupMath:
    case ocGroupTable:
    case ocGroupTextFile:
    case ocGroupSearch:
    case ocGroupMisc:
    case ocGroupTextAttribute:
    case ocChoice:
    case ocChoiceScan:
    case ocSel:
    case ocLoopRecs:
    case ocExists:
    case ocCountRecs:
    case ocExecMacro:
    case ocSumRecs:
      EvaluateBuiltin(Opcode, Result);
      return;
    default:
      Fail(KdbErrorNotAllowedHere, std::u16string(1, char16_t(Opcode)));
      return;
  }
}

// ---------------------------------------------------------------------------
// Program variables and arrays

const TKdbVariant* TKdbCoreSolver::PlainVariableArg(int32_t& End) {
  const TKdbCode& code = *FCode;
  if (FErrorCode > 0 || FPos < 1 || size_t(FPos) + 3 > code.size() || uint8_t(code[size_t(FPos - 1)]) != ocVariable)
    return nullptr;
  // The variable's number, then the end of the argument.
  const uint8_t next = uint8_t(code[size_t(FPos + 2)]);
  if (next != ocComma && next != ocClose) return nullptr;
  int32_t pos = FPos + 1;
  uint16_t number = 0;
  if (ReadCodeWord(code, pos, number) != 0) return nullptr;
  const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, number));
  const TKdbVariant* value = scalar != nullptr ? scalar->Value() : nullptr;
  // Where the reader's own nesting check could fail, it decides.
  if (value == nullptr || FNesting + 8 > KdbMaxCodeNesting || KdbStackIsLow()) return nullptr;
  End = pos;
  return value;
}

bool TKdbCoreSolver::ReadTextVariableArg(std::u16string& Value) {
  int32_t end = 0;
  const TKdbVariant* value = PlainVariableArg(end);
  if (value == nullptr || value->VType != KdbVtString) return false;
  Value.assign(value->Text);
  FPos = end;
  return true;
}

void TKdbCoreSolver::ReadVariable(TKdbVariant& Result) {
  uint16_t number = 0;
  if (!ReadWord(number)) return;
  if (!AcceptChar(ocAssign)) {
    // A plain scalar is read from its slot directly: its read has no level
    // and no side effect.
    if (const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, number))) {
      scalar->TKdbSingleVariable::GetValue(Result);
      return;
    }
    uint16_t level = 0;
    const TKdbResult result = FVariables.ReadVariable(number, FMode, level, Result);
    if (result < 0) Fail(-result, u"");
    EnterLevel(level);
    if (level > 0) MarkVolatile();
    return;
  }
  if (FVariables.IsConstant(number)) {
    Fail(KdbErrorAssignToConstant, u"");
    return;
  }
  ReadExpression(Result);
  if (FErrorCode <= 0 && Result.VType == KdbVtEmpty) Fail(KdbErrorNoValue);
  if (FErrorCode <= 0) {
    int32_t error = FErrorCode;
    StoreResult(number, Result, error);
    FErrorCode = error;
  }
  ReportAssignmentError();
}

// With the report-errors flag on, a failed assignment is reported at once
// and the evaluation goes on.
void TKdbCoreSolver::ReportAssignmentError() {
  if (FErrorCode <= 0 || !ReportErrors) return;
  TKdbLocalSession* session = LocalSession();
  if (session && session->AbortRequested()) return;
  ReportError(FErrorCode, ErrorText);
  FErrorCode = 0;
}

void TKdbCoreSolver::ReadArrayElement(TKdbVariant& Result) {
  uint16_t number = 0;
  uint8_t dimensions = 0;
  if (!ReadWord(number) || !ReadByte(dimensions)) return;
  TKdbArrayIndexes indexes{};
  for (int32_t i = 0; i < dimensions; ++i) {
    int64_t index = 0;
    if (!ReadIntArg(index, i == 0 ? ocOpenIndex : ocComma, 0, true)) return;
    if (i < KdbArrayMaxDims) indexes[i] = ClampIndex(index);
  }
  if (!ExpectChar(ocCloseIndex)) return;
  TKdbArrayVariable* array = FVariables.GetArrayVariable(number);
  if (array == nullptr || dimensions > KdbArrayMaxDims) {
    Fail(KdbErrorArrayExpected, u"");
    return;
  }
  const uint16_t elementType = array->LanguageType();
  if (AcceptChar(ocAssign)) {
    ReadExpression(Result);
    if (FErrorCode <= 0 && IsExecuting() && !ValidationFlag) {
      if (IsTypeCompatible(elementType, Result.VType, StrictTyping)) {
        int32_t result = array->CheckIndexes(indexes);
        if (result == 0) result = array->SetElement(indexes, Result);
        if (result < 0) Fail(-result, u"");
      } else {
        Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(Result.VType)) + u" -> " + EasyTypeName(elementType));
      }
    }
    ReportAssignmentError();
    return;
  }
  if (!IsExecuting()) {
    SetSampleValue(elementType, Result);
    return;
  }
  int32_t result = array->CheckIndexes(indexes);
  if (result == 0) result = array->GetElement(indexes, Result);
  if (result < 0) Fail(-result, u"");
}

// ---------------------------------------------------------------------------
// NLoop: 215, 250, the length L, L bytes of loop code (variable, bound,
// body items separated by ","), a zero byte.

void TKdbCoreSolver::ReadLoop(TKdbVariant& Result) {
  uint8_t length = 0;
  if (!AcceptChar(ocLoopCodeLength)) {
    Fail(KdbErrorNotAllowedHere, std::u16string(1, char16_t(ocLoop)));
    return;
  }
  if (!ReadByte(length)) return;
  const int32_t end = FPos + length + 1;
  if (end - 1 > static_cast<int32_t>(FCode->size())) {
    Fail(KdbErrorIncomplete);
    return;
  }
  if (!AcceptChar(ocVariable)) {
    Fail(KdbErrorVariableExpected, u"");
    return;
  }
  uint16_t variable = 0;
  int64_t bound = 0;
  if (!ReadWord(variable) || !ReadIntArg(bound, ocComma, 0, true)) return;
  const int32_t body = FPos;
  const auto rounds = static_cast<int32_t>(bound);
  if (IsExecuting()) {
    // The decoded body serves the rounds where the reader would not run
    // out of levels or stack on it: its items nest at most 32 levels, and
    // the stack holds far more than their descent would take.
    constexpr size_t DecodedStackReserve = 4 * 1024 * 1024;
    TDecodedLoopBody decoded;
    const bool useDecoded = DecodedLoops && rounds > 0 && FNesting + 2 * 32 < KdbMaxCodeNesting &&
                            KdbStackHeadroom() > DecodedStackReserve &&
                            DecodeLoopBody(*FCode, body, end - 1, decoded);
    // Calls of procedures whose bodies the host marked run those bodies
    // in their place, while the binding finds the marks unchanged.
    if (useDecoded && !decoded.Plain) {
      if (!FDecodedCodes) FDecodedCodes = std::make_unique<TDecodedCodeCache>();
      InlineNumberBodies(
          decoded,
          [this](uint16_t Procedure) -> const TKdbCode* {
            const TKdbEasyProc* procedure = FVariables.GetProcedure(Procedure);
            return procedure != nullptr && !procedure->NumberBody().empty() ? &procedure->NumberBody() : nullptr;
          },
          FDecodedCodes.get());
    }
    TDecodedBinding binding;
    TDecodedBinding* bound = useDecoded ? &binding : nullptr;
    TKdbVariant counter;
    for (int64_t k = 0; rounds >= 0 && k <= rounds; ++k) {
      if (FErrorCode > 0) return;
      if (bound != nullptr && (bound->Stale || bound->Version != FVariables.LayoutVersion()))
        BindDecoded(decoded, variable, *bound);
      if (bound != nullptr && decoded.Plain && FCode->size() == decoded.CodeSize &&
          BoundRoundsReady(decoded, *bound)) {
        k = RunBoundRounds(decoded, *bound, body, k, rounds);
        continue;
      }
      StoreLoopCounter(variable, k, counter, bound);
      FPos = body;
      if (useDecoded && FCode->size() == decoded.CodeSize)
        RunDecodedBody(decoded, bound);
      else
        ReadLoopBody();
    }
  } else {
    ReadLoopBody();
  }
  FPos = end;
  KdbVarSetInt(Result, false, bound);
}

namespace {
void StoreBoundNumber(TKdbVariant& Target, bool IsReal, int64_t Integer, double Real);

// The number of a whole code "v := sum" stored as the reader stores it,
// into a writable scalar of the number's own type; false, with nothing
// stored, for any other target.  A code without assignment stores nothing.
bool StoreDecodedAssignment(const TDecodedLoopBody& Form, const TDecodedBinding& Binding,
                            const TDecodedNumber& Value) {
  if (Form.Items.empty()) return true;
  const TDecodedScalar& target = Binding.Scalars[Form.Items.front().Slot];
  if (target.Value == nullptr || !target.Writable || target.Type != (Value.IsReal ? KdbVtReal : KdbVtInteger))
    return false;
  StoreBoundNumber(*target.Value, Value.IsReal, Value.Integer, Value.Real);
  return true;
}
}  // namespace


bool TKdbCoreSolver::EvaluateDecodedCode(const TKdbCode& Code, TKdbVariant& Result) {
  // The reader probes the stack at a code's first level and fails there
  // when it is low: so does this.
  if (KdbStackIsLow()) return false;
  if (!FDecodedCodes) FDecodedCodes = std::make_unique<TDecodedCodeCache>();
  const TDecodedLoopBody* form = FDecodedCodes->Find(Code);
  if (form == nullptr) return false;
  TDecodedNumber value;
  if (form->Steps.empty()) {
    if (!form->Items.empty() || !EvaluateDecoded(*form, form->Root, value)) return false;
  } else {
    // Frame-relative numbers are bound anew at each evaluation, unless the
    // variables found are still those bound (a body called again at the
    // same frame base).
    TDecodedBinding& binding = FDecodedCodes->Binding();
    if (!DecodedScalarsStillBound(*form, binding)) BindDecoded(*form, 0, binding);
    const TDecodedStep* steps = form->Steps.data();
    const TFusedStep* fused = form->Fused.data();
    if (!RunItemSteps(form->RootKind, binding, fused, fused + form->Fused.size(), steps, steps + form->Steps.size(),
                      value))
      return false;
    // Any other store than the reader's is left to it, as nothing has
    // changed yet.
    if (!StoreDecodedAssignment(*form, binding, value)) return false;
  }
  SetResultNumber(Result, value);
  return true;
}

bool TKdbCoreSolver::RunNumberBody(const TKdbEasyProc& Procedure, const TDecodedNumber* Arguments, int32_t Count,
                                   TKdbVariant& Result) {
  if (!RoomForCall(FVariables, Procedure)) return false;
  if (!FDecodedCodes) FDecodedCodes = std::make_unique<TDecodedCodeCache>();
  const TDecodedLoopBody* form = FDecodedCodes->Find(Procedure.NumberBody());
  TDecodedNumber value;
  if (form == nullptr || !UsableNumberBody(*form) || !RunNumberBodyForm(*form, Arguments, Count, value)) return false;
  SetResultNumber(Result, value);
  return true;
}

bool TKdbCoreSolver::RunNumberBodyForm(const TDecodedLoopBody& Form, const TDecodedNumber* Arguments, int32_t Count,
                                       TDecodedNumber& Value, TDecodedStatement* Kept) {
  const TDecodedLoopBody* form = &Form;
  if (!FNumberBodyBinding) FNumberBodyBinding = std::make_unique<TDecodedBinding>();
  if (FNumberBodyArguments.size() < size_t(Count)) FNumberBodyArguments.resize(size_t(Count));
  // The frame's first variables are the parameters, frame-relative 1 on.
  uint32_t reals = 0;
  for (int32_t i = 0; i < Count; ++i) {
    TKdbVariant& value = FNumberBodyArguments[size_t(i)];
    value.VType = Arguments[i].IsReal ? KdbVtReal : KdbVtInteger;
    value.VInteger = Arguments[i].Integer;
    value.VReal = Arguments[i].Real;
    if (Arguments[i].IsReal) reals |= 1u << (i & 31);
  }
  // The statement's binding holds while what it was bound to stays: the
  // parameters' values where they were and of the same types, the program
  // variables under the same layout.
  const bool kept = Kept != nullptr && Kept->BodyBound && Count <= 32 && Kept->BodyReals == reals &&
                    Kept->BodyParameters == FNumberBodyArguments.data() &&
                    Kept->BodyVersion == FVariables.LayoutVersion();
  TDecodedBinding& binding = Kept != nullptr ? Kept->BodyBinding : *FNumberBodyBinding;
  if (!kept) {
    if (Kept != nullptr) Kept->BodyBound = false;
    binding.Scalars.resize(form->Scalars.size());
    for (size_t i = 0; i < form->Scalars.size(); ++i) {
      const uint16_t number = form->Scalars[i];
      TDecodedScalar& slot = binding.Scalars[i];
      if (number >= KdbFrameRelative) {
        const int32_t parameter = (number & 0x7FFF) - 1;
        if (parameter < 0 || parameter >= Count) return false;
        TKdbVariant& value = FNumberBodyArguments[size_t(parameter)];
        slot = {&value, uint16_t(value.VType), false};
        continue;
      }
      TKdbSingleVariable* scalar = ExactSingleVariable(FVariables.GetVariable(number, false));
      if (scalar == nullptr || scalar->Value() == nullptr) return false;
      slot = {scalar->Value(), scalar->LanguageType(), false};
    }
    if (Kept != nullptr && Count <= 32) {
      Kept->BodyBound = true;
      Kept->BodyParameters = FNumberBodyArguments.data();
      Kept->BodyReals = reals;
      Kept->BodyVersion = FVariables.LayoutVersion();
    }
  }
  const TDecodedStep* steps = form->Steps.data();
  const TFusedStep* fused = form->Fused.data();
  if (!RunItemSteps(form->RootKind, binding, fused, fused + form->Fused.size(), steps, steps + form->Steps.size(),
                    Value))
    return false;
  // As a value of the number's type holds it.
  Value = Value.IsReal ? TDecodedNumber{true, 0, Value.Real} : TDecodedNumber{false, Value.Integer, 0};
  return true;
}

bool TKdbCoreSolver::DecodedScalarsStillBound(const TDecodedLoopBody& Body, const TDecodedBinding& Binding) {
  if (Binding.Stale || ValidationFlag || Binding.Version != FVariables.LayoutVersion() || !Body.Arrays.empty() ||
      !Binding.Arrays.empty() || Binding.Counter != nullptr || Binding.Scalars.size() != Body.Scalars.size())
    return false;
  // Each scalar checked as BindDecoded finds it: a variable freed and
  // declared again since (a frame made anew) passes only with the same
  // value, type and constancy, which is what a new binding would hold.
  for (size_t i = 0; i < Body.Scalars.size(); ++i) {
    const TDecodedScalar& slot = Binding.Scalars[i];
    const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, Body.Scalars[i]));
    if (slot.Value == nullptr || scalar == nullptr || scalar->Value() != slot.Value ||
        scalar->LanguageType() != slot.Type || scalar->IsConstant() == slot.Writable)
      return false;
  }
  return true;
}

// Binds the slots of a decoded body and the loop variable; with the
// validation flag on nothing is bound, as nothing is stored.
void TKdbCoreSolver::BindDecoded(const TDecodedLoopBody& Body, uint16_t Counter, TDecodedBinding& Binding) {
  Binding.Stale = false;
  Binding.Version = FVariables.LayoutVersion();
  Binding.Scalars.assign(Body.Scalars.size(), TDecodedScalar{});
  Binding.Arrays.assign(Body.Arrays.size(), TDecodedArray{});
  Binding.Counter = nullptr;
  Binding.InlinedReady = false;
  if (ValidationFlag) return;
  auto valueOf = [this](uint16_t Number, TDecodedScalar& Slot) {
    TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, Number));
    if (scalar == nullptr || scalar->Value() == nullptr) return;
    Slot = {scalar->Value(), scalar->LanguageType(), !scalar->IsConstant()};
  };
  for (size_t i = 0; i < Body.Scalars.size(); ++i) valueOf(Body.Scalars[i], Binding.Scalars[i]);
  for (size_t i = 0; i < Body.Arrays.size(); ++i) {
    TKdbArrayVariable* array = FVariables.GetArrayVariable(Body.Arrays[i]);
    TKdbArrayValue* value = array != nullptr ? array->Value() : nullptr;
    if (value == nullptr || value->Descriptor().DimCount != 1 || value->ElementType() != array->LanguageType() ||
        (value->ElementType() != KdbVtInteger && value->ElementType() != KdbVtReal) ||
        value->Descriptor().ElementSize != 8)
      continue;
    Binding.Arrays[i] = {value, value->ElementType()};
  }
  TDecodedScalar counter;
  valueOf(Counter, counter);
  if (counter.Type == KdbVtInteger) Binding.Counter = counter.Value;
  Binding.InlinedReady = true;
  for (const TInlinedCall& call : Body.Inlined)
    if (!InlinedCallReady(call)) Binding.InlinedReady = false;
}

namespace {

static_assert(std::endian::native == std::endian::little, "array elements are stored with the lower byte first");

// The bound element at Index; nil outside the array.
uint8_t* BoundElement(TKdbArrayValue& Array, int64_t Index) {
  if (Index < 0 || Index > Array.Descriptor().Bounds[0] || Index >= Array.ItemCount()) return nullptr;
  return Array.Data().data() + static_cast<size_t>(Index) * 8;
}

// Stores a number into a scalar of its own type, as a copy of the number
// would.
void StoreBoundNumber(TKdbVariant& Target, bool IsReal, int64_t Integer, double Real) {
  if (IsReal) {
    if (Target.VType == KdbVtReal) Target.VReal = Real;
    else KdbVarSetReal(Target, false, Real);
  } else {
    if (Target.VType == KdbVtInteger) Target.VInteger = Integer;
    else KdbVarSetInt(Target, false, Integer);
  }
}

// Field by field: the number was written so, and one wide read of it
// would wait for the writes.
void CopyNumber(const TDecodedNumber& From, TDecodedNumber& To) {
  To.IsReal = From.IsReal;
  To.Integer = From.Integer;
  To.Real = From.Real;
}

}  // namespace

// The loop variable takes the round's number: straight into a bound
// Integer, else as any stored result (which may leave the binding stale).
[[gnu::always_inline]] inline void TKdbCoreSolver::StoreLoopCounter(uint16_t Variable, int64_t K, TKdbVariant& Counter, TDecodedBinding* Binding) {
  if (Binding != nullptr && Binding->Counter != nullptr && FErrorCode <= 0) {
    if (FErrorCode == KdbErrorCodeVolatile) FErrorCode = 0;
    StoreBoundNumber(*Binding->Counter, false, K, 0);
    return;
  }
  KdbVarSetInt(Counter, false, K);
  int32_t error = FErrorCode;
  StoreResult(Variable, Counter, error);
  FErrorCode = error;
  if (Binding != nullptr) Binding->Stale = true;
}

// An item wholly from the bound slots: its value of the target's own type
// stored straight; false, with nothing changed, where anything else must
// decide.
[[gnu::always_inline]] inline bool TKdbCoreSolver::RunBoundItem(const TDecodedLoopBody& Body, const TDecodedBinding& Binding,
                                  const TDecodedItem& Item, TDecodedNumber& Value, const TKdbVariant*& Text) {
  TDecodedNumber value;
  const TDecodedStep* steps = Body.Steps.data();
  const TFusedStep* fused = Body.Fused.data();
  Text = nullptr;
  if (Item.Index < 0) {
    const TDecodedScalar& target = Binding.Scalars[Item.Slot];
    if (Item.Append && target.Value != nullptr && target.Value->VType == KdbVtString) {
      if (!RunBoundAppend(Body, Binding, Item)) return false;
      Text = target.Value;
      return true;
    }
    if (Item.Root < 0 || target.Value == nullptr || !target.Writable ||
        !RunItemSteps(Item.RootKind, Binding, fused + Item.RootFusedFrom, fused + Item.RootFusedTo,
                      steps + Item.RootFrom, steps + Item.RootTo, value) ||
        target.Type != (value.IsReal ? KdbVtReal : KdbVtInteger))
      return false;
    FPos = Item.End;
    if (FErrorCode == KdbErrorCodeVolatile) FErrorCode = 0;
    StoreBoundNumber(*target.Value, value.IsReal, value.Integer, value.Real);
    CopyNumber(value, Value);
    return true;
  }
  const TDecodedArray& target = Binding.Arrays[Item.Slot];
  TDecodedNumber index;
  if (target.Value == nullptr ||
      !RunItemSteps(Item.IndexKind, Binding, fused + Item.IndexFusedFrom, fused + Item.IndexFusedTo,
                    steps + Item.IndexFrom, steps + Item.IndexTo, index) ||
      index.IsReal ||
      !RunItemSteps(Item.RootKind, Binding, fused + Item.RootFusedFrom, fused + Item.RootFusedTo,
                    steps + Item.RootFrom, steps + Item.RootTo, value) ||
      target.Type != (value.IsReal ? KdbVtReal : KdbVtInteger))
    return false;
  uint8_t* element = BoundElement(*target.Value, index.Integer);
  if (element == nullptr) return false;
  FPos = Item.End;
  if (value.IsReal)
    std::memcpy(element, &value.Real, 8);
  else
    std::memcpy(element, &value.Integer, 8);
  CopyNumber(value, Value);
  return true;
}

// "v := v + operand" where v is a text variable and the operand a text:
// joined where v's text is held.  The reader reads both, joins them in its
// scratch value and stores that unconverted, as v holds a text: the same
// text, no level, no error, and a volatile mark cleared as a store does.
bool TKdbCoreSolver::RunBoundAppend(const TDecodedLoopBody& Body, const TDecodedBinding& Binding,
                                    const TDecodedItem& Item) {
  const TDecodedScalar& target = Binding.Scalars[Item.Slot];
  if (!target.Writable || target.Type != KdbVtString) return false;
  const std::u16string* text = nullptr;
  if (Item.Text >= 0) {
    text = &Body.Texts[size_t(Item.Text)];
  } else {
    const TKdbVariant* operand = Binding.Scalars[Item.Operand].Value;
    if (operand == nullptr || operand == target.Value || operand->VType != KdbVtString) return false;
    text = &operand->Text;
  }
  FPos = Item.End;
  if (FErrorCode == KdbErrorCodeVolatile) FErrorCode = 0;
  target.Value->Text += *text;
  return true;
}

namespace {

bool CombineNumbers(uint8_t Op, TDecodedNumber& Left, const TDecodedNumber& Right) {
  if (Left.IsReal != Right.IsReal) return false;
  return Left.IsReal ? CombineReals(Op, Left.Real, Right.Real) : CombineIntegers(Op, Left.Integer, Right.Integer);
}

// A routine of two Integers from its function, where the table still runs
// the routine that function stands for.
bool CallPair(uint8_t Group, uint8_t Code, TDecodedNumber& Left, const TDecodedNumber& Right) {
  if (Left.IsReal || Right.IsReal) return false;
  const TKdbIntegerPairFunction function = FindIntegerPairFunction(Group, Code);
  if (function == nullptr) return false;
  Left.Integer = function(Left.Integer, Right.Integer);
  return true;
}

bool ReadBoundScalar(const TKdbVariant* Held, TDecodedNumber& Value) {
  if (Held == nullptr) return false;
  if (Held->VType == KdbVtInteger) Value = {false, Held->VInteger, 0};
  else if (Held->VType == KdbVtReal) Value = {true, 0, Held->VReal};
  else return false;
  return true;
}

}  // namespace

namespace {

// An operator of FusedOperators, by its place, on numbers of one type:
// false where the reader must decide.  Reals are checked for finiteness
// once, on the sum's value: an infinity or a NaN stays one through +, -,
// * and negation, so a sum is finite exactly when every step was.
template <int Place, class T>
[[gnu::always_inline]] inline bool ApplyFused(T& Left, T Right) {
  if constexpr (std::is_same_v<T, int64_t>) {
    if constexpr (Place == 0) return !__builtin_add_overflow(Left, Right, &Left);
    if constexpr (Place == 1) return !__builtin_sub_overflow(Left, Right, &Left);
    if constexpr (Place == 2) return !__builtin_mul_overflow(Left, Right, &Left);
    if constexpr (Place == 3 || Place == 4) {
      if (Right == 0 || (Right == -1 && Left == std::numeric_limits<int64_t>::min())) return false;
      Left = Place == 3 ? Left % Right : Left / Right;
      return true;
    }
  } else {
    if constexpr (Place == 0) Left = Left + Right;
    if constexpr (Place == 1) Left = Left - Right;
    if constexpr (Place == 2) Left = Left * Right;
    return Place <= 2;
  }
}
static_assert(FusedOperators[0] == ocPlus && FusedOperators[1] == ocMinus && FusedOperators[2] == ocMultiply &&
              FusedOperators[3] == ocMod && FusedOperators[4] == ocDiv);

// The fused steps on numbers of one type, T: int64_t for Integers, double
// for Reals (which take no elements and no routines).  The top number is
// held apart from the stack (Top), so that a chain of steps on it stays in
// a register instead of going through memory at every step.  Inlined
// where it runs, so that a round's few steps pay no call.
template <class T>
[[gnu::always_inline]] inline bool RunTypedSteps(const TDecodedBinding& Binding, const TFusedStep* Step,
                                                 const TFusedStep* End, T& Value) {
  constexpr bool Integers = std::is_same_v<T, int64_t>;
  constexpr uint16_t Type = Integers ? KdbVtInteger : KdbVtReal;
  T stack[MaxDecodedStack];  // the numbers below the top
  int32_t below = 0;         // their count
  T top{};
  bool any = false;
  const TDecodedScalar* scalars = Binding.Scalars.data();
  const auto push = [&](T Number) {
    if (any) stack[below++] = top;
    top = Number;
    any = true;
  };
  const auto read = [scalars](uint16_t Slot, T& Number) {
    const TKdbVariant* held = scalars[Slot].Value;
    if (held == nullptr || held->VType != Type) return false;
    if constexpr (Integers)
      Number = held->VInteger;
    else
      Number = held->VReal;
    return true;
  };
  const auto literal = [](const TFusedStep& S) {
    if constexpr (Integers)
      return S.IntValue;
    else
      return S.RealValue;
  };
#define KDB_FUSED_CASE(Shape, Place, ...) \
  case TFusedStep::Shape + Place: {        \
    constexpr int place = Place;           \
    __VA_ARGS__                            \
    break;                                 \
  }
#define KDB_FUSED_CASES(Shape, ...)            \
  KDB_FUSED_CASE(Shape, 0, __VA_ARGS__)        \
  KDB_FUSED_CASE(Shape, 1, __VA_ARGS__)        \
  KDB_FUSED_CASE(Shape, 2, __VA_ARGS__)        \
  KDB_FUSED_CASE(Shape, 3, __VA_ARGS__)        \
  KDB_FUSED_CASE(Shape, 4, __VA_ARGS__)
  for (; Step != End; ++Step) {
    switch (Step->Code) {
      case TFusedStep::Const:
        push(literal(*Step));
        break;
      case TFusedStep::Var: {
        T number;
        if (!read(Step->Slot, number)) return false;
        push(number);
        break;
      }
      case TFusedStep::Negate:
        if constexpr (Integers)
          if (top == std::numeric_limits<int64_t>::min()) return false;
        top = -top;
        break;
      case TFusedStep::Element:
      case TFusedStep::ElementOfVar:
        if constexpr (Integers) {
          const TDecodedArray& array = Binding.Arrays[Step->Slot];
          if (array.Value == nullptr || array.Type != KdbVtInteger) return false;
          int64_t index = top;
          if (Step->Code == TFusedStep::ElementOfVar && !read(Step->Right, index)) return false;
          const uint8_t* element = BoundElement(*array.Value, index);
          if (element == nullptr) return false;
          int64_t number;
          std::memcpy(&number, element, 8);
          if (Step->Code == TFusedStep::ElementOfVar)
            push(number);
          else
            top = number;
          break;
        }
        return false;
      case TFusedStep::Pair:
        if constexpr (Integers) {
          const TKdbIntegerPairFunction function = FindIntegerPairFunction(uint8_t(Step->Right), Step->Op);
          if (function == nullptr) return false;
          top = function(stack[--below], top);
          break;
        }
        return false;
      KDB_FUSED_CASES(VarOpConst, {
        T number;
        if (!read(Step->Slot, number) || !ApplyFused<place>(number, literal(*Step))) return false;
        push(number);
      })
      KDB_FUSED_CASES(VarOpVar, {
        T number, right;
        if (!read(Step->Slot, number) || !read(Step->Right, right) || !ApplyFused<place>(number, right)) return false;
        push(number);
      })
      KDB_FUSED_CASES(OpConst, {
        if (!ApplyFused<place>(top, literal(*Step))) return false;
      })
      KDB_FUSED_CASES(OpVar, {
        T right;
        if (!read(Step->Slot, right) || !ApplyFused<place>(top, right)) return false;
      })
      KDB_FUSED_CASES(VarOp, {
        T number;
        if (!read(Step->Slot, number) || !ApplyFused<place>(number, top)) return false;
        top = number;
      })
      KDB_FUSED_CASES(Binary, {
        T left = stack[--below];
        if (!ApplyFused<place>(left, top)) return false;
        top = left;
      })
      default:
        return false;
    }
  }
#undef KDB_FUSED_CASES
#undef KDB_FUSED_CASE
  if constexpr (!Integers)
    if (!std::isfinite(top)) return false;
  Value = top;
  return true;
}

}  // namespace

[[gnu::always_inline]] inline bool TKdbCoreSolver::RunItemSteps(TDecodedStepsKind Kind, const TDecodedBinding& Binding,
                                  const TFusedStep* Fused, const TFusedStep* FusedEnd, const TDecodedStep* Step,
                                  const TDecodedStep* End, TDecodedNumber& Value) {
  // Steps on one type fail at the first operand of another; RunSteps then
  // decides from the start, which repeats no side effect.
  if (Kind == TDecodedStepsKind::Integers && RunTypedSteps(Binding, Fused, FusedEnd, Value.Integer)) {
    Value.IsReal = false;
    Value.Real = 0;
    return true;
  }
  if (Kind == TDecodedStepsKind::Reals && RunTypedSteps(Binding, Fused, FusedEnd, Value.Real)) {
    Value.IsReal = true;
    Value.Integer = 0;
    return true;
  }
  return RunSteps(Binding, Step, End, Value);
}

// The steps of a sum over the bound slots, as EvaluateDecoded gives its
// nodes: false, with nothing changed, where the reader must decide.
bool TKdbCoreSolver::RunSteps(const TDecodedBinding& Binding, const TDecodedStep* Step, const TDecodedStep* End,
                              TDecodedNumber& Value) {
  TDecodedNumber stack[MaxDecodedStack];
  int32_t top = -1;
  if (!RunStepsOn(Binding, Step, End, stack, top)) return false;
  CopyNumber(stack[0], Value);
  return true;
}

bool TKdbCoreSolver::RunStepsOn(const TDecodedBinding& Binding, const TDecodedStep* Step, const TDecodedStep* End,
                                TDecodedNumber* stack, int32_t& top) {
  for (; Step != End; ++Step) {
    switch (Step->Kind) {
      case TDecodedStep::Integer:
        stack[++top] = {false, Step->IntValue, 0};
        break;
      case TDecodedStep::Real:
        stack[++top] = {true, 0, Step->RealValue};
        break;
      case TDecodedStep::Variable:
        if (!ReadBoundScalar(Binding.Scalars[Step->Slot].Value, stack[++top])) return false;
        break;
      case TDecodedStep::Element: {
        const TDecodedArray& array = Binding.Arrays[Step->Slot];
        TDecodedNumber& number = stack[top];
        if (array.Value == nullptr || number.IsReal) return false;
        const uint8_t* element = BoundElement(*array.Value, number.Integer);
        if (element == nullptr) return false;
        number.IsReal = array.Type == KdbVtReal;
        if (number.IsReal)
          std::memcpy(&number.Real, element, 8);
        else
          std::memcpy(&number.Integer, element, 8);
        break;
      }
      case TDecodedStep::Negate: {
        TDecodedNumber& number = stack[top];
        if (number.IsReal) {
          number.Real = -number.Real;
        } else {
          if (number.Integer == std::numeric_limits<int64_t>::min()) return false;
          number.Integer = -number.Integer;
        }
        break;
      }
      case TDecodedStep::Binary:
        --top;
        if (!CombineNumbers(Step->Op, stack[top], stack[top + 1])) return false;
        break;
      case TDecodedStep::BinaryInteger:
        if (!CombineNumbers(Step->Op, stack[top], TDecodedNumber{false, Step->IntValue, 0})) return false;
        break;
      case TDecodedStep::BinaryReal:
        if (!CombineNumbers(Step->Op, stack[top], TDecodedNumber{true, 0, Step->RealValue})) return false;
        break;
      case TDecodedStep::Pair:
        --top;
        if (!CallPair(uint8_t(Step->Slot), Step->Op, stack[top], stack[top + 1])) return false;
        break;
      case TDecodedStep::Call:
        return false;
    }
  }
  return true;
}

// Whether the bound slots let RunBoundRounds run a plain body: the loop
// variable an Integer, each target writable and of its item's one type.
namespace {

// The one type an item of a plain body runs on.
TDecodedStepsKind StepsKindOf(const TDecodedLoopBody& Body, const TDecodedItem& Item) {
  return Item.Inlined >= 0 ? Body.Inlined[size_t(Item.Inlined)].Kind : Item.RootKind;
}

}  // namespace

bool TKdbCoreSolver::BoundRoundsReady(const TDecodedLoopBody& Body, const TDecodedBinding& Binding) const {
  if (Binding.Stale || Binding.Version != FVariables.LayoutVersion() || Binding.Counter == nullptr ||
      Binding.Counter->VType != KdbVtInteger || FErrorCode > 0 || (!Body.Inlined.empty() && !Binding.InlinedReady))
    return false;
  for (const TDecodedItem& item : Body.Items) {
    const uint16_t type = StepsKindOf(Body, item) == TDecodedStepsKind::Integers ? KdbVtInteger : KdbVtReal;
    if (item.Index < 0) {
      const TDecodedScalar& target = Binding.Scalars[item.Slot];
      if (target.Value == nullptr || !target.Writable || target.Type != type || target.Value->VType != type)
        return false;
    } else if (Binding.Arrays[item.Slot].Value == nullptr || Binding.Arrays[item.Slot].Type != type) {
      return false;
    }
  }
  return true;
}

// Rounds K to Rounds of a plain body (see BoundRoundsReady): the loop
// variable and each item's value stored straight, with no other glue, as
// long as every item runs on its one type.  Nothing in such a round reads
// the code, marks a value volatile or changes a variable's kind, so the
// binding holds from round to round.  The round of an item that does not
// run so is finished by RunDecodedBody from that item on.  Returns the
// last round run.
int64_t TKdbCoreSolver::RunBoundRounds(const TDecodedLoopBody& Body, TDecodedBinding& Binding, int32_t BodyPos,
                                       int64_t K, int64_t Rounds) {
  if (FErrorCode == KdbErrorCodeVolatile) FErrorCode = 0;
  const TDecodedItem* first = Body.Items.data();
  const TDecodedItem* end = first + Body.Items.size();
  const TFusedStep* fused = Body.Fused.data();
  TKdbVariant& counter = *Binding.Counter;
  TDecodedNumber value{};
  // Apart for bodies with inlined calls, so that the loops of the others
  // hold no call of the guard.
  const auto run = [&]<bool Calls>() -> int64_t {
    // The host does not run in these rounds (a round that needs it ends
    // them): asked once here, then only where the session asks for a stop
    // check, whose flag is read in place.
    bool hostLets = true;
    if constexpr (Calls)
      for (const TInlinedCall& call : Body.Inlined) hostLets = hostLets && NumberBodyMayRun(call.Procedure, true);
    [[maybe_unused]] const TKdbLocalSession* const watch = FNumberBodyWatch;
    for (; K <= Rounds; ++K) {
      counter.VInteger = K;
      for (const TDecodedItem* item = first; item != end; ++item) {
        const TFusedStep* from = fused + item->RootFusedFrom;
        const TFusedStep* to = fused + item->RootFusedTo;
        bool integers = item->RootKind == TDecodedStepsKind::Integers;
        bool asked = true;
        if constexpr (Calls) {
          if (item->Inlined >= 0) {
            // A call item: its body's steps in the call's place, while the
            // host lets the body run without it.
            const TInlinedCall& call = Body.Inlined[size_t(item->Inlined)];
            from = fused + call.FusedFrom;
            to = fused + call.FusedTo;
            integers = call.Kind == TDecodedStepsKind::Integers;
            asked = hostLets &&
                    ((watch != nullptr && !watch->StopCheckNeeded()) || NumberBodyMayRun(call.Procedure, true));
          }
        }
        bool done;
        if (!asked) {
          done = false;
        } else if (item->Index < 0) {
          TKdbVariant& target = *Binding.Scalars[item->Slot].Value;
          done = integers ? RunTypedSteps(Binding, from, to, value.Integer)
                          : RunTypedSteps(Binding, from, to, value.Real);
          if (done) {
            if (integers)
              target.VInteger = value.Integer;
            else
              target.VReal = value.Real;
          }
        } else {
          // The element's number apart from value, which holds the item
          // before's until the element is found.
          int64_t index = 0;
          TDecodedNumber number{};
          uint8_t* element = nullptr;
          done = RunTypedSteps(Binding, fused + item->IndexFusedFrom, fused + item->IndexFusedTo, index) &&
                 (integers ? RunTypedSteps(Binding, from, to, number.Integer)
                           : RunTypedSteps(Binding, from, to, number.Real)) &&
                 (element = BoundElement(*Binding.Arrays[item->Slot].Value, index)) != nullptr;
          if (done) {
            std::memcpy(element, integers ? static_cast<void*>(&number.Integer) : static_cast<void*>(&number.Real),
                        8);
            value.Integer = number.Integer;
            value.Real = number.Real;
          }
        }
        if (!done) {
          FPos = item == first ? BodyPos : (item - 1)->End;
          RunDecodedBody(Body, &Binding, item, item == first ? nullptr : &value);
          return K;
        }
        value.IsReal = !integers;
        if (integers)
          value.Real = 0;
        else
          value.Integer = 0;
      }
    }
    FPos = (end - 1)->End;
    return Rounds;
  };
  return Body.Inlined.empty() ? run.template operator()<false>() : run.template operator()<true>();
}

// One round of a decoded body: each item from its decoded form, or read
// from the code when the decoded form does not cover its values.
void TKdbCoreSolver::RunDecodedBody(const TDecodedLoopBody& Body, TDecodedBinding* Binding, const TDecodedItem* From,
                                    const TDecodedNumber* Previous) {
  // A round whose loop variable was not stored reads its body with the
  // error standing, which the reader alone does.
  if (FErrorCode > 0) {
    ReadLoopBody();
    if (Binding != nullptr) Binding->Stale = true;
    return;
  }
  const TDecodedItem* first = Body.Items.data();
  const TDecodedItem* decoded = From != nullptr ? From : first;
  const TDecodedItem* end = first + Body.Items.size();
  TDecodedNumber previous{};
  if (Previous != nullptr) CopyNumber(*Previous, previous);
  const TKdbVariant* text = nullptr;
  if (Binding != nullptr && !Binding->Stale)
    for (const TKdbVariant* appended = nullptr; decoded != end; ++decoded) {
      if (decoded->CallStep >= 0) {
        const TCallItemOutcome outcome = RunBoundCallItem(Body, *Binding, *decoded, previous);
        if (outcome == TCallItemOutcome::NotRun) break;
        // What the procedure changed of the variables shows in their layout
        // version, which the next round compares; the rest of this round
        // goes on by the variables' numbers.
        if (outcome == TCallItemOutcome::Number && ++decoded != end) {
          Binding->Stale = true;
          RunDecodedItems(Body, decoded, end, &previous, nullptr);
        } else if (outcome == TCallItemOutcome::Done) {
          Binding->Stale = true;
        }
        return;
      }
      if (!RunBoundItem(Body, *Binding, *decoded, previous, appended)) break;
      text = appended;
    }
  if (decoded == end) return;
  // Whatever runs from here on may change the variables.
  if (Binding != nullptr) Binding->Stale = true;
  RunDecodedItems(Body, decoded, end, decoded != first && text == nullptr ? &previous : nullptr,
                  decoded != first ? text : nullptr);
}

namespace {

void SetNumber(TKdbVariant& Value, const TDecodedNumber& Number) {
  if (Number.IsReal)
    KdbVarSetReal(Value, false, Number.Real);
  else
    KdbVarSetInt(Value, false, Number.Integer);
}

bool HoldsNumber(const TKdbVariant& Value, TDecodedNumber& Number) {
  if (Value.VType == KdbVtInteger) Number = {false, Value.VInteger, 0};
  else if (Value.VType == KdbVtReal) Number = {true, 0, Value.VReal};
  else return false;
  return true;
}

}  // namespace

// An item "v := sum" whose sum holds a call.  Before the procedure runs,
// anything the decoded form does not cover hands the item to the reader
// (NotRun).  After it, the steps that follow (operators and literals)
// run on numbers while they can and else as the reader combines values,
// failing where it fails; the item's value is stored as the reader stores
// it.  Number: the item's value is Value and nothing failed; Done: Scratch
// holds what the reader's scratch value holds after the item, and the
// round went on from there.
TKdbCoreSolver::TCallItemOutcome TKdbCoreSolver::RunBoundCallItem(const TDecodedLoopBody& Body,
                                                                  const TDecodedBinding& Binding,
                                                                  const TDecodedItem& Item, TDecodedNumber& Value) {
  const TDecodedScalar& target = Binding.Scalars[Item.Slot];
  if (target.Value == nullptr || !target.Writable) return TCallItemOutcome::NotRun;
  const TDecodedStep* steps = Body.Steps.data();
  TDecodedNumber stack[MaxDecodedStack];
  int32_t top = -1;
  if (!RunStepsOn(Binding, steps + Item.RootFrom, steps + Item.CallStep, stack, top)) return TCallItemOutcome::NotRun;
  const TDecodedStep& call = steps[Item.CallStep];
  TKdbVariant result;
  if (!CallProcedureWith(call.Slot, stack + top + 1 - call.Op, call.Op, result)) return TCallItemOutcome::NotRun;
  top -= call.Op;
  FPos = call.End;
  // The value after the call: a number while every step succeeds on
  // numbers, else the value in hand as the reader holds it.
  TDecodedNumber number{};
  bool boxed = FErrorCode > 0 || !HoldsNumber(result, number);
  bool first = true;  // no step has combined the call's value yet
  for (const TDecodedStep* step = steps + Item.CallStep + 1; step != steps + Item.RootTo && FErrorCode <= 0;
       ++step, first = false) {
    if (!boxed) {
      switch (step->Kind) {
        case TDecodedStep::Negate:
          if (number.IsReal) {
            number.Real = -number.Real;
            continue;
          }
          if (number.Integer != std::numeric_limits<int64_t>::min()) {
            number.Integer = -number.Integer;
            continue;
          }
          break;
        // A failed combination changes neither operand.
        case TDecodedStep::BinaryInteger:
        case TDecodedStep::BinaryReal:
          if (CombineNumbers(step->Op, number,
                             TDecodedNumber{step->Kind == TDecodedStep::BinaryReal, step->IntValue, step->RealValue}))
            continue;
          break;
        default:
          if (CombineNumbers(step->Op, stack[top], number)) {
            CopyNumber(stack[top--], number);
            continue;
          }
          break;
      }
      SetNumber(result, number);
      boxed = true;
    }
    // A step that fails leaves the reader after its operand.
    FPos = step->End;
    switch (step->Kind) {
      case TDecodedStep::Negate:
        Negate(result);
        break;
      case TDecodedStep::BinaryInteger:
      case TDecodedStep::BinaryReal: {
        // The call's own value as the left operand: none fails before the
        // operand is read.
        if (first && result.VType == KdbVtEmpty) {
          FPos = step->OpEnd;
          Fail(KdbErrorNoValue);
          break;
        }
        TKdbVariant right;
        SetNumber(right, {step->Kind == TDecodedStep::BinaryReal, step->IntValue, step->RealValue});
        if (step->Op == ocPlus || step->Op == ocMinus)
          CombineSum(step->Op, result, right);
        else
          CombineProduct(step->Op, result, right);
        break;
      }
      default: {
        if (result.VType == KdbVtEmpty) {
          Fail(KdbErrorNoValue);
          break;
        }
        TKdbVariant left;
        SetNumber(left, stack[top--]);
        if (step->Op == ocPlus || step->Op == ocMinus)
          CombineSum(step->Op, left, result);
        else
          CombineProduct(step->Op, left, result);
        result = std::move(left);
        break;
      }
    }
  }
  // The reader's scratch value is the sum's leftmost operand, into which
  // everything was combined.
  if (FErrorCode <= 0) {
    FPos = Item.End;
    if (!boxed && top < 0 && StoreCallItemNumber(Item, Binding, number)) {
      CopyNumber(number, Value);
      return TCallItemOutcome::Number;
    }
    if (!boxed) SetNumber(result, number);
    if (result.VType == KdbVtEmpty) {
      Fail(KdbErrorNoValue);
    } else {
      int32_t error = FErrorCode;
      StoreResult(Item.Target, result, error);
      FErrorCode = error;
    }
  }
  TKdbVariant scratch;
  if (top >= 0)
    SetNumber(scratch, stack[0]);
  else if (boxed || FErrorCode > 0)
    scratch = std::move(result);
  else
    SetNumber(scratch, number);
  ReportAssignmentError();
  const TDecodedItem* end = Body.Items.data() + Body.Items.size();
  if (FErrorCode <= 0 && FPos != Item.End)
    ContinueItem(scratch);
  else if (FErrorCode <= 0 && &Item + 1 != end)
    RunDecodedItems(Body, &Item + 1, end, nullptr, &scratch);
  return TCallItemOutcome::Done;
}

// The number of a call item stored straight into its target where the
// target is still the bound plain scalar of the number's type (the
// variables' layout did not change, or the target found again is it);
// false, with nothing stored, else.
bool TKdbCoreSolver::StoreCallItemNumber(const TDecodedItem& Item, const TDecodedBinding& Binding,
                                         const TDecodedNumber& Number) {
  const TDecodedScalar& Target = Binding.Scalars[Item.Slot];
  const uint16_t type = Number.IsReal ? KdbVtReal : KdbVtInteger;
  if (ValidationFlag) return false;
  if (Binding.Version == FVariables.LayoutVersion()) {
    if (Target.Type != type) return false;
  } else {
    TKdbSingleVariable* scalar = ExactSingleVariable(FVariables.GetVariable(Item.Target));
    if (scalar == nullptr || scalar->Value() != Target.Value || scalar->LanguageType() != type) return false;
  }
  if (FErrorCode == KdbErrorCodeVolatile) FErrorCode = 0;
  StoreBoundNumber(*Target.Value, Number.IsReal, Number.Integer, Number.Real);
  return true;
}

// An error reported and cleared inside an item leaves the reader short of
// the item's end, in the assignment's factor: from there it reads on as
// that factor, the term and the sum the item is read as, and then the
// round's further items.
void TKdbCoreSolver::ContinueItem(TKdbVariant& Item) {
  {
    const TNestingLevel level(FNesting);
    ContinueFactor(Item);
  }
  ContinueTerm(Item);
  ContinueExpression(Item);
  if (FErrorCode <= 0) ReadLoopBody(Item);
}

// Items of a decoded body from Item on, each from its decoded form
// found by its numbers, or read from the code.
void TKdbCoreSolver::RunDecodedItems(const TDecodedLoopBody& Body, const TDecodedItem* Item,
                                     const TDecodedItem* End, const TDecodedNumber* Previous,
                                     const TKdbVariant* PreviousText) {
  TKdbVariant item;
  if (PreviousText != nullptr) {
    KdbVarCopy(item, *PreviousText);
  } else if (Previous != nullptr) {
    if (Previous->IsReal)
      KdbVarSetReal(item, false, Previous->Real);
    else
      KdbVarSetInt(item, false, Previous->Integer);
  }
  for (; Item != End; ++Item) {
    const TDecodedItem& decoded = *Item;
    TDecodedNumber value;
    TKdbArrayVariable* array = nullptr;
    TKdbArrayIndexes indexes{};
    const bool decodedItem =
        decoded.Index < 0
            ? decoded.Root >= 0 && !FVariables.IsConstant(decoded.Target) && EvaluateDecoded(Body, decoded.Root, value)
            : DecodedElementTarget(Body, decoded, array, indexes[0], value);
    if (decodedItem) {
      if (value.IsReal)
        KdbVarSetReal(item, false, value.Real);
      else
        KdbVarSetInt(item, false, value.Integer);
      FPos = decoded.End;
      if (array != nullptr) {
        const int32_t result = array->SetElement(indexes, item);
        if (result < 0) Fail(-result, u"");
      } else {
        int32_t error = FErrorCode;
        StoreResult(decoded.Target, item, error);
        FErrorCode = error;
      }
      ReportAssignmentError();
    } else {
      FPos = decoded.Start;
      const bool read = ReadArgument(KdbVtDefinition, item);
      // An error reported and cleared inside the item can leave the reader
      // short of the item's end: from there the round is the reader's.
      if (read && FPos != decoded.End) {
        ReadLoopBody(item);
        return;
      }
    }
    if (FErrorCode > 0) return;
  }
}

// The element an item assigns and the value it takes, where the reader
// would store that value unconverted into an element inside the array.
bool TKdbCoreSolver::DecodedElementTarget(const TDecodedLoopBody& Body, const TDecodedItem& Item,
                                          TKdbArrayVariable*& Array, int32_t& Index, TDecodedNumber& Value) {
  Array = FVariables.GetArrayVariable(Item.Target);
  TDecodedNumber index;
  if (Array == nullptr || ValidationFlag || !EvaluateDecoded(Body, Item.Index, index) || index.IsReal ||
      !EvaluateDecoded(Body, Item.Root, Value))
    return false;
  const uint16_t type = Array->LanguageType();
  TKdbArrayIndexes indexes{};
  Index = indexes[0] = ClampIndex(index.Integer);
  return type == (Value.IsReal ? KdbVtReal : KdbVtInteger) && Array->CheckIndexes(indexes) == 0;
}

// The value of a decoded sum; false, with nothing changed, where the
// reader must decide (an operand that is no plain number, an overflow, a
// division by zero).
namespace {

// The number of a literal or variable node: 1, 0 where the reader must
// decide, -1 for a node of another kind.
[[gnu::always_inline]] inline int32_t DecodedLeaf(const TKdbVariables& Variables, const TDecodedNode& Node,
                                                  TDecodedNumber& Value) {
  switch (Node.Kind) {
    case TDecodedNode::Integer:
      Value = {false, Node.IntValue, 0};
      return 1;
    case TDecodedNode::Real:
      Value = {true, 0, Node.RealValue};
      return 1;
    case TDecodedNode::Variable: {
      const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(Variables, Node.Number));
      const TKdbVariant* held = scalar ? scalar->Value() : nullptr;
      if (held == nullptr) return 0;
      if (held->VType == KdbVtInteger) Value = {false, held->VInteger, 0};
      else if (held->VType == KdbVtReal) Value = {true, 0, held->VReal};
      else return 0;
      return 1;
    }
    default:
      return -1;
  }
}

}  // namespace

namespace {

// A number negated where the negation fits.
bool NegateNumber(TDecodedNumber& Value) {
  if (Value.IsReal) {
    Value.Real = -Value.Real;
    return true;
  }
  if (Value.Integer == std::numeric_limits<int64_t>::min()) return false;
  Value.Integer = -Value.Integer;
  return true;
}

}  // namespace

bool TKdbCoreSolver::EvaluateDecoded(const TDecodedLoopBody& Body, int32_t Node, TDecodedNumber& Value) {
  const TDecodedNode& node = Body.Nodes[size_t(Node)];
  if (const int32_t leaf = DecodedLeaf(FVariables, node, Value); leaf >= 0) return leaf == 1;
  switch (node.Kind) {
    case TDecodedNode::Element: {
      TDecodedNumber index;
      TKdbArrayVariable* array = FVariables.GetArrayVariable(node.Number);
      if (array == nullptr || !EvaluateDecoded(Body, node.Left, index) || index.IsReal) return false;
      TKdbArrayIndexes indexes{};
      indexes[0] = ClampIndex(index.Integer);
      if (array->CheckIndexes(indexes) != 0 || array->GetElement(indexes, FDecodedElement) < 0) return false;
      if (FDecodedElement.VType == KdbVtInteger) Value = {false, FDecodedElement.VInteger, 0};
      else if (FDecodedElement.VType == KdbVtReal) Value = {true, 0, FDecodedElement.VReal};
      else return false;
      return true;
    }
    case TDecodedNode::Call:
      return false;
    case TDecodedNode::Negate:
      return EvaluateDecoded(Body, node.Left, Value) && NegateNumber(Value);
    default:
      break;
  }
  // Operands that are literals or variables (n - 1) read here, the others
  // evaluated in turn.
  TDecodedNumber right;
  const int32_t left = DecodedLeaf(FVariables, Body.Nodes[size_t(node.Left)], Value);
  if (left == 0 || (left < 0 && !EvaluateDecoded(Body, node.Left, Value))) return false;
  const int32_t second = DecodedLeaf(FVariables, Body.Nodes[size_t(node.Right)], right);
  if (second == 0 || (second < 0 && !EvaluateDecoded(Body, node.Right, right))) return false;
  if (node.Kind == TDecodedNode::Pair) return CallPair(uint8_t(node.Number), node.Op, Value, right);
  if (Value.IsReal != right.IsReal) return false;
  return Value.IsReal ? CombineReals(node.Op, Value.Real, right.Real)
                      : CombineIntegers(node.Op, Value.Integer, right.Integer);
}

// ---------------------------------------------------------------------------
void TKdbCoreSolver::ReadLoopBody() {
  TKdbVariant item;
  ReadLoopBody(item);
}

void TKdbCoreSolver::ReadLoopBody(TKdbVariant& Item) {
  while (AcceptChar(ocComma) && ReadArgument(KdbVtDefinition, Item)) {
  }
}

// ---------------------------------------------------------------------------
// Statements and conditions decoded once by their host

void TKdbCoreSolver::BindDecodedStatement(TDecodedStatement& Statement) {
  TDecodedBinding& binding = Statement.Binding;
  // Program variables stay where they were bound while the layout count
  // stays; a frame's locals are checked one by one, as a frame made anew
  // may hold others at the same numbers.
  const bool bound = Statement.Bound && !Statement.FrameRelative && !binding.Stale &&
                     binding.Version == FVariables.LayoutVersion();
  if (bound) return;
  const TDecodedLoopBody& form = Statement.Form;
  // A form of scalars alone, bound before (a local of a recursion found
  // at another depth): each scalar found once and bound as BindDecoded
  // binds it, without checking the old binding first.
  if (!binding.Stale && !ValidationFlag && form.Arrays.empty() && binding.Arrays.empty() && form.Inlined.empty() &&
      binding.Counter == nullptr && binding.Scalars.size() == form.Scalars.size()) {
    bool all = true;
    for (size_t i = 0; i < form.Scalars.size(); ++i) {
      TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, form.Scalars[i]));
      const bool found = scalar != nullptr && scalar->Value() != nullptr;
      binding.Scalars[i] = found ? TDecodedScalar{scalar->Value(), scalar->LanguageType(), !scalar->IsConstant()}
                                 : TDecodedScalar{};
      all = all && found;
    }
    binding.Version = FVariables.LayoutVersion();
    binding.InlinedReady = true;
    Statement.Bound = all;
    return;
  }
  if (!DecodedScalarsStillBound(Statement.Form, binding)) {
    BindDecoded(Statement.Form, 0, binding);
    Statement.Bound = true;
    for (const TDecodedScalar& slot : binding.Scalars)
      if (slot.Value == nullptr) Statement.Bound = false;
  }
}

bool TKdbCoreSolver::MarkedCallSum(const TDecodedStatement& Statement) {
  if (Statement.Calls != 1 || !FProcedureHook || FErrorCode > 0) return false;
  const TKdbEasyProc* procedure = FVariables.GetProcedure(Statement.Form.Steps[size_t(Statement.CallStep)].Slot);
  return procedure != nullptr && !procedure->NumberBody().empty();
}

namespace {

// A sum that is a literal or a variable alone, read as its step reads it
// from a binding, without one (a local of a recursion would be bound anew
// at every call); false where the binding's run must decide.  Its callers
// run with the validation flag off, where a binding holds the variables.
[[gnu::always_inline]] inline bool ReadLoneSum(const TKdbVariables& Variables, const TDecodedStatement& Statement,
                                               TDecodedNumber& Value) {
  if (Statement.Lone == TDecodedStatement::NotLone) return false;
  const TFusedStep& step = Statement.Form.Fused.front();
  if (Statement.Lone == TDecodedStatement::LoneLiteral) {
    Value = {false, step.IntValue, 0};
    return true;
  }
  const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(Variables, Statement.Form.Scalars[step.Slot]));
  const TKdbVariant* held = scalar != nullptr ? scalar->Value() : nullptr;
  if (held == nullptr || held->VType != KdbVtInteger) return false;
  Value = {false, held->VInteger, 0};
  return true;
}

}  // namespace

bool TKdbCoreSolver::RunDecodedSum(TDecodedStatement& Statement, TDecodedNumber& Value) {
  // Refused before anything is bound: the sum of a call that runs no
  // marked body here (the reader's, or read from its nodes).
  if (Statement.CallStep >= 0 && !MarkedCallSum(Statement)) return false;
  BindDecodedStatement(Statement);
  if (Statement.CallStep >= 0) return RunDecodedCallSum(Statement, Value);
  const TDecodedLoopBody& form = Statement.Form;
  const TDecodedStep* steps = form.Steps.data();
  const TFusedStep* fused = form.Fused.data();
  return RunItemSteps(form.RootKind, Statement.Binding, fused, fused + form.Fused.size(), steps, steps + form.Steps.size(),
                      Value);
}

namespace {

// The count of a procedure's parameters where all its definitions are
// parameters, scalars by value of a number type (Reals: bit i set where
// parameter i is Real), at most 32 of them; -1 where any other is.
int32_t PlainNumberParameters(const TKdbEasyProc& Procedure, uint32_t& Reals) {
  const TKdbLocalVarDefs& definitions = Procedure.LocalDefs();
  const int32_t count = Procedure.ParamCount();
  Reals = 0;
  if (count < 0 || count > 32 || static_cast<int32_t>(definitions.size()) != count) return -1;
  for (int32_t i = 0; i < count; ++i) {
    const TKdbLocalVarDef& definition = definitions[size_t(i)];
    if (definition.Kind != KdbVarKindScalar || (definition.Flags & KdbVarFlagReference) != 0) return -1;
    if (definition.LanguageType == KdbVtReal)
      Reals |= 1u << i;
    else if (definition.LanguageType != KdbVtInteger)
      return -1;
  }
  return count;
}

}  // namespace

bool TKdbCoreSolver::RunDecodedCallSum(TDecodedStatement& Statement, TDecodedNumber& Value) {
  if (Statement.Calls != 1) return false;
  const TDecodedStep* steps = Statement.Form.Steps.data();
  const TDecodedStep& call = steps[Statement.CallStep];
  TKdbEasyProc* procedure = FVariables.GetProcedure(call.Slot);
  // A marked body reads numbers and changes nothing: where a step after
  // it fails, the reader calls it again to the same effect.
  if (procedure == nullptr || procedure->NumberBody().empty() || !FProcedureHook || FErrorCode > 0) return false;
  TDecodedNumber stack[MaxDecodedStack];
  int32_t top = -1;
  if (!RunStepsOn(Statement.Binding, steps, steps + Statement.CallStep, stack, top)) return false;
  const int32_t count = call.Op;
  const TDecodedNumber* arguments = stack + top + 1 - count;
  // The body's form and its parameters are kept with the call: decoded and
  // looked at again only when the host marked the body anew.
  if (Statement.BodyStamp != procedure->NumberBodyStamp()) {
    Statement.BodyStamp = procedure->NumberBodyStamp();
    Statement.BodyUsable =
        DecodeNumberCode(procedure->NumberBody(), Statement.Body) && UsableNumberBody(Statement.Body);
    Statement.BodyBound = false;
    Statement.BodyParameterCount = PlainNumberParameters(*procedure, Statement.BodyParameterReals);
  }
  // Parameters by value of the argument's own type, as CallProcedureWith
  // takes them.
  const TKdbLocalVarDefs& definitions = procedure->LocalDefs();
  if (!Statement.BodyUsable || Statement.BodyParameterCount != count || procedure->ParamCount() != count ||
      static_cast<int32_t>(definitions.size()) != count)
    return false;
  uint32_t reals = 0;
  for (int32_t i = 0; i < count; ++i)
    if (arguments[i].IsReal) reals |= 1u << i;
  if (reals != Statement.BodyParameterReals) return false;
  // Asked in full once in a run of rounds, which stays at one depth.
  const bool again = FRoundsGuarded == call.Slot;
  if (!NumberBodyMayRun(call.Slot, again)) return false;
  // The room RunNumberBody asks for.
  if (FVariables.GetLastVariableNo() + count > KdbMaxProgramVariables || (!again && KdbStackIsLow())) return false;
  TDecodedNumber number{};
  if (!RunNumberBodyForm(Statement.Body, arguments, count, number, &Statement)) return false;
  if (FRoundsGuarded >= 0) FRoundsGuarded = call.Slot;
  top -= count;
  CopyNumber(number, stack[++top]);
  if (!RunStepsOn(Statement.Binding, steps + Statement.CallStep + 1, steps + Statement.Form.Steps.size(), stack, top) ||
      top != 0)
    return false;
  CopyNumber(stack[0], Value);
  return true;
}

// ---------------------------------------------------------------------------
// A sum with calls read from its nodes in the reader's place

void TKdbCoreSolver::ReadDecodedTree(const TDecodedLoopBody& Body, TKdbVariant& Result) {
  // The reader probes the stack at the code's first level: where that
  // fails, or outside the run, the reader reads the code itself.
  if (FPos != 1 || FMode != KdbModeExecute || !RunFlag || !DecodedLoops || ValidationFlag || Body.Root < 0 ||
      FCode->size() != Body.CodeSize || KdbStackIsLow()) {
    ReadExpression(Result);
    return;
  }
  TDecodedNumber number{};
  const TTreeOutcome outcome = ReadTreeNode(Body, Body.Root, number, Result);
  if (outcome == TTreeOutcome::Failed) return;
  if (outcome == TTreeOutcome::Number) SetResultNumber(Result, number);
  FPos = static_cast<int32_t>(FCode->size()) + 1;
}

TKdbCoreSolver::TTreeOutcome TKdbCoreSolver::ReadTreeNode(const TDecodedLoopBody& Body, int32_t Node,
                                                          TDecodedNumber& Number, TKdbVariant& Box) {
  const TDecodedNode& node = Body.Nodes[size_t(Node)];
  switch (node.Kind) {
    case TDecodedNode::Call:
      return ReadTreeCall(Body, node, Number, Box);
    case TDecodedNode::Binary: {
      const TTreeOutcome left = ReadTreeNode(Body, node.Left, Number, Box);
      if (left == TTreeOutcome::Failed) return left;
      if (left == TTreeOutcome::Boxed) return ReadTreeBoxedBinary(Body, node, Box);
      // The left number is in hand, so the box takes the right operand.
      TDecodedNumber right{};
      const TTreeOutcome outcome = ReadTreeNode(Body, node.Right, right, Box);
      // A failure leaves the value in hand as the reader's: the left one.
      if (outcome == TTreeOutcome::Failed) {
        SetNumber(Box, Number);
        return outcome;
      }
      if (outcome == TTreeOutcome::Number && CombineNumbers(node.Op, Number, right)) return outcome;
      return CombineTreeValues(Body, node, Number, outcome == TTreeOutcome::Number ? &right : nullptr, Box);
    }
    default:
      break;
  }
  // Calls nothing: read again where the numbers do not serve.
  if (EvaluateDecoded(Body, Node, Number)) return TTreeOutcome::Number;
  if (node.Kind != TDecodedNode::Negate) return ReadTreeFactor(node, Box);
  const TTreeOutcome inner = ReadTreeNode(Body, node.Left, Number, Box);
  if (inner == TTreeOutcome::Failed) return inner;
  if (inner == TTreeOutcome::Number) SetNumber(Box, Number);
  FPos = node.End;
  Negate(Box);
  return FErrorCode > 0 ? TTreeOutcome::Failed : TTreeOutcome::Boxed;
}

TKdbCoreSolver::TTreeOutcome TKdbCoreSolver::ReadTreeCall(const TDecodedLoopBody& Body, const TDecodedNode& Node,
                                                          TDecodedNumber& Number, TKdbVariant& Box) {
  constexpr int32_t MaxArguments = 32;
  TDecodedNumber arguments[MaxArguments];
  const int32_t count = Node.Right;
  if (count > MaxArguments) return ReadTreeFactor(Node, Box);
  // Arguments call nothing: computing them first changes nothing the
  // reader's frame would see.
  for (int32_t i = 0; i < count; ++i)
    if (!EvaluateDecoded(Body, Body.CallArguments[size_t(Node.Left + i)], arguments[i]))
      return ReadTreeFactor(Node, Box);
  KdbVarClear(Box);
  // Where the reader stands while the procedure runs.
  FPos = static_cast<int32_t>(Node.IntValue);
  if (!CallProcedureWith(Node.Number, arguments, count, Box)) return ReadTreeFactor(Node, Box);
  if (FErrorCode > 0) return TTreeOutcome::Failed;
  if (Box.Text.empty() && !Box.Disp && HoldsNumber(Box, Number)) return TTreeOutcome::Number;
  return TTreeOutcome::Boxed;
}

TKdbCoreSolver::TTreeOutcome TKdbCoreSolver::ReadTreeFactor(const TDecodedNode& Node, TKdbVariant& Box) {
  FPos = Node.Start;
  KdbVarClear(Box);
  ReadFactor(Box);
  return FErrorCode > 0 ? TTreeOutcome::Failed : TTreeOutcome::Boxed;
}

TKdbCoreSolver::TTreeOutcome TKdbCoreSolver::ReadTreeBoxedBinary(const TDecodedLoopBody& Body,
                                                                 const TDecodedNode& Node, TKdbVariant& Box) {
  // The reader refuses no value on the left as it meets the operator,
  // before the right operand.
  if (Box.VType == KdbVtEmpty) {
    FPos = Body.Nodes[size_t(Node.Left)].Outer + 1;
    Fail(KdbErrorNoValue);
    return TTreeOutcome::Failed;
  }
  TKdbVariant right;
  TDecodedNumber number{};
  const TTreeOutcome outcome = ReadTreeNode(Body, Node.Right, number, right);
  if (outcome == TTreeOutcome::Failed) return outcome;
  if (outcome == TTreeOutcome::Number) SetNumber(right, number);
  return CombineTreeOperands(Body, Node, Box, right);
}

TKdbCoreSolver::TTreeOutcome TKdbCoreSolver::CombineTreeOperands(const TDecodedLoopBody& Body,
                                                                 const TDecodedNode& Node, TKdbVariant& Left,
                                                                 const TKdbVariant& Right) {
  // Where the reader stands after the right operand.
  FPos = Body.Nodes[size_t(Node.Right)].Outer;
  if (Right.VType == KdbVtEmpty) {
    Fail(KdbErrorNoValue);
    return TTreeOutcome::Failed;
  }
  if (Node.Op == ocPlus || Node.Op == ocMinus)
    CombineSum(Node.Op, Left, Right);
  else
    CombineProduct(Node.Op, Left, Right);
  return FErrorCode > 0 ? TTreeOutcome::Failed : TTreeOutcome::Boxed;
}

TKdbCoreSolver::TTreeOutcome TKdbCoreSolver::CombineTreeValues(const TDecodedLoopBody& Body, const TDecodedNode& Node,
                                                               const TDecodedNumber& Left,
                                                               const TDecodedNumber* Right, TKdbVariant& Box) {
  TKdbVariant left;
  SetNumber(left, Left);
  if (Right != nullptr) SetNumber(Box, *Right);
  const TTreeOutcome outcome = CombineTreeOperands(Body, Node, left, Box);
  Box = std::move(left);
  return outcome;
}

bool TKdbCoreSolver::RunDecodedStatement(TDecodedStatement& Statement, TKdbVariant& Result) {
  // The reader probes the stack at a code's first level and fails there
  // when it is low: so does this.
  if (KdbStackIsLow()) return false;
  // A sum alone assigns nothing (return n).
  TDecodedNumber value;
  if (RunFlag && DecodedLoops && !ValidationFlag && ReadLoneSum(FVariables, Statement, value)) {
    SetResultNumber(Result, value);
    return true;
  }
  return RunStatementForm(Statement, Result);
}

bool TKdbCoreSolver::RunStatementForm(TDecodedStatement& Statement, TKdbVariant& Result) {
  if (!RunFlag || !DecodedLoops || ValidationFlag) return false;
  if (Statement.Routines) return RunRoutineStatement(Statement, Result);
  TDecodedNumber value;
  if (!RunDecodedSum(Statement, value) ||
      !StoreDecodedAssignment(Statement.Form, Statement.Binding, value))
    return false;
  SetResultNumber(Result, value);
  return true;
}

int32_t TKdbCoreSolver::RunDecodedCondition(TDecodedCondition& Condition) {
  return KdbStackIsLow() ? -1 : RunConditionForm(Condition);
}

int32_t TKdbCoreSolver::RunConditionForm(TDecodedCondition& Condition) {
  if (!RunFlag || !DecodedLoops || ValidationFlag) return -1;
  TDecodedNumber left;
  TDecodedNumber right;
  // Numbers of two types are compared as the reader converts them.
  if (!(ReadLoneSum(FVariables, Condition.Left, left) || RunDecodedSum(Condition.Left, left)) ||
      !(ReadLoneSum(FVariables, Condition.Right, right) || RunDecodedSum(Condition.Right, right)) ||
      left.IsReal != right.IsReal)
    return -1;
  const int32_t holds = ComparedNumbers(Condition.Operator, left, right);
  // Variables and literals touch no table level.
  if (holds >= 0) FConditionLevel = 0;
  return holds;
}

// ---------------------------------------------------------------------------
// A loop's rounds of decoded steps

namespace {

// The fused steps of a statement's sum where they run on one type over
// slots all bound: Integers or Reals, else Mixed.
TDecodedStepsKind TypedSum(const TDecodedStatement& Statement) {
  const TDecodedLoopBody& form = Statement.Form;
  if (Statement.CallStep >= 0 || !Statement.Bound || form.Fused.empty()) return TDecodedStepsKind::Mixed;
  for (const TDecodedScalar& slot : Statement.Binding.Scalars)
    if (slot.Value == nullptr) return TDecodedStepsKind::Mixed;
  return form.RootKind;
}

}  // namespace

bool TKdbCoreSolver::PrepareInlinedRoundStep(TDecodedRoundStep& Step) {
  TDecodedStatement& statement = *Step.Decoded;
  if (statement.Calls != 1 || statement.CallStep < 0) return false;
  const TKdbEasyProc* procedure = FVariables.GetProcedure(statement.Form.Steps[size_t(statement.CallStep)].Slot);
  if (procedure == nullptr || procedure->NumberBody().empty()) return false;
  if (statement.InlineStamp != procedure->NumberBodyStamp()) {
    if (!FDecodedCodes) FDecodedCodes = std::make_unique<TDecodedCodeCache>();
    statement.InlineStamp = procedure->NumberBodyStamp();
    statement.InlineUsable =
        InlineStatementCall(statement, procedure->NumberBody(), statement.Inline, FDecodedCodes.get());
    statement.InlineBinding = TDecodedBinding{};
  }
  // What RunDecodedCallSum asks of the call before it runs the body, asked
  // once for the rounds: they run at one depth, and the host is asked
  // between them for what changes by itself.
  if (!statement.InlineUsable || !FProcedureHook || FErrorCode > 0) return false;
  const TInlinedCall& inlined = statement.Inline.Inlined.front();
  uint32_t reals = 0;
  const int32_t count = PlainNumberParameters(*procedure, reals);
  const uint32_t all = count >= 32 ? ~0u : (1u << count) - 1;
  if (procedure->NumberBody() != inlined.Code || count != inlined.Count || procedure->ParamCount() != count ||
      reals != (inlined.Kind == TDecodedStepsKind::Reals ? all : 0u) ||
      FVariables.GetLastVariableNo() + count > KdbMaxProgramVariables || KdbStackIsLow() ||
      !NumberBodyMayRun(inlined.Procedure, false))
    return false;
  const TDecodedLoopBody& form = statement.Inline;
  TDecodedBinding& binding = statement.InlineBinding;
  if (!DecodedScalarsStillBound(form, binding)) BindDecoded(form, 0, binding);
  for (const TDecodedScalar& slot : binding.Scalars)
    if (slot.Value == nullptr) return false;
  const TInlinedCall& call = form.Inlined.front();
  if (!statement.Form.Items.empty()) {
    // The store StoreDecodedAssignment makes of a number of this type.
    const TDecodedScalar& target = binding.Scalars[form.Items.front().Slot];
    if (!target.Writable || target.Type != (call.Kind == TDecodedStepsKind::Reals ? KdbVtReal : KdbVtInteger))
      return false;
    Step.Target = target.Value;
  }
  Step.From = form.Fused.data() + call.FusedFrom;
  Step.To = form.Fused.data() + call.FusedTo;
  Step.Binding = &binding;
  Step.Typed = call.Kind;
  ++InlinedRoundCalls;
  return true;
}

void TKdbCoreSolver::PrepareRoundStep(TDecodedRoundStep& Step) {
  Step.Typed = TDecodedStepsKind::Mixed;
  Step.Target = nullptr;
  Step.Single = nullptr;
  Step.Binding = nullptr;
  if (Step.Kind == TDecodedRoundStep::Statement) {
    TDecodedStatement& statement = *Step.Decoded;
    BindDecodedStatement(statement);
    Step.Binding = &statement.Binding;
    // A call of a marked body: its body in the call's place.
    if (statement.CallStep >= 0) {
      if (!PrepareInlinedRoundStep(Step)) {
        Step.Typed = TDecodedStepsKind::Mixed;
        Step.Target = nullptr;
        Step.Binding = &statement.Binding;
      }
      return;
    }
    const TDecodedStepsKind kind = TypedSum(statement);
    if (kind == TDecodedStepsKind::Mixed) return;
    const TDecodedLoopBody& form = statement.Form;
    if (!form.Items.empty()) {
      // The store StoreDecodedAssignment makes of a number of this type.
      const TDecodedScalar& target = statement.Binding.Scalars[form.Items.front().Slot];
      if (!target.Writable || target.Type != (kind == TDecodedStepsKind::Reals ? KdbVtReal : KdbVtInteger)) return;
      Step.Target = target.Value;
    }
    Step.From = form.Fused.data();
    Step.To = Step.From + form.Fused.size();
    Step.Typed = kind;
    if (kind == TDecodedStepsKind::Integers && form.Fused.size() == 1 &&
        Step.From->Code >= TFusedStep::VarOpConst && Step.From->Code <= TFusedStep::VarOpConst + 2)
      Step.Single = statement.Binding.Scalars[Step.From->Slot].Value;
    return;
  }
  if (Step.Kind != TDecodedRoundStep::Condition) return;
  TDecodedCondition& condition = *Step.Compared;
  BindDecodedStatement(condition.Left);
  BindDecodedStatement(condition.Right);
  const TDecodedStepsKind kind = TypedSum(condition.Left);
  if (kind == TDecodedStepsKind::Mixed || TypedSum(condition.Right) != kind || !condition.Left.Form.Items.empty() ||
      !condition.Right.Form.Items.empty())
    return;
  Step.From = condition.Left.Form.Fused.data();
  Step.To = Step.From + condition.Left.Form.Fused.size();
  Step.RightFrom = condition.Right.Form.Fused.data();
  Step.RightTo = Step.RightFrom + condition.Right.Form.Fused.size();
  Step.Operator = condition.Operator;
  Step.Typed = kind;
  if (kind == TDecodedStepsKind::Integers && Step.To - Step.From == 1 && Step.From->Code == TFusedStep::Var &&
      Step.RightTo - Step.RightFrom == 1 && Step.RightFrom->Code == TFusedStep::Const)
    Step.Single = condition.Left.Binding.Scalars[Step.From->Slot].Value;
}

namespace {

// CompareInt64s in place, for the rounds.
[[gnu::always_inline]] inline int16_t CompareIntegers(int64_t A, int64_t B) { return A < B ? 1 : (B < A ? 3 : 2); }

// The comparison's answer as RunDecodedCondition gives it; -1 for an
// operator it does not know.
int32_t Holds(uint8_t Operator, int16_t Answer) {
  switch (Operator) {
    case ocLess: return Answer == 1;
    case ocLessEqual: return Answer <= 2;
    case ocEqual: return Answer == 2;
    case ocNotEqual: return Answer != 2;
    case ocGreaterEqual: return Answer >= 2;
    case ocGreater: return Answer == 3;
    default: return -1;
  }
}

// A typed statement's step run in place: false, nothing stored, where it
// must run the general way.
template <class T>
[[gnu::always_inline]] inline bool RunTypedStatement(const TDecodedRoundStep& Step, TDecodedNumber& Value) {
  T number;
  if constexpr (std::is_same_v<T, int64_t>) {
    if (Step.Single != nullptr && Step.Single->VType == KdbVtInteger) {
      // The one step's sum as RunTypedSteps gives it.
      number = Step.Single->VInteger;
      const int64_t literal = Step.From->IntValue;
      const bool done = Step.From->Code == TFusedStep::VarOpConst       ? ApplyFused<0>(number, literal)
                        : Step.From->Code == TFusedStep::VarOpConst + 1 ? ApplyFused<1>(number, literal)
                                                                        : ApplyFused<2>(number, literal);
      if (!done) return false;
      Value = {false, number, 0};
      if (Step.Target != nullptr) StoreBoundNumber(*Step.Target, false, number, 0);
      return true;
    }
  }
  if (!RunTypedSteps(*Step.Binding, Step.From, Step.To, number)) return false;
  if constexpr (std::is_same_v<T, int64_t>) {
    Value = {false, number, 0};
    if (Step.Target != nullptr) StoreBoundNumber(*Step.Target, false, number, 0);
  } else {
    Value = {true, 0, number};
    if (Step.Target != nullptr) StoreBoundNumber(*Step.Target, true, 0, number);
  }
  return true;
}

// A typed condition's step in place: 1 true, 0 false, -1 where it must
// run the general way.
template <class T>
[[gnu::always_inline]] inline int32_t RunTypedCondition(const TDecodedRoundStep& Step) {
  if constexpr (std::is_same_v<T, int64_t>)
    if (Step.Single != nullptr && Step.Single->VType == KdbVtInteger)
      return Holds(Step.Operator, CompareIntegers(Step.Single->VInteger, Step.RightFrom->IntValue));
  T left;
  T right;
  if (!RunTypedSteps(Step.Compared->Left.Binding, Step.From, Step.To, left) ||
      !RunTypedSteps(Step.Compared->Right.Binding, Step.RightFrom, Step.RightTo, right))
    return -1;
  if constexpr (std::is_same_v<T, int64_t>)
    return Holds(Step.Operator, CompareIntegers(left, right));
  else
    return Holds(Step.Operator, CompareDoubles(left, right));
}

// A step of the rounds RunQuickRounds runs (see RunDecodedRounds).
struct TQuickRoundStep {
  TDecodedRoundStep::TKind Kind;
  uint8_t Code;  // a statement's operator: ApplyFused's place
  uint8_t Holding;  // a condition's answers (1 <, 2 =, 3 >) that hold, by bit
  // A condition whose exit follows: 1 leave when false, 2 when true.
  uint8_t Exit;
  int16_t Module, Line;
  int32_t JumpTo;
  const TKdbVariant* From;
  TKdbVariant* Target;
  int64_t Literal;
  // A statement's form: OneStep (Code on From and Literal), or its fused
  // steps [Steps, StepsEnd) over Binding on Integers or on Reals.
  using TForm = TQuickForm;
  static constexpr TForm OneStep = QuickOneStep, IntegerSteps = QuickIntegerSteps, RealSteps = QuickRealSteps;
  TForm Form = OneStep;
  const TFusedStep* Steps = nullptr;
  const TFusedStep* StepsEnd = nullptr;
  const TDecodedBinding* Binding = nullptr;
};

// What the quick rounds carry from one to the next and hand back.
struct TQuickRounds {
  bool Holds;
  bool LastPending;
  TDecodedNumber Last;
  int32_t Rounds;
  int16_t& Module;
  int16_t& Line;
  bool Compared;  // some condition ran
  bool Asked = false;  // the host was just asked: the round runs
  // Counts the runs of rounds from a program (RunRoundProgram); nil: they
  // run step by step.
  int64_t* Programs = nullptr;
};

// A quick statement: false, with nothing changed, where its variable
// holds no Integer or the step overflows.
// The step on its variable From, into Target when that is not null and
// holds an Integer already.
[[gnu::always_inline]] inline bool RunQuickStep(const TKdbVariant* From, TKdbVariant* Target, uint8_t Code,
                                                int64_t Literal, int64_t& Last) {
  if (From->VType != KdbVtInteger) return false;
  int64_t number = From->VInteger;
  if (!(Code == 0 ? ApplyFused<0>(number, Literal)
        : Code == 1 ? ApplyFused<1>(number, Literal)
                    : ApplyFused<2>(number, Literal)))
    return false;
  if (Target != nullptr) Target->VInteger = number;
  Last = number;
  return true;
}

// A statement of fused steps on T, as RunTypedStatement runs it where its
// variable holds a number of that type already: false, nothing changed,
// where it does not (the general rounds then store as a copy would).  An
// Integer goes to Last, a Real to Other; Other.IsReal says which.
template <class T>
[[gnu::always_inline]] inline bool RunFusedStatement(TKdbVariant* Target, const TDecodedBinding& Binding,
                                                     const TFusedStep* Steps, const TFusedStep* End, int64_t& Last,
                                                     TDecodedNumber& Other) {
  constexpr bool Integers = std::is_same_v<T, int64_t>;
  if (Target != nullptr && Target->VType != (Integers ? KdbVtInteger : KdbVtReal)) return false;
  T number;
  if (!RunTypedSteps(Binding, Steps, End, number)) return false;
  if constexpr (Integers) {
    if (Target != nullptr) Target->VInteger = number;
    Last = number;
    Other.IsReal = false;
  } else {
    if (Target != nullptr) Target->VReal = number;
    Other.IsReal = true;
    Other.Real = number;
  }
  return true;
}
template <class T>
[[gnu::noinline]] bool RunQuickSteps(const TQuickRoundStep& Q, int64_t& Last, TDecodedNumber& Other) {
  return RunFusedStatement<T>(Q.Target, *Q.Binding, Q.Steps, Q.StepsEnd, Last, Other);
}

// The last value is held as an Integer (Last) apart from the rest, so
// that rounds of one-step statements alone keep it in a register.
[[gnu::always_inline]] inline bool RunQuickStatement(const TQuickRoundStep& Q, int64_t& Last, TDecodedNumber& Other) {
  if (Q.Form == TQuickRoundStep::IntegerSteps) return RunQuickSteps<int64_t>(Q, Last, Other);
  if (Q.Form == TQuickRoundStep::RealSteps) return RunQuickSteps<double>(Q, Last, Other);
  if (Q.Target != nullptr && Q.Target->VType != KdbVtInteger) return false;
  if (!RunQuickStep(Q.From, Q.Target, Q.Code, Q.Literal, Last)) return false;
  Other.IsReal = false;
  return true;
}


// RunQuickStatement of such a statement; WithSteps: the statements may be
// of fused steps, else each is one step.
template <bool WithSteps>
[[gnu::always_inline]] inline bool RunQuickStatementInPlace(const TQuickStatement& Q, int64_t& Last,
                                                            TDecodedNumber& Other) {
  if constexpr (WithSteps) {
    if (Q.Form == TQuickRoundStep::IntegerSteps)
      return RunFusedStatement<int64_t>(Q.Target, *Q.Binding, Q.Steps, Q.StepsEnd, Last, Other);
    if (Q.Form == TQuickRoundStep::RealSteps)
      return RunFusedStatement<double>(Q.Target, *Q.Binding, Q.Steps, Q.StepsEnd, Last, Other);
    if (!RunQuickStep(Q.From, Q.Target, Q.Code, Q.Literal, Last)) return false;
    Other.IsReal = false;
    return true;
  }
  return RunQuickStep(Q.From, Q.Target, Q.Code, Q.Literal, Last);
}

// The condition of rounds that are statements and one condition whose
// exit follows it (a for or while loop's round); -1 for any other round.
int32_t QuickLoopTest(const TQuickRoundStep* Quick, int32_t Count) {
  int32_t test = -1;
  for (int32_t at = 0; at < Count; ++at) {
    const TQuickRoundStep& q = Quick[at];
    if (q.Kind == TDecodedRoundStep::Statement) continue;
    if (q.Kind != TDecodedRoundStep::Condition || q.Exit == 0 || test >= 0 || at + 1 >= Count) return -1;
    test = at++;
  }
  return test;
}

// Rounds of a loop's statements held on the stack around its test at
// TestAt, run in their order without the dispatch of each step: the step
// where one cannot run, Count behind the loop, -3 before a round where the
// host must be asked.  The state is held in locals while they run.
template <bool WithSteps>
[[gnu::always_inline]] inline int32_t RunQuickLoop(const TQuickStatement* Statements, int32_t Before, int32_t Total,
                                                   const TQuickRoundStep& Test, int32_t TestAt, int32_t Count,
                                                   const TKdbLocalSession* Session, const uint8_t* Stop,
                                                   const uint8_t* Debug, TQuickLoopState& State) {
  const TKdbVariant* const tested = Test.From;
  const int64_t bound = Test.Literal;
  const uint8_t holding = Test.Holding;
  const bool leaveWhen = Test.Exit == 2;
  bool holds = State.Holds;
  bool pending = State.Pending;
  bool compared = State.Compared;
  bool asked = State.Asked;
  int64_t last = State.Last;
  int64_t rounds = State.Rounds;
  TDecodedNumber other = State.Other;
  int32_t at = 0;
  for (;;) {
    if (!QuickRoundMayRun(asked, rounds, Session, Stop, Debug)) {
      at = -3;
      break;
    }
    int32_t i = 0;
    for (; i < Before; ++i)
      if (!RunQuickStatementInPlace<WithSteps>(Statements[i], last, other)) break;
    if (i < Before) {
      pending = pending || i > 0;
      at = Statements[i].At;
      break;
    }
    if (Before > 0) pending = true;
    if (tested->VType != KdbVtInteger) {
      at = TestAt;
      break;
    }
    holds = ((holding >> CompareIntegers(tested->VInteger, bound)) & 1) != 0;
    compared = true;
    if (holds == leaveWhen) {
      at = Count;
      break;
    }
    for (i = Before; i < Total; ++i)
      if (!RunQuickStatementInPlace<WithSteps>(Statements[i], last, other)) break;
    if (i < Total) {
      pending = pending || i > Before;
      at = Statements[i].At;
      break;
    }
    if (Total > Before) pending = true;
  }
  State = {holds, pending, compared, asked, last, rounds, other};
  return at;
}

// Rounds of quick steps: the step where one of them cannot run, Count
// behind the loop, -3 before a round where the host must be asked.
[[gnu::noinline]] int32_t RunQuickRounds(const TQuickRoundStep* Quick, int32_t Count, const TKdbLocalSession* Session,
                                         const uint8_t* Stop, const uint8_t* Debug, TQuickRounds& State) {
  bool holds = State.Holds;
  bool pending = State.LastPending;
  // The Integer of the last value; the rest in other (no Real in rounds
  // of one-step statements alone).
  int64_t last = State.Last.Integer;
  TDecodedNumber other = State.Last;
  // Counted without a bound here, handed back at most the int32 limit.
  int64_t rounds = State.Rounds;
  bool compared = false;
  bool asked = State.Asked;
  int32_t at = 0;
  // A loop's round of statements around its test runs them in their
  // order without the dispatch of each step.
  if (const int32_t test = QuickLoopTest(Quick, Count); test >= 0) {
    // The steps copied to the stack, where the stores into the variables'
    // values cannot reach them, so that a round does not read them anew:
    // for a program of the round, or where each statement's variable is
    // the one it stores into (or it stores none), for the rounds below.
    std::array<TQuickStatement, MaxQuickRoundSteps> statements;
    int32_t before = 0;
    int32_t total = 0;
    bool inPlace = true;
    bool withSteps = false;
    for (int32_t i = 0; i < Count; ++i) {
      if (i == test || i == test + 1) continue;
      const TQuickRoundStep& q = Quick[i];
      inPlace = inPlace && (q.Form != TQuickRoundStep::OneStep || q.Target == nullptr || q.Target == q.From);
      withSteps = withSteps || q.Form != TQuickRoundStep::OneStep;
      statements[size_t(total++)] = {q.From, q.Target, q.Literal, q.Code, q.Form, i, q.Steps, q.StepsEnd, q.Binding};
      if (i < test) ++before;
    }
    TQuickLoopState loopState{holds, pending, compared, asked, last, rounds, other};
    const TQuickRoundStep& q = Quick[test];
    at = State.Programs != nullptr ? RunRoundProgram(statements.data(), before, total,
                                                     {q.From, q.Literal, q.Holding, q.Exit == 2, test, Count},
                                                     Session, Stop, Debug, loopState)
                                   : NoRoundProgram;
    if (at != NoRoundProgram)
      ++*State.Programs;
    else if (inPlace)
      at = withSteps ? RunQuickLoop<true>(statements.data(), before, total, q, test, Count, Session, Stop, Debug,
                                          loopState)
                     : RunQuickLoop<false>(statements.data(), before, total, q, test, Count, Session, Stop, Debug,
                                           loopState);
    if (at != NoRoundProgram) {
      holds = loopState.Holds;
      pending = loopState.Pending;
      compared = loopState.Compared;
      last = loopState.Last;
      rounds = loopState.Rounds;
      other = loopState.Other;
      goto out;
    }
    const TKdbVariant* const tested = Quick[test].From;
    const int64_t bound = Quick[test].Literal;
    const uint8_t holding = Quick[test].Holding;
    const bool leaveWhen = Quick[test].Exit == 2;
    for (;;) {
      if (!QuickRoundMayRun(asked, rounds, Session, Stop, Debug)) {
        at = -3;
        goto out;
      }
      for (at = 0; at < test; ++at) {
        if (!RunQuickStatement(Quick[at], last, other)) goto out;
        pending = true;
      }
      if (tested->VType != KdbVtInteger) goto out;
      holds = ((holding >> CompareIntegers(tested->VInteger, bound)) & 1) != 0;
      compared = true;
      if (holds == leaveWhen) {
        at = Count;
        goto out;
      }
      for (at = test + 2; at < Count; ++at) {
        if (!RunQuickStatement(Quick[at], last, other)) goto out;
        pending = true;
      }
    }
  }
  for (;;) {
    if (!QuickRoundMayRun(asked, rounds, Session, Stop, Debug)) {
      at = -3;
      break;
    }
    for (at = 0; at < Count; ++at) {
      const TQuickRoundStep& q = Quick[at];
      switch (q.Kind) {
        case TDecodedRoundStep::Statement:
          if (!RunQuickStatement(q, last, other)) goto out;
          pending = true;
          break;
        case TDecodedRoundStep::Condition:
          if (q.From->VType != KdbVtInteger) goto out;
          holds = ((q.Holding >> CompareIntegers(q.From->VInteger, q.Literal)) & 1) != 0;
          compared = true;
          // The exit after it taken here.
          if (q.Exit != 0) {
            if (holds == (q.Exit == 2)) {
              at = Count;
              goto out;
            }
            ++at;
          }
          break;
        case TDecodedRoundStep::ExitIfFalse:
          if (!holds) {
            at = Count;
            goto out;
          }
          break;
        case TDecodedRoundStep::ExitIfTrue:
          if (holds) {
            at = Count;
            goto out;
          }
          break;
        case TDecodedRoundStep::JumpIfFalse:
          if (!holds) at = q.JumpTo - 1;
          break;
        case TDecodedRoundStep::Jump:
          at = q.JumpTo - 1;
          break;
        case TDecodedRoundStep::LineMarker:
          State.Module = q.Module;
          State.Line = q.Line;
          break;
      }
    }
  }
out:
  State.Holds = holds;
  State.LastPending = pending;
  State.Last = {other.IsReal, last, other.Real};
  State.Rounds = int32_t(std::min<int64_t>(rounds, std::numeric_limits<int32_t>::max()));
  State.Compared = compared;
  State.Asked = false;
  return at;
}

}  // namespace

int32_t TKdbCoreSolver::RunDecodedRounds(std::vector<TDecodedRoundStep>& Steps, bool& Condition, TKdbVariant& Result,
                                         int16_t& Module, int16_t& Line, TRoundWatch& Watch, bool (*Proceed)(void*),
                                         void* Context) {
  // The stack does not move while the rounds run: probed once, as each
  // statement's reader would probe it.
  if (!RunFlag || !DecodedLoops || ValidationFlag || KdbStackIsLow()) return -2;
  struct TRoundsGuarded {
    int32_t& Field;
    const int32_t Saved;
    ~TRoundsGuarded() { Field = Saved; }
  } guarded{FRoundsGuarded, FRoundsGuarded};
  FRoundsGuarded = 0;
  for (TDecodedRoundStep& step : Steps) PrepareRoundStep(step);
  const uint32_t layout = FVariables.LayoutVersion();
  TDecodedNumber last{};
  bool lastPending = false;  // last not yet in Result
  bool holds = Condition;
  // Where the host goes on; the round's state is handed back at "done"
  // (no lambda: it would keep the round's variables out of registers).
  int32_t exit = 0;
  int32_t rounds = Watch.Rounds;
  TDecodedRoundStep* const steps = Steps.data();
  const int32_t count = int32_t(Steps.size());
  const TKdbLocalSession* session = Watch.Session;
  const uint8_t* const stop = Watch.Stop;
  const uint8_t* const debug = Watch.Debug;
  // Only the steps of a round run, and in place they move no variable and
  // change no flag: what they call (a step run the general way) and the
  // host's Proceed might, so both are looked at again after them.
  bool calledOut = true;
  // The step the general rounds begin their first round with: 0, or where
  // the quick rounds below left one to them.
  int32_t resume = 0;
  bool resumed = false;
  // Rounds whose conditions each compare one Integer variable with a
  // literal (a counter's bound) and whose statements each run on one type
  // (a counter's step, a count, a sum of Integers or of Reals) run from a
  // table of their own while the variables hold numbers of those types and
  // no step overflows, divides by zero or leaves the finite Reals; the
  // step that cannot is the general rounds' first.
  std::array<TQuickRoundStep, MaxQuickRoundSteps> quick;
  bool quickly = count <= MaxQuickRoundSteps;
  for (int32_t i = 0; quickly && i < count; ++i) {
    const TDecodedRoundStep& step = steps[i];
    TQuickRoundStep& q = quick[size_t(i)];
    q = {step.Kind, 0, 0, 0, step.Module, step.Line, step.JumpTo, step.Single, step.Target, 0};
    if (step.Kind == TDecodedRoundStep::Statement) {
      quickly = step.Typed != TDecodedStepsKind::Mixed;
      if (quickly && step.Single == nullptr) {
        q.Form = step.Typed == TDecodedStepsKind::Integers ? TQuickRoundStep::IntegerSteps : TQuickRoundStep::RealSteps;
        q.Steps = step.From;
        q.StepsEnd = step.To;
        q.Binding = step.Binding;
        continue;
      }
    } else if (step.Kind == TDecodedRoundStep::Condition) {
      quickly = step.Typed == TDecodedStepsKind::Integers && step.Single != nullptr &&
                Holds(step.Operator, 2) >= 0;
    }
    if (!quickly || step.Single == nullptr) continue;
    if (step.Kind == TDecodedRoundStep::Statement) {
      q.Code = uint8_t(step.From->Code - TFusedStep::VarOpConst);
      q.Literal = step.From->IntValue;
    } else {
      q.Literal = step.RightFrom->IntValue;
      for (int16_t answer = 1; answer <= 3; ++answer)
        if (Holds(step.Operator, answer) == 1) q.Holding |= uint8_t(1 << answer);
      if (i + 1 < count && steps[i + 1].Kind == TDecodedRoundStep::ExitIfFalse) q.Exit = 1;
      if (i + 1 < count && steps[i + 1].Kind == TDecodedRoundStep::ExitIfTrue) q.Exit = 2;
    }
  }
  if (quickly) {
    ++QuickLoopRuns;
    TQuickRounds state{holds,  lastPending, last,  rounds,
                       Module, Line,        false, false, RoundPrograms ? &RoundProgramRuns : nullptr};
    for (;;) {
      const int32_t at = RunQuickRounds(quick.data(), count, session, stop, debug, state);
      holds = state.Holds;
      rounds = state.Rounds;
      if (state.Compared) FConditionLevel = 0;
      if (state.LastPending) {
        last = state.Last;
        lastPending = true;
      }
      if (at == -3) {
        // A stop, a break or the debugger asked for.
        if (!Proceed(Context)) {
          exit = -1;
          goto done;
        }
        if (FVariables.LayoutVersion() != layout || !RunFlag || !DecodedLoops || ValidationFlag) goto done;
        state.Asked = true;
        continue;
      }
      if (at == count) {
        exit = count;
        goto done;
      }
      resume = at;
      resumed = true;
      break;
    }
  }
  for (;;) {
    if (!resumed) {
      if (rounds < std::numeric_limits<int32_t>::max()) ++rounds;
      if (session == nullptr || session->StopCheckNeeded() || (*stop | *debug) != 0) {
        if (!Proceed(Context)) {
          exit = -1;
          goto done;
        }
        calledOut = true;
      }
      if (calledOut) {
        if (FVariables.LayoutVersion() != layout || !RunFlag || !DecodedLoops || ValidationFlag) goto done;
        calledOut = false;
      }
    }
    const int32_t from = resume;
    resume = 0;
    resumed = false;
    for (int32_t at = from; at < count; ++at) {
      TDecodedRoundStep& step = steps[at];
      switch (step.Kind) {
        case TDecodedRoundStep::Statement:
          if (step.Typed == TDecodedStepsKind::Integers ? RunTypedStatement<int64_t>(step, last)
              : step.Typed == TDecodedStepsKind::Reals  ? RunTypedStatement<double>(step, last)
                                                        : false) {
            lastPending = true;
            break;
          }
          // Its numbers of another type now: the general run for the
          // rest of the rounds, which tries the same steps first.
          step.Typed = TDecodedStepsKind::Mixed;
          calledOut = true;
          if (!RunStatementForm(*step.Decoded, Result)) {
            exit = at;
            goto done;
          }
          lastPending = false;
          break;
        case TDecodedRoundStep::Condition: {
          int32_t answer = step.Typed == TDecodedStepsKind::Integers ? RunTypedCondition<int64_t>(step)
                           : step.Typed == TDecodedStepsKind::Reals  ? RunTypedCondition<double>(step)
                                                                     : -1;
          if (answer >= 0) {
            // Variables and literals touch no table level.
            FConditionLevel = 0;
          } else {
            step.Typed = TDecodedStepsKind::Mixed;
            calledOut = true;
            answer = RunConditionForm(*step.Compared);
            if (answer < 0) {
              exit = at;
              goto done;
            }
          }
          holds = answer == 1;
          break;
        }
        case TDecodedRoundStep::ExitIfFalse:
          if (!holds) {
            exit = count;
            goto done;
          }
          break;
        case TDecodedRoundStep::ExitIfTrue:
          if (holds) {
            exit = count;
            goto done;
          }
          break;
        case TDecodedRoundStep::JumpIfFalse:
          if (!holds) at = step.JumpTo - 1;
          break;
        case TDecodedRoundStep::Jump:
          at = step.JumpTo - 1;
          break;
        case TDecodedRoundStep::LineMarker:
          Module = step.Module;
          Line = step.Line;
          break;
      }
    }
  }
done:
  Watch.Rounds = rounds;
  if (lastPending) SetResultNumber(Result, last);
  Condition = holds;
  return exit;
}

// ---------------------------------------------------------------------------
// Plain number arguments of procedure calls

bool TKdbCoreSolver::PlainNumberOperand(int32_t& Pos, TDecodedNumber& Value) const {
  const std::string_view code = *FCode;
  uint8_t opcode = 0;
  if (ReadCodeByte(code, Pos, opcode) != 0) return false;
  Value.IsReal = false;
  Value.Real = 0;
  switch (opcode) {
    case ocByte: {
      uint8_t n = 0;
      if (ReadCodeByte(code, Pos, n) != 0) return false;
      Value.Integer = n;
      return true;
    }
    case ocWord: {
      uint16_t n = 0;
      if (ReadCodeWord(code, Pos, n) != 0) return false;
      Value.Integer = n;
      return true;
    }
    case ocInt64:
      return ReadCodeInt64(code, Pos, Value.Integer) == 0;
    case ocVariable: {
      uint16_t number = 0;
      if (ReadCodeWord(code, Pos, number) != 0) return false;
      // What ReadVariable copies from a plain scalar, where it holds a
      // number alone.
      const TKdbSingleVariable* scalar = ExactSingleVariable(VariableOf(FVariables, number));
      const TKdbVariant* value = scalar != nullptr ? scalar->Value() : nullptr;
      if (value == nullptr || !value->Text.empty() || value->Disp) return false;
      if (value->VType == KdbVtInteger) {
        Value.Integer = value->VInteger;
        return true;
      }
      if (value->VType != KdbVtReal) return false;
      Value.IsReal = true;
      Value.Integer = 0;
      Value.Real = value->VReal;
      return true;
    }
    default:
      return false;
  }
}

bool TKdbCoreSolver::ReadPlainNumberArgument(int32_t Type, TDecodedNumber& Value) {
  // The reader reads the operands one level down, where it fails past the
  // deepest level or, on a level it probes, short of stack.
  const int32_t level = FNesting + 1;
  if (!DecodedLoops || !IsExecuting() || ValidationFlag || FErrorCode > 0 || level > KdbMaxCodeNesting ||
      (Type != KdbVtInteger && Type != KdbVtReal))
    return false;
  int32_t pos = FPos;
  TDecodedNumber number{};
  if (!PlainNumberOperand(pos, number)) return false;
  const std::string_view code = *FCode;
  auto next = [&] { return pos >= 1 && size_t(pos) <= code.size() ? uint8_t(code[size_t(pos - 1)]) : uint8_t(0); };
  if (const uint8_t op = next(); op == ocPlus || op == ocMinus) {
    ++pos;
    TDecodedNumber right{};
    // Overflow, and numbers of two types, are the value arithmetic's.
    if (!PlainNumberOperand(pos, right) || number.IsReal != right.IsReal ||
        !(number.IsReal ? CombineReals(op, number.Real, right.Real) : CombineIntegers(op, number.Integer, right.Integer)))
      return false;
  }
  // A number of another type is converted by the reader.
  if (const uint8_t after = next(); (after != ocComma && after != ocClose) ||
                                    Type != (number.IsReal ? KdbVtReal : KdbVtInteger))
    return false;
  if (level % 8 == 1 && KdbStackIsLow()) return false;
  Value = number;
  FPos = pos;
  return true;
}

void TKdbCoreSolver::StorePlainArgument(int32_t VariableNo, const TDecodedNumber& Value) {
  const TKdbValueType type = Value.IsReal ? KdbVtReal : KdbVtInteger;
  if (FErrorCode == 0 && !ValidationFlag && FMode == KdbModeExecute) {
    TKdbSingleVariable* scalar = ExactSingleVariable(FVariables.GetVariable(VariableNo));
    TKdbVariant* value = scalar != nullptr ? scalar->Value() : nullptr;
    if (value != nullptr && TKdbValueType(scalar->LanguageType()) == type &&
        SetPlainNumber(*value, type, Value.Integer, Value.Real))
      return;
  }
  TKdbVariant value;
  SetResultNumber(value, Value);
  int32_t error = FErrorCode;
  StoreResult(VariableNo, value, error);
  FErrorCode = error;
}
