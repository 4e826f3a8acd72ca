// Master/detail of the dataset component over a master that the engine does
// not link itself: the detail records of the master's active record are
// marked by a condition and shown in the detail's index order.
#include <string>
#include <vector>

#include "access/KdbBlobIndexCalls.h"
#include "access/KdbDataSet.h"
#include "access/KdbDataSetErrors.h"
#include "access/KdbDataSetValues.h"
#include "access/KdbCursorCalls.h"
#include "access/KdbMarkCalls.h"
#include "access/KdbTableCalls.h"
#include "access/KdbTableComponent.h"
#include "foundation/EasyTypes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/data/DataLinks.h"

namespace KdbDataSet {

namespace {

constexpr size_t MaxFieldNameLength = 255;

// The names of a ";"-separated field list; a name may be quoted with '"'.
std::vector<std::string> SplitFieldNames(const std::string& List) {
  std::vector<std::string> Names;
  size_t Pos = 0;
  while (Pos < List.size()) {
    std::string Name;
    bool Quoted = false;
    for (; Pos < List.size(); ++Pos) {
      const char C = List[Pos];
      if (C == '"') {
        Quoted = !Quoted;
      } else if (C == ';' && !Quoted) {
        break;
      } else {
        Name += C;
      }
    }
    ++Pos;
    Name = Trim(Name);
    if (Name.size() > MaxFieldNameLength) Name.resize(MaxFieldNameLength);
    Names.push_back(std::move(Name));
  }
  return Names;
}

}  // namespace

std::u16string TKdbDataSet::MasterCondition(TDataSet& Master, const std::string& MasterFields,
                                            std::string DetailFields,
                                            std::vector<const TKdbFieldDef*>* Unassigned) {
  if (MasterFields.empty()) DatabaseError("Für MasterFields muss ein Wert angegeben werden", this);
  if (DetailFields.empty()) DetailFields = MasterFields;
  const std::vector<std::string> MasterNames = SplitFieldNames(MasterFields);
  const std::vector<std::string> DetailNames = SplitFieldNames(DetailFields);
  std::u16string Condition;
  for (size_t I = 0; I < MasterNames.size() && I < DetailNames.size(); ++I) {
    const TVariant Value = Master.FieldByName(MasterNames[I])->AsVariant();
    std::u16string Part;
    try {
      TField* Detail = FieldByName(DetailNames[I]);
      const std::u16string Column = std::u16string(u"$").append(AnsiToWide(Detail->FieldName()));
      const TKdbFieldDef* Def = FieldDefOfField(*this, *Detail);
      if (!Def) throw EDatabaseError("");
      if (Value.IsNull() || Value.IsEmpty()) {
        // Conditions read an empty column as its zero value, so IsUndef
        // never holds there; "not" takes the empty columns and the zeros,
        // and the caller keeps the empty ones.
        Part = u"not " + Column;
        if (Unassigned) Unassigned->push_back(Def);
      } else {
        std::u16string Literal;
        FieldValueToFilterLiteral(Value, *Def, Literal);
        Part = Column + u" = " + Literal;
      }
    } catch (const Exception&) {
      DatabaseError("Dieser Feldtyp kann nicht für eine Master-Detail Relation verwendet werden", this);
    }
    if (!Condition.empty()) Condition += u" and ";
    Condition += Part;
  }
  return Condition;
}

void TKdbDataSet::LinkToFieldMaster(TDataSet& Master, const std::string& MasterFields,
                                    const std::string& DetailFields, const std::string& IndexDefinition,
                                    const std::string& TableName) {
  std::vector<const TKdbFieldDef*> Unassigned;
  const std::u16string Condition = MasterCondition(Master, MasterFields, DetailFields, &Unassigned);
  KdbSetIndex(FCursor, "Nummer", 0);
  // The marks of the previous master record go first: marking adds to them.
  KdbClearMarks(FCursor);
  const TKdbResult Code = KdbFindByCondition(FCursor, Condition.c_str(), 1, nullptr);
  if (Code < 0) RaiseEngineErrorFmt(SessionHandle(), "KestrelDB Detail Tabelle %s öffnen", {TableName}, Code);
  if (!Unassigned.empty()) KeepEmptyColumnsMarked(Unassigned);
  KdbSortMarks(FCursor, IndexDefinition.c_str());
  KdbSetIndex(FCursor, "Markierung", 1);
  FFilterApplied = false;
  if (FCursor <= 0) RaiseEngineErrorFmt(SessionHandle(), "KestrelDB Detail Tabelle %s öffnen", {TableName}, FCursor);
}

void TKdbDataSet::KeepEmptyColumnsMarked(const std::vector<const TKdbFieldDef*>& Columns) {
  const TKdbResult Count = KdbGetMarkCount(FCursor);
  if (Count <= 0) return;
  std::vector<int32_t> Marks(size_t(Count), 0);
  KdbGetMarks(FCursor, Marks.data());
  std::vector<uint8_t> Record(size_t(FRecordSize), 0);
  const TKdbConstBytes Bytes(Record.data(), Record.size());
  std::vector<int32_t> Kept;
  for (const int32_t RecNo : Marks) {
    if (KdbGotoRecordNumber(FCursor, RecNo) < 0 || KdbGetRecord(FCursor, Record.data(), FRecordSize) < 0) continue;
    bool Empty = true;
    for (const TKdbFieldDef* Def : Columns)
      Empty = Empty && !ReadColumnValue(Def->DataTypeKdb(), ColumnPlaceOf(*Def, FTableLevel), Bytes, Def->Size(),
                                        Def->TypeText(), nullptr);
    if (Empty) Kept.push_back(RecNo);
  }
  KdbClearMarks(FCursor);
  if (!Kept.empty()) KdbMarkRecords(FCursor, Kept.data(), int32_t(Kept.size()));
}

void TKdbDataSet::CheckMasterSource(TDataSource* Source) {
  if (!Source) return;
  bool Circular = false;
  // Follow the masters from the new source: reaching this dataset closes a
  // ring, and every master change would then run round it without end.
  TDataSet* DataSet = Source->DataSet();
  for (int32_t Steps = 0; DataSet && !Circular && Steps < 10000; ++Steps) {
    if (DataSet == this) Circular = true;
    // A closed table knows its master before its link does.
    auto* Table = dynamic_cast<TKdbTable*>(DataSet);
    TDataSource* Next = Table ? Table->MasterSource() : DataSet->GetDataSource();
    DataSet = Next ? Next->DataSet() : nullptr;
  }
  if (Circular) DatabaseError("Zirkuläre Datenverknüpfung ist nicht erlaubt", this);
}

void TKdbDataSet::FillDetailFields(TDataSet& Master, const std::string& MasterFields, std::string DetailFields) {
  if (DetailFields.empty()) DetailFields = MasterFields;
  const std::vector<std::string> MasterNames = SplitFieldNames(MasterFields);
  const std::vector<std::string> DetailNames = SplitFieldNames(DetailFields);
  for (size_t I = 0; I < MasterNames.size() && I < DetailNames.size(); ++I) {
    try {
      FieldByName(DetailNames[I])->SetAsVariant(Master.FieldByName(MasterNames[I])->AsVariant());
    } catch (const Exception&) {
    }
  }
}

// ---------------------------------------------------------------------------
// The table component's master

namespace {

// The name of the RecordId column of the open table Name; empty when the
// table is not open or has none.
std::string AutoIncColumn(int16_t Session, const std::string& Name) {
  const TKdbResult Relation = KdbFindTable(Session, AnsiToWide(Name).c_str());
  if (Relation <= 0) return {};
  const TKdbResult Cursor = KdbOpenCursor(Relation, "FindAutoInc_Temp");
  if (Cursor <= 0) return {};
  std::string Result;
  const TKdbResult Count = KdbGetFieldCount(Cursor);
  for (int16_t No = 1; No <= Count && Result.empty(); ++No) {
    if (KdbGetFieldType(Cursor, No) != ctRecordId) continue;
    TKdbFieldSpec Column;
    KdbGetFieldDef(Cursor, No, &Column);
    Result = Column.Name();
  }
  KdbCloseCursor(Cursor);
  return Result;
}

// "$a,$b" of a ";"-separated field list.
std::string ColumnList(const std::string& Fields) {
  std::string Result;
  for (const std::string& Name : SplitFieldNames(Fields)) {
    if (Name.empty()) continue;
    if (!Result.empty()) Result += ",";
    Result += "$" + Name;
  }
  return Result;
}

// A table name as the link text writes it: without folder and ".dat".
std::string BaseOf(std::string Name) {
  const size_t Slash = Name.find_last_of("\\/");
  if (Slash != std::string::npos) Name.erase(0, Slash + 1);
  if (Name.size() > 4 && SameText(std::string_view(Name).substr(Name.size() - 4), ".dat")) Name.resize(Name.size() - 4);
  return Name;
}

// The field definition of a link or relation field named by Fields (one
// name) whose linked table is Table; nil otherwise.
TKdbFieldDef* LinkFieldTo(TKdbTable& Owner, const std::string& Fields, const std::string& Table) {
  if (Fields.find(';') != std::string::npos) return nullptr;
  TKdbFieldDef* Def = Owner.FieldDefsKdb().Find(Trim(Fields));
  if (!Def || (Def->DataTypeKdb() != dtLink && Def->DataTypeKdb() != dtRelation)) return nullptr;
  return SameText(BaseOf(Def->TypeText()), Table) ? Def : nullptr;
}

}  // namespace

std::string TKdbTable::MasterLinkText(TKdbTable* Master) {
  const std::string D = BaseOf(FTableName);
  const std::string M = BaseOf(Master->TableName());
  const std::string MasterFieldsText = FMasterFields;
  std::string DetailList;
  std::string MasterList;
  if (MasterFieldsText.empty()) {
    if (FDetailFields.empty()) return {};
    TKdbFieldDef* Def = LinkFieldTo(*this, FDetailFields, M);
    if (!Def) return {};
    DetailList = ColumnList(FDetailFields);
    if (Def->DataTypeKdb() == dtLink) MasterList = ColumnList(AutoIncColumn(SessionHandle(), M));
  } else {
    MasterList = ColumnList(MasterFieldsText);
    if (!FDetailFields.empty()) {
      DetailList = ColumnList(FDetailFields);
    } else if (TKdbFieldDef* Def = LinkFieldTo(*Master, MasterFieldsText, D)) {
      if (Def->DataTypeKdb() == dtLink) DetailList = ColumnList(AutoIncColumn(SessionHandle(), D));
    } else {
      DetailList = MasterList;
    }
  }
  return "$" + D + "[" + DetailList + "]=$" + M + "[" + MasterList + "]";
}

void TKdbTable::SetMasterSource(TDataSource* Value) {
  CheckMasterSource(Value);
  // Told when the source goes, so that no freed one is kept.
  if (FMasterSource && FMasterSource != Value) FMasterSource->RemoveFreeNotification(this);
  FMasterSource = Value;
  if (Value) Value->FreeNotification(this);
  if (!Value || FRelation > 0) SetupMasterLink();
}

std::string TKdbTable::MasterFields() const {
  if (!Active()) return FMasterFields;
  return FMasterLink->LinkModel ? std::string() : FMasterLink->FieldNames();
}

void TKdbTable::SetMasterFields(const std::string& Value) {
  FMasterFields = Value;
  FMasterLink->SetFieldNames(Value);
}

void TKdbTable::SetDetailFields(const std::string& Value) {
  FDetailFields = Value;
  if (FCursor > 0) SetupMasterLink();
}

void TKdbTable::SetupMasterLink() {
  if (!FMasterSource) {
    FMasterLink->SetDataSource(nullptr);
    return;
  }
  auto* Master = dynamic_cast<TKdbTable*>(FMasterSource->DataSet());
  if (Master && FMasterFields.empty()) {
    if (Master->Relation() <= 0) Master->OpenTableByName();
    char MasterText[256] = {};
    char OwnText[256] = {};
    if (KdbGetLinkInfo(FRelation, Master->Relation(), MasterText, OwnText, 255, 255) > 0) {
      FMasterLink->SetDataSource(FMasterSource);
      std::string Names;
      for (int32_t I = 0; I < Master->FieldCount(); ++I) {
        if (I > 0) Names += ";";
        Names += Master->Fields().Fields(I)->DisplayName();
      }
      FMasterLink->SetFieldNames(Names);
    }
    FMasterLink->LinkModel = true;
    return;
  }
  FMasterLink->SetDataSource(FMasterSource);
  FMasterLink->SetFieldNames(FMasterFields);
  FMasterLink->LinkModel = false;
}

void TKdbTable::LinkToMaster() {
  TDataSet* Master = FMasterLink->DataSet();
  if (!Master || !Master->Active()) return;
  Master->UpdateCursorPos();
  std::string IndexText;
  if (!FIndexName.empty()) {
    char Buffer[256] = {};
    KdbGetIndexDefinition(FRelation, FIndexName.c_str(), Buffer, 255, 1, 0);
    IndexText = Buffer;
  }
  if (auto* Table = dynamic_cast<TKdbTable*>(Master)) {
    const std::string Text = MasterLinkText(Table);
    Table->SyncCursorToActiveRecord();
    const TKdbResult Code =
        KdbLinkToMaster(FCursor, Table->Cursor(), Table->GetRecordNumber(), Text.c_str(), IndexText.c_str());
    if (Code < 0) RaiseEngineError(SessionHandle(), "Linking to master table: " + Text, Code);
  } else {
    LinkToFieldMaster(*Master, FMasterFields, FDetailFields, IndexText, FTableName);
  }
}

void TKdbTable::MasterChanged(TObject*) {
  TDataSet* Master = FMasterLink->DataSet();
  if (!Master || !Master->Active()) return;
  CheckBrowseMode();
  const int32_t RecNo = GetRecordNumber();
  LinkToMaster();
  if (RecNo > 0 && KdbGotoRecordNumber(FCursor, RecNo) == RecNo) {
    FEdgeState = 0;
    Resync(0);
  } else {
    First();
  }
}

void TKdbTable::MasterDisabled(TObject*) {
  if (FCursor > 0) KdbCloseCursor(FCursor);
  FCursor = 0;
  OpenEngineCursor();
  FFilterApplied = false;
  EnsureFilter();
  ApplyIndexName();
  First();
}

void TKdbTable::InternalInsert() {
  TDataSet* Master = FMasterLink->DataSet();
  if (!Master || !Master->Active()) {
    TKdbDataSet::InternalInsert();
    return;
  }
  // A table master is linked in the engine, which fills the link columns
  // from the master's cursor record; other masters only by condition.
  if (auto* KdbMaster = dynamic_cast<TKdbTable*>(Master)) {
    KdbGotoRecordNumber(KdbMaster->Cursor(), KdbMaster->GetRecordNumber());
    if (TRecordBuffer Buffer = KdbMaster->ActiveBuffer())
      KdbPutRecord(KdbMaster->Cursor(), Buffer, KdbMaster->RecordSize());
    TKdbDataSet::InternalInsert();
    return;
  }
  TKdbDataSet::InternalInsert();
  // The insert state starts after this; the new record's buffer is active.
  const TDataSetState Saved = SetTempState(TDataSetState::dsInsert);
  try {
    FillDetailFields(*Master, FMasterFields, FDetailFields);
  } catch (...) {
    RestoreState(Saved);
    throw;
  }
  RestoreState(Saved);
}

}  // namespace KdbDataSet
