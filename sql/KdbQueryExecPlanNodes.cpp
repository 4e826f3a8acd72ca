// The nodes of the query execution plan: the leaf that walks one table
// through its accessor, and the join of two inputs by nested loops.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/KdbBitArray.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "language/solver/KdbCoreSolver.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlExpressions.h"
#include "storage/KdbFieldCodec.h"
#include "storage/KdbFulltextResult.h"
#include "storage/KdbIndexFile.h"
#include "storage/KdbKeys.h"

namespace {

// The record number a lower and an upper bound key carry.
constexpr int32_t LowerBoundRecNo = 1;
constexpr int32_t UpperBoundRecNo = 0x7FFFFFFF;
// The match bits a table starts with; they grow on demand.
constexpr int32_t MatchBitsInitial = 1000000;
// The entries of a key definition.
constexpr int32_t KeyDefEntries = KdbShortKeyParts;

// The column of entry I (0-based) of a key definition; 0 ends it.
int32_t KeyDefColumn(const TKdbQueryKeyDef& Key, int32_t I) {
  const size_t at = size_t(I) * KdbKeyPartSize;
  return (Key[at] | (Key[at + 1] << 8)) & KdbIndexNumberMask;
}

bool IsEmptyKeyDef(const TKdbQueryKeyDef& Key) {
  return std::all_of(Key.begin(), Key.end(), [](uint8_t B) { return B == 0; });
}

// The definition of the index in Slot; null when it cannot be opened.
const TKdbIndexDef* IndexDefOf(TKdbRelation& Relation, int32_t Slot) {
  if (Slot < 0 || !Relation.CheckIndexOpen(Slot, true)) return nullptr;
  TKdbIndexFile* index = Relation.GetIndexFile(Slot);
  return index ? &index->GetDefinition() : nullptr;
}

// Value, converted to the column's language type, into the accessor's
// record buffer; the accessor's result.
TKdbResult StoreKeyValue(TKdbAccessor& Accessor, TKdbRelation& Relation, TKdbCoreSolver* Solver, int32_t Column,
                         const TKdbVariant& Value) {
  if (!Solver) return Accessor.StoreFieldVariant(Column, Value);
  TKdbVariant cast;
  const bool nullable = Relation.HasNullIndicator(Column);
  const TKdbResult converted =
      Solver->CastValue(cast, Value, nullable, ColumnTypeToEasyType(Relation.GetColumnType(Column)));
  if (converted < 0) return converted;
  return Accessor.StoreFieldVariant(Column, cast);
}

// The value of a field that sorts first (Upper false) or last in the key:
// a descending field sorts the other way.
void BoundValue(TKdbRelation& Relation, int32_t Column, bool Descending, bool Upper, TKdbVariant& Value) {
  const int16_t type = Relation.GetColumnType(Column);
  const int16_t size = Relation.GetColumnSize(Column);
  if (Upper != Descending)
    Relation.GetHighestValue(type, size, Value);
  else
    Relation.GetLowestValue(type, size, Value, Relation.HasNullIndicator(Column));
}

// An integer that a LongInt key field holds as it is and that no null
// stands for.
bool IsKeyInteger(const TKdbVariant& Value) {
  return Value.VType == KdbVtInteger && Value.VInteger > INT32_MIN && Value.VInteger <= INT32_MAX;
}

// Every field of the index is a column of an integer type.
bool IntegerKeyFields(TKdbRelation& Relation, const TKdbIndexDef& Definition) {
  if (IsExpressionIndexDef(Definition)) return false;
  const int32_t fields = IndexDefFieldCount(Definition);
  for (int32_t i = 0; i < fields; ++i) {
    const int32_t column = IndexDefField(Definition, i).Column();
    if (column < 1 || column > Relation.GetColumnCount()) return false;
    switch (Relation.GetColumnType(column)) {
      case ctByte:
      case ctSmallInt:
      case ctLongInt:
      case ctHugeInt:
        break;
      default:
        return false;
    }
  }
  return fields > 0;
}

// The value of Bound, a lone LongInt column of another table than Self's,
// in its table's current record.  False for a null and for the value that
// stands for null without a null byte (they take the general way), for a
// table on no record and for a record that cannot be read.
bool BoundLongInt(const TKdbSimpleFactor& Bound, const TKdbAccessor* Self, int32_t& Value) {
  TKdbAccessor* source = Bound.Accessor();
  if (!source || source == Self || source->IsNullRow()) return false;
  TKdbRelation* from = source->GetRelation();
  const int32_t column = Bound.ColumnNo();
  if (!from || column < 1 || column > from->GetColumnCount() || from->GetColumnType(column) != ctLongInt) return false;
  TKdbResult read = 0;
  const TKdbConstBytes record = source->PeekRecord(&read);
  if (read < 0 || record.empty()) return false;
  return FieldGetLongInt(record, from->ColumnPlace(column), Value) && Value != INT32_MIN;
}

TKdbCoreSolver* SolverOf(TKdbLocalSession* Session) {
  return Session ? dynamic_cast<TKdbCoreSolver*>(Session->GetSolver()) : nullptr;
}

}  // namespace

uint8_t SwappedJoinKind(uint8_t Kind) {
  if (Kind == KdbJoinLeft) return KdbJoinRight;
  if (Kind == KdbJoinRight) return KdbJoinLeft;
  return Kind;
}

// ---------------------------------------------------------------------------
// The node

TKdbQueryExecNode::~TKdbQueryExecNode() = default;

void TKdbQueryExecNode::Prepare(TKdbLocalSession*) {}

void TKdbQueryExecNode::SetMode(uint8_t Mode) {
  FMode = Mode;
  if (Mode == KdbPlanModeRecord) {
    ClearMatches();
    FPosition = 0;
  } else if (Mode == KdbPlanModeUnmatched) {
    Rewind();
    FPosition = 0;
  }
}

// ---------------------------------------------------------------------------
// The leaf

TKdbQueryRelationNode::TKdbQueryRelationNode(TKdbQueryExecutionPlan* Plan, TKdbLocalSession* Session,
                                             TKdbAccessor* Accessor)
    : TKdbQueryExecNode(Plan), FSession(Session), FAccessor(Accessor) {}

TKdbQueryRelationNode::~TKdbQueryRelationNode() = default;

int16_t TKdbQueryRelationNode::Table() const { return FAccessor->Handle(); }

std::unique_ptr<TKdbQueryExecNode> TKdbQueryRelationNode::Clone() const {
  auto copy = std::make_unique<TKdbQueryRelationNode>(FPlan, FSession, FAccessor);
  if (FIndex >= 0) copy->SetIndexRange(Table(), FIndex, FLowerKey, FUpperKey);
  copy->FLinkedTable = FLinkedTable;
  copy->FLinkKey = FLinkKey;
  return copy;
}

void TKdbQueryRelationNode::GetPlanText(std::string& Text) const {
  TKdbRelation* relation = FAccessor->GetRelation();
  if (!relation) return;
  Text += relation->GetTableName();
  // The chosen index, before the first rewind too; else the index the
  // accessor walks in its own order.
  int32_t index = FIndex;
  if (index < 0 && FIndex == KdbPlanIndexNotChosen && FAccessor->AccessMode() == KdbAccessIndex)
    index = FAccessor->IndexNo();
  if (index < 0) return;
  if (const TKdbIndexDef* definition = IndexDefOf(*relation, index))
    Text.append("(").append(relation->IndexDefToTextEx(*definition, true, KdbIndexDefEntries, 0, false)).append(")");
}

TKdbQueryRelationNode* TKdbQueryRelationNode::FindTable(int16_t Table_) {
  return Table_ == Table() ? this : nullptr;
}

int32_t TKdbQueryRelationNode::OpenIndexes() {
  if (FIndex < 0) return 0;
  TKdbRelation* relation = FAccessor->GetRelation();
  return relation && relation->CheckIndexOpen(FIndex, true) ? 0 : -1;
}

void TKdbQueryRelationNode::SetLinkKey(int16_t Table_, int16_t Index_, int16_t LinkedTable,
                                       const TKdbQueryKeyDef* Key) {
  if (Table_ != Table()) return;
  FIndex = Index_;
  FLinkedTable = LinkedTable;
  FLinkKey = Key;
}

bool TKdbQueryRelationNode::SetFixedRecord(int16_t Table_, int32_t RecNo) {
  if (Table_ != Table()) return false;
  FFixedRecord = RecNo;
  return true;
}

bool TKdbQueryRelationNode::SetIndexRange(int16_t Table_, int16_t Index_, TKdbConstBytes Lower,
                                          TKdbConstBytes Upper) {
  if (Table_ != Table() || FIndex >= 0) return false;
  FIndex = Index_;
  FLowerKey.assign(Lower.begin(), Lower.end());
  FUpperKey.assign(Upper.begin(), Upper.end());
  return true;
}

bool TKdbQueryRelationNode::SetIndexKeys(int16_t Table_, int16_t Index_, TKdbPlanKeyExpressions& Keys) {
  if (Table_ != Table() || FIndex >= 0 || FFulltextResult) return false;
  FIndex = Index_;
  FKeyExpressions.clear();
  for (std::unique_ptr<TKdbExpression>& key : Keys) FKeyExpressions.push_back(std::move(key));
  FEqualBoundFields = -1;
  FBoundColumns.clear();
  FDirectKeyDefinition = nullptr;
  return true;
}

bool TKdbQueryRelationNode::SetIndex(int16_t Table_, int16_t Index_) {
  if (Table_ != Table() || FFulltextResult) return false;
  FIndex = Index_;
  return true;
}

bool TKdbQueryRelationNode::SetFulltextResult(int16_t Table_, TKdbFulltextResult* Result) {
  if (Table_ != Table() || FFulltextResult) return false;
  FFulltextResult = Result;
  return true;
}

void TKdbQueryRelationNode::CollectTables(std::vector<int16_t>& Tables) const { Tables.push_back(Table()); }

int32_t TKdbQueryRelationNode::NumberLevels(int32_t First) {
  FLevel = First;
  return First;
}

void TKdbQueryRelationNode::Rewind() {
  FAccessor->ResetPosition();
  FPosition = 0;
  if (FMode == KdbPlanModeUnmatched) {
    // The unmatched pass visits the whole table, whatever range the join
    // phase used.
    if (FIndex == KdbPlanIndexNotChosen && !FOwnPathSaved) {
      FOwnMode = FAccessor->AccessMode();
      FOwnIndex = FAccessor->IndexNo();
      FOwnPathSaved = true;
    }
    FAccessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
    FAccessor->ResetPosition();
    FSingleRow = false;
    return;
  }
  if (FFulltextResult) {
    auto copy = std::make_unique<TKdbFulltextResult>(FFulltextResult->IndexName(), FFulltextResult->SearchText(),
                                                     FFulltextResult->GetHitCapacity());
    copy->UnionResult(*FFulltextResult);
    FAccessor->SetFulltextResult(std::move(copy));
  }
  if (FIndex >= 0 && RewindToDirectKey()) return;
  if (FIndex >= 0) {
    FAccessor->SetAccessPath(KdbAccessIndex, uint8_t(FIndex));
  } else if (FIndex == KdbPlanPhysicalOrder) {
    FAccessor->SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  } else if (FIndex == KdbPlanMarkList) {
    FAccessor->SetAccessPath(KdbAccessMarkList, KdbNoAccessIndex);
  } else if (FOwnPathSaved) {
    // The accessor's own order, which an unmatched pass had left.
    FAccessor->SetAccessPath(FOwnMode, FOwnIndex);
    FOwnPathSaved = false;
  }
  SetKeyRange();
  FAccessor->ResetPosition();
}

void TKdbQueryRelationNode::SetKeyRange() {
  FBoundsExact = false;
  FSingleRow = false;
  if (!FKeyExpressions.empty()) {
    SetRangeFromExpressions();
  } else if (FLinkedTable > 0) {
    SetRangeFromLink();
  } else if (FIndex >= 0 && !FLowerKey.empty()) {
    FAccessor->SetRange(FIndex, FLowerKey, FUpperKey);
  }
}

bool TKdbQueryRelationNode::BuildBoundKey(TKdbRelation& Relation, const TKdbIndexDef& Definition, int32_t FirstField,
                                          bool Upper, std::vector<uint8_t>& Key) {
  TKdbCoreSolver* solver = SolverOf(FSession);
  const int32_t fields = std::min(IndexDefFieldCount(Definition), 256);
  for (int32_t i = std::max(FirstField, 0); i < fields; ++i) {
    const TKdbIndexField field = IndexDefField(Definition, i);
    const int32_t column = field.Column();
    if (column < 1 || column > Relation.GetColumnCount()) continue;
    // On a descending field the lower key takes the upper bound and the
    // upper key the lower one: the field sorts the other way.
    const bool takeUpper = Upper != field.IsDescending();
    const size_t entry = size_t(i) * 2 + (takeUpper ? 1 : 0);
    TKdbExpression* bound = entry < FKeyExpressions.size() ? FKeyExpressions[entry].get() : nullptr;
    if (bound && CopyBoundColumn(entry, Relation, column)) continue;
    TKdbVariant value;
    if (bound)
      bound->EvaluateValue(value);
    else
      BoundValue(Relation, column, field.IsDescending(), Upper, value);
    const TKdbResult stored = StoreKeyValue(*FAccessor, Relation, solver, column, value);
    if (bound && (stored < 0 || !IsKeyInteger(value))) FBoundsExact = false;
  }
  TKdbResult read = 0;
  const TKdbBytes record = FAccessor->GetRecordBuffer(&read);
  Key.assign(size_t(GetKeyLength(Definition)), 0);
  if (read < 0) return false;
  Relation.BuildKey(record, Definition, Key, Upper ? UpperBoundRecNo : LowerBoundRecNo);
  return true;
}

bool TKdbQueryRelationNode::CopyBoundColumn(size_t Entry, TKdbRelation& Relation, int32_t Column) {
  if (FBoundColumns.size() != FKeyExpressions.size()) {
    FBoundColumns.assign(FKeyExpressions.size(), nullptr);
    for (size_t i = 0; i < FKeyExpressions.size(); ++i) {
      auto* factor = FKeyExpressions[i] ? dynamic_cast<TKdbSimpleFactor*>(FKeyExpressions[i]->LoneFactor()) : nullptr;
      if (factor && factor->IsColumnRef() && factor->Sign == 0) FBoundColumns[i] = factor;
    }
  }
  const TKdbSimpleFactor* factor = FBoundColumns[Entry];
  int32_t value = 0;
  if (!factor || Relation.GetColumnType(Column) != ctLongInt || !BoundLongInt(*factor, FAccessor, value)) return false;
  TKdbResult read = 0;
  const TKdbBytes target = FAccessor->GetRecordBuffer(&read);
  if (read < 0 || target.empty()) return false;
  Relation.SetLongInt(target, Column, value, false);
  return true;
}

bool TKdbQueryRelationNode::BoundsAreEqual(int32_t Fields) const {
  if (Fields < 1 || FKeyExpressions.size() < size_t(Fields) * 2) return false;
  // The expressions stay as they were given: their leading equal fields
  // are counted once, not for every outer row.
  if (FEqualBoundFields < 0) {
    // Lone columns and literals give the same value each time they are
    // read; anything else is evaluated for each bound as it always was.
    auto plain = [](const TKdbExpression& Bound) {
      if (Bound.IsLoneLiteral()) return true;
      auto* factor = dynamic_cast<const TKdbSimpleFactor*>(Bound.LoneFactor());
      return factor && factor->IsColumnRef() && factor->Sign == 0;
    };
    int32_t equal = 0;
    for (size_t i = 0; i * 2 + 1 < FKeyExpressions.size(); ++i, ++equal) {
      const TKdbExpression* lower = FKeyExpressions[i * 2].get();
      const TKdbExpression* upper = FKeyExpressions[i * 2 + 1].get();
      if (!lower || !upper || !plain(*lower) || !lower->IsSame(*upper)) break;
    }
    FEqualBoundFields = equal;
  }
  return FEqualBoundFields >= Fields;
}

bool TKdbQueryRelationNode::RangeOnFirstField(const TKdbExpression& Column) const {
  if (FIndex < 0 || FFixedRecord > 0 || FLinkedTable > 0) return false;
  if (FAccessor->AccessMode() != KdbAccessIndex || FAccessor->IndexNo() != FIndex) return false;
  auto* column = dynamic_cast<TKdbSimpleFactor*>(Column.LoneFactor());
  if (!column || !column->IsColumnRef() || column->Sign != 0 || column->Accessor() != FAccessor) return false;
  TKdbRelation* relation = FAccessor->GetRelation();
  const TKdbIndexDef* definition = relation ? IndexDefOf(*relation, FIndex) : nullptr;
  if (!definition || IndexDefFieldCount(*definition) < 1) return false;
  const TKdbIndexField first = IndexDefField(*definition, 0);
  const int32_t columnNo = column->ColumnNo();
  if (first.Column() != columnNo || first.IsDescending() || columnNo < 1 || columnNo > relation->GetColumnCount() ||
      relation->GetColumnType(columnNo) != ctLongInt || relation->HasNullIndicator(columnNo))
    return false;
  // The range's own bounds are the predicate's, and nothing else bounds it.
  if (FKeyExpressions.size() < 2 || !FKeyExpressions[0] || !FKeyExpressions[1]) return false;
  for (size_t i = 2; i < FKeyExpressions.size(); ++i)
    if (FKeyExpressions[i]) return false;
  return true;
}

bool TKdbQueryRelationNode::RangeDecidesEquality(const TKdbBooleanFactor& Equality) const {
  // A plain comparison: derived factors (subqueries) evaluate otherwise.
  if (typeid(Equality) != typeid(TKdbBooleanFactor) || Equality.Operator != sqlOpEqual || Equality.Negated ||
      Equality.SubCondition || Equality.ValueSet || Equality.Low || !Equality.Left || !Equality.Right)
    return false;
  const bool columnLeft = RangeOnFirstField(*Equality.Left);
  if (!columnLeft && !RangeOnFirstField(*Equality.Right)) return false;
  const TKdbExpression& bound = columnLeft ? *Equality.Right : *Equality.Left;
  // The bound is read before this table's record: never one of its columns.
  auto* factor = dynamic_cast<const TKdbSimpleFactor*>(bound.LoneFactor());
  if (factor && factor->IsColumnRef() && factor->Accessor() == FAccessor) return false;
  return BoundsAreEqual(1) && FKeyExpressions[0]->IsSame(bound);
}

bool TKdbQueryRelationNode::RangeIsBetween(const TKdbBooleanFactor& Between) const {
  if (Between.Operator != sqlOpBetween || Between.Negated || Between.SubCondition || Between.ValueSet ||
      !Between.Left || !Between.Low || !Between.Right || !RangeOnFirstField(*Between.Left))
    return false;
  // Integer literals in the column's range, so that the bound keys hold
  // the very values the predicate compares with.
  auto isIntegerLiteral = [](TKdbExpression& Bound) {
    if (!Bound.IsLoneLiteral()) return false;
    TKdbVariant value;
    Bound.EvaluateValue(value);
    return value.VType == KdbVtInteger && value.VInteger >= INT32_MIN && value.VInteger <= INT32_MAX;
  };
  return FKeyExpressions[0]->IsSame(*Between.Low) && FKeyExpressions[1]->IsSame(*Between.Right) &&
         isIntegerLiteral(*Between.Low) && isIntegerLiteral(*Between.Right) &&
         isIntegerLiteral(*FKeyExpressions[0]) && isIntegerLiteral(*FKeyExpressions[1]);
}

bool TKdbQueryRelationNode::ReadsWholeTable() const {
  return (FIndex == KdbPlanIndexNotChosen || FIndex == KdbPlanPhysicalOrder) && FKeyExpressions.empty() &&
         FLowerKey.empty() && FFixedRecord <= 0 && FLinkedTable == 0 && !FFulltextResult;
}

TKdbSimpleFactor* TKdbQueryRelationNode::FirstFieldBound() const {
  if (FIndex < 0 || FFixedRecord > 0 || FLinkedTable > 0 || FFulltextResult || !BoundsAreEqual(1)) return nullptr;
  TKdbRelation* relation = FAccessor->GetRelation();
  const TKdbIndexDef* definition = relation ? IndexDefOf(*relation, FIndex) : nullptr;
  if (!definition || IsExpressionIndexDef(*definition) || IndexDefFieldCount(*definition) < 1 ||
      IndexDefField(*definition, 0).IsDescending())
    return nullptr;
  auto* bound = dynamic_cast<TKdbSimpleFactor*>(FKeyExpressions[0]->LoneFactor());
  if (!bound || !bound->IsColumnRef() || bound->Sign != 0 || !bound->Accessor() || bound->Accessor() == FAccessor)
    return nullptr;
  return bound;
}

bool TKdbQueryRelationNode::UniqueByEquality(const TKdbBooleanFactor& Equality) const {
  if (FIndex < 0 || Equality.Operator != sqlOpEqual || Equality.Negated || !Equality.Left || !Equality.Right)
    return false;
  TKdbRelation* relation = FAccessor->GetRelation();
  const TKdbIndexDef* definition = relation ? IndexDefOf(*relation, FIndex) : nullptr;
  TKdbIndexFile* index = relation ? relation->GetIndexFile(FIndex) : nullptr;
  if (!definition || !index || !index->IsUnique() || IsExpressionIndexDef(*definition) ||
      IndexDefFieldCount(*definition) != 1)
    return false;
  const int32_t keyColumn = IndexDefField(*definition, 0).Column();
  auto ownKeyColumn = [&](const TKdbExpression& Side) {
    auto* factor = dynamic_cast<const TKdbSimpleFactor*>(Side.LoneFactor());
    return factor && factor->IsColumnRef() && factor->Sign == 0 && factor->Accessor() == FAccessor &&
           factor->ColumnNo() == keyColumn;
  };
  return ownKeyColumn(*Equality.Left) || ownKeyColumn(*Equality.Right);
}

void TKdbQueryRelationNode::PlanDirectKey(TKdbRelation& Relation, const TKdbIndexDef& Definition) {
  FDirectKeyDefinition = &Definition;
  FDirectKey.clear();
  FDirectKeyLength = GetKeyLength(Definition);
  FDirectKeyIntegers = IntegerKeyFields(Relation, Definition);
  // The key holds a column's stored bytes as they are from level 4 on.
  if (Relation.GetTableLevel() < 4 || IsExpressionIndexDef(Definition)) return;
  const int32_t fields = IndexDefFieldCount(Definition);
  if (fields < 1 || !BoundsAreEqual(fields)) return;
  std::vector<TDirectKeyField> plan;
  for (int32_t i = 0; i < fields; ++i) {
    const TKdbIndexField field = IndexDefField(Definition, i);
    const int32_t column = field.Column();
    if (field.IsVariable() || column < 1 || column > Relation.GetColumnCount()) return;
    const TKdbColumnDef& def = Relation.GetColumnDef(column);
    if (def.Type() != ctLongInt || field.Type != ctLongInt || def.Size() != field.Size) return;
    auto* bound = dynamic_cast<TKdbSimpleFactor*>(FKeyExpressions[size_t(i) * 2]->LoneFactor());
    if (!bound || !bound->IsColumnRef() || bound->Sign != 0 || !bound->Accessor() || bound->Accessor() == FAccessor)
      return;
    TKdbFieldPlace to = Relation.ColumnPlace(column);
    to.Offset = IndexDefFieldOffset(Definition, i);
    if (to.Offset < 0 || to.Offset + to.Size > FDirectKeyLength) return;
    plan.push_back({bound, to});
  }
  FDirectKey = std::move(plan);
}

bool TKdbQueryRelationNode::BuildDirectKey(TKdbRelation& Relation, const TKdbIndexDef& Definition,
                                           std::vector<uint8_t>& Key) {
  if (FDirectKeyDefinition != &Definition) PlanDirectKey(Relation, Definition);
  if (FDirectKey.empty()) return false;
  Key.assign(size_t(FDirectKeyLength), 0);
  for (const TDirectKeyField& field : FDirectKey) {
    int32_t value = 0;
    if (!BoundLongInt(*field.Bound, FAccessor, value)) return false;
    FieldPutLongInt(Key, field.To, value, false);
  }
  SetKeyRecNo(Key, LowerBoundRecNo);
  return true;
}

void TKdbQueryRelationNode::SetRangeFromExpressions() {
  TKdbRelation* relation = FAccessor->GetRelation();
  const TKdbIndexDef* definition = relation ? IndexDefOf(*relation, FIndex) : nullptr;
  if (!definition || FAccessor->AccessMode() != KdbAccessIndex) return;
  std::vector<uint8_t>& lower = FRangeLower;
  std::vector<uint8_t>& upper = FRangeUpper;
  FAccessor->InitRecordBuffer(false);
  FBoundsExact = true;
  // Plans the definition's direct key first, FDirectKeyIntegers with it.
  const bool direct = BuildDirectKey(*relation, *definition, lower);
  const bool built = direct || BuildBoundKey(*relation, *definition, 0, false, lower);
  FBoundsExact = FBoundsExact && built;
  if (direct || BoundsAreEqual(std::min(IndexDefFieldCount(*definition), 256))) {
    SetEqualKeyRange(*relation, built);
    return;
  }
  FAccessor->InitRecordBuffer(false);
  BuildBoundKey(*relation, *definition, 0, true, upper);
  FAccessor->SetRange(FIndex, lower, upper);
  FAccessor->ResetPosition();
}

void TKdbQueryRelationNode::SetEqualKeyRange(TKdbRelation& Relation, bool Built) {
  // The upper key is the lower one up to its record number: a key looked
  // up per row of the outer table is built once.
  FRangeUpper = FRangeLower;
  if (Built) SetKeyRecNo(FRangeUpper, UpperBoundRecNo);
  // Every field bound exactly by an integer it holds as it is (no null,
  // which a unique index may hold more than once): that key is there once
  // at most.
  TKdbIndexFile* index = Relation.GetIndexFile(FIndex);
  FSingleRow = Built && FBoundsExact && !FFulltextResult && index && index->IsUnique() && FDirectKeyIntegers;
  FAccessor->SetRange(FIndex, FRangeLower, FRangeUpper);
  FAccessor->ResetPosition();
}

bool TKdbQueryRelationNode::RewindToDirectKey() {
  if (FKeyExpressions.empty() || FFulltextResult || FAccessor->AccessMode() != KdbAccessIndex ||
      FAccessor->IndexNo() != FIndex)
    return false;
  TKdbRelation* relation = FAccessor->GetRelation();
  const TKdbIndexDef* definition = relation ? IndexDefOf(*relation, FIndex) : nullptr;
  if (!definition || !BuildDirectKey(*relation, *definition, FRangeLower)) return false;
  FAccessor->InitRecordBuffer(false);
  FBoundsExact = true;
  SetEqualKeyRange(*relation, true);
  return true;
}

void TKdbQueryRelationNode::SetRangeFromLink() {
  TKdbRelation* relation = FAccessor->GetRelation();
  const TKdbIndexDef* definition = relation ? IndexDefOf(*relation, FIndex) : nullptr;
  TKdbAccessor* linked = FPlan->Context() ? FPlan->Context()->GetAccessor(FLinkedTable) : nullptr;
  if (!definition || !FLinkKey) return;
  TKdbCoreSolver* solver = SolverOf(FSession);
  const int32_t fields = IndexDefFieldCount(*definition);
  FAccessor->InitRecordBuffer(false);
  // The linked values into the leading fields; a master on no record, or
  // a value that does not fit, fails the link.
  bool failed = !linked || linked->IsNullRow() || linked->RecNo() < 1;
  int32_t given = 0;
  for (int32_t i = 0; !failed && i < KeyDefEntries && i < fields; ++i) {
    const int32_t from = KeyDefColumn(*FLinkKey, i);
    const int32_t to = IndexDefField(*definition, i).Column();
    if (from == 0 || to < 1) break;
    TKdbVariant value;
    if (linked->GetFieldAsVariant(from, value) < 0 ||
        StoreKeyValue(*FAccessor, *relation, solver, to, value) < 0) {
      failed = true;
      break;
    }
    given = i + 1;
  }
  if (failed) given = 0;
  BuildBoundKey(*relation, *definition, given, false, FLowerKey);
  BuildBoundKey(*relation, *definition, given, true, FUpperKey);
  if (FAccessor->AccessMode() == KdbAccessIndex && FAccessor->IndexNo() == FIndex) {
    // A failed link gives the empty range (upper, lower).
    if (failed)
      FAccessor->SetRange(FIndex, FUpperKey, FLowerKey);
    else
      FAccessor->SetRange(FIndex, FLowerKey, FUpperKey);
  }
  FAccessor->ResetPosition();
}

void TKdbQueryRelationNode::SetNullRow() {
  // The access path stays: the next rewind of the node would set it again
  // anyway, and an accessor's own order must survive.
  FAccessor->ResetPosition();
  FAccessor->SetNullRow(true);
}

uint8_t TKdbQueryRelationNode::Next(int16_t Hint) {
  if (FFixedRecord > 0) {
    if (FAccessor->RecNo() == FFixedRecord) return KdbPlanEnd;
    if (FAccessor->GotoRecord(FFixedRecord) < 0) return KdbPlanEnd;
    FPosition = FFixedRecord;
    return KdbPlanRow;
  }
  if (Hint != KdbPlanNoHint && Hint < FLevel) return KdbPlanEnd;
  if (FAccessor->RecNo() == 0) return KdbPlanEnd;
  // The one row a unique key can give has come: no step to find the end.
  if (FSingleRow && FPosition > 0 && FMode == KdbPlanModeNormal) return KdbPlanEnd;
  for (;;) {
    const TKdbResult moved = FAccessor->Next();
    if (moved == -KdbErrorRecordNotFound) return KdbPlanEnd;
    if (moved < 0) return KdbPlanAccessError;
    if (FMode != KdbPlanModeUnmatched || !FMatchBits || !FMatchBits->GetBit(FAccessor->RecNo() - 1)) break;
  }
  FPosition = FAccessor->RecNo();
  return KdbPlanRow;
}

void TKdbQueryRelationNode::MarkMatched() {
  if (FPosition < 1) return;
  if (!FMatchBits) FMatchBits = std::make_unique<TKdbBitArray>(MatchBitsInitial, true);
  FMatchBits->Include(FPosition - 1);
}

bool TKdbQueryRelationNode::IsMatched() const {
  return FMatchBits && FPosition >= 1 && FMatchBits->GetBit(FPosition - 1);
}

void TKdbQueryRelationNode::ClearMatches() {
  if (FMatchBits) FMatchBits->Clear();
}

// ---------------------------------------------------------------------------
// The join

TKdbQueryOperatorNode::TKdbQueryOperatorNode(TKdbQueryExecutionPlan* Plan, std::unique_ptr<TKdbQueryExecNode> Left,
                                             uint8_t Kind, std::unique_ptr<TKdbQueryExecNode> Right)
    : TKdbQueryExecNode(Plan), FLeft(std::move(Left)), FKind(Kind), FRight(std::move(Right)) {}

TKdbQueryOperatorNode::~TKdbQueryOperatorNode() = default;

std::unique_ptr<TKdbQueryExecNode> TKdbQueryOperatorNode::Clone() const {
  auto copy = std::make_unique<TKdbQueryOperatorNode>(FPlan, FLeft->Clone(), FKind, FRight->Clone());
  copy->SetLink(FLeftTable, FLeftKey, FRightTable, FRightKey);
  return copy;
}

void TKdbQueryOperatorNode::SetLink(int16_t LeftTable, const TKdbQueryKeyDef& LeftKey, int16_t RightTable,
                                    const TKdbQueryKeyDef& RightKey) {
  FLeftTable = LeftTable;
  FLeftKey = LeftKey;
  FRightTable = RightTable;
  FRightKey = RightKey;
}

void TKdbQueryOperatorNode::GetPlanText(std::string& Text) const {
  static const char* const Joins[] = {"", "\r\nIJ ", "\r\nLJ ", "\r\nRJ ", "\r\nFJ "};
  FLeft->GetPlanText(Text);
  if (FKind <= KdbJoinFull) Text += Joins[FKind];
  FRight->GetPlanText(Text);
}

TKdbQueryRelationNode* TKdbQueryOperatorNode::FindTable(int16_t Table) {
  if (TKdbQueryRelationNode* found = FLeft->FindTable(Table)) return found;
  return FRight->FindTable(Table);
}

int32_t TKdbQueryOperatorNode::OpenIndexes() {
  if (const int32_t left = FLeft->OpenIndexes(); left != 0) return left;
  return FRight->OpenIndexes();
}

void TKdbQueryOperatorNode::SetLinkKey(int16_t Table, int16_t Index, int16_t LinkedTable,
                                       const TKdbQueryKeyDef* Key) {
  FLeft->SetLinkKey(Table, Index, LinkedTable, Key);
  FRight->SetLinkKey(Table, Index, LinkedTable, Key);
}

bool TKdbQueryOperatorNode::IsLinked(int16_t A, int16_t B) const {
  if (FKind != KdbJoinCross && ((A == FLeftTable && B == FRightTable) || (A == FRightTable && B == FLeftTable)))
    return true;
  return FLeft->IsLinked(A, B) || FRight->IsLinked(A, B);
}

bool TKdbQueryOperatorNode::AddLink(uint8_t Kind, int16_t X, int16_t Y, const TKdbQueryKeyDef& KeyX,
                                    const TKdbQueryKeyDef& KeyY) {
  if (FLeft->AddLink(Kind, X, Y, KeyX, KeyY) || FRight->AddLink(Kind, X, Y, KeyX, KeyY)) return true;
  if (FKind != KdbJoinCross) return false;
  if (FLeft->FindTable(X) && FRight->FindTable(Y)) {
    FKind = Kind;
    SetLink(X, KeyX, Y, KeyY);
    return true;
  }
  if (FLeft->FindTable(Y) && FRight->FindTable(X)) {
    FKind = SwappedJoinKind(Kind);
    SetLink(Y, KeyY, X, KeyX);
    return true;
  }
  return false;
}

bool TKdbQueryOperatorNode::SetFixedRecord(int16_t Table, int32_t RecNo) {
  return FLeft->SetFixedRecord(Table, RecNo) || FRight->SetFixedRecord(Table, RecNo);
}

bool TKdbQueryOperatorNode::SetIndexRange(int16_t Table, int16_t Index, TKdbConstBytes Lower, TKdbConstBytes Upper) {
  return FLeft->SetIndexRange(Table, Index, Lower, Upper) || FRight->SetIndexRange(Table, Index, Lower, Upper);
}

bool TKdbQueryOperatorNode::SetIndexKeys(int16_t Table, int16_t Index, TKdbPlanKeyExpressions& Keys) {
  return FLeft->SetIndexKeys(Table, Index, Keys) || FRight->SetIndexKeys(Table, Index, Keys);
}

bool TKdbQueryOperatorNode::SetIndex(int16_t Table, int16_t Index) {
  return FLeft->SetIndex(Table, Index) || FRight->SetIndex(Table, Index);
}

bool TKdbQueryOperatorNode::SetFulltextResult(int16_t Table, TKdbFulltextResult* Result) {
  return FLeft->SetFulltextResult(Table, Result) || FRight->SetFulltextResult(Table, Result);
}

void TKdbQueryOperatorNode::Prepare(TKdbLocalSession* Session) {
  FLeft->Prepare(Session);
  FRight->Prepare(Session);
  if (FKind == KdbJoinCross || IsEmptyKeyDef(FRightKey)) return;
  TKdbRelation* relation = Session ? Session->GetRelation(FRightTable) : nullptr;
  const TKdbResult index = relation ? relation->FindIndexForKeyFields(FRightKey, false, true) : -1;
  if (index < 0) throw Exception(std::string("Could not create index."));
  FRight->SetLinkKey(FRightTable, int16_t(index), FLeftTable, &FLeftKey);
}

void TKdbQueryOperatorNode::CollectTables(std::vector<int16_t>& Tables) const {
  FLeft->CollectTables(Tables);
  FRight->CollectTables(Tables);
}

int32_t TKdbQueryOperatorNode::NumberLevels(int32_t First) {
  const int32_t last = FLeft->NumberLevels(First);
  FLevel = FRight->NumberLevels(last + 1);
  return FLevel;
}

void TKdbQueryOperatorNode::AfterPrepare() {
  FLeft->AfterPrepare();
  FRight->AfterPrepare();
}

void TKdbQueryOperatorNode::Rewind() {
  FPosition = 0;
  FNullRowOut = false;
  FRight->SetMode(FKind == KdbJoinRight || FKind == KdbJoinFull ? KdbPlanModeRecord : KdbPlanModeNormal);
  FLeft->Rewind();
  FRight->Rewind();
  // An ON that is Right's key range itself needs no test per row while
  // the range's bound is an integer the key holds as it is.
  FOnByRange = nullptr;
  auto* leaf = dynamic_cast<TKdbQueryRelationNode*>(FRight.get());
  if (leaf && On && !On->Next && On->Term && !On->Term->Next && On->Term->Factor &&
      leaf->RangeDecidesEquality(*On->Term->Factor))
    FOnByRange = leaf;
}

void TKdbQueryOperatorNode::SetNullRow() {
  FLeft->SetNullRow();
  FRight->SetNullRow();
}

uint8_t TKdbQueryOperatorNode::NextInner(int16_t Hint) {
  for (;;) {
    const uint8_t r = FRight->Next(Hint);
    if (r != KdbPlanRow) return r;
    if (FRight->Mode() == KdbPlanModeUnmatched || !On || (FOnByRange && FOnByRange->RangeBoundsExact()) ||
        On->IsTrue())
      return r;
    // The hint was for the row the WHERE refused; Right has moved on.
    Hint = KdbPlanNoHint;
  }
}

uint8_t TKdbQueryOperatorNode::NextJoined(int16_t Hint) {
  // A right or full join in its join phase is never cut inside: a row it
  // skipped would miss its match and come back as unmatched.  Abandoning
  // the whole join for the outer row stays sound.
  if (FRight->Mode() == KdbPlanModeRecord && Hint != KdbPlanNoHint && Hint >= FirstLevel()) Hint = KdbPlanNoHint;
  uint8_t r = KdbPlanEnd;
  bool nullRow = false;
  if (FRight->Mode() == KdbPlanModeUnmatched) {
    r = NextInner(Hint);
  } else {
    if (FLeft->Position() > 0 && !FNullRowOut) r = NextInner(Hint);
    FNullRowOut = false;
    while (r == KdbPlanEnd) {
      r = FLeft->Next(Hint);
      // Only the first step follows the hint: a later one would skip
      // Left's rows that no condition has seen.
      Hint = KdbPlanNoHint;
      if (r != KdbPlanRow) break;
      // A linked or keyed inner table takes its range from the new outer
      // row.
      FRight->Rewind();
      r = NextInner(KdbPlanNoHint);
      if (r == KdbPlanEnd && (FKind == KdbJoinLeft || FKind == KdbJoinFull)) {
        // The outer row found no partner: it comes once with the inner
        // tables on no record.
        FRight->Rewind();
        FRight->SetNullRow();
        nullRow = true;
        r = KdbPlanRow;
      }
    }
  }
  FNullRowOut = nullRow;
  if (r == KdbPlanRow) {
    ++FPosition;
    if (FRight->Mode() == KdbPlanModeRecord && FRight->Position() > 0 && !nullRow) FRight->MarkMatched();
  } else if (r == KdbPlanEnd && FRight->Mode() == KdbPlanModeRecord) {
    // Left is exhausted: the inner rows that never matched, with the outer
    // tables on no record.
    FRight->SetMode(KdbPlanModeUnmatched);
    FLeft->SetNullRow();
    r = NextInner(Hint);
    if (r == KdbPlanRow) ++FPosition;
  }
  return r;
}

uint8_t TKdbQueryOperatorNode::Next(int16_t Hint) {
  for (;;) {
    const uint8_t r = NextJoined(Hint);
    if (r != KdbPlanRow || FMode != KdbPlanModeUnmatched || !IsMatched()) return r;
    Hint = KdbPlanNoHint;
  }
}

void TKdbQueryOperatorNode::RowIdentity(std::vector<int32_t>& Ids) const {
  std::vector<int16_t> tables;
  CollectTables(tables);
  for (int16_t table : tables) {
    TKdbQueryRelationNode* leaf = const_cast<TKdbQueryOperatorNode*>(this)->FindTable(table);
    const int32_t recNo = leaf ? leaf->Accessor()->RecNo() : 0;
    Ids.push_back(recNo > 0 && !leaf->Accessor()->IsNullRow() ? recNo : 0);
  }
}

void TKdbQueryOperatorNode::MarkMatched() {
  std::vector<int32_t> ids;
  RowIdentity(ids);
  FMatchedRows.insert(std::move(ids));
}

bool TKdbQueryOperatorNode::IsMatched() const {
  if (FMatchedRows.empty()) return false;
  std::vector<int32_t> ids;
  RowIdentity(ids);
  return FMatchedRows.count(ids) > 0;
}

void TKdbQueryOperatorNode::ClearMatches() { FMatchedRows.clear(); }
