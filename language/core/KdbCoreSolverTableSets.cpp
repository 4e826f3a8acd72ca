// The table-set functions (Sel, Link, Exists, CountRecs, SumRecs), Choice
// with the compiler's scan of its alternatives, and ExecMacro.
//
// A table-set function carries the tables its nested code reads.  Without
// a table besides the context's current one it is a record loop over that
// table (KdbCoreSolverAggregates.cpp); over more tables it needs the SQL
// engine's query execution plan.
#include "engine/KdbDbContext.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbErrorCodes.h"
#include "language/core/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"

void TKdbCoreSolver::CallTableSetFunction(uint8_t Opcode, TKdbVariant& Result) {
  TKdbCodeTableSet tables{};
  if (CodeFailed(ReadCodeTableSet(*FCode, FPos, tables))) return;
  EnterLevel(1);
  std::string nested;
  if (CodeFailed(ReadCodeShortString(*FCode, FPos, nested))) return;
  TKdbCode code(nested);
  TKdbDbContext* context = GetContext();
  TKdbByteSet others{};
  std::copy(tables.begin(), tables.end(), others.begin());
  if (context) ByteSetExclude(others, context->CurrentTable());
  if (!IsExecuting() || FErrorCode != 0) {
    MarkVolatile();
    KdbVarSetInt(Result, false, 0);
    return;
  }
  if (Opcode == ocSel) {
    if (const TKdbResult selected = SelectCondition(Result, code); selected < 0) Fail(-selected);
    return;
  }
  bool alone = true;
  for (int32_t t = 1; t <= 254; ++t) alone = alone && !ByteSetContains(others, t);
  if (alone) {
    if (const TKdbResult looped = LoopRecords(Opcode, code, Result); looped < 0) Fail(-looped);
    return;
  }
  // Linked tables are joined by the SQL engine's plan.
  Fail(KdbErrorNotSupported, std::u16string(1, char16_t(Opcode)));
}

TKdbResult TKdbCoreSolver::SelectCondition(TKdbVariant& Result, TKdbCode& Code) {
  uint16_t level = 0;
  if (const TKdbResult validated = ValidateCondition(level, Code, 2); validated < 0) return validated;
  int32_t pair = 0;
  int32_t error = 0;
  const bool holds = AnalyseCondition(0, Code, pair, error, KdbModeExecute);
  if (error != 0) return -error;
  KdbVarSetInt(Result, false, holds ? 1 : 0);
  return 0;
}

// 213, the offsets (entry i: where alternative i + 1 starts, counted from
// the selector on; the last: behind the last alternative), the selector,
// the alternatives, a zero byte.
void TKdbCoreSolver::EvaluateChoice(TKdbVariant& Result) {
  std::u16string offsets;
  if (!ReadWideText(offsets)) return;
  if (offsets.size() < 2) {
    Fail(KdbErrorIncomplete);
    return;
  }
  const int32_t count = int32_t(offsets.size()) - 1;
  const int32_t base = FPos;
  const int32_t end = base + int32_t(offsets.back());
  if (end - 1 > int32_t(FCode->size())) {
    Fail(KdbErrorIncomplete);
    return;
  }
  TKdbVariant selector;
  if (!ReadArgument(KdbVtInteger, selector)) return;
  if (FMode > 1) {
    int64_t chosen = selector.VType == KdbVtInteger ? selector.VInteger : 0;
    if (chosen < 1 || chosen > count) chosen = count;
    FPos = base + int32_t(offsets[size_t(chosen - 1)]) - 1;
    ReadExpression(Result);
  } else {
    KdbVarClear(Result);
    for (int32_t i = 0; i < count && FErrorCode <= 0; ++i) {
      FPos = base + int32_t(offsets[size_t(i)]) - 1;
      TKdbVariant alternative;
      ReadExpression(alternative);
      if (FErrorCode > 0) return;
      const uint16_t type = uint16_t(alternative.VType);
      if (type == KdbVtEmpty || (type == uint16_t(KdbVtNull) && Result.VType != KdbVtEmpty)) continue;
      if (Result.VType != KdbVtEmpty && !IsTypeCompatible(Result.VType, type, StrictTyping) &&
          !IsTypeCompatible(type, Result.VType, StrictTyping)) {
        Fail(KdbErrorTypeMismatch, EasyTypeName(uint16_t(Result.VType)) + u"->" + EasyTypeName(type));
        return;
      }
      Result = std::move(alternative);
    }
  }
  if (FErrorCode <= 0) FPos = end;
}

void TKdbCoreSolver::ScanChoiceAlternatives(TKdbVariant& Result) {
  TKdbVariant selector;
  if (!ReadArgument(KdbVtInteger, selector)) return;
  std::u16string offsets;
  while (FErrorCode <= 0 && AcceptChar(ocComma)) {
    offsets.push_back(char16_t(FPos - 1));
    TKdbVariant alternative;
    ReadExpression(alternative);
  }
  offsets.push_back(char16_t(FPos - 1));
  MarkVolatile();
  KdbVarSetString(Result, std::move(offsets), false);
}

void TKdbCoreSolver::ExecMacro(TKdbVariant&) {
  std::u16string module;
  if (!ReadStringArg(module, ocOpen, u"", false)) {
    if (FErrorCode <= 0) Fail(KdbErrorSyntax, module);
    return;
  }
  if (!EnterModule || !EnterModule(module)) {
    Fail(KdbErrorFileNotFound, module);
    return;
  }
  while (FErrorCode <= 0 && AcceptChar(ocComma)) {
    TKdbVariant argument;
    ReadExpression(argument);
  }
  if (FErrorCode <= 0) ExpectClose();
  if (LeaveModule) LeaveModule();
}
