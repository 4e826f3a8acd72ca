// Calls of built-in routines from SQL.
#include "sql/KdbSqlCoreFunction.h"

#include "sql/KdbSqlFunctionArgs.h"

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbError.h"
#include "language/code/BuiltinNames.h"
#include "language/coder/KdbCoder.h"
#include "language/routines/KdbDateTimeRoutines.h"
#include "language/routines/KdbNumericRoutines.h"
#include "language/routines/KdbTextRoutines.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbDataFileFormat.h"
#include "storage/KdbRelation.h"

namespace {

// A built-in routine is identified by a group and a code within it. Resolve fills in missing
// arguments, fits each argument to the routine's signature and keeps the session; Evaluate then
// computes the arguments and Dispatch picks the routine by the pair. Dispatch trusts the argument
// count and types that Resolve left, so Resolve has to come first.
constexpr uint8_t bgDateTime = 200, bgString = 201, bgNumber = 202, bgTable = 203, bgSearch = 206, bgMisc = 207;

// Group in the high byte and code in the low one, so that a pair is unique: 200 and 1 give 51201.
// It is constexpr because the results serve as case labels.
constexpr uint16_t Key(uint8_t Group, uint8_t Code) { return uint16_t(Group << 8 | Code); }

// The routine whose first argument may be an enum column; Resolve leaves such a column unconverted
// for it.
bool IsStr(uint8_t Group, uint8_t Code) { return Group == bgMisc && Code == 30; }

using TArgs = TKdbSqlCallArgs;

void SetText(TKdbVariant& Value, std::u16string Text) { KdbVarSetString(Value, std::move(Text), false); }
void SetWhole(TKdbVariant& Value, int64_t X) { KdbVarSetInt(Value, false, X); }

}  // namespace

// The one call whose first argument names a table and is not a value. Resolve, Dispatch and both
// text methods treat it specially.
bool IsCurrentRecordId(uint8_t Group, uint8_t Code) { return Group == bgTable && Code == 72; }

TKdbCoreFunction::TKdbCoreFunction(uint8_t Group_, uint8_t Code_) : Group(Group_), Code(Code_) {}

// The random number and the new GUID must be computed afresh at each evaluation; folded into a
// constant, they would repeat one value for every row. The current date and time are not excluded.
bool TKdbCoreFunction::CanBeConstant() const {
  return Key(Group, Code) != Key(bgNumber, 4) && Key(Group, Code) != Key(bgMisc, 90);
}

// The routine keeps no running state itself; the call is passed on for aggregates nested in its
// arguments. UpdateAggregate does the same.
void TKdbCoreFunction::ResetAggregate() {
  for (auto& a : FArguments) a->ResetAggregates();
}

void TKdbCoreFunction::UpdateAggregate() {
  for (auto& a : FArguments) a->UpdateAggregates();
}

std::u16string TKdbCoreFunction::Name() const { return AnsiToWide(GetBuiltinNameByCode(Group, Code)); }

// The cast gives null for another kind of function, which is then unequal. The base class compares
// what the two kinds have in common.
bool TKdbCoreFunction::IsSame(const TKdbFunction& Other) const {
  auto* other = dynamic_cast<const TKdbCoreFunction*>(&Other);
  return other && other->Group == Group && other->Code == Code && TKdbFunction::IsSame(Other);
}

// FTableName must go along: after Resolve the argument holds a table number, and without the name
// the copy's next Resolve would find a number where it demands a string.
std::unique_ptr<TKdbFunction> TKdbCoreFunction::Clone() const {
  auto copy = std::make_unique<TKdbCoreFunction>(Group, Code);
  copy->CopyFrom(*this);
  copy->FSession = FSession;
  copy->FTableName = FTableName;
  return copy;
}

void TKdbCoreFunction::Resolve(const TKdbSqlResolve& R) {
  // A call resolved before names its table again, so that every Resolve
  // looks the table up afresh.
  if (IsCurrentRecordId(Group, Code) && !FTableName.empty() && GetArgumentCount() > 0)
    if (TKdbSimpleFactor* f = LoneSimpleFactor(*GetArgument(0))) f->SetLiteral(FTableName, ctWideString, lfString);

  // Entry 0 of the signature is the result and entry i + 1 belongs to argument i, hence the
  // offsets below.
  const TMemberAttributes attributes = TKdbCoder::GetBuiltinAttributes(Group, Code);
  const TEasyMemberSignature& signature = attributes.Signature;
  const int32_t params = GetBuiltinParamCount(FindBuiltinByCode(Group, Code));
  // Missing optional arguments become literals with the zero value of their type. With one of
  // three given, i runs over 1 and 2 and reads the entries 2 and 3. This happens before the base
  // Resolve so that the new literals are resolved too, and a second Resolve finds the list full
  // and adds nothing.
  for (int32_t i = GetArgumentCount(); i < params && size_t(i) + 1 < signature.size(); ++i) {
    const uint16_t type = signature[size_t(i) + 1].Type;
    TKdbVariant zero;
    KdbVarInitAsType(zero, TKdbValueType(type));
    AddArgument(LiteralExpression(AnsiToWide(KdbVarToStr(zero)), uint8_t(EasyTypeToColumnType(type)),
                                  type == KdbVtString ? lfString : lfNumber));
  }

  TKdbFunction::Resolve(R);
  // Kept without ownership for Dispatch and TableName, which look up the relation; the session
  // must outlive the call.
  FSession = &R.Context->Session();
  ResultType = signature.empty() ? SqlTypeUndetermined : uint8_t(EasyTypeToColumnType(signature[0].Type));

  for (int32_t i = 0; i < GetArgumentCount() && size_t(i) + 1 < signature.size(); ++i) {
    TKdbExpression& argument = *GetArgument(i);
    const uint16_t wanted = signature[size_t(i) + 1].Type;
    // The argument types are known only after the base Resolve above. A null argument is mapped
    // through -1 and passes every check below except the one for a table name.
    const uint16_t given = ColumnTypeToEasyType(argument.ColumnType == SqlTypeNull ? -1 : argument.ColumnType);
    TKdbSimpleFactor* lone = LoneSimpleFactor(argument);
    const bool literal = lone && lone->IsLiteral();
    if (i == 0 && IsCurrentRecordId(Group, Code)) {
      // The table is looked up now and not per row, so a column or a computed name is refused.
      if (!literal || lone->ColumnType != ctWideString)
        RaiseSqlError(KdbErrorTypeMismatch, WideToAnsi(EasyTypeName(given)) + "-> Table Name");
      const std::string name = WideToAnsi(lone->Name());
      const int32_t handle = FSession->FindRelationNo(name);
      if (handle <= 0) RaiseSqlError(KdbErrorUnknownName, name);
      // The name is saved before the literal is overwritten with the table's number: 'Kunde' with
      // number 3 becomes 3. The argument is resolved again so that its value is that number, and
      // the type check, which would see a changed argument, is skipped.
      FTableName = lone->Name();
      lone->SetLiteral(AnsiToWide(std::to_string(handle)), ctHugeInt, lfNumber);
      argument.Resolve(R);
      continue;
    }
    // Converting the enum here would leave EnumStr without the column it needs to find the text.
    if (i == 0 && IsStr(Group, Code) && lone && lone->IsColumnRef() && argument.ColumnType == ctEnum) continue;
    if (argument.ColumnType == SqlTypeNull || given == wanted) continue;
    // A conversion the solver allows is tried first. Otherwise a literal is given the wanted type
    // and resolved again, so that its text is read as that type; anything else is an error naming
    // the given type and then the wanted one.
    if (Solver->IsTypeCompatible(wanted, given, Solver->IsStrictTyping())) {
      argument.SetLanguageType(wanted);
    } else if (literal) {
      lone->SetType(uint8_t(EasyTypeToColumnType(wanted)));
      argument.Resolve(R);
    } else {
      RaiseSqlError(KdbErrorTypeMismatch, WideToAnsi(EasyTypeName(given) + u"->" + EasyTypeName(wanted)));
    }
  }
}

// False means that the argument is no enum column with an integer value, and the caller then
// formats it in the ordinary way. The text comes from the relation that owns the column.
bool TKdbCoreFunction::EnumStr(TKdbVariant& Value) const {
  TKdbSimpleFactor* lone = LoneSimpleFactor(*GetArgument(0));
  if (!lone || !lone->IsColumnRef() || lone->ColumnType != ctEnum || !lone->Accessor()) return false;
  const TKdbVariant& v = GetArgument(0)->Value;
  if (v.VType != KdbVtInteger) return false;
  SetText(Value, AnsiToWide(lone->Accessor()->GetRelation()->GetEnumText(lone->ColumnNo(), int32_t(v.VInteger))));
  return true;
}

void TKdbCoreFunction::Evaluate(TKdbVariant& Value, TKdbSqlPositions& Positions) {
  // On false the routine is not called and Value stays as EvaluateArguments left it.
  if (!EvaluateArguments(Value, Positions)) return;
  Dispatch(Value);
}

void TKdbCoreFunction::Dispatch(TKdbVariant& Value) {
  const TArgs a(*this);
  // Routines that can fail report into this one object, which is examined once after the switch. A
  // new case that passes it on needs no check of its own.
  TKdbRoutineError error;
  switch (Key(Group, Code)) {
    case Key(bgDateTime, 1): SetWhole(Value, BuiltinDay(a.Stamp(0))); break;
    case Key(bgDateTime, 2): SetWhole(Value, BuiltinMonth(a.Stamp(0))); break;
    case Key(bgDateTime, 3): SetWhole(Value, BuiltinYear(a.Stamp(0))); break;
    case Key(bgDateTime, 4): BuiltinTimeStr(a.Stamp(0), true, error, Value, a.Whole(1)); break;
    case Key(bgDateTime, 5): SetText(Value, BuiltinDateStr(a.Stamp(0))); break;
    case Key(bgDateTime, 6): SetText(Value, BuiltinDayOfWeek(a.Stamp(0))); break;
    case Key(bgDateTime, 7): SetWhole(Value, BuiltinWeek(a.Stamp(0))); break;
    case Key(bgDateTime, 8): BuiltinDateTimeStr(a.Stamp(0), true, error, Value, a.Whole(1)); break;
    case Key(bgDateTime, 9): BuiltinDateTimeVal(a.Text(0), true, error, Value); break;
    case Key(bgDateTime, 10): SetWhole(Value, BuiltinHour(a.Stamp(0))); break;
    case Key(bgDateTime, 11): SetWhole(Value, BuiltinMinute(a.Stamp(0))); break;
    case Key(bgDateTime, 12): SetWhole(Value, BuiltinSecond(a.Stamp(0))); break;
    case Key(bgDateTime, 13): SetWhole(Value, BuiltinMillisecond(a.Stamp(0))); break;
    case Key(bgDateTime, 15):
      // The day number and the ticks are read straight from the variants, which works only because
      // Resolve has already made the arguments a date and a time.
      KdbVarSetDateTime(Value, BuiltinCombineDateTime(TKdbDayNumber(a.Value(0).VDayNo), a.Value(1).VTicks));
      break;
    case Key(bgDateTime, 16): SetWhole(Value, BuiltinWeekDayNo(a.Stamp(0))); break;
    case Key(bgDateTime, 17): BuiltinMakeDate(true, Value, error, a.Whole(0), a.Whole(1), a.Whole(2)); break;
    case Key(bgDateTime, 18):
      BuiltinMakeTime(true, Value, error, a.Whole(0), a.Whole(1), a.Whole(2), a.Whole(3));
      break;
    case Key(bgDateTime, 19):
      BuiltinMakeDateTime(true, Value, error, a.Whole(0), a.Whole(1), a.Whole(2), a.Whole(3), a.Whole(4),
                          a.Whole(5), a.Whole(6));
      break;
    case Key(bgString, 3): SetText(Value, BuiltinUpper(a.Text(0))); break;
    case Key(bgString, 5): SetWhole(Value, BuiltinLength(a.Text(0))); break;
    case Key(bgString, 9): SetWhole(Value, BuiltinAsc(a.Text(0))); break;
    case Key(bgString, 46): SetText(Value, BuiltinLower(a.Text(0))); break;
    case Key(bgString, 47): BuiltinRealVal(*Solver, a.Text(0), true, error, Value); break;
    case Key(bgNumber, 1): KdbVarSetReal(Value, false, BuiltinAbs(a.Real(0))); break;
    case Key(bgNumber, 4): SetWhole(Value, BuiltinRandom(a.Whole(0))); break;
    case Key(bgNumber, 10): SetText(Value, BuiltinChr(a.Whole(0))); break;
    case Key(bgNumber, 11): SetText(Value, BuiltinDigitStr(a.Whole(0))); break;
    case Key(bgTable, 72): {
      TKdbRelation* relation = FSession ? FSession->GetRelation(int32_t(a.Whole(0))) : nullptr;
      const int32_t next = relation ? relation->GetNextRecordId() : 0;
      // The last record id given out is one less than the next: 5 gives 4. A next id below 2, a
      // missing session or a missing relation gives 0.
      SetWhole(Value, next >= 2 ? next - 1 : 0);
      break;
    }
    case Key(bgSearch, 1): SetWhole(Value, BuiltinPos(a.Text(0), a.Text(1))); break;
    case Key(bgSearch, 2): SetWhole(Value, BuiltinScan(a.Text(0), a.Text(1))); break;
    case Key(bgSearch, 15): SetText(Value, TrimLeadingChar(a.Text(0), u" ")); break;
    case Key(bgSearch, 16): SetText(Value, TrimTrailingChar(a.Text(0), u" ")); break;
    case Key(bgMisc, 22): BuiltinRound(a.Real(0), a.Whole(1), error, Value); break;
    case Key(bgMisc, 27): SetText(Value, BuiltinNTimes(a.Text(0), a.Whole(1))); break;
    case Key(bgMisc, 28): SetText(Value, BuiltinExchange(a.Text(0), a.Text(1), a.Text(2))); break;
    case Key(bgMisc, 30): {
      // The enum text wins over the formatting, so width, precision and the other arguments have
      // no effect on an enum column.
      if (EnumStr(Value)) break;
      TKdbStrFormat format;
      format.Width = a.Whole(1);
      format.Precision = a.Whole(2);
      format.ThousandSeparator = FirstCharOf(a.Text(3));
      format.FillChar = FirstCharOf(a.Text(4));
      const std::u16string decimal = a.Text(5);
      // An empty argument, also the default that Resolve adds, selects the global separator. The
      // cast through uint8_t keeps a character above 127 from being sign-extended.
      format.DecimalChar = decimal.empty() ? char16_t(uint8_t(DecimalSeparator)) : decimal[0];
      BuiltinStr(*Solver, Solver->IsStrictTyping(), a.Value(0), format, error, Value);
      break;
    }
    case Key(bgMisc, 33): KdbVarSetDate(Value, BuiltinToday()); break;
    case Key(bgMisc, 34): KdbVarSetTime(Value, BuiltinNow()); break;
    case Key(bgMisc, 35): SetText(Value, BuiltinLeftStr(a.Text(0), a.Whole(1))); break;
    case Key(bgMisc, 36): SetText(Value, BuiltinRightStr(a.Text(0), a.Whole(1))); break;
    case Key(bgMisc, 73): SetText(Value, BuiltinFillStr(a.Text(0), a.Text(1), a.Whole(2))); break;
    case Key(bgMisc, 88): SetText(Value, BuiltinHexStr(a.Whole(0), a.Whole(1))); break;
    case Key(bgMisc, 90): SetText(Value, BuiltinNewGuid(true)); break;
    default:
      RaiseSqlError(KdbErrorUnknownName, GetBuiltinNameByCode(Group, Code));
  }
  // Value may already have been written when the error is raised, so a caller that catches it
  // cannot rely on the content.
  if (error.Code > 0) RaiseKdbEngineError(error.Code);
}

// Before Resolve FTableName is empty and the name is still in the argument. Afterwards the
// argument holds the number, so the relation is asked for its name, with the saved name as
// fallback when it is not found.
std::u16string TKdbCoreFunction::TableName() const {
  TKdbSimpleFactor* lone = LoneSimpleFactor(*GetArgument(0));
  if (FTableName.empty()) return lone ? lone->Name() : GetArgument(0)->GetSqlText();
  const TKdbRelation* relation = FSession ? FSession->GetRelation(int32_t(GetArgument(0)->Value.VInteger)) : nullptr;
  return relation ? AnsiToWide(relation->GetTableName()) : FTableName;
}

std::u16string TKdbCoreFunction::GetSqlText() const {
  // SQL spells this routine ASCII; the KestrelPL text below keeps the built-in name.
  std::u16string text = Key(Group, Code) == Key(bgString, 9) ? u"ASCII" : Name();
  // A call without argument list reads back without the defaults that
  // resolving gave its optional parameters.
  if (GetArgumentCount() == 0 || GetBuiltinArgCount(FindBuiltinByCode(Group, Code)) <= 0) return text;
  text += u"(";
  for (int32_t i = 0; i < GetArgumentCount(); ++i) {
    if (i > 0) text += u", ";
    if (i == 0 && IsCurrentRecordId(Group, Code)) {
      // The table is written by name and quoted, never as the number that Resolve put into the
      // argument, so that the text can be parsed and resolved again.
      text += SqlQuoteName(TableName());
    } else {
      text += GetArgument(i)->GetSqlText();
    }
  }
  return text + u")";
}

// Unlike the SQL text, this one drops the parentheses only when there are no arguments, so
// defaults added by Resolve do appear. The table name is written without quotes.
std::u16string TKdbCoreFunction::GetKplText() const {
  std::u16string text = Name();
  if (GetArgumentCount() == 0) return text;
  text += u"(";
  for (int32_t i = 0; i < GetArgumentCount(); ++i) {
    if (i > 0) text += u", ";
    text += i == 0 && IsCurrentRecordId(Group, Code) ? TableName() : GetArgument(i)->GetKplText();
  }
  return text + u")";
}
