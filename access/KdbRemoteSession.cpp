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
