// The rows of a result set: filling them from the plan (sorted through the
// session's sorter, cut by TOP), reading a row back onto the plan's
// accessors, writing and deleting through the current table, and
// following the records that move in the plan's first table.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/KdbAccessor.h"
#include "engine/KdbDbContext.h"
#include "engine/KdbLocalSession.h"
#include "foundation/KdbBookmarkList.h"
#include "foundation/KdbErrorCodes.h"
#include "foundation/KdbSorter.h"
#include "foundation/Precondition.h"
#include "sql/KdbQueryExecPlan.h"
#include "sql/KdbResultSet.h"
#include "sql/KdbSqlCalculation.h"
#include "storage/KdbColumnCopy.h"
#include "storage/KdbKeyLayout.h"
#include "storage/KdbKeys.h"
#include "storage/RelationList.h"

namespace {

// Step on each accessor of Context.  Every accessor of a context stands in
// its table order: the walk visits those few rather than every handle.
template <typename TStep>
void ForEachAccessor(const TKdbDbContext& Context, TStep Step) {
  for (int32_t position = 0; position < Context.TableCount(); ++position)
    if (TKdbAccessor* accessor = Context.GetAccessorAt(position)) Step(*accessor);
}

}  // namespace

// ---------------------------------------------------------------------------
// The plan's tables

int32_t TKdbResultSet::TableCount() const { return FPlan ? int32_t(FPlan->TableOrder().size()) : 0; }

int16_t TKdbResultSet::TableAt(int32_t Position) const { return FPlan->TableOrder()[size_t(Position)]; }

TKdbAccessor* TKdbResultSet::PlanAccessor(int32_t Position) const {
  if (Position < 0 || Position >= TableCount()) return nullptr;
  return FPlan->GetAccessor(TableAt(Position));
}

void TKdbResultSet::SetPlan(std::unique_ptr<TKdbQueryExecutionPlan> Plan) {
  AttachHook(false);
  FreeRows();
  FPlan = std::move(Plan);
  FRowWidth = size_t(std::max(TableCount(), 1));
  FReadSet = FContext ? FContext->GetTableSet() : TKdbByteSet{};
  AttachHook(true);
}

void TKdbResultSet::AttachHook(bool Attach) {
  if (!FContext) return;
  ForEachAccessor(*FContext, [&](TKdbAccessor& Accessor) {
    if (Attach)
      Accessor.OnRecordMoved = [this](TKdbAccessor& Sender, int32_t NewRecNo, int32_t OldRecNo) {
        RecordMoved(Sender, NewRecNo, OldRecNo);
      };
    else
      Accessor.OnRecordMoved = nullptr;
  });
}

void TKdbResultSet::RecordMoved(TKdbAccessor& Sender, int32_t NewRecNo, int32_t OldRecNo) {
  if (TableCount() == 0 || Sender.Handle() != TableAt(0)) return;
  // A plain deletion names the deleted record as the old number.
  const int32_t vacated = NewRecNo > 0 ? NewRecNo : OldRecNo;
  // The rows that stay close up in place.
  size_t kept = 0;
  for (size_t from = 0; from < FRows.size(); from += FRowWidth) {
    if (FRows[from] == vacated) continue;
    if (kept != from) std::copy_n(FRows.begin() + ptrdiff_t(from), FRowWidth, FRows.begin() + ptrdiff_t(kept));
    if (NewRecNo > 0 && FRows[kept] == OldRecNo) FRows[kept] = NewRecNo;
    kept += FRowWidth;
  }
  // The groups of a folded fill no longer match the rows.
  if (kept < FRows.size()) FRowGroups.clear();
  FRows.resize(kept);
}

// ---------------------------------------------------------------------------
// Rows

int32_t* TKdbResultSet::MoveToRow(int32_t Row) {
  if (Row < 1 || Row > GetRowCount()) return nullptr;
  return &FRows[size_t(Row - 1) * FRowWidth];
}

int32_t TKdbResultSet::GetRowRecordNo(int32_t Row) {
  const int32_t* row = MoveToRow(Row);
  return row ? row[0] : -1;
}

void TKdbResultSet::AppendRow(const int32_t* Row) {
  FRows.insert(FRows.end(), Row, Row + FRowWidth);
}

void TKdbResultSet::PositionOn(const int32_t* Row) {
  // A copy: positioning may call back into the row list.  Most plans have
  // few tables, and a read should not cost an allocation.
  constexpr size_t kInline = 8;
  int32_t inlineCopy[kInline];
  std::vector<int32_t> heapCopy;
  const size_t count = size_t(TableCount());
  int32_t* numbers = inlineCopy;
  if (count > kInline) {
    heapCopy.resize(count);
    numbers = heapCopy.data();
  }
  std::copy_n(Row, count, numbers);
  for (int32_t position = 0; position < TableCount(); ++position) {
    TKdbAccessor* accessor = PlanAccessor(position);
    if (!accessor) continue;
    if (numbers[size_t(position)] > 0) {
      accessor->GotoRecord(numbers[size_t(position)]);
    } else {
      accessor->ResetPosition();
      accessor->SetNullRow(true);
    }
  }
}

namespace {

// The current record of one source table while a result record is
// assembled; no relation when the table gives no values to this row.
struct TSourceRecord {
  int32_t Table;
  TKdbRelation* Relation;
  TKdbConstBytes Record() const { return {Data, Size}; }
  const uint8_t* Data;
  size_t Size;
};

// The source records met so far in one assembly, looked up once per table
// and not per column.
class TSourceRecords {
public:
  explicit TSourceRecords(TKdbDbContext* Context) : FContext(Context) {}

  const TSourceRecord& Of(int32_t Table) {
    for (size_t i = 0; i < FCount; ++i)
      if (FKnown[i].Table == Table) return FKnown[i];
    // Beyond the first few tables the last entry is reused.
    TSourceRecord& found = FKnown[FCount < FKnown.size() ? FCount++ : FKnown.size() - 1];
    found = TSourceRecord{Table, nullptr, nullptr, 0};
    TKdbAccessor* accessor = Table > 0 && FContext ? FContext->GetAccessor(Table) : nullptr;
    TKdbRelation* source = accessor ? accessor->GetRelation() : nullptr;
    if (!source || accessor->IsNullRow() || !accessor->IsPositionValid()) return found;
    const TKdbConstBytes record = accessor->PeekRecord();
    found.Data = record.data();
    found.Size = record.size();
    if (!record.empty()) found.Relation = source;
    return found;
  }
  // A calculation may move the accessors: look them up afresh.
  void Forget() { FCount = 0; }

private:
  TKdbDbContext* FContext;
  // Only the first FCount entries are set.
  std::array<TSourceRecord, 8> FKnown;
  size_t FCount = 0;
};

}  // namespace

TKdbResult TKdbResultSet::FillRecord(TKdbBytes Buffer) {
  std::fill_n(Buffer.begin(), std::min<size_t>(Buffer.size(), size_t(FRecordSize)), uint8_t(0));
  TKdbResult result = 0;
  TSourceRecords sources(FContext.get());
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    const TKdbColumnOrigin& origin = Origin(column);
    const TKdbColumnDef& def = GetColumnDef(column);
    if (origin.Kind() == KdbOriginSourceColumn) {
      const TSourceRecord& source = sources.Of(def.SourceTable());
      if (!source.Relation) continue;
      const TKdbColumnDef& sourceDef = source.Relation->GetColumnDef(def.SourceColumn());
      if (!CopyRawColumn(column, def, *source.Relation, sourceDef, source.Record(), Buffer))
        ::CopyColumnValue(source.Record(), sourceDef, source.Relation->GetTableLevel(), Buffer, def, GetTableLevel());
      continue;
    }
    sources.Forget();
    TKdbVariant value;
    try {
      origin.Calculation()->EvaluateInContext(*FContext, value);
    } catch (const EKdbEngine& e) {
      Services().SetError(e.ErrorCode, e.Description);
      KdbVarSetNull(value);
      result = -e.ErrorCode;
    }
    SetAsVariant(Buffer, column, value);
  }
  return result;
}

bool TKdbResultSet::CopyRawColumn(int32_t Column, const TKdbColumnDef& Def, TKdbRelation& Relation,
                                  const TKdbColumnDef& SourceDef, TKdbConstBytes Record, TKdbBytes Buffer) {
  if (Column < 1 || size_t(Column) > FRawCopies.size()) return false;
  TRawCopy& copy = FRawCopies[size_t(Column - 1)];
  if (copy.Relation != &Relation || copy.Source != &SourceDef || copy.From != SourceDef.Offset() ||
      copy.FromSize != SourceDef.Size() || copy.Type != SourceDef.Type() || copy.To != Def.Offset() ||
      copy.ToSize != Def.Size()) {
    copy = TRawCopy{&Relation,        &SourceDef, SourceDef.Offset(), SourceDef.Size(), Def.Offset(),
                    Def.Size(),       SourceDef.Type(),
                    ColumnCopiesAsBytes(SourceDef, Relation.GetTableLevel(), Def, GetTableLevel())};
  }
  // A field outside its record takes the general way, which refuses it.
  if (!copy.AsBytes || copy.From < 0 || copy.To < 0 || size_t(copy.From) + size_t(copy.FromSize) > Record.size() ||
      size_t(copy.To) + size_t(copy.ToSize) > Buffer.size())
    return false;
  const bool fromNull = SourceDef.HasNullByte(), toNull = Def.HasNullByte();
  const size_t data = size_t(copy.FromSize - (fromNull ? 1 : 0));
  std::copy_n(Record.data() + copy.From, data, Buffer.data() + copy.To);
  // The target's null byte: 1 for a value, also from a source without one.
  if (toNull) Buffer[size_t(copy.To + copy.ToSize - 1)] = !fromNull || Record[size_t(copy.From + copy.FromSize - 1)] != 0;
  return true;
}

TKdbResult TKdbResultSet::PositionOnRow(int32_t Row) {
  const int32_t* row = MoveToRow(Row);
  if (!row) return -KdbErrorRecordNotFound;
  PositionOn(row);
  return 0;
}

TKdbResult TKdbResultSet::ReadRecord(int32_t RecNo, TKdbBytes Buffer) {
  const TKdbResult positioned = PositionOnRow(RecNo);
  return positioned < 0 ? positioned : FillRecord(Buffer);
}

void TKdbResultSet::InitRecord(TKdbBytes Buffer) {
  if (FContext) ForEachAccessor(*FContext, [](TKdbAccessor& Accessor) { Accessor.InitRecordBuffer(true); });
  FillRecord(Buffer);
}

// ---------------------------------------------------------------------------
// Filling

namespace {

// Ends what Execute began, on every way out.
struct TExecuteScope {
  TKdbResultSet& Result;
  TKdbDbContext* Context;
  ~TExecuteScope() {
    Result.EndRead();
    if (!Context) return;
    ForEachAccessor(*Context, [](TKdbAccessor& Accessor) {
      Accessor.SetAccessPath(KdbAccessRecordOrder, KdbNoAccessIndex);
      Accessor.Marks().Clear();
    });
  }
};

struct TSortScope {
  TKdbSorter& Sorter;
  ~TSortScope() { Sorter.EndSort(); }
};

}  // namespace

TKdbResult TKdbResultSet::Execute() {
  CheckPrecondition(FPlan && FContext, "TKdbResultSet.Execute: no plan or context");
  FreeRows();
  if (const TKdbResult locked = BeginRead(); locked < 0) return locked;
  TKdbResult result = 0;
  {
    TExecuteScope scope{*this, FContext.get()};
    try {
      FRowGroups.clear();
      if (FGroupFold)
        result = FillFoldedRows();
      else
        result = GetKeyLength(FSortKey) > KdbKeyRecNoSize ? FillSortedRows() : FillRows();
    } catch (const EKdbEngine& e) {
      Services().SetError(e.ErrorCode, e.Description);
      result = -e.ErrorCode;
    }
  }
  if (result < 0) {
    FreeRows();
    return result;
  }
  TKdbRelation* only = TableCount() == 1 ? CurrentTable() : nullptr;
  SetFlags(only ? only->Flags() : KdbOpenIndexRights);
  FOpen = true;
  return 0;
}

TKdbResult TKdbResultSet::FillRows() {
  std::vector<int32_t> row(size_t(std::max(TableCount(), 1)), 0);
  FPlan->Rewind();
  while (!(FTopCount > 0 && GetRowCount() >= FTopCount) && FPlan->Next()) {
    for (int32_t position = 0; position < TableCount(); ++position) {
      TKdbAccessor* accessor = PlanAccessor(position);
      row[size_t(position)] = accessor ? accessor->RecNo() : 0;
    }
    AppendRow(row.data());
  }
  return 0;
}

TKdbResult TKdbResultSet::FillSortedRows() {
  const int32_t keyLength = GetKeyLength(FSortKey);
  CheckPrecondition(keyLength <= INT16_MAX, "TKdbResultSet.Execute: sort key too long");
  const size_t width = size_t(std::max(TableCount(), 1));
  TKdbSorter& sorter = Services().Sorter();
  sorter.BeginSort();
  TSortScope sort{sorter};
  sorter.SetContext(&FSortKey);
  TKdbIndexKey key(size_t(keyLength), 0);
  std::vector<uint8_t> record(size_t(FRecordSize), 0);
  // The rows in the order the plan made them; a key's record number is
  // its row's place here plus 1.
  std::vector<int32_t> made;
  FPlan->Rewind();
  while (FPlan->Next()) {
    const int32_t place = int32_t(made.size() / width);
    made.resize(made.size() + width, 0);
    for (int32_t position = 0; position < TableCount(); ++position) {
      TKdbAccessor* accessor = PlanAccessor(position);
      made[size_t(place) * width + size_t(position)] = accessor ? accessor->RecNo() : 0;
    }
    // A value that fails here fails the whole fill: no row is left out.
    if (const TKdbResult filled = FillRecord(record); filled < 0) return filled;
    BuildKey(record, FSortKey, key, place + 1);
    if (!sorter.AddRecord(key.data(), int16_t(keyLength))) return Fail(KdbErrorNoMemory, "");
  }
  sorter.Sort(SortCompareRelationKeys, this);
  while (!sorter.AtEnd() && !(FTopCount > 0 && GetRowCount() >= FTopCount)) {
    sorter.ReadNext(key.data());
    AppendRow(&made[size_t(KeyRecNo(key) - 1) * width]);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Folding rows into groups

namespace {

// Column types whose key values compare as their bytes do.
bool ComparesAsBytes(int32_t Type) {
  switch (Type) {
    case ctByte:
    case ctBoolean:
    case ctSmallInt:
    case ctLongInt:
    case ctHugeInt:
    case ctDate:
    case ctRecordId:
    case ctTimeStamp:
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace {

// The groups of a folded fill by the bytes of their values (all of one
// size), numbered from 0 in the order they are met: open addressing over
// the values kept back to back, without an allocation per group.
// The bytes the records a folded fill keeps may take altogether.
constexpr size_t kMaxGroupRecordBytes = size_t(64) << 20;

class TGroupTable {
public:
  explicit TGroupTable(size_t Size) : FSize(Size), FSlots(64, -1) {}
  size_t Count() const { return FCount; }
  // The group of the Size bytes at Values; Added when it is new.
  int32_t Find(const uint8_t* Values, bool& Added) {
    Added = false;
    const size_t mask = FSlots.size() - 1;
    for (size_t slot = Hash(Values) & mask;; slot = (slot + 1) & mask) {
      const int32_t group = FSlots[slot];
      if (group < 0) break;
      if (std::equal(Values, Values + FSize, FValues.begin() + ptrdiff_t(size_t(group) * FSize))) return group;
    }
    const int32_t group = int32_t(FCount++);
    FValues.insert(FValues.end(), Values, Values + FSize);
    if ((size_t(group) + 1) * 2 > FSlots.size()) {
      FSlots.assign(FSlots.size() * 2, -1);
      for (int32_t g = 0; g < group; ++g) Place(&FValues[size_t(g) * FSize], g);
    }
    Place(Values, group);
    Added = true;
    return group;
  }

private:
  size_t Hash(const uint8_t* Values) const {
    uint64_t h = 0x9E3779B97F4A7C15ULL ^ FSize;
    for (size_t i = 0; i < FSize; ++i) h = (h ^ Values[i]) * 0x100000001B3ULL;
    return size_t(h ^ (h >> 29));
  }
  void Place(const uint8_t* Values, int32_t Group) {
    const size_t mask = FSlots.size() - 1;
    size_t slot = Hash(Values) & mask;
    while (FSlots[slot] >= 0) slot = (slot + 1) & mask;
    FSlots[slot] = Group;
  }

  size_t FSize;
  size_t FCount = 0;
  std::vector<uint8_t> FValues;
  std::vector<int32_t> FSlots;
};

}  // namespace

bool TKdbResultSet::FoldsBySortKey() const {
  if (IsExpressionIndexDef(FSortKey)) return false;
  const int32_t count = IndexDefFieldCount(FSortKey);
  for (int32_t i = 0; i < count; ++i) {
    const TKdbIndexField field = IndexDefField(FSortKey, i);
    const int32_t column = field.Column();
    if (column < 1 || column > GetColumnCount()) return false;
    const TKdbColumnDef& def = GetColumnDef(column);
    const int32_t data = def.Size() - (def.HasNullByte() ? 1 : 0);
    if (def.Type() != field.Type || def.Size() != field.Size || !ComparesAsBytes(field.Type) ||
        data != KeyFieldValueSize(field.Type, GetTableLevel()))
      return false;
  }
  return true;
}

int32_t TKdbResultSet::GroupOfRow(int32_t Row) const {
  return Row >= 1 && size_t(Row) <= FRowGroups.size() ? FRowGroups[size_t(Row - 1)] : -1;
}

TKdbConstBytes TKdbResultSet::GroupRecord(int32_t Group) const {
  const size_t size = size_t(FRecordSize);
  if (Group < 0 || size == 0 || (size_t(Group) + 1) * size > FGroupRecords.size()) return {};
  return TKdbConstBytes(FGroupRecords.data() + size_t(Group) * size, size);
}

// The fill's own part in any order of the rows: the groups come sorted by
// their keys, and keys of distinct values differ (integers and dates, a
// null byte in the key from level 4 on; not booleans or time stamps, whose
// distinct bytes may compare equal), so arrival never breaks a tie; each
// row's record is assembled from source columns alone, which no row fails.
// The group's row stands on its last row's records: the caller reads only
// what every row of the group has alike (SetFoldInAnyOrder).
bool TKdbResultSet::FoldsInAnyOrder() const {
  const int32_t fields = IndexDefFieldCount(FSortKey);
  if (fields < 1 || GetTableLevel() < 4) return false;
  for (int32_t i = 0; i < fields; ++i) {
    switch (IndexDefField(FSortKey, i).Type) {
      case ctByte:
      case ctSmallInt:
      case ctLongInt:
      case ctHugeInt:
      case ctDate:
      case ctRecordId:
        break;
      default:
        return false;
    }
  }
  for (int32_t column = 1; column <= GetColumnCount(); ++column)
    if (Origin(column).Kind() != KdbOriginSourceColumn) return false;
  return true;
}

TKdbResult TKdbResultSet::FillFoldedRows() {
  CheckPrecondition(FoldsBySortKey(), "TKdbResultSet.Execute: rows folded by a key of texts or reals");
  // The plan reads the join in key order where no order can show.
  struct TOuterOrder {
    TKdbQueryExecutionPlan* Plan;
    ~TOuterOrder() {
      if (Plan) Plan->RestoreOuterOrder();
    }
  } outerOrder{FFoldInAnyOrder > 0 && FoldsInAnyOrder() && FPlan->ReadOuterByInnerKey(FFoldInAnyOrder) ? FPlan.get()
                                                                                                       : nullptr};
  const int32_t keyLength = GetKeyLength(FSortKey);
  const bool keyed = keyLength > KdbKeyRecNoSize;
  const size_t width = size_t(std::max(TableCount(), 1));
  std::vector<uint8_t> record(size_t(FRecordSize), 0);
  // Equal values give equal bytes: per part a mark (0 for a null, whose
  // bytes stay 0) and the value's bytes without the null byte, read from
  // the record as the key would hold them.
  struct TPart {
    size_t Offset, Data;
    bool NullByte;
  };
  std::vector<TPart> parts;
  size_t valuesSize = 0;
  for (int32_t i = 0; i < IndexDefFieldCount(FSortKey); ++i) {
    const TKdbColumnDef& def = GetColumnDef(IndexDefField(FSortKey, i).Column());
    CheckPrecondition(def.Offset() >= 0 && size_t(def.Offset()) + size_t(def.Size()) <= record.size(),
                      "A column lies outside its record");
    parts.push_back({size_t(def.Offset()), size_t(def.Size() - (def.HasNullByte() ? 1 : 0)), def.HasNullByte()});
    valuesSize += 1 + parts.back().Data;
  }
  std::vector<uint8_t> values(valuesSize, 0);
  auto groupValues = [&] {
    uint8_t* to = values.data();
    for (const TPart& part : parts) {
      const bool isNull = part.NullByte && record[part.Offset + part.Data] == 0;
      *to++ = isNull ? 0 : 1;
      if (isNull)
        std::fill_n(to, part.Data, uint8_t(0));
      else
        std::copy_n(record.data() + part.Offset, part.Data, to);
      to += part.Data;
    }
  };
  TGroupTable groups(valuesSize);
  // Per group, the record numbers of the last row the plan made of it, and
  // its sort key, made when the group is met first.
  std::vector<int32_t> last;
  std::vector<uint8_t> keys;
  TKdbIndexKey key;
  std::vector<TKdbAccessor*> accessors(size_t(TableCount()), nullptr);
  for (int32_t position = 0; position < TableCount(); ++position) accessors[size_t(position)] = PlanAccessor(position);
  // Without a key the record serves only to report a failing calculated
  // column: a record of source columns alone is not assembled.
  bool assemble = keyed;
  for (int32_t column = 1; !assemble && column <= GetColumnCount(); ++column)
    assemble = Origin(column).Kind() != KdbOriginSourceColumn;
  bool keepRecords = assemble && keyed && FKeepGroupRecords && !record.empty();
  FPlan->Rewind();
  while (FPlan->Next()) {
    int32_t group = 0;
    const TKdbResult filled = assemble ? FillRecord(record) : 0;
    if (keyed) {
      groupValues();
      bool added = false;
      group = groups.Find(values.data(), added);
      if (added) {
        BuildKey(record, FSortKey, key, group + 1);
        keys.insert(keys.end(), key.begin(), key.end());
      }
    }
    if (size_t(group) * width >= last.size()) last.resize((size_t(group) + 1) * width, 0);
    for (size_t position = 0; position < accessors.size(); ++position)
      last[size_t(group) * width + position] = accessors[position] ? accessors[position]->RecNo() : 0;
    if (keepRecords) {
      const size_t at = size_t(group) * record.size();
      if (at + record.size() > kMaxGroupRecordBytes) {
        keepRecords = false;
        std::vector<uint8_t>().swap(FGroupRecords);
      } else {
        if (at >= FGroupRecords.size()) FGroupRecords.resize(at + record.size());
        std::copy(record.begin(), record.end(), FGroupRecords.begin() + ptrdiff_t(at));
      }
    }
    FGroupFold->Fold(group, filled);
  }
  if (!keyed) {
    if (!last.empty()) {
      AppendRow(last.data());
      FRowGroups.push_back(0);
    }
    return 0;
  }
  // The groups in key order; keys of equal values sort by their record
  // numbers, the groups' order of arrival, as the sorter sorts them.
  std::vector<int32_t> order(groups.Count());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int32_t(i);
  const TKdbKeyLayout& layout = KeyLayoutOf(FSortKey);
  const size_t length = size_t(keyLength);
  std::sort(order.begin(), order.end(), [&](int32_t A, int32_t B) {
    bool distinct = true;
    return layout.Less(&keys[size_t(A) * length], &keys[size_t(B) * length], distinct);
  });
  for (const int32_t group : order) {
    AppendRow(&last[size_t(group) * width]);
    FRowGroups.push_back(group);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Writing through the current table

TKdbResult TKdbResultSet::PositionCurrentOnRow(int32_t Row, TKdbAccessor*& Current) {
  const int32_t* row = MoveToRow(Row);
  if (!row) return -KdbErrorRecordNotFound;
  Current = CurrentAccessor();
  if (!Current) return Fail(KdbErrorInvalidTable, "");
  return Current->GotoRecord(row[0]);
}

TKdbResult TKdbResultSet::WriteToSource(TKdbAccessor& Current, TKdbConstBytes Buffer,
                                        const TKdbBlobDataList& Items) {
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    const TKdbColumnDef& def = GetColumnDef(column);
    // Memo and blob values come as items; columns of other tables stay.
    if (Origin(column).Kind() != KdbOriginSourceColumn || def.Size() <= 0 || def.SourceTable() != Current.Handle() ||
        !IsScalarType(def.Type()))
      continue;
    const size_t end = size_t(def.Offset() + def.Size());
    if (end > Buffer.size()) return Fail(KdbErrorNotAColumn, def.Name());
    const bool isNull = def.HasNullByte() && Buffer[end - 1] == 0;
    const size_t dataSize = size_t(def.Size() - (def.HasNullByte() ? 1 : 0));
    const TKdbResult stored = Current.SetFieldData(def.SourceColumn(), Buffer.subspan(size_t(def.Offset()), dataSize), isNull);
    if (stored < 0) return stored;
  }
  for (const TKdbBlobData& item : Items) {
    if (item.FieldNo < 1 || item.FieldNo > GetColumnCount()) continue;
    const TKdbColumnDef& def = GetColumnDef(item.FieldNo);
    if (def.SourceTable() != Current.Handle()) continue;
    TKdbResult stored = 0;
    if (def.Type() == ctMemo)
      stored = Current.SetMemo(def.SourceColumn(), item.Data);
    else if (def.Type() == ctBlob)
      stored = Current.SetBlob(def.SourceColumn(), item.Data);
    else if (def.Type() == ctWideMemo)
      stored = Current.SetWideMemo(def.SourceColumn(), item.WideData);
    if (stored < 0) return stored;
  }
  return 0;
}

TKdbResult TKdbResultSet::AppendRecord(TKdbBytes Buffer, TKdbBytes) { return AppendRecordItems(Buffer, {}); }

TKdbResult TKdbResultSet::AppendRecordItems(TKdbBytes Buffer, const TKdbBlobDataList& Items) {
  if (IsReadOnly()) return Fail(KdbErrorNoTableWriteRight, FResultName);
  TKdbAccessor* current = CurrentAccessor();
  if (!current) return Fail(KdbErrorInvalidTable, "");
  if (const TKdbResult written = WriteToSource(*current, Buffer, Items); written < 0) return written;
  if (const TKdbResult appended = current->AppendRecord(); appended != 0) return appended;
  if (FOpen) {
    std::vector<int32_t> row(size_t(std::max(TableCount(), 1)), 0);
    row[0] = current->RecNo();
    AppendRow(row.data());
  }
  return GetRowCount();
}

TKdbResult TKdbResultSet::ModifyRecord(TKdbConstBytes OldRecord, TKdbBytes NewRecord, int32_t RecNo, int32_t) {
  return ModifyRecordItems(NewRecord, OldRecord, RecNo, {});
}

TKdbResult TKdbResultSet::ModifyRecordItems(TKdbBytes NewRecord, TKdbConstBytes, int32_t RecNo,
                                            const TKdbBlobDataList& Items) {
  if (!(Flags() & KdbOpenModify)) return Fail(KdbErrorNoTableWriteRight, FResultName);
  TKdbAccessor* current = nullptr;
  if (const TKdbResult positioned = PositionCurrentOnRow(RecNo, current); positioned < 0) return positioned;
  if (const TKdbResult written = WriteToSource(*current, NewRecord, Items); written < 0) return written;
  return current->WriteRecord(current->RecNo());
}

TKdbResult TKdbResultSet::DeleteRecord(TKdbConstBytes, int32_t RecNo) {
  // The rights of the result, as a stored table checks its own: a join's
  // result has none, whatever its tables have.
  if (!(Flags() & KdbOpenModify)) return Fail(KdbErrorNoTableWriteRight, FResultName);
  TKdbAccessor* current = nullptr;
  if (const TKdbResult positioned = PositionCurrentOnRow(RecNo, current); positioned < 0) return positioned;
  const int32_t before = GetRowCount();
  const std::vector<int32_t> gone = RowsOnRecord(current->RecNo());
  const TKdbResult result = current->DeleteRecord();
  // The rows themselves left through the record-moved hook.
  if (GetRowCount() < before) NotifyRowsLeft(gone, before);
  return result;
}

std::vector<int32_t> TKdbResultSet::RowsOnRecord(int32_t RecNo) {
  std::vector<int32_t> rows;
  for (int32_t n = 1; n <= GetRowCount(); ++n)
    if (FRows[size_t(n - 1) * FRowWidth] == RecNo) rows.push_back(n);
  return rows;
}

// A stored table reports a deletion of n as (n, its former last number).
// Here the later rows close up instead, so each of them is reported as
// moved one down: an accessor on the row after the gap stays on it, one on
// the gap sees its record go, and marks follow their rows. The highest gap
// first, so the lower numbers still hold when their turn comes.
void TKdbResultSet::NotifyRowsLeft(const std::vector<int32_t>& Gone, int32_t CountBefore) {
  int32_t count = CountBefore;
  for (auto gap = Gone.rbegin(); gap != Gone.rend(); ++gap, --count) {
    if (*gap == count) NotifyRecordMoved(*gap, *gap);
    for (int32_t row = *gap + 1; row <= count; ++row) NotifyRecordMoved(row - 1, row);
  }
}

TKdbResult TKdbResultSet::EmptyTable() {
  // A read-only result (a join's) deletes nothing, as DeleteRecord.
  if (!(Flags() & KdbOpenModify)) return Fail(KdbErrorNoTableWriteRight, FResultName);
  TKdbAccessor* current = CurrentAccessor();
  if (!current) return Fail(KdbErrorInvalidTable, "");
  AttachHook(false);
  std::vector<size_t> order(static_cast<size_t>(GetRowCount()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = i * FRowWidth;
  std::stable_sort(order.begin(), order.end(), [this](size_t A, size_t B) { return FRows[A] < FRows[B]; });
  // From the highest record number down, each record once: a deletion moves
  // the table's last record into the hole, which no lower number is.
  TKdbResult result = 0;
  int32_t deleted = 0;
  for (auto at = order.rbegin(); at != order.rend() && result >= 0; ++at) {
    const int32_t* row = &FRows[*at];
    if (row[0] < 1 || row[0] == deleted) continue;
    PositionOn(row);
    if (current->RecNo() != row[0]) current->GotoRecord(row[0]);
    deleted = row[0];
    result = current->DeleteRecord();
  }
  FreeRows();
  AttachHook(true);
  return result;
}
