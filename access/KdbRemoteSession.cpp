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
