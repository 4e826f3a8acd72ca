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
// --- End of table calls

// --- Cursor and record calls
// --- End of cursor and record calls

// --- Marks, searches and links
// --- End of marks, searches and links

// --- Blob, index and full-text calls
// --- End of blob, index and full-text calls

// --- Statement and other calls
// --- End of statement and other calls
