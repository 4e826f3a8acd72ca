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
// --- End of blob, index and full-text calls

// --- Statement and other calls
// --- End of statement and other calls
