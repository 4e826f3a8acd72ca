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
  // --- End of table calls

  // --- Cursor and record calls
  // --- End of cursor and record calls

  // --- Marks, searches and links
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
