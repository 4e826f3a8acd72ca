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
// --- End of statement and other calls
