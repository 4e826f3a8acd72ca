#include "storage/tests/support/TestRelation.h"

#include <algorithm>

#include "foundation/Precondition.h"
#include "platform/classlib/Classes.h"

namespace {

constexpr TKdbResult KdbResultRecordNotFound = -19;

[[noreturn]] void NotInDouble(const char* Operation) {
  throw EcvPreconditionFailed(std::string(Operation) + " is not part of the test relation");
}

}  // namespace

TTestRelation::TTestRelation(TKdbServices& Services, int16_t Level, std::string FileName)
    : TKdbRelation(Services), FFileName(std::move(FileName)), FLevel(Level) {}

TKdbColumnDef& TTestRelation::AddColumn(std::unique_ptr<TKdbColumnDef> Def) {
  CheckPrecondition(Def != nullptr, "A column needs a definition");
  Def->SetOffset(FRecordSize);
  FRecordSize += Def->Size();
  FSchema.push_back(std::move(Def));
  return *FSchema.back();
}

TKdbColumnDef& TTestRelation::AddColumn(int16_t Type, const std::string& Name, int32_t Flags, int32_t Length) {
  const int32_t flags = Flags & ~(KdbColNullable | KdbColNullByte);
  std::unique_ptr<TKdbColumnDef> def;
  if (Length > 0 && (Type == ctString || Type == ctWideString))
    def = std::make_unique<TKdbStringColumnDef>(Name, flags, Type, Length);
  else
    def = TKdbColumnDef::CreateColumnDef(Type, Name, flags);
  CheckPrecondition(def != nullptr, "No column of that type");
  if (Type == ctFloat && FLevel < 2) def->SetSize(6);
  if ((Flags & KdbColNullable) != 0) def->SetNullable(true, FLevel);
  return AddColumn(std::move(def));
}

void TTestRelation::OpenForTest() { CheckPrecondition(Open(KdbOpenEverything) >= 0, "The test relation did not open"); }

void TTestRelation::SetIndex(int32_t Slot, const TKdbIndexDef& Definition) {
  FIndexes[Slot] = Definition;
  if (Slot > HighestIndexSlot()) SetHighestIndexSlot(int16_t(Slot));
}

int32_t TTestRelation::AppendBuffer() {
  Records.emplace_back(RecordBuffer().begin(), RecordBuffer().end());
  return int32_t(Records.size());
}

const TKdbIndexDef* TTestRelation::GetUsableIndexDef(int32_t Slot) {
  auto found = FIndexes.find(Slot);
  return found == FIndexes.end() ? nullptr : &found->second;
}

TKdbResult TTestRelation::FindKeyAt(int32_t Slot, TKdbIndexKey& Key) {
  const TKdbIndexDef* definition = GetUsableIndexDef(Slot);
  if (!definition) return -1;
  std::vector<TKdbIndexKey> keys(Records.size());
  for (size_t i = 0; i < Records.size(); ++i) BuildKey(Records[i], *definition, keys[i], int32_t(i + 1));
  bool distinct = true;
  std::sort(keys.begin(), keys.end(),
            [&](const TKdbIndexKey& A, const TKdbIndexKey& B) { return CompareKeys(A, B, distinct, *definition); });
  for (const TKdbIndexKey& key : keys)
    if (!CompareKeys(key, Key, distinct, *definition)) {
      Key = key;
      return 0;
    }
  return 1;
}

TKdbResult TTestRelation::InternalOpen(uint16_t OpenFlags) {
  if (OpenResult < 0) return OpenResult;
  SetFlags(OpenFlags);
  for (const auto& def : FSchema) {
    std::unique_ptr<TKdbColumnDef> copy = def->Clone();
    Columns().Add(std::move(copy));
  }
  FOpen = true;
  AllocateRecordBuffer();
  PrepareColumns();
  return 0;
}

TKdbResult TTestRelation::InternalClose() {
  if (CloseResult == 0) FOpen = false;
  return CloseResult;
}

TKdbResult TTestRelation::CloseIndexAt(int32_t Slot) {
  FIndexes.erase(Slot);
  return 0;
}

int32_t TTestRelation::GetBlobSize(int32_t, int32_t) { NotInDouble("GetBlobSize"); }
int32_t TTestRelation::GetMemoSize(int32_t, int32_t) { NotInDouble("GetMemoSize"); }
TKdbResult TTestRelation::ReadMemo(int32_t, int32_t, std::string&, bool, int32_t) { NotInDouble("ReadMemo"); }
uint16_t TTestRelation::GetBlobHeader(int32_t, int32_t) { NotInDouble("GetBlobHeader"); }
TKdbResult TTestRelation::ReadBlob(int32_t, int32_t, std::string&) { NotInDouble("ReadBlob"); }
TKdbResult TTestRelation::ReadWideMemo(int32_t, int32_t, std::u16string&) { NotInDouble("ReadWideMemo"); }
TKdbResult TTestRelation::CheckIntegrity(int32_t) { NotInDouble("CheckIntegrity"); }
TKdbResult TTestRelation::WriteMemo(TKdbBytes, int32_t, const std::string&) { NotInDouble("WriteMemo"); }
TKdbResult TTestRelation::WriteBlob(TKdbBytes, int32_t, const std::string&) { NotInDouble("WriteBlob"); }
TKdbResult TTestRelation::WriteWideMemo(TKdbBytes, int32_t, const std::u16string&) { NotInDouble("WriteWideMemo"); }
TKdbResult TTestRelation::SearchFulltext(const std::string&, const std::u16string&, int32_t, TKdbFulltextResult&) {
  NotInDouble("SearchFulltext");
}

TKdbResult TTestRelation::EmptyTable() {
  Records.clear();
  NotifyTableEmptied();
  return 0;
}

void TTestRelation::GetColumnOrigin(int32_t Column, std::string& Relation, std::string& ColumnName) {
  Relation = Name();
  ColumnName = GetColumnName(Column);
}

TKdbResult TTestRelation::AssignRecordId(TKdbBytes Buffer) { return SetRecordId(Buffer, NextRecordId++); }

TKdbResult TTestRelation::ReadRecord(int32_t RecNo, TKdbBytes Buffer) {
  if (RecNo < 1 || RecNo > int32_t(Records.size())) return KdbResultRecordNotFound;
  const std::vector<uint8_t>& record = Records[size_t(RecNo - 1)];
  CheckPrecondition(Buffer.size() >= record.size(), "The record buffer is too small");
  std::copy(record.begin(), record.end(), Buffer.begin());
  return 0;
}

void TTestRelation::InitRecord(TKdbBytes Buffer) { std::fill(Buffer.begin(), Buffer.end(), uint8_t(0)); }

TKdbResult TTestRelation::AppendRecord(TKdbBytes Buffer, TKdbBytes) {
  int32_t id = 0;
  if (GetRecordId(Buffer, id) > 0 && id < 1) AssignRecordId(Buffer);
  Records.emplace_back(Buffer.begin(), Buffer.end());
  return 0;
}

TKdbResult TTestRelation::DeleteRecord(TKdbConstBytes, int32_t RecNo) {
  if (RecNo < 1 || RecNo > int32_t(Records.size())) return KdbResultRecordNotFound;
  Records.erase(Records.begin() + (RecNo - 1));
  return 0;
}

TKdbResult TTestRelation::GetRecordIdText(int32_t Id, std::u16string& Text) {
  Text.clear();
  const TKdbResult recNo = FindRecordNoById(Id);
  if (recNo <= 0) return KdbResultRecordNotFound;
  ReadRecord(recNo, RecordBuffer());
  GetKeyText(RecordBuffer(), SysIdSlot(), Text);
  return 0;
}

TKdbResult TTestRelation::BeginRead() {
  if (ReadLockResult < 0) return ReadLockResult;
  ++ReadDepth;
  ++ReadLocksTaken;
  return 0;
}

void TTestRelation::EndRead() {
  CheckPrecondition(ReadDepth > 0, "EndRead without BeginRead");
  --ReadDepth;
}

TKdbIndexDef IndexDefOf(std::initializer_list<TKdbIndexField> Fields) {
  TKdbIndexDef def{};
  int32_t i = 0;
  for (const TKdbIndexField& f : Fields) SetIndexDefField(def, i++, f.ColumnWord, f.Size, f.Type);
  return def;
}

void MakeIdTable(TTestRelation& R, std::initializer_list<const char*> Names) {
  R.AddColumn(ctRecordId, "Id");
  R.AddColumn(ctString, "Name", 0, 20);
  TKdbIndexDef byId{}, byName{};
  SetIndexDefField(byId, 0, 1, 4, ctRecordId);
  SetIndexDefField(byName, 0, 2, 21, ctString);
  R.IdDefinition = byName;
  R.OpenForTest();
  R.SetIndex(0, byId);
  R.SetIndex(1, byName);
  R.SetSystemIndexSlots(0, 1, KdbNoIndexSlot);
  for (const char* name : Names) {
    R.InitRecord(R.RecordBuffer());
    R.AssignRecordId(R.RecordBuffer());
    R.SetString(R.RecordBuffer(), 2, name, false);
    R.AppendBuffer();
  }
}
