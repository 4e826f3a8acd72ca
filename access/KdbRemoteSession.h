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
  // --- End of marks, searches and links

  // --- Blob, index and full-text calls
  // The record types are those of access/KdbRecords.h.
  virtual TKdbResult OpenBlob(TKdbCursorHandle Cursor, int16_t Column, int32_t MaxLength, uint16_t* TypeWord);
  virtual TKdbResult ReadBlob(TKdbCursorHandle Cursor, uint8_t* Buffer, int32_t Size);
  virtual TKdbResult WriteBlob(TKdbCursorHandle Cursor, int16_t Column, const uint8_t* Buffer, int32_t Length);
  virtual TKdbResult GetIndexNames(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLength);
  virtual TKdbResult GetIndexDefinition(TKdbRelationHandle Relation, const char* Name, char* Buffer,
                                        int16_t MaxLength, uint8_t UseNames, uint8_t SizeMode);
  virtual TKdbResult CreateIndex(TKdbRelationHandle Relation, const char* Name, const char* Definition,
                                 uint8_t Unique, int32_t Capacity, TKdbProgressCallback Progress);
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
  // --- End of statement and other calls

protected:
  // What every operation answers while no server can be reached.
  static TKdbResult Unavailable() { return KdbErrServerUnavailable; }

  std::string FLocation;
  int16_t FClientSessionNo = 0;
  int16_t FServerSessionNo = 0;
};
