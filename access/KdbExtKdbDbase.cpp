// The dBase file as an external table, over the engine's dBase routines.
// Texts are converted here between the file's OEM code page and the rows'
// ANSI text when the OEM character set is chosen.
#include <algorithm>

#include "access/KdbExtKdb.h"
#include "access/KdbExtTableFiles.h"
#include "engine/KdbDbase.h"
#include "foundation/KdbStream.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbRelation.h"

TDBaseTable::TDBaseTable(TcvFileSystem& FileSystem)
    : FFileSystem(FileSystem), FFile(std::make_unique<TDBaseFile>()) {}

TDBaseTable::~TDBaseTable() {
  if (FOpen) DBaseCloseFile(*FFile);
}

void TDBaseTable::SetFileName(const std::string& Name) {
  TExternalTable::SetFileName(ExtHasExtension(Name) ? Name : Name + ".dbf");
}

int32_t TDBaseTable::FieldOf(int32_t I) const {
  if (I < 0 || size_t(I) >= FFile->Fields.size())
    RaiseError("Column " + std::to_string(I) + " is not in dBase file \"" + FFileName + "\".", 0);
  return I + 1;
}

int32_t TDBaseTable::GetColumnCount() { return int32_t(FFile->Fields.size()); }

std::string TDBaseTable::GetColumnName(int32_t I) {
  std::string name = DBaseFieldName(*FFile, FieldOf(I));
  name.erase(std::find(name.begin(), name.end(), '\0'), name.end());
  return name;
}

int32_t TDBaseTable::GetColumnType(int32_t) { return -1; }

int32_t TDBaseTable::GetColumnSize(int32_t) { return 0; }

int64_t TDBaseTable::GetSize() {
  return FOpen && FFile->Stream ? std::max<int64_t>(FFile->Stream->GetSize(), 0) : 0;
}

int64_t TDBaseTable::GetPosition() {
  if (!FOpen || FEof) return GetSize();
  return std::min(GetSize(), int64_t(FFile->HeaderSize()) + int64_t(FRecNo - 1) * FFile->RecordSize());
}

// Values live in the record buffer of the open file.
int32_t TDBaseTable::ValueFieldOf(int32_t I) const {
  const int32_t field = FieldOf(I);
  if (!FOpen || FFile->Record.size() < size_t(FFile->RecordSize()))
    RaiseError("dBase file \"" + FFileName + "\" is not open.", 0);
  return field;
}

std::u16string TDBaseTable::GetValue(int32_t I) {
  const std::string text = DBaseGetFieldText(*FFile, ValueFieldOf(I));
  return FCharSet == ExtCharSetOem ? OemToWide(text) : AnsiToWide(text);
}

void TDBaseTable::SetValue(int32_t I, std::u16string_view Text) {
  const int32_t field = ValueFieldOf(I);
  const std::string text = FCharSet == ExtCharSetOem ? WideToOem(Text) : WideToAnsi(Text);
  if (const TKdbResult set = DBaseSetFieldText(*FFile, field, text); set < 0)
    RaiseError("Error while setting dBase field value.", int16_t(set));
}

void TDBaseTable::DefineFromRelation(TKdbRelation& Relation, int32_t Count) {
  if (const TKdbResult defined = DBaseDefineFields(*FFile, Relation, Count); defined < 0)
    RaiseError("Cannot copy structure to dBase table " + FFileName + ".", int16_t(-defined));
  DBaseSetCodePage(*FFile, FCharSet == ExtCharSetOem ? 850 : 1252);
}

void TDBaseTable::Open() {
  FRecNo = 0;
  FEof = true;
  if (IsWriting()) {
    // Without fields defined there is no header to write.
    if (FFile->HeaderSize() <= KdbDbaseHeaderSize)
      RaiseError("Cannot create dBase file \"" + FFileName + "\".", 0);
    if (const TKdbResult created = DBaseCreateFile(FFileSystem, FFileName, *FFile); created < 0) {
      DBaseCloseFile(*FFile);
      RaiseError("Cannot create dBase file \"" + FFileName + "\".", int16_t(created));
    }
  } else if (const TKdbResult opened = DBaseOpenFile(FFileSystem, FFileName, *FFile); opened < 0) {
    DBaseCloseFile(*FFile);
    if (opened == KdbDbaseFieldLengths) RaiseError(DBaseFieldLengthsText(*FFile), int16_t(opened));
    RaiseError("Cannot open dBase file \"" + FFileName + "\".", int16_t(opened));
  }
  FOpen = true;
}

void TDBaseTable::Close() {
  if (!FOpen) return;
  FOpen = false;
  TKdbResult result = 0;
  if (IsWriting()) {
    result = DBaseCloseMemo(*FFile);
    if (const TKdbResult finished = DBaseFinishWrite(*FFile); result == 0) result = finished;
  }
  DBaseCloseFile(*FFile);
  if (result < 0) RaiseError("Error while appending to dBase file.", int16_t(result));
}

// Reads record FRecNo, going past deleted records; the end of the file, or
// a record that cannot be read, ends the rows.
void TDBaseTable::ReadCurrent() {
  FEof = true;
  if (!FOpen) return;
  for (; FRecNo >= 1 && FRecNo <= FFile->RecordCount(); ++FRecNo) {
    if (DBaseReadRecord(*FFile, FRecNo) < 0) return;
    if (!DBaseIsDeleted(*FFile)) {
      FEof = false;
      return;
    }
  }
}

void TDBaseTable::First() {
  FRecNo = 1;
  ReadCurrent();
}

void TDBaseTable::Next() {
  ++FRecNo;
  ReadCurrent();
}

// A new record is blank: a field the row leaves out holds no value of the
// row before.
void TDBaseTable::Append() {
  std::fill(FFile->Record.begin(), FFile->Record.end(), uint8_t(' '));
  DBaseNewRecord(*FFile);
}

void TDBaseTable::Post() {
  if (const TKdbResult written = DBaseWriteRecord(*FFile, -1); written < 0)
    RaiseError("Error while appending to dBase file.", int16_t(written));
}
