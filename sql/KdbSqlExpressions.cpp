// The SQL expression tree: resolving, evaluating, rendering and comparing.
#include "sql/KdbSqlAggregates.h"
#include "sql/KdbSqlExpressions.h"

#include <algorithm>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbDateText.h"
#include "foundation/KdbError.h"
#include "foundation/LanguageServices.h"
#include "foundation/NumberText.h"
#include "foundation/TextEncoding.h"
#include "language/code/BuiltinNames.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlTokens.h"
#include "sql/SqlChains.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbRelation.h"

// ---------------------------------------------------------------------------
// Helpers

int16_t HighestSqlPosition(const TKdbSqlPositions& Positions) {
  // Searches from the top with a signed index, so that the loop can end below 0. Positions 0 and 2
  // give 2; with none set the result is 32767, the largest int16_t.
  for (int32_t i = int32_t(Positions.size()) - 1; i >= 0; --i)
    if (Positions.test(size_t(i))) return int16_t(i);
  return 32767;
}

std::string SqlColumnTypeName(uint8_t ColumnType) {
  // The name table starts with the entry for NULL, so every other type sits one place after its
  // code: type 3 is read at index 4. A code beyond the table is shown as a number, such as
  // "<200>".
  const int32_t index = ColumnType == SqlTypeNull ? 0 : ColumnType + 1;
  if (index < KdbDataTypeNameCount) return KdbDataTypeNames[index];
  return std::string("<").append(std::to_string(ColumnType)).append(">");
}

TKdbCoreSolver& SqlSolverOf(TKdbDbContext* Context) {
  // Asked at every resolve: the cast's answer for the class is kept.
  auto* solver = SyntaxNodeAs<TKdbCoreSolver>(Context->Session().GetSolver());
  // Expressions need the core solver for their arithmetic and casts, so a session with another
  // solver or none cannot resolve them.
  if (!solver) RaiseKdbEngineError(KdbErrorNotSupported, u"KestrelPL");
  return *solver;
}

TKdbCoreSolver& SqlSolverOf(const TKdbSqlResolve& Resolve) {
  // The solver is kept in the resolve record together with the context it was taken from. A whole
  // tree then asks the session once, and a record whose context has changed asks again.
  if (!Resolve.Solver || Resolve.SolverContext != Resolve.Context) {
    Resolve.Solver = &SqlSolverOf(Resolve.Context);
    Resolve.SolverContext = Resolve.Context;
  }
  return *Resolve.Solver;
}

void RaiseSqlError(int32_t Code, const std::string& Text) { RaiseKdbEngineError(Code, AnsiToWide(Text)); }

namespace {

uint16_t LanguageTypeOf(uint8_t ColumnType) {
  // NULL has no column type of its own and is passed on as -1.
  return ColumnTypeToEasyType(ColumnType == SqlTypeNull ? -1 : ColumnType);
}

bool IsTextType(uint8_t T) { return T == ctString || T == ctWideString; }
bool IsIntegerType(uint8_t T) { return T == ctSmallInt || T == ctByte || T == ctLongInt || T == ctHugeInt; }

[[noreturn]] void RaiseTypePair(uint8_t First, uint8_t Second) {
  RaiseSqlError(KdbErrorTypeMismatch, SqlColumnTypeName(First) + "->" + SqlColumnTypeName(Second));
}

// The type of L op R for + (Minus false) and -.
uint8_t AdditiveType(uint8_t L, uint8_t R, bool Minus) {
  // The left type picks the branch and the right type decides within it. Date + integer is a date,
  // date + real a timestamp, and date - date a whole number.
  const uint16_t e = LanguageTypeOf(R);
  const bool integer = e == KdbVtInteger, real = e == KdbVtReal;
  if (IsTextType(L)) {
    // Texts can be joined but not subtracted.
    if (Minus) RaiseSqlError(KdbErrorOperatorMismatch, "- & " + SqlColumnTypeName(L));
    // The result stays ctString only when both sides are; one wide side makes it wide.
    if (L == ctString && R == ctString) return ctString;
    if (IsTextType(R)) return ctWideString;
    RaiseTypePair(R, L);
  }
  if (IsIntegerType(L)) {
    if (integer) return ctHugeInt;
    if (real) return ctFloat;
  } else if (L == ctFloat) {
    if (integer || real) return ctFloat;
  } else if (L == ctDate) {
    if (integer) return ctDate;
    if (real) return ctTimeStamp;
    // Differences test the exact column type, not the language type, because date and timestamp on
    // the right give different results.
    if (Minus && R == ctDate) return ctLongInt;
    if (Minus && R == ctTimeStamp) return ctTimeStamp;
  } else if (L == ctTime) {
    if (integer || real) return ctTime;
    if (Minus && R == ctTime) return ctFloat;
  } else if (L == ctTimeStamp) {
    if (integer || real) return ctTimeStamp;
    if (Minus && (R == ctDate || R == ctTimeStamp)) return ctFloat;
  }
  // Reached by each pair that no branch accepted, also when the left type has no branch at all.
  RaiseTypePair(L, R);
}

uint8_t MultiplicativeType(uint8_t L, uint8_t R, uint8_t Operator) {
  // Operator 0 is "*", 1 is "/", 2 is DIV and the rest MOD. A product is whole only if both sides
  // are, "/" always gives ctFloat, and DIV and MOD give ctHugeInt whatever the operands.
  if (Operator == 0) return LanguageTypeOf(L) == KdbVtInteger && LanguageTypeOf(R) == KdbVtInteger ? ctHugeInt : ctFloat;
  return Operator == 1 ? ctFloat : ctHugeInt;
}

// Tells whether a name can be written without quotes and still be read back as a name.
bool IsPlainIdentifier(const std::u16string& Name) {
  auto start = [](char16_t c) {
    // The numbers are the German umlauts in both cases; 223, the sharp s, is accepted below but
    // not as the first character.
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == 196 || c == 214 || c == 220 ||
           c == 228 || c == 246 || c == 252;
  };
  if (Name.empty() || !start(Name[0])) return false;
  for (char16_t c : Name)
    if (!start(c) && c != 223 && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'_') return false;
  // A name spelled like a keyword, a data type or a function would be read as that, so it needs
  // quotes as well.
  const std::string ansi = WideToAnsi(Name);
  TSqlToken token;
  uint8_t group, code;
  return !LookupSqlKeyword(ansi, token) && LookupSqlDataType(ansi) == 0 && LookupSqlFunction(ansi) == 0 &&
         !FindBuiltinByName(ansi, group, code);
}

std::u16string Quoted(const std::u16string& Text, char16_t Quote) {
  std::u16string out(1, Quote);
  for (char16_t c : Text) {
    out += c;
    // A quote inside the text is doubled: O'Hara in single quotes becomes 'O''Hara'.
    if (c == Quote) out += c;
  }
  return out + Quote;
}

void AddSortedNames(std::vector<std::string>& Names, std::string& Out) {
  // Sorting brings equal names together, so comparing each with the one before is enough to drop
  // duplicates. Names the collation takes as equal count as one, even if spelled differently.
  std::sort(Names.begin(), Names.end(), [](const std::string& a, const std::string& b) {
    return CollateCompareStr(a, b) < 0;
  });
  std::string previous;
  for (size_t i = 0; i < Names.size(); ++i) {
    if (i > 0 && CollateCompareStr(Names[i], previous) == 0) continue;
    // Out may already hold names; the new ones are appended behind a comma.
    if (!Out.empty()) Out += ",";
    Out += Names[i];
    previous = Names[i];
  }
}

}  // namespace

std::u16string SqlQuoteName(const std::u16string& Name) {
  return IsPlainIdentifier(Name) ? Name : Quoted(Name, u'"');
}

namespace {

// The value of Text when it is digits with at most one decimal point, whose
// digits make an integer below 2^53 and whose places are at most 22: the
// integer and the power of ten are both exact, so their quotient is the
// correctly rounded value, the same the general conversion gives, computed
// without it.  False for any other text.
bool PlainDecimalValue(std::u16string_view Text, double& Value) {
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  // Sixteen characters are 15 digits and a point, the longest text that can pass.
  if (Text.empty() || Text.size() > 16) return false;
  uint64_t digits = 0;
  // Stays -1 until the point is seen and then counts the digits behind it.
  int32_t places = -1;
  int32_t count = 0;
  for (const char16_t c : Text) {
    if (c == u'.') {
      // A second point is refused here, while a lone point fails the digit count after the loop.
      if (places >= 0) return false;
      places = 0;
      continue;
    }
    if (c < u'0' || c > u'9') return false;
    digits = digits * 10 + uint64_t(c - u'0');
    ++count;
    if (places >= 0) ++places;
  }
  // 15 digits stay below 2^53.
  if (count == 0 || count > 15) return false;
  // "12.50" gives the digits 1250 and 2 places, so 1250 / 100 = 12.5. A text without a point is
  // divided by 1.
  Value = double(digits) / kPowersOfTen[places < 0 ? 0 : places];
  return true;
}

}  // namespace

void SqlTextToValue(const std::u16string& Text, uint8_t ColumnType, const TKdbColumnDef* Definition,
                    bool LocaleFallback, TKdbVariant& Value) {
  // The single-byte text, for the conversions and messages that need it.
  const auto ansi = [&Text] { return WideToAnsi(Text); };
  // Each case either sets Value or raises an error that names the text. Types without a case of
  // their own are read as integers at the end.
  switch (ColumnType) {
    case ctChar:
    case ctString:
    case ctMemo:
    case ctWideString:
    case ctWideMemo:
      KdbVarSetString(Value, Text, false);
      return;
    case ctFloat: {
      double x = 0;
      if (!PlainDecimalValue(Text, x) && ValFloatW(Text, x) != 0) {
        std::u16string comma = Text;
        std::replace(comma.begin(), comma.end(), u',', u'.');
        // A decimal comma is accepted only if the caller allows it and the text has no point:
        // "1,5" can become 1.5, while "1.234,5" is refused because its point might be a thousands
        // separator.
        if (!LocaleFallback || Text.find(u'.') != std::u16string::npos || ValFloatW(comma, x) != 0)
          RaiseSqlError(KdbErrorNotANumber, ansi());
      }
      KdbVarSetReal(Value, false, x);
      return;
    }
    case ctBoolean: {
      const std::string text = ansi();
      const std::string cut = text.substr(0, 255);
      if (CollateCompareStr(cut, "Ja") == 0 || CollateCompareStr(cut, "True") == 0)
        KdbVarSetInt(Value, false, 1);
      else if (CollateCompareStr(cut, "Nein") == 0 || CollateCompareStr(cut, "False") == 0)
        KdbVarSetInt(Value, false, 0);
      else
        RaiseSqlError(KdbErrorTypeMismatch, "\"" + text + "\"->Boolean");
      return;
    }
    case ctDate: {
      TKdbDate date = 0;
      if (StrToKdbDate(ansi(), date) != 0) RaiseSqlError(KdbErrorNoDate, ansi());
      KdbVarSetDate(Value, KdbDateToDayNo(date));
      return;
    }
    case ctEnum: {
      int64_t n = 0;
      // A number is taken as the value itself; only other text is looked up as a name, which needs
      // the column's definition. Enum values start at 1, so zero or less is refused on both ways.
      if (ValInt64W(Text, n) != 0) {
        auto* def = dynamic_cast<const TKdbEnumColumnDef*>(Definition);
        n = def ? def->ValueOf(ansi()) : 0;
      }
      if (n <= 0) RaiseSqlError(KdbErrorUnknownName, ansi());
      KdbVarSetInt(Value, false, n);
      return;
    }
    case ctBlob:
      // The size is given in bytes, two for each UTF-16 unit: "abc" counts 6.
      KdbVarSetBlobText(Value, Text, 0, false, int64_t(Text.size()) * 2);
      return;
    case ctRelation:
      KdbVarSetNull(Value);
      return;
    case ctTime: {
      TKdbTime time = 0;
      if (StrToKdbTime(ansi(), time) != 0) RaiseSqlError(KdbErrorNoTime, ansi());
      // The parsed time is in milliseconds, the value holds ticks.
      KdbVarSetTime(Value, MSecToTicks(time));
      return;
    }
    case ctTimeStamp: {
      TKdbTimeStamp stamp;
      if (StrToKdbTimeStamp(ansi(), stamp) != 0) RaiseSqlError(KdbErrorNoTimeStamp, ansi());
      KdbVarSetDateTime(Value, stamp);
      return;
    }
    case ctGuid: {
      std::u16string upper = Text;
      // Written in capitals, so that the case used in the statement makes no difference to the
      // stored text.
      MakeUpperW(upper);
      KdbVarSetString(Value, upper, false);
      return;
    }
    case ctDirect:
    case ctHLine:
      KdbVarClear(Value);
      return;
    default:
      break;
  }
  // Codes beyond the real column types leave the value empty, which Evaluate treats differently
  // from null.
  if (ColumnType > ctLastColumnType) {
    KdbVarClear(Value);
    return;
  }
  int64_t n = 0;
  // Only the form of the number is checked here, not the range of the column type.
  if (ValInt64W(Text, n) != 0) RaiseSqlError(KdbErrorNotANumber, ansi());
  KdbVarSetInt(Value, false, n);
}

// ---------------------------------------------------------------------------
// Variables

TKdbSqlVariable::TKdbSqlVariable(std::string Name) : Name(std::move(Name)) {}
TKdbSqlVariable::~TKdbSqlVariable() = default;

// Hands out a copy, so a caller that changes the result leaves the variable as it was.
void TKdbSqlVariable::GetValue(TKdbVariant& Result) const { KdbVarCopy(Result, Value); }

void TKdbSqlVariable::SetColumnDef(std::unique_ptr<TKdbColumnDef> Definition) { ColumnDef = std::move(Definition); }

TKdbSqlVariable* TKdbSqlVariableList::Add(std::unique_ptr<TKdbSqlVariable> Variable) {
  // The list owns the variable. The returned pointer survives later additions, because the vector
  // moves only the owning pointers and not the variables.
  FVariables.push_back(std::move(Variable));
  return FVariables.back().get();
}

TKdbSqlVariable* TKdbSqlVariableList::Find(const std::string& Name) const {
  // Names compare by collation, and the first match wins. Add does not look for duplicates, so
  // callers search first, as the parameter case of TKdbSimpleFactor::Resolve does.
  for (const auto& v : FVariables)
    if (CollateCompareStr(v->Name, Name) == 0) return v.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// Functions

TKdbFunction::~TKdbFunction() = default;

bool TKdbFunction::IsConstant() const {
  // The function's own answer comes first: one that may differ from call to call is not constant
  // even with constant arguments.
  if (!CanBeConstant()) return false;
  for (const auto& a : FArguments)
    if (!a->IsConstant()) return false;
  return true;
}

bool TKdbFunction::IsSame(const TKdbFunction& Other) const {
  // Compares arguments only, in order. Whether both are the same function is not looked at here.
  if (Other.GetArgumentCount() != GetArgumentCount()) return false;
  for (int32_t i = 0; i < GetArgumentCount(); ++i)
    if (!FArguments[size_t(i)]->IsSame(*Other.GetArgument(i))) return false;
  return true;
}

void TKdbFunction::Resolve(const TKdbSqlResolve& Resolve) {
  // Solver and decimal separator are kept in the node, so that evaluation needs no context.
  // Resolve must therefore run before Evaluate.
  Solver = &SqlSolverOf(Resolve);
  DecimalSeparator = Resolve.Context->Session().GetDecimalSeparator();
  for (auto& a : FArguments) a->Resolve(Resolve);
}

void TKdbFunction::AddArgument(std::unique_ptr<TKdbExpression> Argument) { FArguments.push_back(std::move(Argument)); }

TKdbExpression* TKdbFunction::GetArgument(int32_t Index) const { return FArguments[size_t(Index)].get(); }

bool TKdbFunction::EvaluateArguments(TKdbVariant& Value, TKdbSqlPositions& Positions) {
  for (auto& a : FArguments) {
    // Each argument's value is kept in the argument itself for the function to read.
    a->Evaluate(a->Value, Positions);
    if (KdbVarIsNull(a->Value)) {
      // The first null decides the result. Later arguments are then not evaluated: their values
      // are those of an earlier call and their tables are missing from Positions, so after false
      // the caller must not read them.
      KdbVarSetNull(Value);
      return false;
    }
  }
  return true;
}

void TKdbFunction::CollectTableNames(std::vector<std::string>& Names) const {
  for (const auto& a : FArguments) a->CollectTableNames(Names);
}

void TKdbFunction::MakeOuterReferences() {
  for (auto& a : FArguments) a->MakeOuterReferences();
}

void TKdbFunction::RenameTable(const std::string& Old, const std::string& New) {
  for (auto& a : FArguments) a->RenameTable(Old, New);
}

void TKdbFunction::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // A visitor that answers false also skips the arguments.
  if (!Visitor.Visit(this)) return;
  for (auto& a : FArguments) a->Accept(Visitor);
}

void TKdbFunction::CopyFrom(const TKdbFunction& Source) {
  // The solver is shared with the source, while the arguments are cloned, so each function owns
  // its own.
  Solver = Source.Solver;
  DecimalSeparator = Source.DecimalSeparator;
  ResultType = Source.ResultType;
  FArguments.clear();
  for (const auto& a : Source.FArguments) FArguments.push_back(a->Clone());
}

// ---------------------------------------------------------------------------
// Factors

void TKdbFactor::CopyFrom(const TKdbFactor& Source) {
  // Copies only what all factors have in common; Clone of the derived class adds the rest.
  Sign = Source.Sign;
  ColumnType = Source.ColumnType;
  KdbVarCopy(Value, Source.Value);
}

TKdbSimpleFactor::~TKdbSimpleFactor() = default;

void TKdbSimpleFactor::SetColumnName(const std::u16string& Qualifier, const std::u16string& Column) {
  FKind = sfkColumnRef;
  FQualifier = Qualifier;
  FColumn = Column;
  if (Qualifier.empty()) {
    // FName holds the name as it is looked up, with the qualifier if there is one: "t.a". FColumn
    // holds only "a".
    FName = Column;
    return;
  }
  // One allocation; Column may be this factor's own name.
  std::u16string name;
  name.reserve(Qualifier.size() + 1 + Column.size());
  name.append(Qualifier).append(1, u'.').append(Column);
  FName = std::move(name);
}

void TKdbSimpleFactor::SetColumnOrCall(const std::u16string& Column, std::unique_ptr<TKdbFunction> Call) {
  // The name may mean a column or a call without parentheses. Both readings are kept until
  // Resolve: a column or variable of that name drops the call, and otherwise the call takes over.
  SetColumnName(u"", Column);
  FNamedCall = std::move(Call);
}

void TKdbSimpleFactor::SetExpression(std::unique_ptr<TKdbExpression> Expression) {
  FKind = sfkExpression;
  FExpression = std::move(Expression);
}

void TKdbSimpleFactor::SetLiteral(const std::u16string& Text, uint8_t Type, TKdbLiteralForm Form) {
  FKind = sfkLiteral;
  // Keeps the text only. The value is made in Resolve, when the type may still change to that of a
  // bound column.
  FName = Text;
  ColumnType = Type;
  FLiteralForm = Form;
}

void TKdbSimpleFactor::SetParameter(const std::string& Name) {
  FKind = sfkParameter;
  FParameterName = Name;
}

void TKdbSimpleFactor::SetFunction(std::unique_ptr<TKdbFunction> Function) {
  FKind = sfkFunctionCall;
  FFunction = std::move(Function);
}

bool TKdbSimpleFactor::IsAggregate() const { return FKind == sfkFunctionCall && FFunction->IsAggregate(); }

bool TKdbSimpleFactor::IsConstant() const {
  switch (FKind) {
    // Parameters and variables count as constant, because their value does not depend on the
    // current row of the query.
    case sfkLiteral:
    case sfkParameter:
    case sfkVariable:
      return true;
    case sfkExpression:
      return FExpression->IsConstant();
    case sfkFunctionCall:
      return FFunction->IsConstant();
    default:
      return false;
  }
}

void TKdbSimpleFactor::CollectTableNames(std::vector<std::string>& Names) const {
  // A column without a qualifier adds nothing, since its table is not known from the name.
  if (FKind == sfkColumnRef && !FQualifier.empty()) Names.push_back(WideToAnsi(FQualifier));
  if (FExpression) FExpression->CollectTableNames(Names);
  if (FFunction) FFunction->CollectTableNames(Names);
}

const TKdbColumnDef* TKdbSimpleFactor::BoundColumnDef() const {
  TKdbRelation* relation = FAccessor ? FAccessor->GetRelation() : nullptr;
  // Columns count from 1. Null means that the factor is not bound to a column or that the number
  // is outside the relation.
  return relation && FColumnNo >= 1 && FColumnNo <= relation->GetColumnCount() ? &relation->GetColumnDef(FColumnNo)
                                                                               : nullptr;
}

void TKdbSimpleFactor::BindToColumnOf(const TKdbExpression& Expression) {
  if (FKind != sfkLiteral && FKind != sfkParameter) return;
  // Lets a literal or parameter take over the type of the column it is used with, so that a text
  // set against a date column is converted as a date. The column must be resolved before this
  // call, which copies its accessor, and this factor after it.
  const TKdbSimpleFactor* column = Expression.LoneSimpleFactor();
  if (!column || column->FKind != sfkColumnRef) return;
  FAccessor = column->FAccessor;
  FColumnNo = column->FColumnNo;
}

void TKdbSimpleFactor::ResolveColumn(const TKdbSqlResolve& Resolve) {
  int32_t column = 0, handle = 0;
  // A column of the tables in the context wins over a variable, and a variable wins over a call of
  // the same name.
  if (Resolve.Context->FindColumn(WideToAnsi(FName), false, column, handle)) {
    FAccessor = Resolve.Context->GetAccessor(handle);
    if (!FAccessor) RaiseSqlError(KdbErrorUnknownName, WideToAnsi(FName));
    // Evaluate marks this position in Positions, which is how callers learn which tables a value
    // came from.
    FTablePosition = int16_t(IndexOfContextTable(*Resolve.Context, handle));
    FColumnNo = int16_t(column);
    ColumnType = uint8_t(FAccessor->GetRelation()->GetColumnType(column));
    FNamedCall.reset();
    return;
  }
  ResolveVariableByLookup(Resolve);
}

void TKdbSimpleFactor::ResolveUnknownName(const TKdbSqlResolve& Resolve, const std::string& Name) {
  // Last step of the name search: without a pending call the name means nothing.
  if (!FNamedCall) RaiseSqlError(KdbErrorUnknownName, Name);
  FName.clear();
  FColumn.clear();
  // Changes the kind of the factor, so from now on it is evaluated, rendered and resolved as a
  // function call.
  SetFunction(std::move(FNamedCall));
  FFunction->Resolve(Resolve);
  ColumnType = FFunction->ResultType;
}

void TKdbSimpleFactor::ResolveVariableByLookup(const TKdbSqlResolve& Resolve) {
  // FName is empty once the factor has become a variable. The name then comes from FColumn, which
  // makes a second Resolve find the same variable.
  const std::string name = WideToAnsi(FName.empty() ? FColumn : FName);
  TKdbSqlVariable* variable = nullptr;
  if (!Resolve.Lookup || !Resolve.Lookup(Resolve.Command, *this, name, variable) || !variable)
    return ResolveUnknownName(Resolve, name);
  FNamedCall.reset();
  FKind = sfkVariable;
  FVariable = variable;
  // A variable without a column definition leaves the type as it was.
  if (variable->ColumnDef) ColumnType = uint8_t(variable->ColumnDef->Type());
  FName.clear();
  // Moves the full name into FColumn before the other two are cleared: qualifier "t" and column
  // "a" become "t.a".
  FColumn = FQualifier.empty() ? FColumn : FQualifier + u"." + FColumn;
  FQualifier.clear();
}

void TKdbSimpleFactor::Resolve(const TKdbSqlResolve& Resolve) {
  switch (FKind) {
    case sfkFunctionCall:
      FFunction->Resolve(Resolve);
      ColumnType = FFunction->ResultType;
      return;
    case sfkExpression:
      FExpression->Resolve(Resolve);
      ColumnType = FExpression->ColumnType;
      return;
    case sfkLiteral: {
      // NULL stays null whatever column it is bound to.
      if (ColumnType == SqlTypeNull) {
        KdbVarSetNull(Value);
        return;
      }
      const TKdbColumnDef* def = BoundColumnDef();
      // The column's type replaces the one the literal was written with, and the text is then
      // converted for that type.
      if (def) ColumnType = uint8_t(def->Type());
      SqlTextToValue(FName, ColumnType, def, (Resolve.Flags & sqlLocaleFallback) != 0, Value);
      return;
    }
    case sfkColumnRef:
      return ResolveColumn(Resolve);
    case sfkParameter: {
      if (!FVariableList) RaiseSqlError(KdbErrorUnknownName, FParameterName);
      FVariable = FVariableList->Find(FParameterName);
      // The first use of a name creates the variable and later uses share it, so that one value
      // serves all places with the same name.
      if (!FVariable) FVariable = FVariableList->Add(std::make_unique<TKdbSqlVariable>(FParameterName));
      // The variable gets its own copy of the definition. If the parameter is used with several
      // columns, the one resolved last stays.
      if (const TKdbColumnDef* def = BoundColumnDef()) FVariable->SetColumnDef(def->Clone());
      // A type that was set before is kept; only an undetermined one is filled in.
      if (ColumnType == SqlTypeUndetermined && FVariable->ColumnDef)
        ColumnType = uint8_t(FVariable->ColumnDef->Type());
      return;
    }
    case sfkVariable:
      return ResolveVariableByLookup(Resolve);
    default:
      return;
  }
}

void TKdbSimpleFactor::Evaluate(TKdbVariant& Result, TKdbSqlPositions& Positions) {
  switch (FKind) {
    case sfkFunctionCall:
      FFunction->Evaluate(Result, Positions);
      break;
    case sfkExpression:
      FExpression->Evaluate(Result, Positions);
      break;
    case sfkLiteral:
      KdbVarCopy(Result, Value);
      break;
    case sfkColumnRef: {
      if (!FAccessor) RaiseSqlError(KdbErrorUnknownName, WideToAnsi(FName));
      if (FAccessor->IsNullRow()) {
        // The table is missing from the row (an outer join's other side).
        KdbVarSetNull(Result);
      } else {
        const TKdbResult read = FAccessor->GetFieldAsVariant(FColumnNo, Result);
        // Errors come back as negative codes and are raised with their positive number.
        if (read < 0) RaiseKdbEngineError(-read);
      }
      // The table is marked for a null row too, since the value depends on it all the same.
      Positions.set(size_t(FTablePosition));
      break;
    }
    case sfkParameter:
    case sfkVariable:
      // An empty variable was not given a value and is an error, whereas null is a value and is
      // passed on.
      if (!FVariable || KdbVarIsEmpty(FVariable->Value)) {
        // The message prefers the name of the column definition, then that of the variable, then
        // the parameter as written.
        const std::string name = FVariable && FVariable->ColumnDef ? FVariable->ColumnDef->Name()
                                 : FVariable                      ? FVariable->Name
                                                                  : FParameterName;
        RaiseSqlError(KdbErrorNoValue, ":" + name);
      }
      FVariable->GetValue(Result);
      break;
    default:
      KdbVarClear(Result);
      break;
  }
  // Sign 1 is a minus and applies to every kind of factor; 2 is a written plus, kept only for the
  // text.
  if (Sign == 1) KdbVarNegate(Result);
}

std::u16string TKdbSimpleFactor::GetSqlText() const {
  // NULL is written without its sign.
  if (FKind == sfkLiteral && FLiteralForm == lfNull) return u"NULL";
  std::u16string text = Sign == 1 ? u"-" : Sign == 2 ? u"+" : u"";
  switch (FKind) {
    case sfkFunctionCall:
      return text + FFunction->GetSqlText();
    case sfkExpression:
      // The parentheses must be put back, as the tree stores them only as the kind of the factor.
      // Without them (a + b) * c would read back as a + b * c.
      return text + u"(" + FExpression->GetSqlText() + u")";
    case sfkLiteral:
      switch (FLiteralForm) {
        case lfString:
          return text + Quoted(FName, u'\'');
        case lfTyped: {
          // The keyword of the type as written before the parse.
          const char16_t* keyword = u"TIMESTAMP";
          if (ColumnType == ctDate) keyword = u"DATE";
          if (ColumnType == ctTime) keyword = u"TIME";
          return text + keyword + u" " + Quoted(FName, u'\'');
        }
        default:
          return text + FName;
      }
    case sfkColumnRef:
      // A name that may still be a call reads back as written.
      if (FNamedCall) return text + FColumn;
      // The qualifier and the column are quoted separately and only where needed, so the point
      // between them stays outside the quotes.
      return text + (FQualifier.empty() ? u"" : SqlQuoteName(FQualifier) + u".") + SqlQuoteName(FColumn);
    case sfkParameter:
      return text + u":" + AnsiToWide(FParameterName);
    case sfkVariable:
      return text + (FVariable ? AnsiToWide(FVariable->Name) : FColumn);
    default:
      return text;
  }
}

std::u16string TKdbSimpleFactor::GetKplText() const {
  if (FKind == sfkLiteral && ColumnType == SqlTypeNull) return u"null";
  std::u16string text = Sign == 1 ? u"-" : Sign == 2 ? u"+" : u"";
  switch (FKind) {
    case sfkExpression:
      return text + u"(" + FExpression->GetKplText() + u")";
    case sfkFunctionCall:
      return text + FFunction->GetKplText();
    case sfkLiteral: {
      // Only ctString and ctWideString know an empty text; an empty literal of another type is
      // written as null.
      if (FName.empty() && !IsTextType(ColumnType)) return text + u"null";
      switch (ColumnType) {
        case ctChar:
        case ctString:
        case ctMemo:
        case ctBlob:
        case ctWideString:
        case ctWideMemo:
        case ctGuid:
          return text + QuoteLiteralW(FName);
        default:
          break;
      }
      TKdbVariant v;
      // Before Resolve there is no value yet, so the text is converted here for its own type,
      // without a column and without the decimal comma. This can raise the errors of
      // SqlTextToValue.
      if (KdbVarIsEmpty(Value))
        SqlTextToValue(FName, ColumnType, nullptr, false, v);
      else
        KdbVarCopy(v, Value);
      return text + AnsiToWide(KdbVarToStr(v));
    }
    case sfkColumnRef:
      // Unresolved, a function's name is taken for its call, as a table
      // without a column of that name reads it.
      if (FNamedCall) return text + FNamedCall->GetKplText();
      // The braces take the full name, so a qualified column appears as "${t.a}".
      return text + u"${" + FName + u"}";
    default:
      return text;
  }
}

std::unique_ptr<TKdbFactor> TKdbSimpleFactor::Clone() const {
  auto copy = std::make_unique<TKdbSimpleFactor>();
  copy->CopyFrom(*this);
  // Owned subtrees are cloned below, but the variable list, the variable and the accessor are
  // shared with the original. A copy of a parameter therefore reads the same value, and both must
  // outlive the copy.
  copy->FVariableList = FVariableList;
  copy->FKind = FKind;
  copy->FLiteralForm = FLiteralForm;
  copy->FName = FName;
  copy->FQualifier = FQualifier;
  copy->FColumn = FColumn;
  copy->FParameterName = FParameterName;
  if (FExpression) copy->FExpression = FExpression->Clone();
  if (FFunction) copy->FFunction = FFunction->Clone();
  if (FNamedCall) copy->FNamedCall = FNamedCall->Clone();
  copy->FVariable = FVariable;
  copy->FAccessor = FAccessor;
  copy->FTablePosition = FTablePosition;
  copy->FColumnNo = FColumnNo;
  return copy;
}

void TKdbSimpleFactor::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // A visitor that wants calls only is not shown this node, but is still led into its expression
  // and function.
  if (!Visitor.CallsOnly && !Visitor.Visit(this)) return;
  if (FExpression) FExpression->Accept(Visitor);
  if (FFunction) FFunction->Accept(Visitor);
}

bool TKdbSimpleFactor::IsSame(const TKdbFactor& Other) const {
  const TKdbSimpleFactor* other = Other.AsSimpleFactor();
  if (!other || other->Sign != Sign || other->FKind != FKind) return false;
  if (FKind == sfkLiteral && other->FLiteralForm != FLiteralForm) return false;
  // FName includes the qualifier, so "t.a" and "a" count as different even if they mean the same
  // column. Names compare by collation.
  if (CollateCompareStr(WideToAnsi(FName), WideToAnsi(other->FName)) != 0 ||
      CollateCompareStr(FParameterName, other->FParameterName) != 0)
    return false;
  // Variables must be the same object, not just have equal names.
  if (FKind == sfkVariable && other->FVariable != FVariable) return false;
  if (FExpression && !FExpression->IsSame(*other->FExpression)) return false;
  if (FFunction && !FFunction->IsSame(*other->FFunction)) return false;
  return true;
}

void TKdbSimpleFactor::RenameTable(const std::string& Old, const std::string& New) {
  // Goes through SetColumnName so that FName, which the lookup uses, changes together with the
  // qualifier.
  if (FKind == sfkColumnRef && !FQualifier.empty() && CollateCompareStr(WideToAnsi(FQualifier), Old) == 0)
    SetColumnName(AnsiToWide(New), FColumn);
  if (FExpression) FExpression->RenameTable(Old, New);
  if (FFunction) FFunction->RenameTable(Old, New);
}

void TKdbSimpleFactor::MakeOuterReference() {
  if (FKind == sfkColumnRef) {
    // Turns a column of the enclosing query into a variable, so that the next Resolve asks the
    // lookup for it and not the tables of the inner query. FName keeps the full name for that
    // search.
    FKind = sfkVariable;
    FColumn = FName;
    FQualifier.clear();
  }
  if (FExpression) FExpression->MakeOuterReferences();
  if (FFunction) FFunction->MakeOuterReferences();
}

void TKdbSimpleFactor::ResetAggregates() {
  // A factor has at most one of the two below it by kind, and aggregates may lie deeper in either.
  if (FExpression) FExpression->ResetAggregates();
  if (FFunction) FFunction->ResetAggregate();
}

void TKdbSimpleFactor::UpdateAggregates() {
  if (FExpression) FExpression->UpdateAggregates();
  if (FFunction) FFunction->UpdateAggregate();
}

// A text longer than its column is refused, as a number out of the
// column's range is.
void CheckTextFitsColumn(TKdbRelation& Relation, int32_t Column, const TKdbVariant& Value) {
  const TKdbColumnDef& def = Relation.GetColumnDef(Column);
  // Other column types have no text length to check, and null fits every column.
  if ((def.Type() != ctChar && def.Type() != ctString && def.Type() != ctWideString) || KdbVarIsNull(Value)) return;
  // A text is measured where it is; another value through its text.
  TKdbVariant text;
  if (Value.VType != KdbVtString) {
    // A value that gives no text is refused by the column itself.
    IKdbSolverServices* solver = Relation.Services().Solver();
    if (!solver || solver->CastValue(text, Value, false, KdbVtString) < 0 || text.VType != KdbVtString) return;
  }
  // Refers to the text in place, so a value that is already text is not copied.
  const std::u16string& written = Value.VType == KdbVtString ? Value.Text : text.Text;
  const int32_t length = TextColumnLength(def);
  // The limit itself still fits: 20 characters pass in a column of 20, and 21 raise the error. The
  // count is in UTF-16 units.
  if (int64_t(written.size()) <= length) return;
  RaiseKdbEngineError(KdbErrorText, u"Der Text ist zu lang für die Spalte \"" + AnsiToWide(def.Name()) +
                                        u"\" (höchstens " + AnsiToWide(std::to_string(length)) + u" Zeichen)");
}

void TKdbSimpleFactor::AssignColumn(const TKdbVariant& NewValue) {
  TKdbRelation* relation = FAccessor ? FAccessor->GetRelation() : nullptr;
  if (!relation) RaiseKdbEngineError(KdbErrorAlreadyReported);
  // Checked before the write, so that a text that is too long leaves the field unchanged.
  CheckTextFitsColumn(*relation, FColumnNo, NewValue);
  if (FAccessor->SetFieldAsVariant(FColumnNo, NewValue) < 0) RaiseKdbEngineError(KdbErrorAlreadyReported);
}

// ---------------------------------------------------------------------------
// Terms

TKdbTerm::~TKdbTerm() {
  while (Rest) Rest = std::move(Rest->Rest);
}

void TKdbTerm::Resolve(const TKdbSqlResolve& Resolve) {
  TKdbCoreSolver& solver = SqlSolverOf(Resolve);
  uint8_t type = SqlTypeUndetermined;
  // The chain is walked in a loop, here and in the other methods, so a long product does not
  // deepen the stack; only nested factors do.
  for (TKdbTerm* t = this; t; t = t->Rest.get()) {
    t->Solver = &solver;
    t->Factor->Resolve(Resolve);
  }
  // Pair by pair from the left; each node keeps the type of its chain.
  type = Factor->ColumnType;
  // Each operator is stored in the node to its left. With integer columns, a * b / c goes from
  // ctHugeInt for the product to ctFloat for the whole.
  for (TKdbTerm* t = this; t->Rest; t = t->Rest.get()) type = MultiplicativeType(type, t->Rest->Factor->ColumnType, t->Operator);
  for (TKdbTerm* t = this; t; t = t->Rest.get()) t->ColumnType = type;
}

void TKdbTerm::Evaluate(TKdbVariant& Result, TKdbSqlPositions& Positions) {
  // Result carries the running value from left to right: 7 DIV 2 * 2 gives 3 and then 6.
  Factor->Evaluate(Result, Positions);
  for (TKdbTerm* t = this; t->Rest; t = t->Rest.get()) {
    // Every step gets fresh variants, and the product is built apart from its operands before it
    // replaces Result.
    TKdbVariant next, product;
    t->Rest->Factor->Evaluate(next, Positions);
    TKdbResult r = 0;
    switch (t->Operator) {
      case 0: r = Solver->MultiplyValues(Result, next, product); break;
      case 1: r = Solver->DivideValues(Result, next, product); break;
      case 2: r = Solver->IntDivide(Result, next, product); break;
      default: r = Solver->Modulo(Result, next, product); break;
    }
    if (r < 0) RaiseKdbEngineError(-r);
    Result = std::move(product);
  }
}

std::u16string TKdbTerm::GetSqlText() const {
  std::u16string text;
  for (const TKdbTerm* t = this; t; t = t->Rest.get()) {
    text += t->Factor->GetSqlText();
    // DIV and MOD need the blanks around them, or they would run into the names beside them.
    if (t->Rest) text += t->Operator == 0 ? u"*" : t->Operator == 1 ? u"/" : t->Operator == 2 ? u" DIV " : u" MOD ";
  }
  return text;
}

std::u16string TKdbTerm::GetKplText() const {
  std::u16string text;
  for (const TKdbTerm* t = this; t; t = t->Rest.get()) {
    // Same walk as GetSqlText, with the factors and operators in the spelling of the calculation
    // language.
    text += t->Factor->GetKplText();
    if (t->Rest)
      text += t->Operator == 0 ? u" * " : t->Operator == 1 ? u" / " : t->Operator == 2 ? u" div " : u" mod ";
  }
  return text;
}

bool TKdbTerm::IsSame(const TKdbTerm& Other) const {
  const TKdbTerm *a = this, *b = &Other;
  for (; a && b; a = a->Rest.get(), b = b->Rest.get()) {
    if (!a->Factor->IsSame(*b->Factor)) return false;
    // The operator of the last node has no meaning and is left out of the comparison.
    if (a->Rest && a->Operator != b->Operator) return false;
  }
  // Both chains must end together; otherwise one is only the beginning of the other.
  return !a && !b;
}

bool TKdbTerm::IsConstant() const {
  for (const TKdbTerm* t = this; t; t = t->Rest.get())
    if (!t->Factor->IsConstant()) return false;
  return true;
}

std::unique_ptr<TKdbTerm> TKdbTerm::Clone() const {
  // The function copies one node without its Rest; CloneSqlChain links the copies. The solver is
  // shared, the factor cloned.
  return CloneSqlChain(this, &TKdbTerm::Rest, [](const TKdbTerm& t) {
    auto copy = std::make_unique<TKdbTerm>();
    copy->Solver = t.Solver;
    copy->Factor = t.Factor->Clone();
    copy->Operator = t.Operator;
    copy->ColumnType = t.ColumnType;
    KdbVarCopy(copy->Value, t.Value);
    return copy;
  });
}

void TKdbTerm::CollectTableNames(std::vector<std::string>& Names) const {
  // Adds the names as they come, with duplicates; GetTableNames of the expression sorts and thins
  // them.
  for (const TKdbTerm* t = this; t; t = t->Rest.get()) t->Factor->CollectTableNames(Names);
}

void TKdbTerm::RenameTable(const std::string& Old, const std::string& New) {
  for (TKdbTerm* t = this; t; t = t->Rest.get()) t->Factor->RenameTable(Old, New);
}

void TKdbTerm::MakeOuterReferences() {
  // Converts every factor of the product. Types and bindings are stale afterwards, so the tree has
  // to be resolved again before it is evaluated.
  for (TKdbTerm* t = this; t; t = t->Rest.get()) t->Factor->MakeOuterReference();
}

void TKdbTerm::ResetAggregates() {
  for (TKdbTerm* t = this; t; t = t->Rest.get()) t->Factor->ResetAggregates();
}

void TKdbTerm::UpdateAggregates() {
  for (TKdbTerm* t = this; t; t = t->Rest.get()) t->Factor->UpdateAggregates();
}

void TKdbTerm::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // A refused term hides its own factor only; the walk goes on with the next one.
  for (TKdbTerm* t = this; t; t = t->Rest.get())
    if (Visitor.CallsOnly || Visitor.Visit(t)) t->Factor->Accept(Visitor);
}

// ---------------------------------------------------------------------------
// Expressions

TKdbExpression::~TKdbExpression() {
  while (Rest) Rest = std::move(Rest->Rest);
}

void TKdbExpression::Resolve(TKdbDbContext* Context, TKdbSqlResolveFlags Flags) {
  // Builds the record for callers that have just a context. It carries no lookup, so names that
  // are no columns can only become pending calls.
  TKdbSqlResolve resolve;
  resolve.Context = Context;
  resolve.Flags = Flags;
  Resolve(resolve);
}

void TKdbExpression::Resolve(const TKdbSqlResolve& Resolve) {
  // All terms are resolved first, since the type of the sum needs the type of each of them.
  for (TKdbExpression* e = this; e; e = e->Rest.get()) {
    e->Session = &Resolve.Context->Session();
    e->Term->Resolve(Resolve);
  }
  uint8_t type = Term->ColumnType;
  // Folds the types from the left: date + integer - date is first a date and then ctLongInt. A
  // pair that does not go together raises its error here, before any row is read.
  for (TKdbExpression* e = this; e->Rest; e = e->Rest.get())
    type = AdditiveType(type, e->Rest->Term->ColumnType, e->Operator == 1);
  // Every node gets the type of the whole sum, and Evaluate casts to the type of the node it is
  // called on.
  for (TKdbExpression* e = this; e; e = e->Rest.get()) e->ColumnType = type;
}

void TKdbExpression::Evaluate(TKdbVariant& Result, TKdbSqlPositions& Positions) {
  Term->Evaluate(Result, Positions);
  for (TKdbExpression* e = this; e->Rest; e = e->Rest.get()) {
    TKdbVariant next;
    e->Rest->Term->Evaluate(next, Positions);
    TKdbCoreSolver& solver = *Term->Solver;
    // Adds into Result itself, unlike the multiplications, which need a separate product.
    const TKdbResult r = e->Operator == 1 ? solver.SubtractValues(Result, next) : solver.AddValues(Result, next);
    // The arithmetic records nothing itself: raise its error with its text.
    if (r < 0) RaiseKdbEngineError(-r, solver.ErrorText);
  }
  // An empty result means that no value came about, and the message shows the expression. Null is
  // a valid result and returns uncast below.
  if (KdbVarIsEmpty(Result)) RaiseSqlError(KdbErrorNoValue, WideToAnsi(GetSqlText()));
  if (KdbVarIsNull(Result) || ColumnType == SqlTypeUndetermined) return;
  const uint16_t target = LanguageTypeOf(ColumnType);
  // The cast is skipped if the value already has the right kind, or if the column type has no
  // language type to cast to.
  if (target == KdbVtEmpty || uint16_t(Result.VType) == target) return;
  TKdbCoreSolver& solver = *Term->Solver;
  // Makes the value match the announced type, for instance a whole number in an expression of type
  // ctFloat.
  const TKdbResult r = solver.CastValue(Result, Result, true, target);
  if (r < 0) RaiseKdbEngineError(-r, solver.ErrorText);
}

void TKdbExpression::EvaluateValue(TKdbVariant& Result) {
  // For callers that do not care which tables were read; the positions are thrown away.
  TKdbSqlPositions positions;
  Evaluate(Result, positions);
}

std::u16string TKdbExpression::GetSqlText() const {
  std::u16string text;
  for (const TKdbExpression* e = this; e; e = e->Rest.get()) {
    text += e->Term->GetSqlText();
    // The operator belongs to the node on its left, 1 for minus and anything else for plus, as in
    // Resolve and Evaluate.
    if (e->Rest) text += e->Operator == 1 ? u" - " : u" + ";
  }
  return text;
}

std::u16string TKdbExpression::GetKplText() const {
  std::u16string text;
  for (const TKdbExpression* e = this; e; e = e->Rest.get()) {
    text += e->Term->GetKplText();
    if (e->Rest) text += e->Operator == 1 ? u" - " : u" + ";
  }
  return text;
}

void TKdbExpression::CollectTableNames(std::vector<std::string>& Names) const {
  for (const TKdbExpression* e = this; e; e = e->Rest.get()) e->Term->CollectTableNames(Names);
}

std::string TKdbExpression::GetTableNames() const {
  std::vector<std::string> names;
  // Gathers first and sorts once at the end, so the text has each table once and does not depend
  // on the order in the expression.
  CollectTableNames(names);
  std::string text;
  AddSortedNames(names, text);
  return text;
}

bool TKdbExpression::IsSame(const TKdbExpression& Other) const {
  const TKdbExpression *a = this, *b = &Other;
  for (; a && b; a = a->Rest.get(), b = b->Rest.get()) {
    // Compares the written form position by position: a + b and b + a are not the same.
    if (!a->Term->IsSame(*b->Term)) return false;
    if (a->Rest && a->Operator != b->Operator) return false;
  }
  return !a && !b;
}

bool TKdbExpression::IsConstant() const {
  for (const TKdbExpression* e = this; e; e = e->Rest.get())
    if (!e->Term->IsConstant()) return false;
  return true;
}

TKdbFactor* TKdbExpression::LoneFactor() const {
  // A factor stands alone only if both the sum and its product have a single member: "a" does, "a
  // * 2" and "a + 1" do not.
  return !Rest && Term && !Term->Rest ? Term->Factor.get() : nullptr;
}

TKdbSimpleFactor* TKdbExpression::LoneSimpleFactor() const {
  TKdbFactor* factor = LoneFactor();
  // Null also if there is a lone factor of another class.
  return factor ? factor->AsSimpleFactor() : nullptr;
}

bool TKdbExpression::IsLoneColumnRef() const {
  TKdbFactor* f = LoneFactor();
  return f && f->IsColumnRef();
}

bool TKdbExpression::IsLoneLiteral() const {
  TKdbFactor* f = LoneFactor();
  return f && f->IsLiteral();
}

// Spares the copy Evaluate would make, and returns null whenever its result could differ from the
// stored value. The exact class is required because a derived factor may evaluate in its own way.
// The pointer refers into this tree and is good only while the tree lives and is not resolved
// again.
const TKdbVariant* TKdbExpression::LiteralValueAsIs() const {
  const TKdbFactor* f = LoneFactor();
  // A literal's Evaluate copies its value, negates it under a minus and
  // casts it to the expression's type: only the plain copy is skipped.
  if (!f || !f->IsLiteral() || f->Sign == 1 || typeid(*f) != typeid(TKdbSimpleFactor)) return nullptr;
  const TKdbVariant& value = f->Value;
  if (KdbVarIsEmpty(value)) return nullptr;
  // These two cases and the comparison of types repeat the end of Evaluate; a change there must be
  // made here too.
  if (KdbVarIsNull(value) || ColumnType == SqlTypeUndetermined) return &value;
  const uint16_t target = LanguageTypeOf(ColumnType);
  return target == KdbVtEmpty || uint16_t(value.VType) == target ? &value : nullptr;
}

bool TKdbExpression::IsLoneParameter() const {
  TKdbFactor* f = LoneFactor();
  return f && f->IsParameter();
}

// Any factor, however deep, that calls an aggregate.
bool TKdbExpression::IsAggregate() const { return SqlCallsAggregate(const_cast<TKdbExpression&>(*this)); }

void TKdbExpression::SetLanguageType(uint16_t LanguageType) {
  // Sets the type of this node only, which is the one Evaluate casts to. A later Resolve
  // overwrites it, so the call belongs after resolving.
  ColumnType = uint8_t(EasyTypeToColumnType(LanguageType));
}

std::unique_ptr<TKdbExpression> TKdbExpression::Clone() const {
  // As with terms, one node at a time; the session is shared and the term cloned.
  return CloneSqlChain(this, &TKdbExpression::Rest, [](const TKdbExpression& e) {
    auto copy = std::make_unique<TKdbExpression>();
    copy->Session = e.Session;
    copy->Term = e.Term->Clone();
    copy->Operator = e.Operator;
    copy->ColumnType = e.ColumnType;
    KdbVarCopy(copy->Value, e.Value);
    return copy;
  });
}

void TKdbExpression::RenameTable(const std::string& Old, const std::string& New) {
  for (TKdbExpression* e = this; e; e = e->Rest.get()) e->Term->RenameTable(Old, New);
}

void TKdbExpression::MakeOuterReferences() {
  for (TKdbExpression* e = this; e; e = e->Rest.get()) e->Term->MakeOuterReferences();
}

void TKdbExpression::ResetAggregates() {
  // Clears the aggregates of all terms. It belongs before the first row of a group, with
  // UpdateAggregates then called for each row and Evaluate after the last.
  for (TKdbExpression* e = this; e; e = e->Rest.get()) e->Term->ResetAggregates();
}

void TKdbExpression::UpdateAggregates() {
  for (TKdbExpression* e = this; e; e = e->Rest.get()) e->Term->UpdateAggregates();
}

void TKdbExpression::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // With CallsOnly the visitor sees neither expressions nor terms, but each of them is still
  // walked through.
  for (TKdbExpression* e = this; e; e = e->Rest.get())
    if (Visitor.CallsOnly || Visitor.Visit(e)) e->Term->Accept(Visitor);
}

// ---------------------------------------------------------------------------
// Value sets

std::u16string TKdbSqlValueSet::GetKplText() const {
  std::u16string text;
  // The separator goes before every item but the first, so an empty set gives an empty text.
  for (size_t i = 0; i < FItems.size(); ++i) text += (i ? u", " : u"") + FItems[i]->GetKplText();
  return text;
}

std::u16string TKdbSqlValueSet::GetSqlText() const {
  std::u16string text;
  for (size_t i = 0; i < FItems.size(); ++i) text += (i ? u", " : u"") + FItems[i]->GetSqlText();
  return text;
}

void TKdbSqlValueSet::Resolve(const TKdbSqlResolve& Resolve) {
  // Each item is resolved on its own; their types are not brought to a common one here.
  for (auto& item : FItems) item->Resolve(Resolve);
}

void TKdbSqlValueSet::Accept(TKdbSyntaxNodeVisitor& Visitor) {
  // A refused set hides all its items, unlike an expression, where a refusal skips only one term.
  if (!Visitor.Visit(this)) return;
  for (auto& item : FItems) item->Accept(Visitor);
}

std::unique_ptr<TKdbSqlValueSet> TKdbSqlValueSet::Clone() const {
  auto copy = std::make_unique<TKdbSqlValueSet>();
  // The copy owns clones of the items in the same order.
  for (const auto& item : FItems) copy->Add(item->Clone());
  return copy;
}

bool TKdbSqlValueSet::IsSame(const TKdbSqlValueSet& Other) const {
  // The counts are compared first, so that the index below is valid for both sets. Order matters:
  // (1, 2) and (2, 1) are different.
  if (Other.GetCount() != GetCount()) return false;
  for (int32_t i = 0; i < GetCount(); ++i)
    if (!FItems[size_t(i)]->IsSame(*Other.GetItem(i))) return false;
  return true;
}
