// The stored table's calculated columns, the defaults of new records and
// its RecordIds (the counter the data file keeps).
//
// Calculated columns may read each other: they are computed in rounds,
// every column once per round, until a round changes no column's text or
// there have been as many rounds as the table has columns.  A calculation
// may read other tables of the session; those are read-locked for the
// whole computation, so every round sees the same state of them.
#include <vector>

#include "engine/KdbTable.h"
#include "engine/KdbTableSession.h"
#include "foundation/EasyTypes.h"
#include "foundation/LanguageServices.h"
#include "platform/classlib/CodePages.h"

namespace {

// The calculation kind of a column by its flags, also when no calculation
// could be made for it (no factory for its language).
uint8_t KindOfColumn(const TKdbColumnDef& Def) {
  if (Def.Calculation()) return Def.CalculationKind();
  if (!Def.HasFlag(KdbColCalculated)) return 0;
  return Def.HasFlag(KdbColCalculation2) ? 2 : 4;
}

// The session's variables saved for the scope and given back on every
// path.
class TVariablesScope {
public:
  explicit TVariablesScope(TKdbServices& Services) : FVariables(Services.Variables()) { FVariables.PushVariables(); }
  ~TVariablesScope() {
    try {
      FVariables.PopVariables();
    } catch (...) {  // a destructor lets nothing escape
    }
  }
  TVariablesScope(const TVariablesScope&) = delete;
  TVariablesScope& operator=(const TVariablesScope&) = delete;

private:
  IKdbVariablesServices& FVariables;
};

}  // namespace

// ---------------------------------------------------------------------------
// Calculated columns

bool TKdbTable::ComputesColumns(uint8_t Kinds) {
  TKdbColumnDefs& defs = Columns();
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (KindOfColumn(*defs.GetItem(i)) & Kinds) return true;
  return false;
}

TKdbResult TKdbTable::ComputeColumns(TKdbBytes Buffer, uint8_t Kinds) {
  // Most tables have no calculated column: nothing to collect then.
  if (!ComputesColumns(Kinds)) return 0;
  std::vector<int32_t> columns;
  for (int32_t column = 1; column <= GetColumnCount(); ++column)
    if (KindOfColumn(GetColumnDef(column)) & Kinds) columns.push_back(column);
  if (Buffer.size() < size_t(GetRecordSize())) return -KdbErrorWriteFile;
  return RunKdbEntryPoint(Services(), [&] {
    std::vector<uint8_t> scratch(Buffer.begin(), Buffer.end());
    TVariablesScope variables(Services());
    TKdbByteSet tables = ByteSetOf(TableNo());
    for (const int32_t column : columns) {
      TKdbCalculation* calculation = GetColumnDef(column).Calculation();
      if (!calculation) RaiseKdbEngineError(KdbErrorNotSupported, AnsiToWide(GetColumnName(column)));
      calculation->Unprepare();
      calculation->Prepare(TableNo());
      ByteSetAdd(tables, calculation->TableSet());
    }
    TKdbByteSet others = tables;
    ByteSetExclude(others, TableNo());
    if (!FSession && others != TKdbByteSet{}) RaiseKdbEngineError(KdbErrorNotSupported, AnsiToWide(Name()));
    // The session has reported a refusal.
    const TKdbResult locked = FSession ? FSession->LockRelations(tables) : BeginRead();
    if (locked < 0) return locked;
    struct TUnlock {
      TKdbTable& Table;
      const TKdbByteSet& Tables;
      ~TUnlock() {
        if (Table.FSession)
          Table.FSession->UnlockRelations(Tables);
        else
          Table.EndRead();
      }
    } unlock{*this, tables};

    struct TValue {
      TKdbVariant Variant;
      ~TValue() { KdbVarClear(Variant); }
    } held;
    TKdbVariant& value = held.Variant;
    std::u16string now, before;
    for (int32_t round = 0; round < GetColumnCount(); ++round) {
      bool changed = false;
      for (const int32_t column : columns) {
        const TKdbColumnDef& def = GetColumnDef(column);
        KdbVarClear(value);
        def.Calculation()->Calculate(TableNo(), Buffer.data(), value);
        if (KdbVarIsNull(value) && !def.IsNullable()) RaiseKdbEngineError(KdbErrorNotNullable, AnsiToWide(def.Name()));
        if (!KdbVarIsNull(value) && !IsAssignable(Services(), def.Type(), value.VType))
          RaiseKdbEngineError(KdbErrorTypeMismatch,
                              EasyTypeName(uint16_t(value.VType)) + u"->" + AnsiToWide(ColumnTypeName(def.Type())));
        if (const TKdbResult stored = SetAsVariant(Buffer, column, value); stored < 0) return stored;
        GetAsWideString(Buffer, column, now);
        GetAsWideString(scratch, column, before);
        if (now != before) changed = true;
      }
      if (!changed) break;
      std::copy(Buffer.begin(), Buffer.end(), scratch.begin());
    }
    return TKdbResult(0);
  });
}

// ---------------------------------------------------------------------------
// New records

void TKdbTable::InitRecord(TKdbBytes Buffer) {
  constexpr TKdbDate FirstDay = 545;  // 1 January of year 1
  for (int32_t column = 1; column <= GetColumnCount(); ++column) {
    const TKdbColumnDef& def = GetColumnDef(column);
    if (def.IsNullable()) continue;
    if (def.Type() == ctDate)
      SetLongInt(Buffer, column, FirstDay, false);
    else if (def.Type() == ctTimeStamp)
      SetTimeStamp(Buffer, column, TKdbTimeStamp{FirstDay, 0}, false);
  }
  if (HasRecordId()) AssignRecordId(Buffer);
}

// ---------------------------------------------------------------------------
// RecordIds

TKdbResult TKdbTable::AssignRecordId(TKdbBytes Buffer) {
  if (!HasRecordId()) return -KdbErrorNoRecordId;
  if (!(Flags() & KdbOpenAssignIds)) return Fail(KdbErrorNoTableWriteRight, WideToAnsi(FFileName));
  if (Buffer.size() < size_t(GetRecordSize())) return -KdbErrorWriteFile;
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  const TKdbResult assigned = FDataFile->AssignRecordId(Buffer.data());
  if (assigned < 0) ReportError(-assigned, WideToAnsi(FFileName));
  return assigned < 0 ? assigned : 0;
}

TKdbResult TKdbTable::ReleaseRecordId(int32_t Id) {
  if (!HasRecordId()) return 0;
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  const TKdbResult released = FDataFile->ReleaseRecordId(Id);
  return released < 0 ? released : 0;
}

TKdbResult TKdbTable::AdjustRecordIdCounter(TKdbConstBytes Buffer) {
  if (HasRecordId() && Buffer.size() >= size_t(GetRecordSize())) FDataFile->AdjustNextRecordId(Buffer.data());
  return 0;
}

TKdbResult TKdbTable::RecalcAutoInc() {
  const int32_t slot = SysInrSlot();
  if (!HasRecordId() || slot == KdbNoIndexSlot) return 0;
  TKdbIndexKey key;
  const TKdbResult found = LastKey(slot, key);
  if (found < 0) return found;
  int32_t highest = 0;
  if (found == 0) {
    std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()), 0);
    KeyToRecord(slot, key, record);
    GetRecordId(record, highest);
  }
  return SetNextAutoInc(std::max(highest, 0) + 1);
}

TKdbResult TKdbTable::SetNextAutoInc(int32_t Value) {
  TKdbRelationLock lock(*this, true);
  if (lock.Result() < 0) return lock.Result();
  if (FDataFile->SetNextRecordId(Value) < 0) return Fail(KdbErrorWriteFile, WideToAnsi(FFileName));
  return 0;
}

TKdbResult TKdbTable::GetRecordIdText(int32_t Id, std::u16string& Text) {
  Text.clear();
  const TKdbResult recNo = FindRecordNoById(Id);
  if (recNo < 0) return recNo;
  if (recNo == 0) return -KdbErrorFaultyIndexDef;
  const TKdbResult read = ReadRecord(recNo, RecordBuffer());
  if (read < 0) return read;
  GetKeyText(RecordBuffer(), SysIdSlot(), Text);
  return 0;
}
