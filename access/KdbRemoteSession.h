// A session of a database server: the calls of the flat interface on a
// remote handle reach it here, one operation per call, with the handle and
// the arguments as the caller gave them.  Until the pipe to the server is
// built, opening fails and every operation answers that the server is not
// available.
#pragma once

#include <cstdint>
#include <string>

#include "access/KdbEngineInterface.h"
#include "foundation/SessionList.h"

class TKdbRemoteSession : public TKdbSession {
public:
  // Location: the database, "@" and the server.
  explicit TKdbRemoteSession(std::string Location);

  bool IsOpen() override { return FServerSessionNo > 0; }
  // Connects to the server: the server's session number, or the failure.
  TKdbResult Open(int16_t SessionNo) override;
  void Close() override { FServerSessionNo = 0; }

  const std::string& Location() const { return FLocation; }
  int16_t ClientSessionNo() const { return FClientSessionNo; }

  // --- Frame
  virtual TKdbResult CloseSession(TKdbSessionHandle Session);
  virtual TKdbResult CloseDatabase(TKdbSessionHandle Session);
  virtual TKdbResult OpenCursor(TKdbRelationHandle Relation, const char* Name);
  virtual TKdbResult CloseCursor(TKdbCursorHandle Cursor);
  // --- End of frame

  // --- Session and database calls
  // --- End of session and database calls

  // --- Table calls
  // --- End of table calls

  // --- Cursor and record calls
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
  virtual TKdbResult LocateKey(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* KeyText,
                               uint8_t* Flag);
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
  // --- End of blob, index and full-text calls

  // --- Statement and other calls
  // --- End of statement and other calls

protected:
  // What every operation answers while no server can be reached.
  static TKdbResult Unavailable() { return KdbErrServerUnavailable; }

  std::string FLocation;
  int16_t FClientSessionNo = 0;
  int16_t FServerSessionNo = 0;
};
