#include "access/KdbRemoteSession.h"

#include <utility>

TKdbRemoteSession::TKdbRemoteSession(std::string Location) : FLocation(std::move(Location)) {}

TKdbResult TKdbRemoteSession::Open(int16_t SessionNo) {
  FClientSessionNo = SessionNo;
  return Unavailable();
}

// --- Frame

TKdbResult TKdbRemoteSession::CloseSession(TKdbSessionHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CloseDatabase(TKdbSessionHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::OpenCursor(TKdbRelationHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CloseCursor(TKdbCursorHandle) { return Unavailable(); }

// --- End of frame

// --- Session and database calls

TKdbResult TKdbRemoteSession::CreateDatabase(TKdbSessionHandle, int16_t, const char*, int16_t, int16_t,
                                             const char16_t*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::OpenDatabase(TKdbSessionHandle, const char*, const char16_t*, const char16_t*, int32_t,
                                           uint16_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::IsSingleFileDatabase(TKdbSessionHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetSessionInfo(TKdbSessionHandle, int16_t*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetLastError(TKdbSessionHandle, int16_t*, char*, int16_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetErrorSource(TKdbSessionHandle, char16_t*, int16_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetSessionConfig(TKdbSessionHandle, const TKdbSessionConfig*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetSessionConfig(TKdbSessionHandle, TKdbSessionConfig*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetSessionOptions(TKdbSessionHandle, uint8_t, uint8_t, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetFileDefaults(TKdbSessionHandle, int32_t, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CloseUnusedTables(TKdbSessionHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::AddTableLink(TKdbSessionHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetTableLinks(TKdbSessionHandle, char16_t*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetPrimaryTable(TKdbSessionHandle, TKdbRelationHandle) { return Unavailable(); }

// --- End of session and database calls

// --- Table calls

TKdbResult TKdbRemoteSession::CreateTable(TKdbSessionHandle, const TKdbTableSpec*, const char16_t*, int16_t,
                                          const TKdbFieldSpecList&, int16_t, const TKdbKeySpecList&, int16_t,
                                          const TKdbCheckSpecList&, int16_t, const TKdbIntegrityRuleSpecList&) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::OpenTable(TKdbSessionHandle, const char16_t*, const char16_t*, uint16_t, uint8_t,
                                        uint8_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::FindTable(TKdbSessionHandle, const char16_t*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::TableExists(TKdbSessionHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::DropTable(TKdbSessionHandle, const char16_t*, const char16_t*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::RenameTable(TKdbSessionHandle, const char16_t*, const char16_t*, const char16_t*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::GetTableNames(TKdbSessionHandle, char*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CloseTable(TKdbRelationHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetTableName(TKdbRelationHandle, char*, int16_t, uint8_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::ExpandTableFileName(TKdbRelationHandle, const char*, char*, int16_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::GetTableInfo(TKdbRelationHandle, TKdbTableSpec*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetTableStatistics(TKdbRelationHandle, TKdbTableStatistics*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetTableRecordCount(TKdbRelationHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetCheckCount(TKdbRelationHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetCheck(TKdbRelationHandle, int16_t, TKdbCheckSpec*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetForeignKeyCount(TKdbRelationHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetForeignKey(TKdbRelationHandle, int16_t, TKdbIntegrityRuleSpec*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::AlterTable(TKdbRelationHandle, const TKdbTableSpec*, const char16_t*, int16_t,
                                         const TKdbFieldSpecList&, int16_t, const TKdbKeySpecList&, int16_t,
                                         const TKdbCheckSpecList&, int16_t, const TKdbIntegrityRuleSpecList&,
                                         TKdbProgressCallback) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::GetMasterLink(TKdbRelationHandle, char*, char*, int16_t, int16_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::GetLinkInfo(TKdbRelationHandle, TKdbRelationHandle, char*, char*, int16_t, int16_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::GetLinkedTableNames(TKdbRelationHandle, char*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetRelationFieldNames(TKdbRelationHandle, TKdbRelationHandle, char*, int16_t) {
  return Unavailable();
}

// --- End of table calls

// --- Cursor and record calls

TKdbResult TKdbRemoteSession::GetCursorRelation(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetTableLevel(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetFieldCount(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetFieldDef(TKdbCursorHandle, int16_t, TKdbFieldSpec*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetFieldType(TKdbCursorHandle, int16_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetFieldNo(TKdbCursorHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetEnumValue(TKdbCursorHandle, int16_t, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetRecordSize(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetRecordCount(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::First(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::Last(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::MoveBy(TKdbCursorHandle, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetRecordNumber(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GotoRecordNumber(TKdbCursorHandle, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetSequenceNo(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetSequenceNo(TKdbCursorHandle, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::IsSequenced(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::Refresh(TKdbCursorHandle, bool) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetRecord(TKdbCursorHandle, void*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::PutRecord(TKdbCursorHandle, const void*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::Insert(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::InsertCopy(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::InsertLinked(TKdbCursorHandle, TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::PostInsert(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CancelInsert(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::Edit(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::PostEdit(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CancelEdit(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::Delete(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CanModify(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::AssignAutoInc(TKdbCursorHandle, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetRecordId(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetLinkText(TKdbCursorHandle, int16_t, int32_t, char16_t*, int16_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::ResolveLink(TKdbCursorHandle, int16_t, const char16_t*, int16_t*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::EmptyTable(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetLockInfo(TKdbCursorHandle, TKdbLockInfo*) { return Unavailable(); }

// --- End of cursor and record calls

// --- Marks, searches and links
TKdbResult TKdbRemoteSession::MarkRecords(TKdbCursorHandle, const int32_t*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetMarks(TKdbCursorHandle, int32_t*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetMarkCount(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::ToggleMark(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::ClearMarks(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::IsMarked(TKdbCursorHandle, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::NextMarked(TKdbCursorHandle, int32_t, uint8_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SortMarks(TKdbCursorHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetMarkFilter(TKdbCursorHandle, uint8_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::DeleteMarked(TKdbCursorHandle, TKdbProgressCallback, uint8_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::MarkDuplicates(TKdbCursorHandle, TKdbProgressCallback) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetFilter(TKdbCursorHandle, const char16_t*, uint16_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::FindByCondition(TKdbCursorHandle, const char16_t*, uint16_t, TKdbProgressCallback) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::LocateKey(TKdbCursorHandle, const char*, const char16_t*, uint8_t*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::LocateRecordKey(TKdbCursorHandle, const char*, const uint8_t*, uint8_t*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::CompareRecords(TKdbCursorHandle, const char*, int32_t, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetKeyText(TKdbCursorHandle, char*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::LinkToMaster(TKdbCursorHandle, TKdbCursorHandle, int32_t, const char*, const char*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::OpenRelationCursor(TKdbCursorHandle, const uint8_t*, const char*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::UpdateRelationLink(TKdbCursorHandle, int32_t, int32_t, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::ReplaceCurrent(TKdbCursorHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::ReplaceAll(TKdbCursorHandle, const char*, const char*, TKdbProgressCallback, uint8_t) {
  return Unavailable();
}
// --- End of marks, searches and links

// --- Blob, index and full-text calls

TKdbResult TKdbRemoteSession::OpenBlob(TKdbCursorHandle, int16_t, int32_t, uint16_t*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::ReadBlob(TKdbCursorHandle, uint8_t*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::WriteBlob(TKdbCursorHandle, int16_t, const uint8_t*, int32_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetIndexNames(TKdbRelationHandle, char*, int16_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetIndexDefinition(TKdbRelationHandle, const char*, char*, int16_t, uint8_t, uint8_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::CreateIndex(TKdbRelationHandle, const char*, const char*, uint8_t, int32_t,
                                          TKdbProgressCallback) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::DropIndex(TKdbRelationHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::RegenerateIndexes(TKdbRelationHandle, const char*, TKdbProgressCallback) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::GetIndexInfo(TKdbRelationHandle, const char*, class TKdbIndexInfo*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::SetIndex(TKdbCursorHandle, const char*, uint8_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::SetSortIndex(TKdbCursorHandle, const char*) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetCurrentIndex(TKdbCursorHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetCurrentIndexName(TKdbCursorHandle, char*, int16_t) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetFulltextIndexCount(TKdbRelationHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::GetFulltextIndex(TKdbRelationHandle, int16_t, class TKdbFulltextIndexInfo*) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::CreateFulltextIndex(TKdbRelationHandle, const char*, const char*, const char*,
                                                  TKdbProgressCallback) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::CreateKeywordIndex(TKdbRelationHandle, class TKdbKeywordIndexSpec*,
                                                 TKdbProgressCallback) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::FullTextSearch(TKdbCursorHandle, const char*, const char16_t*, int16_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::FullTextSearchTables(TKdbCursorHandle, const class TKdbFullTextSearchBlock*, uint8_t,
                                                   TKdbProgressCallback) {
  return Unavailable();
}

// --- End of blob, index and full-text calls

// --- Statement and other calls

TKdbResult TKdbRemoteSession::CloseStatement(TKdbStatementHandle) { return Unavailable(); }
TKdbResult TKdbRemoteSession::CompileExpression(TKdbSessionHandle, int16_t, const TKdbTableHdlList&, uint8_t*,
                                                const char16_t*, int32_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::CompileCursorExpression(TKdbCursorHandle, uint8_t*, const char16_t*, int32_t) {
  return Unavailable();
}
TKdbResult TKdbRemoteSession::CompileCondition(TKdbSessionHandle, const TKdbTableHdlList&, int16_t, uint8_t*,
                                               const char16_t*, int32_t) {
  return Unavailable();
}

// --- End of statement and other calls
