// UNION, EXCEPT and INTERSECT.
//
// Splitting leaves a named table on both sides of every set operation.  The
// result is a temporary table with one column per mapped pair, each wide
// enough for the values of both operands.  UNION copies both operands into
// it and lets a unique index over all compared columns drop duplicates;
// EXCEPT and INTERSECT read the left operand in the order of an index over
// its compared columns (so duplicates are adjacent) and look every row up
// in an index of the right operand.  Index keys compare texts without case,
// and memo, blob and relation values take no part in any comparison.
#include <algorithm>

#include "engine/KdbLocalSession.h"
#include "engine/KdbVirtualRelation.h"
#include "foundation/Collation.h"
#include "foundation/Memory.h"
#include "language/solver/KdbCoreSolver.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbQuery.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSqlCommand.h"
#include "storage/KdbKeys.h"

namespace {

// The two operands of a set operation as the syntax names them.
struct TSetOperands {
  // Both pointers are borrowed from the syntax tree and are dereferenced without a check, so the
  // tree has to outlive this struct.
  TKdbSqlTablePrimitive* Left = nullptr;
  TKdbSqlTablePrimitive* Right = nullptr;
  // Null means the operation has no CORRESPONDING clause, and an empty list means the clause
  // stands without column names. BuildColumnMaps treats the two differently, so they must not be
  // merged.
  const std::vector<std::string>* Corresponding = nullptr;
  bool All = false;
};

// UNION and EXCEPT join the first term with the first term of the rest.
TSetOperands ExpressionOperands(const TKdbSqlTableExpression& Expression) {
  // Next is followed without a test, so this may run only on an expression that really has a
  // second term. TermOperands needs the same of its term.
  return {Expression.Term->Primitive.get(), Expression.Next->Term->Primitive.get(),
          Expression.Corresponding.get(), Expression.All != 0};
}

// INTERSECT joins the first primitive of the term with the next one.
TSetOperands TermOperands(const TKdbSqlTableTerm& Term) {
  return {Term.Primitive.get(), Term.Next->Primitive.get(), Term.Corresponding.get(), Term.All != 0};
}

// The relation that holds an operand's rows: the name Resolve gave the
// primitive (its alias), else the table it names.
std::string OperandName(const TKdbSqlTablePrimitive& Primitive) {
  // An alias wins because it is the name the operand is registered under. A primitive that has
  // neither an alias nor a plain table gives an empty string.
  if (!Primitive.GetName().empty()) return Primitive.GetName();
  const auto* simple = dynamic_cast<const TKdbSqlTableSimplePrimitive*>(&Primitive);
  return simple ? simple->TableName : std::string();
}

// The relation whose records an operand reads, through its aliases.
TKdbRelation& StoredRelationOf(TKdbRelation& Relation) {
  // An alias may stand on another alias, hence the loop. RunIntersectExcept uses column numbers
  // taken from the alias on the relation returned here, which relies on both numbering their
  // columns alike.
  TKdbRelation* relation = &Relation;
  while (auto* alias = dynamic_cast<TKdbVirtualRelation*>(relation)) relation = &alias->GetBase();
  return *relation;
}

void AddPair(TKdbColumnMap& Map, int32_t Source, int32_t Target) {
  // A pair that the map does not take is raised as an error and not dropped, since a lost pair
  // would silently leave a column out of the comparison.
  if (!ColumnMapAdd(Map, int16_t(Source), int16_t(Target))) RaiseKdbEngineError(KdbErrorColumnCountMismatch);
}

bool IsTextType(int32_t Type) { return Type == ctChar || Type == ctString || Type == ctWideString; }
bool IsMemoType(int32_t Type) { return Type == ctMemo || Type == ctWideMemo; }

// Byte, SmallInt, LongInt (RecordId alike) and HugeInt by width; 0 for any
// other type.
int32_t IntegerRank(int32_t Type) {
  // The ranks only order the types by width. CombineColumns also uses 0 as "not an integer", so a
  // new integer type needs a rank above 0.
  switch (Type) {
    case ctByte: return 1;
    case ctSmallInt: return 2;
    case ctLongInt:
    case ctRecordId: return 3;
    case ctHugeInt: return 4;
    default: return 0;
  }
}

// Whether values of column B may stand in a result column made from A.
bool AcceptsColumn(const TKdbColumnDef& A, const TKdbColumnDef& B, TKdbCoreSolver& Solver) {
  // The test is not symmetric: A gives the result type and B has to fit into it. CreateSetOpResult
  // therefore asks again with the sides swapped before it gives up.
  switch (A.Type()) {
    case ctEnum: {
      const auto* a = dynamic_cast<const TKdbEnumColumnDef*>(&A);
      const auto* b = dynamic_cast<const TKdbEnumColumnDef*>(&B);
      // The joined lists must be equal in content and order, so an enumeration of "red,green" does
      // not accept one of "green,red". A column B of another type fails the cast and is refused.
      return a && b && a->JoinValues(',') == b->JoinValues(',');
    }
    case ctRecordId:
      // HugeInt is missing because CombineColumns turns a record id into a LongInt, which is too
      // narrow for it. Such a pair can still succeed in the swapped attempt, where the HugeInt
      // column is A.
      return B.Type() == ctSmallInt || B.Type() == ctByte || B.Type() == ctRecordId || B.Type() == ctLongInt;
    case ctBlob:
      return B.Type() == ctBlob;
    case ctLink:
    case ctRelation:
      return B.Type() == A.Type() && dynamic_cast<const TKdbAdlColumnDef*>(&B) != nullptr;
    default:
      return Solver.IsTypeCompatible(ColumnTypeToEasyType(A.Type()), ColumnTypeToEasyType(B.Type()), true);
  }
}

void SetFieldType(TKdbFieldSpec& Field, int16_t Type, int32_t Length) {
  // The field is edited in its raw byte form after ColumnDefToInfo has filled it from A. The extra
  // text is cleared with it, since it described the type that is being replaced.
  TcvMemory::WriteInt16(Field.Bytes.data(), TKdbFieldSpec::TypeOffset, Type);
  TcvMemory::WriteInt32(Field.Bytes.data(), TKdbFieldSpec::LengthOffset, Length);
  std::fill_n(Field.Bytes.begin() + TKdbFieldSpec::ExtraTextOffset, TKdbFieldSpec::TextField, uint8_t(0));
}

int32_t DecimalsOf(const TKdbColumnDef& Def) {
  const auto* number = dynamic_cast<const TKdbNumberColumnDef*>(&Def);
  return number ? number->Decimals() : 0;
}

int32_t PrecisionOf(const TKdbColumnDef& Def) {
  const auto* time = dynamic_cast<const TKdbTimeColumnDef*>(&Def);
  return time ? time->Precision() : 0;
}

// The result column of pair Number from A's definition, wide enough for
// the values of B too; false when B's values do not go into it.
bool CombineColumns(TKdbColumnDef& A, const TKdbColumnDef& B, int16_t Number, TKdbCoreSolver& Solver,
                    TKdbFieldSpec& Field) {
  // The refusal comes before anything is written to Field, so the caller can reuse the same field
  // for the swapped attempt.
  if (!AcceptsColumn(A, B, Solver)) return false;
  ColumnDefToInfo(Number, A, Field, KdbAnyTableLevel);
  // The flags come from A alone, so a NULL from a nullable B would have no place in the column
  // unless the flag is added here.
  if (A.IsNullable() || B.IsNullable()) Field.Bytes[TKdbFieldSpec::FlagsOffset] |= uint8_t(KdbColNullable);
  const int16_t a = A.Type();
  const int16_t b = B.Type();
  const bool wide = a == ctWideString || a == ctWideMemo || b == ctWideString || b == ctWideMemo;
  // The longer length wins, and one wide side makes the column wide: String 20 with WideString 35
  // gives WideString 35. Two Char columns become a String. As soon as one side is a memo, the
  // result is a memo with length 0. Two text types must be tested first, because the memo
  // condition would accept them too.
  if (IsTextType(a) && IsTextType(b))
    SetFieldType(Field, wide ? ctWideString : ctString, std::max(TextColumnLength(A), TextColumnLength(B)));
  else if ((IsTextType(a) || IsMemoType(a)) && (IsTextType(b) || IsMemoType(b)))
    SetFieldType(Field, wide ? ctWideMemo : ctMemo, 0);
  else if (IntegerRank(a) && IntegerRank(b)) {
    // On equal rank A's type stays. SmallInt with HugeInt gives HugeInt, and LongInt with RecordId
    // stays LongInt.
    const int16_t wider = IntegerRank(b) > IntegerRank(a) ? b : a;
    // A RecordId never reaches the result: RecordId with Byte is stored as LongInt. When A is
    // already the wider plain integer, the field stays as ColumnDefToInfo wrote it.
    if (wider == ctRecordId || wider != a) SetFieldType(Field, wider == ctRecordId ? ctLongInt : wider, 0);
  } else if (a == ctFloat && b == ctFloat)
    TcvMemory::WriteInt32(Field.Bytes.data(), TKdbFieldSpec::LengthOffset, std::max(DecimalsOf(A), DecimalsOf(B)));
  else if (a == ctTime && b == ctTime)
    TcvMemory::WriteInt32(Field.Bytes.data(), TKdbFieldSpec::LengthOffset, std::max(PrecisionOf(A), PrecisionOf(B)));
  else if (a == ctRecordId)
    SetFieldType(Field, ctLongInt, 0);
  else if (a == ctRelation)
    SetFieldType(Field, ctWideString, KdbShortStringLength);
  return true;
}

// Records engine message Code and returns -Code.
TKdbResult Fail(TKdbLocalSession& Session, int32_t Code, const std::string& Argument = {}) {
  // Results below zero mean failure throughout this code, so the positive message code is negated
  // for the caller, while the session keeps the message itself.
  Session.Services().SetError(Code, Argument);
  return -Code;
}

// Runs Step; an engine exception is recorded and gives its negated code.
template <class TStep>
TKdbResult Guarded(TKdbLocalSession& Session, TStep Step) {
  // The Run methods go through here so that errors raised by helpers such as BuildColumnMaps leave
  // as result codes. Only EKdbEngine is caught, and other exceptions pass through. The Plan
  // methods do not use this wrapper, so the same helpers can throw out of them.
  try {
    return Step();
  } catch (const EKdbEngine& e) {
    Session.Services().SetError(e.ErrorCode, e.Description);
    return -e.ErrorCode;
  }
}

// An index of Relation whose key is exactly Definition, else a new
// temporary one: 0 or the failure.
TKdbResult ProvideExactIndex(TKdbRelation& Relation, const TKdbIndexDef& Definition, bool Unique) {
  // The slot number is reduced to 0 because the caller only needs to know that the index exists.
  // Unique affects only an index that is created here.
  TKdbResult slot = Relation.FindOrCreateIndex(Definition, true, false);
  if (slot < 0) slot = Relation.CreateTempIndex(Definition, Unique);
  return slot < 0 ? slot : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Column maps and the result table

void TKdbQuery::BuildColumnMaps(TKdbRelation& Left, TKdbRelation& Right,
                                const std::vector<std::string>* CorrespondingList, TKdbColumnMap& LeftMap,
                                TKdbColumnMap& RightMap) {
  // Callers pass maps they have not initialised, so both have to be cleared before the first pair
  // is added.
  LeftMap.fill(0);
  RightMap.fill(0);
  // Both maps receive the same target for a pair, and targets count up from 1 without gaps.
  // CreateSetOpResult relies on this when it takes entry k of each map for result column k.
  auto pair = [&](int32_t LeftColumn, int32_t RightColumn, int32_t Target) {
    AddPair(LeftMap, LeftColumn, Target);
    AddPair(RightMap, RightColumn, Target);
  };
  auto rightColumn = [&](const std::string& Name) {
    // Column numbers start at 1, so anything lower means the name was not found.
    const int32_t column = Right.FindColumn(Name);
    if (column < 1) RaiseKdbEngineError(KdbErrorUnknownName, AnsiToWide(Name));
    return column;
  };
  if (!CorrespondingList) {
    // Without CORRESPONDING, columns are paired by position and their names do not matter, so the
    // counts must agree.
    if (Left.GetColumnCount() != Right.GetColumnCount()) RaiseKdbEngineError(KdbErrorColumnCountMismatch);
    for (int32_t i = 1; i <= Left.GetColumnCount(); ++i) pair(i, i, i);
  } else if (!CorrespondingList->empty()) {
    // The target is the position in the list, not in either operand, so the result has exactly the
    // listed columns in the listed order.
    int32_t target = 0;
    for (const std::string& name : *CorrespondingList) {
      const int32_t left = Left.FindColumn(name);
      if (left < 1) RaiseKdbEngineError(KdbErrorUnknownName, AnsiToWide(name));
      pair(left, rightColumn(name), ++target);
    }
  } else {
    // A bare CORRESPONDING takes every left column and finds its partner by name. Left (Id, Name)
    // with right (Name, Id) gives the left sources 1, 2 and the right sources 2, 1 for the targets
    // 1, 2. A left column without a partner raises an error, while extra right columns are
    // ignored.
    for (int32_t i = 1; i <= Left.GetColumnCount(); ++i) pair(i, rightColumn(Left.GetColumnName(i)), i);
  }
}

// Builds one field for each mapped pair and leaves the new temporary table in ResultRelation,
// where the Run methods expect it. Failures are raised and not returned.
void TKdbQuery::CreateSetOpResult(TKdbRelation& Left, TKdbRelation& Right, const TKdbColumnMap& LeftMap,
                                  const TKdbColumnMap& RightMap) {
  auto* solver = dynamic_cast<TKdbCoreSolver*>(Session->GetSolver());
  if (!solver) RaiseKdbEngineError(KdbErrorNotSupported);
  TKdbFieldSpecList columns;
  for (int32_t k = 1; k <= ColumnMapCount(LeftMap); ++k) {
    TKdbColumnDef& left = Left.GetColumnDef(ColumnMapSource(LeftMap, k));
    TKdbColumnDef& right = Right.GetColumnDef(ColumnMapSource(RightMap, k));
    TKdbFieldSpec column;
    // The left operand is tried first, so its type is the base whenever it can take the right
    // one's values. Only if it cannot is the right column used as the base, and the error follows
    // when both directions fail.
    if (!CombineColumns(left, right, int16_t(k), *solver, column) &&
        !CombineColumns(right, left, int16_t(k), *solver, column))
      RaiseKdbEngineError(KdbErrorTypeMismatch, AnsiToWide(SqlColumnTypeName(uint8_t(right.Type())) + "<->" +
                                                           SqlColumnTypeName(uint8_t(left.Type()))));
    // The result's columns bear the left operand's names, whichever side
    // gave the type.
    std::fill_n(column.Bytes.begin() + TKdbFieldSpec::NameOffset, TKdbFieldSpec::NameField, uint8_t(0));
    const std::string& name = left.Name();
    // At most NameField - 1 bytes are copied into the zeroed field, so the name keeps its
    // terminating zero even when it is cut.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), TKdbFieldSpec::NameField - 1),
                column.Bytes.begin() + TKdbFieldSpec::NameOffset);
    columns.push_back(column);
  }
  const int32_t handle = Session->CreateTempTable("SetOpResult", columns);
  // A negative handle is the negated error code and is turned back before it is raised.
  if (handle < 0) RaiseKdbEngineError(-handle, AnsiToWide(Session->Services().GetErrorMessage()));
  ResultRelation = Session->GetRelation(handle);
}

// Builds the key as index text such as "${Id}, ${Name}" and has the coder translate it. SourceSide
// chooses the operand's column numbers from the map, otherwise the result's are used, and Relation
// has to be the matching side.
TKdbResult TKdbQuery::BuildMappedKey(TKdbRelation& Relation, const TKdbColumnMap& Map,
                                     const TKdbSqlSortSpecificationList* OrderList, bool SourceSide,
                                     TKdbIndexDef& KeyParts) {
  // The ORDER BY columns lead the key, so one index can both sort the result and cover all
  // compared columns. For columns Id and Name with ORDER BY Name, the key is Name followed by Id.
  std::u16string text = OrderList ? OrderIndexText(Relation, *OrderList) : std::u16string();
  auto named = [&](const std::string& Name) {
    if (!OrderList) return false;
    for (int32_t i = 0; i < OrderList->GetCount(); ++i)
      if (CollateCompareStr(OrderColumnName(Relation, *OrderList->GetItem(i)), Name) == 0) return true;
    return false;
  };
  for (int32_t i = 1; i <= ColumnMapCount(Map); ++i) {
    const int32_t column = SourceSide ? ColumnMapSource(Map, i) : ColumnMapTarget(Map, i);
    if (!IsScalarType(Relation.GetColumnType(column))) continue;
    const std::string& name = Relation.GetColumnName(column);
    // A column already placed by the ORDER BY part must not be added a second time.
    if (named(name)) continue;
    text += (text.empty() ? u"" : u", ") + std::u16string(u"${") + AnsiToWide(name) + u"}";
  }
  ClearKeyPartArray(KeyParts);
  return Session->GetCoder()->BuildIndexDefinition(text, Relation.TableNo(), KeyParts);
}

// ---------------------------------------------------------------------------
// Planning

TKdbResult TKdbQuery::PlanUnion() {
  ResultKind = KdbQueryUnion;
  const TSetOperands operands = ExpressionOperands(*GetSyntaxQuery()->TableExpression);
  TKdbRelation* left = Session->FindRelation(OperandName(*operands.Left));
  // Both operands must be known to the session under these names before planning starts.
  TKdbRelation* right = Session->FindRelation(OperandName(*operands.Right));
  if (!left || !right) return -KdbErrorInvalidTable;
  TKdbColumnMap leftMap, rightMap;
  BuildColumnMaps(*left, *right, operands.Corresponding, leftMap, rightMap);
  CreateSetOpResult(*left, *right, leftMap, rightMap);
  const TKdbSqlSortSpecificationList& order = GetSyntaxQuery()->SortSpecifications;
  const bool ordered = order.GetCount() > 0;
  // A plain UNION ALL neither drops nor sorts rows, so it needs no index.
  if (operands.All && !ordered) return 0;
  TKdbIndexDef key{};
  // With ALL the key holds just the ORDER BY columns and is not unique, so rows with equal sort
  // values all stay. Without ALL every compared column has to be in the key, otherwise rows
  // differing only in a missing column would count as duplicates. The left map serves for both
  // operands, because only its targets are used.
  const TKdbResult built =
      operands.All ? BuildSortKey(*ResultRelation, order, key)
                   : BuildMappedKey(*ResultRelation, leftMap, ordered ? &order : nullptr, false, key);
  if (built < 0) return built;
  return ProvideExactIndex(*ResultRelation, key, !operands.All);
}

TKdbResult TKdbQuery::PlanExcept() {
  ResultKind = KdbQueryTableResult;
  const TSetOperands operands = ExpressionOperands(*GetSyntaxQuery()->TableExpression);
  TKdbRelation* left = Session->FindRelation(OperandName(*operands.Left));
  TKdbRelation* right = Session->FindRelation(OperandName(*operands.Right));
  if (!left || !right) return -KdbErrorInvalidTable;
  return PlanIntersectExcept(*left, *right, operands.Corresponding);
}

TKdbResult TKdbQuery::PlanIntersect() {
  ResultKind = KdbQueryIntersect;
  const TSetOperands operands = TermOperands(*GetSyntaxQuery()->TableExpression->Term);
  TKdbRelation* left = Session->FindRelation(OperandName(*operands.Left));
  TKdbRelation* right = Session->FindRelation(OperandName(*operands.Right));
  if (!left || !right) return -KdbErrorInvalidTable;
  return PlanIntersectExcept(*left, *right, operands.Corresponding);
}

TKdbResult TKdbQuery::PlanIntersectExcept(TKdbRelation& Left, TKdbRelation& Right,
                                          const std::vector<std::string>* CorrespondingList) {
  TKdbColumnMap leftMap, rightMap;
  BuildColumnMaps(Left, Right, CorrespondingList, leftMap, rightMap);
  CreateSetOpResult(Left, Right, leftMap, rightMap);
  const TKdbSqlSortSpecificationList& order = GetSyntaxQuery()->SortSpecifications;
  // Duplicates are dealt with while running, so the result needs an index only for ORDER BY. Rows
  // are written in the order of the left operand's key, which need not be the requested one.
  if (order.GetCount() == 0) return 0;
  TKdbIndexDef key{};
  if (const TKdbResult built = BuildSortKey(*ResultRelation, order, key); built < 0) return built;
  const TKdbResult slot = ResultRelation->FindOrCreateIndex(key, false, true);
  return slot < 0 ? slot : 0;
}

// ---------------------------------------------------------------------------
// Running

TKdbResult TKdbQuery::RunUnion() {
  const TSetOperands operands = ExpressionOperands(*GetSyntaxQuery()->TableExpression);
  return Guarded(*Session, [&]() -> TKdbResult {
    const int32_t left = Session->FindRelationNo(OperandName(*operands.Left));
    const int32_t right = Session->FindRelationNo(OperandName(*operands.Right));
    if (left < 1 || right < 1 || !ResultRelation) return -KdbErrorInvalidTable;
    // The table was created in planning and may still hold rows from an earlier run.
    if (const TKdbResult emptied = ResultRelation->EmptyTable(); emptied < 0) return emptied;
    TKdbColumnMap leftMap, rightMap;
    // The maps are not kept from planning. Rebuilding them from the same operands and list gives
    // the same targets, which must fit the columns of the existing result table.
    BuildColumnMaps(*Session->GetRelation(left), *Session->GetRelation(right), operands.Corresponding, leftMap,
                    rightMap);
    const int32_t result = ResultRelation->TableNo();
    // The left rows go in first, so when a right row has an equal key, the row already present is
    // the left one. This matters for text that differs only in case and for memo values, which are
    // not compared.
    if (const TKdbResult copied = Session->CopyRecords(left, result, {}, TKdbCode(), leftMap); copied < 0)
      return copied;
    const TKdbResult copied = Session->CopyRecords(right, result, {}, TKdbCode(), rightMap);
    return copied < 0 ? copied : 0;
  });
}

TKdbResult TKdbQuery::RunExcept() {
  const TSetOperands operands = ExpressionOperands(*GetSyntaxQuery()->TableExpression);
  return RunIntersectExcept(OperandName(*operands.Left), OperandName(*operands.Right), operands.All, false,
                            operands.Corresponding);
}

TKdbResult TKdbQuery::RunIntersect() {
  const TSetOperands operands = TermOperands(*GetSyntaxQuery()->TableExpression->Term);
  return RunIntersectExcept(OperandName(*operands.Left), OperandName(*operands.Right), operands.All, true,
                            operands.Corresponding);
}

TKdbResult TKdbQuery::RunIntersectExcept(const std::string& Left, const std::string& Right, bool All,
                                         bool Intersect, const std::vector<std::string>* CorrespondingList) {
  return Guarded(*Session, [&]() -> TKdbResult {
    // The lookup is by name at each run, and an unknown operand is turned away by the null check
    // below.
    TKdbRelation* leftAlias = Session->GetRelation(Session->FindRelationNo(Left));
    TKdbRelation* rightAlias = Session->GetRelation(Session->FindRelationNo(Right));
    if (!leftAlias || !rightAlias || !ResultRelation) return -KdbErrorInvalidTable;
    // The operands are read in the order of an index, which the simple
    // result of a SELECT block does not have.
    TKdbRelation& left = StoredRelationOf(*leftAlias);
    TKdbRelation& right = StoredRelationOf(*rightAlias);
    // This stands before EmptyTable, so a refused operation leaves the earlier result untouched.
    if (dynamic_cast<TKdbResultSet*>(&left) || dynamic_cast<TKdbResultSet*>(&right))
      return Fail(*Session, KdbErrorNotSupported);
    if (const TKdbResult emptied = ResultRelation->EmptyTable(); emptied < 0) return emptied;
    TKdbColumnMap leftMap, rightMap;
    BuildColumnMaps(*leftAlias, *rightAlias, CorrespondingList, leftMap, rightMap);

    TKdbIndexDef leftKey{}, rightKey{};
    // Both keys are built from maps with the same pair order, so part n of the left key and part n
    // of the right key belong to the same pair, even if the columns have different names or
    // numbers.
    if (const TKdbResult built = BuildMappedKey(left, leftMap, nullptr, true, leftKey); built < 0) return built;
    const TKdbResult leftSlot = left.FindOrCreateIndex(leftKey, true, true);
    if (leftSlot < 0) return leftSlot;
    if (const TKdbResult built = BuildMappedKey(right, rightMap, nullptr, true, rightKey); built < 0) return built;
    const TKdbResult rightSlot = right.FindOrCreateIndex(rightKey, true, true);
    if (rightSlot < 0) return rightSlot;

    // The right operand's key columns back from the result's.
    TKdbColumnMap returnMap{};
    // This is the right map turned round: a right column 2 stored in result column 1 gives the
    // pair 1 to 2. Columns that are not scalar are left out because they are not part of the right
    // key.
    for (int32_t i = 1; i <= ColumnMapCount(rightMap); ++i)
      if (IsScalarType(right.GetColumnType(ColumnMapSource(rightMap, i))))
        AddPair(returnMap, ColumnMapTarget(rightMap, i), ColumnMapSource(rightMap, i));

    const uint16_t sessionNo = uint16_t(Session->GetSessionNo());
    TKdbAccessor leftReader(sessionNo, "SetOperation_Left", left.TableNo());
    TKdbAccessor rightReader(sessionNo, "SetOperation_Right", right.TableNo());
    // The writer's new record also serves as a stepping stone for the lookup, as the left values
    // pass through the result's types on their way to the right operand's.
    TKdbAccessor writer(sessionNo, "SetOperation_Result", ResultRelation->TableNo());
    if (const TKdbResult set = leftReader.SetAccessPath(KdbAccessIndex, uint8_t(leftSlot)); set < 0) return set;
    if (const TKdbResult set = rightReader.SetAccessPath(KdbAccessIndex, uint8_t(rightSlot)); set < 0) return set;

    TKdbIndexKey previous, current, sought;
    bool first = true;
    for (TKdbResult step = leftReader.First(); step == 0; step = leftReader.Next()) {
      TKdbResult read = 0;
      const TKdbBytes record = leftReader.GetRecordBuffer(&read);
      if (read < 0) return read;
      left.BuildKey(record, leftKey, current, leftReader.RecNo());
      // Equal keys are adjacent in this order, so comparing with the row just before is enough:
      // keys a, a, b are taken, skipped, taken. The first row has no predecessor, and previous is
      // still empty then. ALL switches the test off.
      const bool taken = All || first || !left.SameKey(previous, current, leftKey);
      first = false;
      // This has to happen before the skip below, so that previous is the key of the last row
      // read, whether it was taken or not.
      previous.swap(current);
      if (!taken) continue;

      if (const TKdbResult started = writer.NewRecord(); started < 0) return started;
      bool found = false;
      // The reader still stands where the last search left it, and its record buffer is about to
      // be filled with search values instead of a stored row.
      rightReader.ResetPosition();
      // The steps depend on each other: the left row fills the new result record, the right buffer
      // is prepared, then the key columns are copied back into it. If one of them fails, found
      // stays false and the row counts as absent from the right operand.
      if (writer.CopyFields(leftReader, leftMap, false) == 0 && rightReader.InitRecordBuffer(false) == 0 &&
          rightReader.CopyFields(writer, returnMap, false) == 0) {
        // The key is built by the right relation from a record in its own format, so it can be
        // compared with that index even when the left column has another type or length. The
        // record number is 0 because this record is not a stored one.
        right.BuildKey(rightReader.GetRecordBuffer(), rightKey, sought, 0);
        bool exact = true;
        found = rightReader.FindKey(int32_t(rightSlot), sought, exact) > 0;
      }
      // One test serves both operations: INTERSECT drops the row when it was not found, EXCEPT
      // when it was. The record begun above has to be cancelled, or the unwanted row would still
      // be pending when the next one starts.
      if (found != Intersect) {
        writer.Cancel();
        continue;
      }
      if (const TKdbResult posted = writer.Post(); posted < 0) return posted;
    }
    return 0;
  });
}
