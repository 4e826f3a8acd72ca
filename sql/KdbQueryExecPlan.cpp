// The query execution plan: building the tree (table by table or along the
// link model), the choices per table, and the enumeration with the WHERE
// test and its level hint.  The nodes are in KdbQueryExecPlanNodes.cpp.
#include "sql/KdbQueryExecPlan.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include <typeinfo>

#include "engine/KdbAccessor.h"
#include "engine/KdbAdlModel.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "sql/KdbSqlCommand.h"
#include "sql/KdbSqlConditions.h"
#include "sql/KdbSqlParser.h"
#include "sql/KdbSqlSubqueries.h"
#include "storage/KdbFieldCodec.h"
#include "storage/KdbIndexFile.h"
#include "storage/RelationList.h"

TKdbQueryExecutionPlan::TKdbQueryExecutionPlan(TKdbLocalSession* Session) : FSession(Session) {}

TKdbQueryExecutionPlan::~TKdbQueryExecutionPlan() = default;

// ---------------------------------------------------------------------------
// Building

void TKdbQueryExecutionPlan::SetContext(TKdbDbContext* Context) {
  FContext = Context;
  FOuterByKey = nullptr;
  FRoot.reset();
  FTableOrder.clear();
}

void TKdbQueryExecutionPlan::AddRelation(int16_t Table) {
  TKdbAccessor* accessor = FContext ? FContext->GetAccessor(Table) : nullptr;
  if (!accessor) RaiseKdbEngineError(KdbErrorInvalidTable, AnsiToWide(std::to_string(Table)));
  FStack.push_back(std::make_unique<TKdbQueryRelationNode>(this, FSession, accessor));
}

void TKdbQueryExecutionPlan::JoinWithCondition(uint8_t Kind, TKdbSearchCondition* Condition) {
  CheckPrecondition(FStack.size() >= 2, "A join needs two inputs on the plan's stack");
  std::unique_ptr<TKdbQueryExecNode> right = std::move(FStack.back());
  FStack.pop_back();
  auto node = std::make_unique<TKdbQueryOperatorNode>(this, std::move(FStack.back()), Kind, std::move(right));
  node->On = Condition;
  FStack.back() = std::move(node);
}

void TKdbQueryExecutionPlan::JoinByLink(uint8_t Kind, int16_t DetailTable, int16_t MasterTable,
                                        const TKdbQueryKeyDef& DetailKey, const TKdbQueryKeyDef& MasterKey) {
  CheckPrecondition(FStack.size() >= 2, "A join needs two inputs on the plan's stack");
  TKdbQueryExecNode& left = *FStack[FStack.size() - 2];
  TKdbQueryExecNode& right = *FStack.back();
  const bool cross = DetailTable == 0 && MasterTable == 0;
  const bool detailLeft = !cross && left.FindTable(DetailTable) && right.FindTable(MasterTable);
  const bool masterLeft = !cross && left.FindTable(MasterTable) && right.FindTable(DetailTable);
  if (!cross && !detailLeft && !masterLeft) throw Exception(std::string("Invalid link"));
  JoinWithCondition(Kind, nullptr);
  auto& node = static_cast<TKdbQueryOperatorNode&>(*FStack.back());
  if (detailLeft)
    node.SetLink(DetailTable, DetailKey, MasterTable, MasterKey);
  else if (masterLeft)
    node.SetLink(MasterTable, MasterKey, DetailTable, DetailKey);
  else
    node.SetLink(0, DetailKey, 0, MasterKey);
}

int32_t TKdbQueryExecutionPlan::Finish() {
  CheckPrecondition(FStack.size() == 1, "A finished plan has one tree");
  FRoot = std::move(FStack.front());
  FStack.clear();
  if (FRoot->OpenIndexes() != 0) throw Exception(std::string("Could not open indexes."));
  FTableOrder.clear();
  FRoot->CollectTables(FTableOrder);
  return FRoot->NumberLevels(0);
}

int32_t TKdbQueryExecutionPlan::BuildSingle(TKdbDbContext* Context, int16_t Table) {
  SetContext(Context);
  AddRelation(Table);
  return Finish();
}

void TKdbQueryExecutionPlan::AddSubtree(TKdbAdlModel& Model, int16_t Table, TKdbByteSet& Tables) {
  AddRelation(Table);
  ByteSetExclude(Tables, Table);
  for (int16_t detail = 1; detail <= KdbMaxTableNo; ++detail) {
    if (!ByteSetContains(Tables, detail) || Model.GetMasterTable(detail) != Table) continue;
    AddSubtree(Model, detail, Tables);
    TKdbQueryKeyDef own{};
    TKdbQueryKeyDef master{};
    Model.GetOwnKeyDef(detail, own);
    Model.GetMasterKeyDef(detail, master);
    const uint8_t kind = ByteSetContains(Model.ActiveTables(), detail) ? KdbJoinLeft : KdbJoinInner;
    JoinByLink(kind, detail, Table, own, master);
  }
}

void TKdbQueryExecutionPlan::Build(TKdbAdlModel* LinkModel, TKdbDbContext* Context, const TKdbByteSet& Tables,
                                   const std::u16string& Filter) {
  CheckPrecondition(LinkModel && Context, "A plan is built from a link model into a context");
  TKdbByteSet tables{};
  CollectMasterTables(Context->Session(), *LinkModel, Tables, tables);
  SetContext(Context);
  FStack.clear();
  AddSubtree(*LinkModel, int16_t(LinkModel->PrimaryTable()), tables);
  // Tables no link reaches from the primary table: cross products.
  for (int16_t table = 1; table <= KdbMaxTableNo; ++table) {
    if (!ByteSetContains(tables, table)) continue;
    AddRelation(table);
    ByteSetExclude(tables, table);
    JoinByLink(KdbJoinCross, 0, 0, TKdbQueryKeyDef{}, TKdbQueryKeyDef{});
  }
  Finish();
  // The context visits the plan's tables first, in the plan's order, so
  // that the positions conditions report are the plan's levels; its other
  // tables follow as they were.
  std::array<int16_t, 254> order{};
  size_t n = 0;
  for (int16_t table : FTableOrder) order[n++] = table;
  for (int32_t i = 0; i < Context->TableCount() && n < order.size(); ++i) {
    const int16_t table = Context->TableOrder()[size_t(i)];
    if (std::find(FTableOrder.begin(), FTableOrder.end(), table) == FTableOrder.end()) order[n++] = table;
  }
  Context->SetTableOrder(order);
  FFilter.reset();
  FWhere = nullptr;
  FWhereKnown = false;
  if (!Filter.empty()) {
    TSqlParser parser;
    parser.Text = Filter;
    FFilter = parser.ParseSearchConditionTree(&Context->Session());
    parser.ExpectEnd();
    FFilter->Resolve(Context, int32_t(sqlLocaleFallback));
    FWhere = FFilter.get();
  }
}

// ---------------------------------------------------------------------------
// Choices per table

// A choice made after Rewind changes the range: the WHERE is evaluated
// again until the next Rewind looks.
bool TKdbQueryExecutionPlan::SetIndexKeys(int16_t Table, int16_t Index, TKdbPlanKeyExpressions Keys) {
  FWhereByRange = nullptr;
  return FRoot && FRoot->SetIndexKeys(Table, Index, Keys);
}

bool TKdbQueryExecutionPlan::SetIndexRange(int16_t Table, int16_t Index, TKdbConstBytes Lower,
                                           TKdbConstBytes Upper) {
  FWhereByRange = nullptr;
  return FRoot && FRoot->SetIndexRange(Table, Index, Lower, Upper);
}

bool TKdbQueryExecutionPlan::SetIndex(int16_t Table, int16_t Index) {
  FWhereByRange = nullptr;
  return FRoot && FRoot->SetIndex(Table, Index);
}

bool TKdbQueryExecutionPlan::SetFulltextResult(int16_t Table, TKdbFulltextResult* Result) {
  FWhereByRange = nullptr;
  return FRoot && FRoot->SetFulltextResult(Table, Result);
}

void TKdbQueryExecutionPlan::SetFixedRecord(int16_t Table, int32_t RecNo) {
  FWhereByRange = nullptr;
  if (FRoot) FRoot->SetFixedRecord(Table, RecNo);
}

namespace {

std::atomic<int64_t> OuterReadsByKeyCount{0};

// The one predicate of Condition when it is "a = b" of two columns without
// sign of one column type, which evaluates on every row without failing;
// null otherwise.
const TKdbBooleanFactor* PlainColumnEquality(const TKdbSearchCondition& Condition) {
  if (Condition.Next || !Condition.Term || Condition.Term->Next || !Condition.Term->Factor) return nullptr;
  const TKdbBooleanFactor& factor = *Condition.Term->Factor;
  if (typeid(factor) != typeid(TKdbBooleanFactor) || factor.Operator != sqlOpEqual || factor.Negated ||
      factor.SubCondition || factor.ValueSet || factor.Low || !factor.Left || !factor.Right)
    return nullptr;
  auto columnType = [](const TKdbExpression& Side) -> int16_t {
    auto* column = dynamic_cast<const TKdbSimpleFactor*>(Side.LoneFactor());
    if (!column || typeid(*column) != typeid(TKdbSimpleFactor) || !column->IsColumnRef() || column->Sign != 0 ||
        !column->Accessor())
      return -1;
    TKdbRelation* relation = column->Accessor()->GetRelation();
    const int32_t number = column->ColumnNo();
    return relation && number >= 1 && number <= relation->GetColumnCount() ? relation->GetColumnType(number) : -1;
  };
  const int16_t left = columnType(*factor.Left);
  return left >= 0 && left == columnType(*factor.Right) ? &factor : nullptr;
}

}  // namespace

// Why the order of the outer rows is free here: the caller's result does
// not depend on it, and the rows themselves stay the same set.  An index
// holds every record of its table once, so the outer table read through
// it gives the same records; per outer row the inner loop, its null row
// and the tests of ON and WHERE are those of the record order.  The
// conditions admitted read two columns and compare them, which no row
// fails, so no error depends on which row comes first either.
bool TKdbQueryExecutionPlan::ReadOuterByInnerKey(int64_t MaxRows) {
  auto* join = dynamic_cast<TKdbQueryOperatorNode*>(FRoot.get());
  if (!join || FOuterByKey) return false;
  auto* outer = dynamic_cast<TKdbQueryRelationNode*>(join->Left());
  auto* inner = dynamic_cast<TKdbQueryRelationNode*>(join->Right());
  if (!outer || !inner || outer->Mode() != KdbPlanModeNormal || !outer->ReadsWholeTable()) return false;
  if (join->Kind() != KdbJoinCross && join->Kind() != KdbJoinInner && join->Kind() != KdbJoinLeft) return false;
  const TKdbBooleanFactor* equality = nullptr;
  for (const TKdbSearchCondition* condition : {static_cast<const TKdbSearchCondition*>(join->On),
                                               static_cast<const TKdbSearchCondition*>(WhereCondition())}) {
    if (!condition) continue;
    const TKdbBooleanFactor* plain = PlainColumnEquality(*condition);
    if (!plain || equality) return false;
    equality = plain;
  }
  const TKdbSimpleFactor* bound = inner->FirstFieldBound();
  TKdbRelation* relation = outer->Accessor()->GetRelation();
  TKdbRelation* innerRelation = inner->Accessor()->GetRelation();
  if (!bound || bound->Accessor() != outer->Accessor() || !relation || !innerRelation) return false;
  // Each outer row gives its inner rows, or one null row.
  const int64_t outerRows = std::max(relation->GetRecordCount(), 0);
  const int64_t perOuterRow =
      equality && inner->UniqueByEquality(*equality) ? 1 : std::max<int64_t>(innerRelation->GetRecordCount(), 1);
  if (outerRows * perOuterRow > MaxRows) return false;
  TKdbAccessor& accessor = *outer->Accessor();
  // The leaf's own walk goes over every record: record order, or an
  // index without range.
  if (outer->Index() == KdbPlanIndexNotChosen && (accessor.AccessMode() == KdbAccessMarkList || accessor.HasRange()))
    return false;
  if (SortOuterByColumn(*outer, *relation, bound->ColumnNo(), outerRows)) {
    OuterReadsByKeyCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  for (int32_t slot = std::max(relation->GetFirstIndexNo(), 0); slot <= relation->GetLastIndexNo(); ++slot) {
    TKdbIndexFile* index = relation->GetIndexFile(slot);
    if (!index || index->OpenFailed()) continue;
    const TKdbIndexDef& definition = index->GetDefinition();
    if (IsExpressionIndexDef(definition) || IndexDefFieldCount(definition) < 1) continue;
    const TKdbIndexField first = IndexDefField(definition, 0);
    if (first.Column() != bound->ColumnNo() || first.IsDescending() || !relation->CheckIndexOpen(slot, true)) continue;
    FOuterByKey = outer;
    FOuterOwnIndex = outer->Index();
    outer->SetIndex(outer->Table(), int16_t(slot));
    OuterReadsByKeyCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

bool TKdbQueryExecutionPlan::SortOuterByColumn(TKdbQueryRelationNode& Outer, TKdbRelation& Relation, int32_t Column,
                                               int64_t Records) {
  // Up to 4 M records: 32 MB of pairs.
  constexpr int64_t kMaxSorted = int64_t(1) << 22;
  if (Records > kMaxSorted || Column < 1 || Column > Relation.GetColumnCount() ||
      Relation.GetColumnType(Column) != ctLongInt)
    return false;
  const TKdbFieldPlace place = Relation.ColumnPlace(Column);
  TKdbAccessor& accessor = *Outer.Accessor();
  // Per record its value, as an unsigned number that sorts as the value
  // (a null lowest), above its record number.
  std::vector<uint64_t> order;
  order.reserve(size_t(Records));
  accessor.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
  accessor.ResetPosition();
  TKdbResult moved = accessor.First();
  for (; moved == 0; moved = accessor.Next()) {
    TKdbResult read = 0;
    const TKdbConstBytes record = accessor.PeekRecord(&read);
    if (read < 0 || record.empty()) break;
    int32_t value = INT32_MIN;
    if (!FieldGetLongInt(record, place, value)) value = INT32_MIN;
    order.push_back(uint64_t(uint32_t(value) ^ 0x80000000u) << 32 | uint32_t(accessor.RecNo()));
  }
  accessor.ResetPosition();
  // A record that cannot be read fails the fill the usual way.
  if (moved != -KdbErrorRecordNotFound) return false;
  std::sort(order.begin(), order.end());
  auto marks = std::make_unique<TKdbBookmarkList>(int32_t(std::max<size_t>(order.size(), 1)));
  for (const uint64_t entry : order) marks->Add(int32_t(uint32_t(entry)));
  FOuterMarks = accessor.SwapMarkList(std::move(marks));
  FOuterByKey = &Outer;
  FOuterOwnIndex = Outer.Index();
  Outer.SetIndex(Outer.Table(), KdbPlanMarkList);
  return true;
}

int64_t TKdbQueryExecutionPlan::OuterReadsByKey() { return OuterReadsByKeyCount.load(std::memory_order_relaxed); }

void TKdbQueryExecutionPlan::RestoreOuterOrder() {
  if (!FOuterByKey) return;
  if (FOuterMarks) FOuterByKey->Accessor()->SwapMarkList(std::move(FOuterMarks));
  FOuterByKey->SetIndex(FOuterByKey->Table(), FOuterOwnIndex);
  FOuterByKey = nullptr;
}

// ---------------------------------------------------------------------------
// Enumerating

void TKdbQueryExecutionPlan::Reset() {
  FRowsExamined = 0;
  if (!FRoot) return;
  FRoot->OpenIndexes();
  FRoot->Prepare(FSession);
  FRoot->AfterPrepare();
}

void TKdbQueryExecutionPlan::Rewind() {
  Reset();
  FLevelHint = KdbPlanNoHint;
  FWhereByRange = nullptr;
  if (FRoot) FRoot->Rewind();
  FWhereByRange = WhereDecidedByRange();
  FWhereHidesTables = WhereHidesTables();
  FWhereOfRewind = WhereCondition();
  FWhereKnown = true;
}

TKdbSearchCondition* TKdbQueryExecutionPlan::WhereDecidedByRange() const {
  TKdbSearchCondition* where = WhereCondition();
  auto* leaf = dynamic_cast<TKdbQueryRelationNode*>(FRoot.get());
  if (!where || !leaf || where->Next || !where->Term || where->Term->Next || !where->Term->Factor) return nullptr;
  try {
    // An equality decides only while the bounds of this range were exact.
    const TKdbBooleanFactor& factor = *where->Term->Factor;
    return leaf->RangeIsBetween(factor) || (leaf->RangeBoundsExact() && leaf->RangeDecidesEquality(factor)) ? where
                                                                                                           : nullptr;
  } catch (const EKdbEngine&) {
    // A bound that cannot be evaluated decides nothing here.
    return nullptr;
  }
}

TKdbSearchCondition* TKdbQueryExecutionPlan::WhereCondition() const {
  if (FWhere || !FQuery || !FQuery->TableExpression || !FQuery->TableExpression->Term) return FWhere;
  auto* block = dynamic_cast<TKdbSqlSelectExpression*>(FQuery->TableExpression->Term->Primitive.get());
  return block ? block->Where.get() : nullptr;
}

namespace {

class TCorrelatedSubqueryVisitor : public TKdbSyntaxNodeVisitor {
public:
  bool Visit(TObject* Node) override {
    if (auto* comparison = SyntaxNodeAs<TKdbSqlSubQueryComparison>(Node))
      Found = Found || !comparison->Query || comparison->Query->IsCorrelated();
    return !Found;
  }
  bool Found = false;
};

}  // namespace

bool TKdbQueryExecutionPlan::WhereHidesTables() const {
  TKdbSearchCondition* where = WhereCondition();
  if (!where) return false;
  TCorrelatedSubqueryVisitor visitor;
  where->Accept(visitor);
  return visitor.Found;
}

int16_t TKdbQueryExecutionPlan::HintFromPositions(const std::bitset<256>& Positions) {
  if (FWhereHidesTables || Positions.none()) return KdbPlanNoHint;
  int32_t deepest = 0;
  const int32_t count = FContext ? std::min<int32_t>(FContext->TableCount(), 254) : 0;
  for (int32_t position = 0; position < count; ++position) {
    if (!Positions.test(size_t(position))) continue;
    const int16_t table = FContext->TableOrder()[size_t(position)];
    if (TKdbQueryRelationNode* leaf = FRoot->FindTable(table)) deepest = std::max(deepest, leaf->Level());
  }
  return int16_t(deepest);
}

bool TKdbQueryExecutionPlan::Next() {
  if (!FRoot) return false;
  for (;;) {
    if (FRoot->Next(FLevelHint) != KdbPlanRow) {
      FLevelHint = KdbPlanNoHint;
      return false;
    }
    ++FRowsExamined;
    // Most queries read no column of an outer query: no call per row.
    if (FQuery && !FQuery->OuterReferences.empty()) FQuery->RefreshOuterReferences();
    TKdbSearchCondition* where = FWhereKnown ? FWhereOfRewind : WhereCondition();
    TKdbSqlPositions positions;
    if (!where || where == FWhereByRange || where->Evaluate(positions) == sqlTrue) {
      FLevelHint = KdbPlanNoHint;
      return true;
    }
    // Every loop deeper than the deepest table that decided the outcome
    // gives up at once.
    FLevelHint = HintFromPositions(positions);
  }
}

// ---------------------------------------------------------------------------
// Reading

TKdbAccessor* TKdbQueryExecutionPlan::GetAccessor(int16_t Table) {
  TKdbQueryRelationNode* leaf = FRoot ? FRoot->FindTable(Table) : nullptr;
  return leaf ? leaf->Accessor() : nullptr;
}

int32_t TKdbQueryExecutionPlan::LevelOf(int16_t Table) {
  TKdbQueryRelationNode* leaf = FRoot ? FRoot->FindTable(Table) : nullptr;
  return leaf ? leaf->Level() : -1;
}

int32_t TKdbQueryExecutionPlan::GetTableCount() const { return FContext ? FContext->TableCount() : 0; }

int16_t TKdbQueryExecutionPlan::GetTableAt(int32_t Position) const {
  TKdbAccessor* accessor = FContext ? FContext->GetAccessorAt(Position) : nullptr;
  return accessor ? accessor->Handle() : int16_t(0);
}

std::string TKdbQueryExecutionPlan::GetPlanText() const {
  std::string text;
  if (FRoot) FRoot->GetPlanText(text);
  return text;
}
