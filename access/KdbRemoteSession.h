// A session of a database server: the calls of the flat interface on a
// remote handle reach it here, one operation per call, with the handle and
// the arguments as the caller gave them.  Each operation sends one request
// of the operation table (access/KdbRemoteOperations.h) over the server's
// pipe and answers from the response, in the form the local engine gives.
//
// Handles: the server numbers its objects as the local engine does.  The
// client sees a server cursor c as client session * 256 + c and a server
// table t as (client session - 1) * 256 + t; towards the server a relation
// goes as (server session - 1) * 256 + t.  Values of 0 or less are results.
//
// Results of the pipe: -106 when the server cannot be reached, a write or a
// read fails, the response is empty or does not come in time; -108 when the
// response is not the request's or does not hold its fields.  After a
// time-out the connection is closed (a late answer would be taken for the
// next one) and every later call gives -106 until the session is closed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/KdbEngineInterface.h"
#include "access/KdbRecords.h"
#include "access/KdbRemoteFormatter.h"
#include "access/KdbRemoteOperations.h"
#include "foundation/SessionList.h"

class TKdbClientNamedPipe;

class TKdbRemoteSession : public TKdbSession {
public:
  // Location: the database, "@" and the server.
  explicit TKdbRemoteSession(std::string Location);
  ~TKdbRemoteSession() override;

  bool IsOpen() override { return FServerSessionNo > 0; }
  // Connects to the server: the server's session number, or the failure.
  TKdbResult Open(int16_t SessionNo) override;
  // Ends the pipe; sends nothing.
  void Close() override;

  const std::string& Location() const { return FLocation; }
  // Why the last Open could not reach the server: the pipe's text (the
  // socket, its folder, owner and rights), empty when it could.
  const std::string& OpenFailure() const { return FOpenFailure; }
  int16_t ClientSessionNo() const { return FClientSessionNo; }
  int16_t ServerSessionNo() const { return FServerSessionNo; }

  // The longest wait for a response, in milliseconds.
  int32_t Timeout = 20000;

  // Sends the request Opcode with Args (handles as the client knows them)
  // and reads the response's fields into Out: 0, -106 or -108.  The first
  // result is already converted to a client handle where the row says so.
  TKdbResult Call(int16_t Opcode, const TKdbWireValues& Args, TKdbWireValues& Out);
  // Call, answering the first result.
  TKdbResult Simple(int16_t Opcode, const TKdbWireValues& Args);

  // Handle forms.
  int16_t ToServerCursor(int32_t Cursor) const { return int16_t(Cursor & 0xFF); }
  int16_t ToServerRelation(int32_t Relation) const { return int16_t((FServerSessionNo - 1) * 256 + (Relation & 0xFF)); }
  int16_t ToClientCursor(int32_t Cursor) const { return int16_t(FClientSessionNo * 256 + (Cursor & 0xFF)); }
  int16_t ToClientRelation(int32_t Relation) const { return int16_t((FClientSessionNo - 1) * 256 + (Relation & 0xFF)); }

  // --- Frame
  virtual TKdbResult CloseSession(TKdbSessionHandle Session);
  virtual TKdbResult CloseDatabase(TKdbSessionHandle Session);
  virtual TKdbResult OpenCursor(TKdbRelationHandle Relation, const char* Name);
  virtual TKdbResult CloseCursor(TKdbCursorHandle Cursor);
  // --- End of frame

  // --- Session and database calls
  // The database is named to the server by the location's database part:
  // a caller may pass the whole location the session was opened with.
  virtual TKdbResult CreateDatabase(TKdbSessionHandle Session, int16_t Kind, const char* Location, int16_t WithCatalog,
                                    int16_t Encryption, const char16_t* Password);
  virtual TKdbResult OpenDatabase(TKdbSessionHandle Session, const char* Location, const char16_t* UserName,
                                  const char16_t* Password, int32_t CacheSize, uint16_t Flags);
  virtual TKdbResult IsSingleFileDatabase(TKdbSessionHandle Session);
  virtual TKdbResult GetSessionInfo(TKdbSessionHandle Session, int16_t* Info);
  virtual TKdbResult GetLastError(TKdbSessionHandle Session, int16_t* ErrorNo, char* Buffer, int16_t MaxLen);
  virtual TKdbResult GetErrorSource(TKdbSessionHandle Session, char16_t* Buffer, int16_t MaxLen);
  virtual TKdbResult SetSessionConfig(TKdbSessionHandle Session, const class TKdbSessionConfig* Config);
  virtual TKdbResult GetSessionConfig(TKdbSessionHandle Session, class TKdbSessionConfig* Config);
  virtual TKdbResult SetSessionOptions(TKdbSessionHandle Session, uint8_t CaretSort, uint8_t CaseSensitive,
                                       int32_t LockTimeout);
  virtual TKdbResult SetFileDefaults(TKdbSessionHandle Session, int32_t IndexPageSize, int32_t BlobBlockSize);
  virtual TKdbResult CloseUnusedTables(TKdbSessionHandle Session);
  virtual TKdbResult AddTableLink(TKdbSessionHandle Session, const char* LinkText);
  virtual TKdbResult GetTableLinks(TKdbSessionHandle Session, char16_t* Buffer, int32_t MaxLen);
  virtual TKdbResult SetPrimaryTable(TKdbSessionHandle Session, TKdbRelationHandle Relation);
  // --- End of session and database calls

  // --- Table calls
  virtual TKdbResult CreateTable(TKdbSessionHandle Session, const TKdbTableSpec* Table, const char16_t* Password,
                                 int16_t FieldCount, const TKdbFieldSpecList& Fields, int16_t KeyCount,
                                 const TKdbKeySpecList& Keys, int16_t CheckCount, const TKdbCheckSpecList& Checks,
                                 int16_t ForeignKeyCount, const TKdbIntegrityRuleSpecList& ForeignKeys);
  virtual TKdbResult OpenTable(TKdbSessionHandle Session, const char16_t* Name, const char16_t* Password,
                               uint16_t Flags, uint8_t Option, uint8_t Tolerant);
  virtual TKdbResult FindTable(TKdbSessionHandle Session, const char16_t* Name);
  virtual TKdbResult TableExists(TKdbSessionHandle Session, const char* Name);
  virtual TKdbResult DropTable(TKdbSessionHandle Session, const char16_t* Name, const char16_t* Password);
  virtual TKdbResult RenameTable(TKdbSessionHandle Session, const char16_t* Table, const char16_t* NewName,
                                 const char16_t* Password);
  virtual TKdbResult GetTableNames(TKdbSessionHandle Session, char* Buffer, int32_t MaxLen);
  virtual TKdbResult CloseTable(TKdbRelationHandle Relation);
  virtual TKdbResult GetTableName(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLen, uint8_t Which);
  virtual TKdbResult ExpandTableFileName(TKdbRelationHandle Relation, const char* FileName, char* Buffer,
                                         int16_t MaxLen);
  virtual TKdbResult GetTableInfo(TKdbRelationHandle Relation, TKdbTableSpec* Table);
  virtual TKdbResult GetTableStatistics(TKdbRelationHandle Relation, TKdbTableStatistics* Statistics);
  virtual TKdbResult GetTableRecordCount(TKdbRelationHandle Relation);
  virtual TKdbResult GetCheckCount(TKdbRelationHandle Relation);
  virtual TKdbResult GetCheck(TKdbRelationHandle Relation, int16_t N, TKdbCheckSpec* Check);
  virtual TKdbResult GetForeignKeyCount(TKdbRelationHandle Relation);
  virtual TKdbResult GetForeignKey(TKdbRelationHandle Relation, int16_t N, TKdbIntegrityRuleSpec* Key);
  virtual TKdbResult AlterTable(TKdbRelationHandle Relation, const TKdbTableSpec* Table, const char16_t* Password,
                                int16_t FieldCount, const TKdbFieldSpecList& Fields, int16_t KeyCount,
                                const TKdbKeySpecList& Keys, int16_t CheckCount, const TKdbCheckSpecList& Checks,
                                int16_t ForeignKeyCount, const TKdbIntegrityRuleSpecList& ForeignKeys,
                                TKdbProgressCallback Progress);
  virtual TKdbResult GetMasterLink(TKdbRelationHandle Relation, char* MasterBuffer, char* OwnBuffer,
                                   int16_t MasterMaxLen, int16_t OwnMaxLen);
  virtual TKdbResult GetLinkInfo(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* MasterBuffer,
                                 char* OwnBuffer, int16_t MasterMaxLen, int16_t OwnMaxLen);
  virtual TKdbResult GetLinkedTableNames(TKdbRelationHandle Relation, char* Buffer, int32_t Size);
  virtual TKdbResult GetRelationFieldNames(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* Buffer,
                                           int16_t MaxLen);
  // --- End of table calls

  // --- Cursor and record calls
  // (The record types are named where they are used: this header needs no more of them.)
  virtual TKdbResult GetCursorRelation(TKdbCursorHandle Cursor);
  virtual TKdbResult GetTableLevel(TKdbCursorHandle Cursor);
  virtual TKdbResult GetFieldCount(TKdbCursorHandle Cursor);
  virtual TKdbResult GetFieldDef(TKdbCursorHandle Cursor, int16_t FieldNo, class TKdbFieldSpec* Rec);
  virtual TKdbResult GetFieldType(TKdbCursorHandle Cursor, int16_t FieldNo);
  virtual TKdbResult GetFieldNo(TKdbCursorHandle Cursor, const char* FieldName);
  virtual TKdbResult GetEnumValue(TKdbCursorHandle Cursor, int16_t FieldNo, const char* ValueName);
  virtual TKdbResult GetRecordSize(TKdbCursorHandle Cursor);
  virtual TKdbResult GetRecordCount(TKdbCursorHandle Cursor);
  virtual TKdbResult First(TKdbCursorHandle Cursor);
  virtual TKdbResult Last(TKdbCursorHandle Cursor);
  virtual TKdbResult MoveBy(TKdbCursorHandle Cursor, int32_t N);
  virtual TKdbResult GetRecordNumber(TKdbCursorHandle Cursor);
  virtual TKdbResult GotoRecordNumber(TKdbCursorHandle Cursor, int32_t RecNo);
  virtual TKdbResult GetSequenceNo(TKdbCursorHandle Cursor);
  virtual TKdbResult SetSequenceNo(TKdbCursorHandle Cursor, int32_t N);
  virtual TKdbResult IsSequenced(TKdbCursorHandle Cursor);
  virtual TKdbResult Refresh(TKdbCursorHandle Cursor, bool CheckChanges);
  virtual TKdbResult GetRecord(TKdbCursorHandle Cursor, void* Buffer, int32_t BufferSize);
  virtual TKdbResult PutRecord(TKdbCursorHandle Cursor, const void* Buffer, int32_t BufferSize);
  virtual TKdbResult Insert(TKdbCursorHandle Cursor);
  virtual TKdbResult InsertCopy(TKdbCursorHandle Cursor);
  virtual TKdbResult InsertLinked(TKdbCursorHandle Cursor, TKdbCursorHandle Master);
  virtual TKdbResult PostInsert(TKdbCursorHandle Cursor);
  virtual TKdbResult CancelInsert(TKdbCursorHandle Cursor);
  virtual TKdbResult Edit(TKdbCursorHandle Cursor);
  virtual TKdbResult PostEdit(TKdbCursorHandle Cursor);
  virtual TKdbResult CancelEdit(TKdbCursorHandle Cursor);
  virtual TKdbResult Delete(TKdbCursorHandle Cursor);
  virtual TKdbResult CanModify(TKdbCursorHandle Cursor);
  virtual TKdbResult AssignAutoInc(TKdbCursorHandle Cursor, int32_t Value);
  virtual TKdbResult GetRecordId(TKdbCursorHandle Cursor);
  virtual TKdbResult GetLinkText(TKdbCursorHandle Cursor, int16_t FieldNo, int32_t RecordId, char16_t* Buffer,
                                 int16_t MaxLength);
  virtual TKdbResult ResolveLink(TKdbCursorHandle Cursor, int16_t FieldNo, const char16_t* IdText, int16_t* Exactness);
  virtual TKdbResult EmptyTable(TKdbCursorHandle Cursor);
  virtual TKdbResult GetLockInfo(TKdbCursorHandle Cursor, struct TKdbLockInfo* Info);
  // --- End of cursor and record calls

  // --- Marks, searches and links
  virtual TKdbResult MarkRecords(TKdbCursorHandle Cursor, const int32_t* RecordNumbers, int32_t Count);
  virtual TKdbResult GetMarks(TKdbCursorHandle Cursor, int32_t* Buffer);
  virtual TKdbResult GetMarkCount(TKdbCursorHandle Cursor);
  virtual TKdbResult ToggleMark(TKdbCursorHandle Cursor);
  virtual TKdbResult ClearMarks(TKdbCursorHandle Cursor);
  virtual TKdbResult IsMarked(TKdbCursorHandle Cursor, int32_t RecordNo);
  virtual TKdbResult NextMarked(TKdbCursorHandle Cursor, int32_t Direction, uint8_t FromStart);
  virtual TKdbResult SortMarks(TKdbCursorHandle Cursor, const char* SortExpression);
  virtual TKdbResult SetMarkFilter(TKdbCursorHandle Cursor, uint8_t On);
  virtual TKdbResult DeleteMarked(TKdbCursorHandle Cursor, TKdbProgressCallback Progress, uint8_t Flag);
  virtual TKdbResult MarkDuplicates(TKdbCursorHandle Cursor, TKdbProgressCallback Progress);
  virtual TKdbResult SetFilter(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags);
  virtual TKdbResult FindByCondition(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags,
                                     TKdbProgressCallback Progress);
  virtual TKdbResult LocateKey(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* KeyText, uint8_t* Flag);
  virtual TKdbResult LocateRecordKey(TKdbCursorHandle Cursor, const char* IndexName, const uint8_t* Record,
                                     uint8_t* Flag);
  virtual TKdbResult CompareRecords(TKdbCursorHandle Cursor, const char* IndexName, int32_t RecordNo1,
                                    int32_t RecordNo2);
  virtual TKdbResult GetKeyText(TKdbCursorHandle Cursor, char* Buffer, int32_t MaxLen);
  virtual TKdbResult LinkToMaster(TKdbCursorHandle Cursor, TKdbCursorHandle Master, int32_t MasterRecordNo,
                                  const char* LinkText, const char* IndexText);
  virtual TKdbResult OpenRelationCursor(TKdbCursorHandle Cursor, const uint8_t* Record, const char* ColumnName);
  virtual TKdbResult UpdateRelationLink(TKdbCursorHandle Cursor, int32_t FirstId, int32_t OldSecondId,
                                        int32_t NewSecondId);
  virtual TKdbResult ReplaceCurrent(TKdbCursorHandle Cursor, const char* Assignments);
  virtual TKdbResult ReplaceAll(TKdbCursorHandle Cursor, const char* Assignments, const char* Condition,
                                TKdbProgressCallback Progress, uint8_t Flag);
  // --- End of marks, searches and links

  // --- Blob, index and full-text calls
  // The record types are those of access/KdbRecords.h.
  virtual TKdbResult OpenBlob(TKdbCursorHandle Cursor, int16_t Column, int32_t MaxLength, uint16_t* TypeWord);
  virtual TKdbResult ReadBlob(TKdbCursorHandle Cursor, uint8_t* Buffer, int32_t Size);
  virtual TKdbResult WriteBlob(TKdbCursorHandle Cursor, int16_t Column, const uint8_t* Buffer, int32_t Length);
  virtual TKdbResult GetIndexNames(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLength);
  virtual TKdbResult GetIndexDefinition(TKdbRelationHandle Relation, const char* Name, char* Buffer, int16_t MaxLength,
                                        uint8_t UseNames, uint8_t SizeMode);
  virtual TKdbResult CreateIndex(TKdbRelationHandle Relation, const char* Name, const char* Definition, uint8_t Unique,
                                 int32_t Capacity, TKdbProgressCallback Progress);
  virtual TKdbResult DropIndex(TKdbRelationHandle Relation, const char* Name);
  virtual TKdbResult RegenerateIndexes(TKdbRelationHandle Relation, const char* Name, TKdbProgressCallback Progress);
  virtual TKdbResult GetIndexInfo(TKdbRelationHandle Relation, const char* Name, class TKdbIndexInfo* Info);
  virtual TKdbResult SetIndex(TKdbCursorHandle Cursor, const char* Name, uint8_t SwapMarks);
  virtual TKdbResult SetSortIndex(TKdbCursorHandle Cursor, const char* Name);
  virtual TKdbResult GetCurrentIndex(TKdbCursorHandle Cursor);
  virtual TKdbResult GetCurrentIndexName(TKdbCursorHandle Cursor, char* Buffer, int16_t MaxLength);
  virtual TKdbResult GetFulltextIndexCount(TKdbRelationHandle Relation);
  virtual TKdbResult GetFulltextIndex(TKdbRelationHandle Relation, int16_t N, class TKdbFulltextIndexInfo* Info);
  virtual TKdbResult CreateFulltextIndex(TKdbRelationHandle Relation, const char* Name, const char* Columns,
                                         const char* Dictionary, TKdbProgressCallback Progress);
  virtual TKdbResult CreateKeywordIndex(TKdbRelationHandle Relation, class TKdbKeywordIndexSpec* Definition,
                                        TKdbProgressCallback Progress);
  virtual TKdbResult FullTextSearch(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* Expression,
                                    int16_t Option);
  virtual TKdbResult FullTextSearchTables(TKdbCursorHandle Cursor, const class TKdbFullTextSearchBlock* Block,
                                          uint8_t Flag, TKdbProgressCallback Progress);
  // --- End of blob, index and full-text calls

  // --- Statement and other calls
  virtual TKdbResult CloseStatement(TKdbStatementHandle Statement);
  virtual TKdbResult CompileExpression(TKdbSessionHandle Session, int16_t Kind, const TKdbTableHdlList& Cursors,
                                       uint8_t* Buffer, const char16_t* Expression, int32_t BufferSize);
  virtual TKdbResult CompileCursorExpression(TKdbCursorHandle Cursor, uint8_t* Buffer, const char16_t* Expression,
                                             int32_t BufferSize);
  virtual TKdbResult CompileCondition(TKdbSessionHandle Session, const TKdbTableHdlList& Cursors, int16_t Kind,
                                      uint8_t* Buffer, const char16_t* Condition, int32_t BufferSize);
  // --- End of statement and other calls

protected:
  // The request frame: empties the buffer and writes marker and opcode.
  void BeginRequest(int16_t Opcode);
  // Sends the buffer and takes the whole response into it: 0 with the
  // buffer on the first result, -106 or -108.
  TKdbResult Exchange();
  // The relation of another argument, in this session or not.
  bool IsOwnRelation(int32_t Relation) const { return ((Relation >> 8) + 1) == FClientSessionNo; }
  bool IsOwnCursor(int32_t Cursor) const { return (Cursor >> 8) == FClientSessionNo; }
  // Another session's cursor would reach the server as this session's
  // cursor of the same low byte: the whole list is refused then.
  bool AreOwnCursors(const TKdbTableHdlList& Cursors) const {
    return std::all_of(Cursors.begin(), Cursors.end(), [this](int16_t Cursor) { return IsOwnCursor(Cursor); });
  }
  // The record size of a cursor, asked of the server: the size or a
  // negative result.
  TKdbResult RecordSizeOf(TKdbCursorHandle Cursor);

  std::string FLocation;
  std::string FOpenFailure;
  int16_t FClientSessionNo = 0;
  int16_t FServerSessionNo = 0;
  std::unique_ptr<TKdbClientNamedPipe> FPipe;
  std::vector<uint8_t> FBuffer;
  TKdbFormatter FFormatter{FBuffer};
  int16_t FLastOpcode = 0;
};
