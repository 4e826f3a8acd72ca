// The operations of the remote session: each flat call sends its row of the
// operation table and fills the caller's buffers from the response.
#include <algorithm>
#include <cstring>
#include <string>

#include "access/KdbRemoteSession.h"
#include "foundation/Memory.h"
#include "foundation/SessionNames.h"
#include "storage/KdbColumnDef.h"
#include "storage/KdbLockFile.h"

namespace {

// Txt, WTxt and Bytes let an operation write its arguments as one braced list, in the order of its
// row of the table. Narrow text, wide text and raw blocks become different kinds of wire value, so
// the helper chosen has to match the field at that place.
TKdbWireValue Txt(const char* Text) { return TKdbWireValue::Of(KdbText(Text)); }
TKdbWireValue WTxt(const char16_t* Text) { return TKdbWireValue::Of(KdbWideText(Text)); }
TKdbWireValue Bytes(const void* Data, size_t Count) {
  // A null Data still yields a block of Count zero bytes, so the field keeps the length that the
  // call announces. Bytes(nullptr, 4), for instance, sends four zeros.
  return TKdbWireValue::Of(Data ? std::string(static_cast<const char*>(Data), Count) : std::string(Count, '\0'));
}
// A null record travels as a zero-filled block of TRecord::RecordSize bytes, so the operations
// that use this helper need no null check of their own.
template <class TRecord>
TKdbWireValue Record(const TRecord* Rec) {
  return Rec ? Bytes(Rec->Bytes.data(), Rec->Bytes.size()) : Bytes(nullptr, TRecord::RecordSize);
}
// The first Count records of a list, each a block.
template <class TList>
TKdbWireValue RecordList(const TList& List, int16_t Count) {
  TKdbWireValue value;
  // A negative Count has to become 0 before the cast to size_t; otherwise -1 would turn into a
  // huge number and the whole list would be sent. With three records in List, a Count of 5 sends
  // three, 2 sends two and -1 sends none.
  const size_t count = std::min(size_t(std::max<int16_t>(Count, 0)), List.size());
  for (size_t i = 0; i < count; ++i)
    value.Items.emplace_back(reinterpret_cast<const char*>(List[i].Bytes.data()), List[i].Bytes.size());
  return value;
}
// A block into a record, as far as both go.
template <class TRecord>
void ToRecord(const std::string& Block, TRecord* Rec) {
  // The smaller of the two sizes wins. A short block leaves the tail of the record as the caller
  // had it, and the surplus of a long block is dropped.
  if (Rec) std::memcpy(Rec->Bytes.data(), Block.data(), std::min(Block.size(), Rec->Bytes.size()));
}
// The call's first result, with the record that follows it copied into Rec.
template <class TRecord>
TKdbResult CallForRecord(TKdbRemoteSession& Session, int16_t Opcode, const TKdbWireValues& Args, TRecord* Rec) {
  TKdbWireValues out;
  // Any nonzero answer of Call leaves here with Rec untouched, and out is read only after a zero.
  // From then on out[0] is the operation's own result and out[1] the record, so this helper suits
  // only rows whose response has them in that order.
  if (const TKdbResult r = Session.Call(Opcode, Args, out)) return r;
  // The record is filled before the operation's result is looked at, so a caller has to judge its
  // contents by the number returned.
  ToRecord(out[1].Bytes, Rec);
  return out[0].Number;
}
// The call's first result, with the text that follows it copied into the
// caller's buffer.
TKdbResult CallForText(TKdbRemoteSession& Session, int16_t Opcode, const TKdbWireValues& Args, char* Buffer,
                       int32_t MaxLen) {
  TKdbWireValues out;
  if (const TKdbResult r = Session.Call(Opcode, Args, out)) return r;
  // MaxLen limits the copy on this side. Callers whose row has a capacity field also put it into
  // Args, so the same limit is then applied twice.
  KdbCopyText(Buffer, MaxLen, out[1].Bytes);
  return out[0].Number;
}
// A capacity as the int16 of the wire.
int16_t Cap(int32_t MaxLen) { return int16_t(std::clamp<int32_t>(MaxLen, -1, INT16_MAX)); }

// The lock record's bytes into the caller's structure.
void ToLockInfo(const std::string& Block, TKdbLockInfo& Info) {
  std::string bytes = Block;
  // The block is brought to exactly Size bytes first, because the reads below use fixed offsets
  // without checking the length. Fields that a short block lacks are read as zero. This relies on
  // Size covering all MaxEntries entries.
  bytes.resize(size_t(TKdbLockInfo::Size), '\0');
  const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data());
  Info.SlotCount = TcvMemory::ReadInt32(b, 0);
  Info.OpenSessions = TcvMemory::ReadInt32(b, 4);
  Info.TableLock = TcvMemory::ReadInt32(b, 8);
  Info.Waiting = TcvMemory::ReadInt32(b, 12);
  Info.Upgrading = TcvMemory::ReadInt32(b, 16);
  Info.ChangeCounter = TcvMemory::ReadInt32(b, 20);
  // The caller may pass a structure that was filled before, so its old entries are removed before
  // new ones are appended.
  Info.Entries.clear();
  // The count comes from the server, so it is held between 0 and MaxEntries to keep the loop
  // inside the block. Info.SlotCount keeps the number as received and can therefore differ from
  // Entries.size().
  const int32_t count = std::clamp(Info.SlotCount, 0, TKdbLockInfo::MaxEntries);
  for (int32_t i = 0; i < count; ++i) {
    // Entries lie one after the other at a fixed distance: the third one, i = 2, starts at
    // EntriesOffset + 2 * EntrySize. The offsets added to it below are relative to that start.
    const size_t at = size_t(TKdbLockInfo::EntriesOffset) + size_t(i) * size_t(TKdbLockInfo::EntrySize);
    TKdbLockInfoEntry entry;
    entry.ConnectionName = TcvMemory::ReadStr8(b, at);
    entry.SessionId = TcvMemory::ReadInt32(b, at + 256);
    // The flag is a single byte at 260, while the next number starts at 264, so bytes 261 to 263
    // are not read. The same goes for the four bytes at 268, between Lock and LockedRecord.
    entry.InUse = b[at + 260] != 0;
    entry.Lock = TcvMemory::ReadInt32(b, at + 264);
    entry.LockedRecord = TcvMemory::ReadInt32(b, at + 272);
    Info.Entries.push_back(std::move(entry));
  }
}

// A list of names, each ended by a zero, into Size bytes: whole names only,
// the closing zero always inside.
void CutNameList(const std::string& List, char* Buffer, int32_t Size) {
  // Without room for even the closing zero nothing is written at all.
  if (!Buffer || Size < 1) return;
  size_t used = 0;
  // One byte is set aside for the closing zero. Take the names AB and CDE, which need 3 and 4
  // bytes with their zeros: a Size of 8 leaves room for 7 and both go in, while a Size of 7 leaves
  // 6, so only AB is copied.
  const size_t room = size_t(Size) - 1;
  size_t start = 0;
  while (start < List.size()) {
    size_t end = List.find('\0', start);
    // The last name may lack its zero; it then runs to the end of the list and still gets a zero
    // in the buffer.
    if (end == std::string::npos) end = List.size();
    const size_t length = end - start;
    // An empty name marks the end of the list, so whatever follows two zeros in a row is ignored.
    if (length == 0) break;
    // Copying stops at the first name that does not fit, even if a later, shorter one would. The
    // buffer thus holds an unbroken beginning of the list.
    if (used + length + 1 > room) break;
    std::memcpy(Buffer + used, List.data() + start, length);
    used += length;
    Buffer[used++] = 0;
    start = end + 1;
  }
  // used is at most Size - 1 here, so this write stays inside the buffer. With no names copied it
  // makes an empty list.
  Buffer[used] = 0;
}

// Byte code into a counted buffer: a 32-bit count and the bytes, without a
// zero.  -103 and nothing written when it does not fit.
TKdbResult ToCountedBuffer(const std::string& Code, uint8_t* Buffer, int32_t BufferSize) {
  // The sum is done in 64 bits so that neither the code's size nor the subtraction can wrap. Ten
  // bytes of code need a BufferSize of at least 14. A null buffer gets the same answer as one that
  // is too small.
  if (!Buffer || BufferSize < 4 || int64_t(Code.size()) > int64_t(BufferSize) - 4) return KdbErrBufferTooSmall;
  TcvMemory::WriteInt32(Buffer, 0, int32_t(Code.size()));
  if (!Code.empty()) std::memcpy(Buffer + 4, Code.data(), Code.size());
  return KdbNoError;
}

}  // namespace

// --- Frame

TKdbResult TKdbRemoteSession::CloseSession(TKdbSessionHandle) {
  // The caller's session handle is not sent: this row, like the other session-level rows, has 0 in
  // its place. The request goes out before Close, and its answer is kept so that the caller learns
  // what the server said.
  const TKdbResult result = Simple(1003, {0});
  Close();
  return result;
}
TKdbResult TKdbRemoteSession::CloseDatabase(TKdbSessionHandle) { return Simple(1002, {0}); }
// The relation comes first in the row and the name second; the handle is passed on without a check
// at this point.
TKdbResult TKdbRemoteSession::OpenCursor(TKdbRelationHandle Relation, const char* Name) {
  return Simple(3000, {Relation, Txt(Name)});
}
TKdbResult TKdbRemoteSession::CloseCursor(TKdbCursorHandle Cursor) { return Simple(3001, {Cursor}); }

// --- Session and database calls

TKdbResult TKdbRemoteSession::CreateDatabase(TKdbSessionHandle, int16_t Kind, const char* Location, int16_t WithCatalog,
                                             int16_t Encryption, const char16_t* Password) {
  // The location is not sent as given: ExtractDatabaseName reduces it first, just as in
  // OpenDatabase, so both calls name the same database for the same location.
  return Simple(1000, {0, Kind, TKdbWireValue::Of(ExtractDatabaseName(KdbText(Location))), WithCatalog, Encryption,
                       WTxt(Password)});
}
// The unnamed int32 argument has no field in the row and is dropped. The location goes through
// ExtractDatabaseName, as it does on creation.
TKdbResult TKdbRemoteSession::OpenDatabase(TKdbSessionHandle, const char* Location, const char16_t* UserName,
                                           const char16_t* Password, int32_t, uint16_t Flags) {
  return Simple(1001,
                {0, TKdbWireValue::Of(ExtractDatabaseName(KdbText(Location))), WTxt(UserName), WTxt(Password), Flags});
}
TKdbResult TKdbRemoteSession::IsSingleFileDatabase(TKdbSessionHandle) { return Simple(1004, {0}); }
TKdbResult TKdbRemoteSession::GetSessionInfo(TKdbSessionHandle, int16_t* Info) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(1026, {0}, out)) return r;
  const std::string& block = out[1].Bytes;
  // Info must have room for two int16 values. They are written together or not at all: a block of
  // fewer than 4 bytes leaves both as they were, while the operation's result is still returned.
  if (Info && block.size() >= 4) {
    Info[0] = TcvMemory::ReadInt16(block.data(), 0);
    Info[1] = TcvMemory::ReadInt16(block.data(), 2);
  }
  return out[0].Number;
}
// The response holds the result, the error number and the text, in that order. ErrorNo may be null
// for a caller that wants only the text. When Call itself fails, neither output is touched.
TKdbResult TKdbRemoteSession::GetLastError(TKdbSessionHandle, int16_t* ErrorNo, char* Buffer, int16_t MaxLen) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(1009, {0, MaxLen}, out)) return r;
  if (ErrorNo) *ErrorNo = int16_t(out[1].Number);
  KdbCopyText(Buffer, MaxLen, out[2].Bytes);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::GetErrorSource(TKdbSessionHandle, char16_t* Buffer, int16_t MaxLen) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(1010, {0, MaxLen}, out)) return r;
  // This text arrives in the Wide part of the value, not in Bytes, so it needs the wide copy and a
  // capacity counted in char16_t units.
  KdbCopyWideText(Buffer, MaxLen, out[1].Wide);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::SetSessionConfig(TKdbSessionHandle, const TKdbSessionConfig* Config) {
  // A null Config is sent as a block of zeros and not refused here.
  return Simple(1039, {0, Record(Config)});
}
TKdbResult TKdbRemoteSession::GetSessionConfig(TKdbSessionHandle, TKdbSessionConfig* Config) {
  return CallForRecord(*this, 1055, {0}, Config);
}
TKdbResult TKdbRemoteSession::SetSessionOptions(TKdbSessionHandle, uint8_t CaretSort, uint8_t CaseSensitive,
                                                int32_t LockTimeout) {
  return Simple(1041, {0, CaretSort, CaseSensitive, LockTimeout});
}
TKdbResult TKdbRemoteSession::SetFileDefaults(TKdbSessionHandle, int32_t IndexPageSize, int32_t BlobBlockSize) {
  return Simple(1013, {0, IndexPageSize, BlobBlockSize});
}
TKdbResult TKdbRemoteSession::CloseUnusedTables(TKdbSessionHandle) { return Simple(1020, {0}); }
TKdbResult TKdbRemoteSession::AddTableLink(TKdbSessionHandle, const char* LinkText) {
  return Simple(1019, {0, Txt(LinkText)});
}
TKdbResult TKdbRemoteSession::GetTableLinks(TKdbSessionHandle, char16_t* Buffer, int32_t MaxLen) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(1027, {0}, out)) return r;
  // A negative result is the server's error and is returned before Buffer is touched.
  if (out[0].Number < 0) return out[0].Number;
  // The text's own length: the int16 of the wire may have wrapped.
  KdbCopyWideText(Buffer, MaxLen, out[1].Wide);
  // This is the length of the text received, in char16_t units, not the length that fitted into
  // Buffer. A caller can compare it with MaxLen to see whether its buffer was large enough.
  return TKdbResult(out[1].Wide.size());
}
TKdbResult TKdbRemoteSession::SetPrimaryTable(TKdbSessionHandle, TKdbRelationHandle Relation) {
  // Only a positive handle has to belong to this session. Zero and negative values skip the test
  // and go to the server as they are.
  if (Relation > 0 && !IsOwnRelation(Relation)) return KdbErrInvalidRelation;
  return Simple(1008, {0, Relation});
}

// --- Table calls

TKdbResult TKdbRemoteSession::CreateTable(TKdbSessionHandle, const TKdbTableSpec* Table, const char16_t*,
                                          int16_t FieldCount, const TKdbFieldSpecList& Fields, int16_t,
                                          const TKdbKeySpecList&, int16_t CheckCount, const TKdbCheckSpecList& Checks,
                                          int16_t ForeignKeyCount, const TKdbIntegrityRuleSpecList& ForeignKeys) {
  // Only the table, fields, checks and foreign keys travel, in this order. The unnamed parameters,
  // among them the key list, have no field in the row. Each count limits its own list, so a count
  // above the list's size does no harm.
  return Simple(1031, {0, Record(Table), RecordList(Fields, FieldCount), RecordList(Checks, CheckCount),
                       RecordList(ForeignKeys, ForeignKeyCount)});
}
TKdbResult TKdbRemoteSession::OpenTable(TKdbSessionHandle, const char16_t* Name, const char16_t* Password,
                                        uint16_t Flags, uint8_t Option, uint8_t Tolerant) {
  return Simple(1011, {0, WTxt(Name), WTxt(Password), Flags, Option, Tolerant});
}
TKdbResult TKdbRemoteSession::FindTable(TKdbSessionHandle, const char16_t* Name) {
  return Simple(1040, {0, WTxt(Name)});
}
TKdbResult TKdbRemoteSession::TableExists(TKdbSessionHandle, const char* Name) { return Simple(1022, {0, Txt(Name)}); }
TKdbResult TKdbRemoteSession::DropTable(TKdbSessionHandle, const char16_t* Name, const char16_t* Password) {
  return Simple(1021, {0, WTxt(Name), WTxt(Password)});
}
TKdbResult TKdbRemoteSession::RenameTable(TKdbSessionHandle, const char16_t* Table, const char16_t* NewName,
                                          const char16_t* Password) {
  return Simple(1012, {0, WTxt(Table), WTxt(NewName), WTxt(Password)});
}
TKdbResult TKdbRemoteSession::GetTableNames(TKdbSessionHandle, char* Buffer, int32_t MaxLen) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(1006, {0, MaxLen}, out)) return r;
  // With a MaxLen of zero or less the buffer is left alone, but the request is still made and its
  // result returned.
  if (MaxLen > 0) KdbCopyText(Buffer, MaxLen, out[1].Bytes);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::CloseTable(TKdbRelationHandle Relation) { return Simple(2028, {Relation}); }
// MaxLen serves twice: the server is told the capacity, and the copy into Buffer is held to it as
// well.
TKdbResult TKdbRemoteSession::GetTableName(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLen, uint8_t Which) {
  return CallForText(*this, 2000, {Relation, MaxLen, Which}, Buffer, MaxLen);
}
TKdbResult TKdbRemoteSession::ExpandTableFileName(TKdbRelationHandle Relation, const char* FileName, char* Buffer,
                                                  int16_t MaxLen) {
  return CallForText(*this, 2030, {Relation, Txt(FileName), MaxLen}, Buffer, MaxLen);
}
TKdbResult TKdbRemoteSession::GetTableInfo(TKdbRelationHandle Relation, TKdbTableSpec* Table) {
  return CallForRecord(*this, 2015, {Relation}, Table);
}
TKdbResult TKdbRemoteSession::GetTableStatistics(TKdbRelationHandle Relation, TKdbTableStatistics* Statistics) {
  return CallForRecord(*this, 2027, {Relation}, Statistics);
}
TKdbResult TKdbRemoteSession::GetTableRecordCount(TKdbRelationHandle Relation) { return Simple(2025, {Relation}); }
TKdbResult TKdbRemoteSession::GetCheckCount(TKdbRelationHandle Relation) { return Simple(2005, {Relation}); }
// N is sent as it is; no range is tested on this side, so an unsuitable number is for the server
// to answer.
TKdbResult TKdbRemoteSession::GetCheck(TKdbRelationHandle Relation, int16_t N, TKdbCheckSpec* Check) {
  return CallForRecord(*this, 2006, {Relation, N}, Check);
}
TKdbResult TKdbRemoteSession::GetForeignKeyCount(TKdbRelationHandle Relation) { return Simple(2017, {Relation}); }
TKdbResult TKdbRemoteSession::GetForeignKey(TKdbRelationHandle Relation, int16_t N, TKdbIntegrityRuleSpec* Key) {
  return CallForRecord(*this, 2018, {Relation, N}, Key);
}
// The unnamed parameters are not used: the key list is not sent, and the progress callback is not
// called from here. The row matches CreateTable's, with the relation in front in place of the 0
// and the password after the table.
TKdbResult TKdbRemoteSession::AlterTable(TKdbRelationHandle Relation, const TKdbTableSpec* Table,
                                         const char16_t* Password, int16_t FieldCount, const TKdbFieldSpecList& Fields,
                                         int16_t, const TKdbKeySpecList&, int16_t CheckCount,
                                         const TKdbCheckSpecList& Checks, int16_t ForeignKeyCount,
                                         const TKdbIntegrityRuleSpecList& ForeignKeys, TKdbProgressCallback) {
  return Simple(2004, {Relation, Record(Table), WTxt(Password), RecordList(Fields, FieldCount),
                       RecordList(Checks, CheckCount), RecordList(ForeignKeys, ForeignKeyCount)});
}
TKdbResult TKdbRemoteSession::GetMasterLink(TKdbRelationHandle Relation, char* MasterBuffer, char* OwnBuffer,
                                            int16_t MasterMaxLen, int16_t OwnMaxLen) {
  TKdbWireValues out;
  // The capacities go out in the order master, own, and the two texts come back in the same order.
  // Swapping one pair without the other would put each text under the wrong limit.
  if (const TKdbResult r = Call(2001, {Relation, MasterMaxLen, OwnMaxLen}, out)) return r;
  KdbCopyText(MasterBuffer, MasterMaxLen, out[1].Bytes);
  KdbCopyText(OwnBuffer, OwnMaxLen, out[2].Bytes);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::GetLinkInfo(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* MasterBuffer,
                                          char* OwnBuffer, int16_t MasterMaxLen, int16_t OwnMaxLen) {
  // The second handle is tested here, before anything is sent, so a relation from elsewhere costs
  // no request. The first one is not tested in this method.
  if (!IsOwnRelation(Other)) return KdbErrInvalidRelation;
  TKdbWireValues out;
  if (const TKdbResult r = Call(2019, {Relation, Other, MasterMaxLen, OwnMaxLen}, out)) return r;
  KdbCopyText(MasterBuffer, MasterMaxLen, out[1].Bytes);
  KdbCopyText(OwnBuffer, OwnMaxLen, out[2].Bytes);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::GetLinkedTableNames(TKdbRelationHandle Relation, char* Buffer, int32_t Size) {
  TKdbWireValues out;
  // The wire field is an int16, so a buffer of 40000 bytes is announced as 32767. The cut below
  // still uses the real Size.
  if (const TKdbResult r = Call(2010, {Relation, Cap(Size)}, out)) return r;
  // The response is a list with a zero after each name, so it is cut between names, not in the
  // middle of one. The number returned is the server's and does not change when names are cut off
  // here. A negative result leaves Buffer untouched.
  if (out[0].Number >= 0) CutNameList(out[1].Bytes, Buffer, Size);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::GetRelationFieldNames(TKdbRelationHandle Relation, TKdbRelationHandle Other, char* Buffer,
                                                    int16_t MaxLen) {
  // As in GetLinkInfo, the second relation has to be one of this session's own, or nothing is
  // sent.
  if (!IsOwnRelation(Other)) return KdbErrInvalidRelation;
  return CallForText(*this, 2026, {Relation, Other, MaxLen}, Buffer, MaxLen);
}

// --- Cursor and record calls

TKdbResult TKdbRemoteSession::GetCursorRelation(TKdbCursorHandle Cursor) { return Simple(3052, {Cursor}); }
TKdbResult TKdbRemoteSession::GetTableLevel(TKdbCursorHandle Cursor) { return Simple(3115, {Cursor}); }
TKdbResult TKdbRemoteSession::GetFieldCount(TKdbCursorHandle Cursor) { return Simple(3014, {Cursor}); }
TKdbResult TKdbRemoteSession::GetFieldDef(TKdbCursorHandle Cursor, int16_t FieldNo, TKdbFieldSpec* Rec) {
  return CallForRecord(*this, 3025, {Cursor, FieldNo}, Rec);
}
TKdbResult TKdbRemoteSession::GetFieldType(TKdbCursorHandle Cursor, int16_t FieldNo) {
  return Simple(3094, {Cursor, FieldNo});
}
TKdbResult TKdbRemoteSession::GetFieldNo(TKdbCursorHandle Cursor, const char* FieldName) {
  return Simple(3066, {Cursor, Txt(FieldName)});
}
TKdbResult TKdbRemoteSession::GetEnumValue(TKdbCursorHandle Cursor, int16_t FieldNo, const char* ValueName) {
  const std::string name = KdbText(ValueName);
  // The count sent is one more than the characters, as for a closing zero: a name of three
  // characters goes with a 4.
  return Simple(3090, {Cursor, FieldNo, int32_t(name.size()) + 1, TKdbWireValue::Of(name)});
}
TKdbResult TKdbRemoteSession::GetRecordSize(TKdbCursorHandle Cursor) { return Simple(3085, {Cursor}); }
TKdbResult TKdbRemoteSession::GetRecordCount(TKdbCursorHandle Cursor) { return Simple(3015, {Cursor}); }
TKdbResult TKdbRemoteSession::First(TKdbCursorHandle Cursor) { return Simple(3019, {Cursor}); }
TKdbResult TKdbRemoteSession::Last(TKdbCursorHandle Cursor) { return Simple(3020, {Cursor}); }
TKdbResult TKdbRemoteSession::MoveBy(TKdbCursorHandle Cursor, int32_t N) { return Simple(3021, {Cursor, N}); }
TKdbResult TKdbRemoteSession::GetRecordNumber(TKdbCursorHandle Cursor) { return Simple(3022, {Cursor}); }
TKdbResult TKdbRemoteSession::GotoRecordNumber(TKdbCursorHandle Cursor, int32_t RecNo) {
  return Simple(3024, {Cursor, RecNo});
}
TKdbResult TKdbRemoteSession::GetSequenceNo(TKdbCursorHandle Cursor) { return Simple(3110, {Cursor}); }
TKdbResult TKdbRemoteSession::SetSequenceNo(TKdbCursorHandle Cursor, int32_t N) { return Simple(3111, {Cursor, N}); }
TKdbResult TKdbRemoteSession::IsSequenced(TKdbCursorHandle Cursor) { return Simple(3098, {Cursor}); }
TKdbResult TKdbRemoteSession::Refresh(TKdbCursorHandle Cursor, bool CheckChanges) {
  return Simple(3117, {Cursor, CheckChanges ? 1 : 0});
}
TKdbResult TKdbRemoteSession::GetRecord(TKdbCursorHandle Cursor, void* Buffer, int32_t BufferSize) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(3086, {Cursor, BufferSize}, out)) return r;
  const std::string& block = out[1].Bytes;
  // The copy takes the smaller of the block and the buffer. With a BufferSize of 200 and a block
  // of 120 bytes, the last 80 bytes of Buffer keep their old contents. A negative result copies
  // nothing.
  if (out[0].Number >= 0 && Buffer && BufferSize > 0)
    std::memcpy(Buffer, block.data(), std::min(block.size(), size_t(BufferSize)));
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::PutRecord(TKdbCursorHandle Cursor, const void* Buffer, int32_t BufferSize) {
  // A negative size has to become 0 before the cast, or Bytes would be asked for an enormous
  // block. The same value is then both the announced count and the block's length, so the two
  // cannot disagree. A null Buffer sends that many zeros.
  const size_t size = size_t(std::max(BufferSize, 0));
  return Simple(3088, {Cursor, int32_t(size), Bytes(Buffer, size)});
}
TKdbResult TKdbRemoteSession::Insert(TKdbCursorHandle Cursor) { return Simple(3002, {Cursor}); }
TKdbResult TKdbRemoteSession::InsertCopy(TKdbCursorHandle Cursor) { return Simple(3075, {Cursor}); }
TKdbResult TKdbRemoteSession::InsertLinked(TKdbCursorHandle Cursor, TKdbCursorHandle Master) {
  return Simple(3028, {Cursor, Master});
}
TKdbResult TKdbRemoteSession::PostInsert(TKdbCursorHandle Cursor) { return Simple(3003, {Cursor}); }
TKdbResult TKdbRemoteSession::CancelInsert(TKdbCursorHandle Cursor) { return Simple(3004, {Cursor}); }
TKdbResult TKdbRemoteSession::Edit(TKdbCursorHandle Cursor) { return Simple(3006, {Cursor}); }
TKdbResult TKdbRemoteSession::PostEdit(TKdbCursorHandle Cursor) { return Simple(3007, {Cursor}); }
TKdbResult TKdbRemoteSession::CancelEdit(TKdbCursorHandle Cursor) { return Simple(3008, {Cursor}); }
TKdbResult TKdbRemoteSession::Delete(TKdbCursorHandle Cursor) { return Simple(3005, {Cursor}); }
TKdbResult TKdbRemoteSession::CanModify(TKdbCursorHandle Cursor) { return Simple(3093, {Cursor}); }
TKdbResult TKdbRemoteSession::AssignAutoInc(TKdbCursorHandle Cursor, int32_t Value) {
  return Simple(3096, {Cursor, Value});
}
TKdbResult TKdbRemoteSession::GetRecordId(TKdbCursorHandle Cursor) { return Simple(30054, {Cursor}); }
TKdbResult TKdbRemoteSession::GetLinkText(TKdbCursorHandle Cursor, int16_t FieldNo, int32_t RecordId, char16_t* Buffer,
                                          int16_t MaxLength) {
  TKdbWireValues out;
  // Buffer's capacity is part of the request, and it limits the copy below a second time.
  if (const TKdbResult r = Call(3116, {Cursor, FieldNo, RecordId, MaxLength}, out)) return r;
  KdbCopyWideText(Buffer, MaxLength, out[1].Wide);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::ResolveLink(TKdbCursorHandle Cursor, int16_t FieldNo, const char16_t* IdText,
                                          int16_t* Exactness) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(3009, {Cursor, FieldNo, WTxt(IdText)}, out)) return r;
  // Exactness is optional, and it is written even if the operation's own result is negative,
  // provided that Call itself returned zero.
  if (Exactness) *Exactness = int16_t(out[1].Number);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::EmptyTable(TKdbCursorHandle Cursor) { return Simple(3089, {Cursor}); }
// The lock record is the third value of the response; the second is not read. Info stays as it was
// when the result is negative.
TKdbResult TKdbRemoteSession::GetLockInfo(TKdbCursorHandle Cursor, TKdbLockInfo* Info) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(3060, {Cursor}, out)) return r;
  // Only the lock record's size is taken, whatever count the server gave.
  if (out[0].Number >= 0 && Info) ToLockInfo(out[2].Bytes.substr(0, size_t(TKdbLockInfo::Size)), *Info);
  return out[0].Number;
}

// --- Marks, searches and links

TKdbResult TKdbRemoteSession::MarkRecords(TKdbCursorHandle Cursor, const int32_t* RecordNumbers, int32_t Count) {
  // The list does not travel: one number fits the block, more do not.
  if (Count > 1) return KdbErrNotSupported;
  uint8_t block[4] = {};
  // A Count of 1 with a null list sends record number 0. With a Count of zero or less the block
  // also stays zero, and the server gets that Count unchanged.
  if (Count == 1 && RecordNumbers) TcvMemory::WriteInt32(block, 0, RecordNumbers[0]);
  return Simple(3034, {Cursor, Bytes(block, 4), Count});
}
// The answer is fixed: no request is made and the caller's array is not written.
TKdbResult TKdbRemoteSession::GetMarks(TKdbCursorHandle, int32_t*) { return KdbErrNotSupported; }
TKdbResult TKdbRemoteSession::GetMarkCount(TKdbCursorHandle Cursor) { return Simple(3057, {Cursor}); }
TKdbResult TKdbRemoteSession::ToggleMark(TKdbCursorHandle Cursor) { return Simple(3061, {Cursor}); }
TKdbResult TKdbRemoteSession::ClearMarks(TKdbCursorHandle Cursor) { return Simple(3063, {Cursor}); }
TKdbResult TKdbRemoteSession::IsMarked(TKdbCursorHandle Cursor, int32_t RecordNo) {
  return Simple(3065, {Cursor, RecordNo});
}
TKdbResult TKdbRemoteSession::NextMarked(TKdbCursorHandle Cursor, int32_t Direction, uint8_t FromStart) {
  return Simple(3042, {Cursor, Direction, FromStart});
}
TKdbResult TKdbRemoteSession::SortMarks(TKdbCursorHandle Cursor, const char* SortExpression) {
  return Simple(3112, {Cursor, Txt(SortExpression)});
}
TKdbResult TKdbRemoteSession::SetMarkFilter(TKdbCursorHandle Cursor, uint8_t On) { return Simple(3100, {Cursor, On}); }
TKdbResult TKdbRemoteSession::DeleteMarked(TKdbCursorHandle Cursor, TKdbProgressCallback, uint8_t Flag) {
  return Simple(3049, {Cursor, Flag});
}
TKdbResult TKdbRemoteSession::MarkDuplicates(TKdbCursorHandle Cursor, TKdbProgressCallback) {
  return Simple(3071, {Cursor});
}
TKdbResult TKdbRemoteSession::SetFilter(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags) {
  return Simple(3109, {Cursor, WTxt(Condition), Flags});
}
TKdbResult TKdbRemoteSession::FindByCondition(TKdbCursorHandle Cursor, const char16_t* Condition, uint16_t Flags,
                                              TKdbProgressCallback) {
  return Simple(3023, {Cursor, WTxt(Condition), Flags});
}
TKdbResult TKdbRemoteSession::LocateKey(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* KeyText,
                                        uint8_t* Flag) {
  // Flag works in both directions. Its value on entry is sent, with 0 for a null pointer, and the
  // answer replaces it below.
  const uint8_t flag = Flag ? *Flag : 0;
  TKdbWireValues out;
  if (const TKdbResult r = Call(3058, {Cursor, Txt(IndexName), WTxt(KeyText), Bytes(&flag, 1)}, out)) return r;
  // The flag travels as a block of one byte here. If the response has an empty block, the caller's
  // flag keeps its value.
  if (Flag && !out[1].Bytes.empty()) *Flag = uint8_t(out[1].Bytes[0]);
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::LocateRecordKey(TKdbCursorHandle Cursor, const char* IndexName, const uint8_t* Record,
                                              uint8_t* Flag) {
  // The caller gives no length, so the record size is asked for first, and Record must have at
  // least that many bytes. The size is fetched even for a null Record, so a failure here ends the
  // call in that case too.
  const TKdbResult size = RecordSizeOf(Cursor);
  if (size < 0) return size;
  TKdbWireValues out;
  // Without a record the announced size is 0 and the block is empty, not a block of zeros in the
  // record's size.
  const size_t sent = Record ? size_t(size) : 0;
  if (const TKdbResult r =
          Call(3059, {Cursor, Txt(IndexName), int32_t(sent), Bytes(Record, sent), Flag ? *Flag : 0}, out))
    return r;
  // Unlike LocateKey, this response carries the flag as a number, and only 1 counts as set; every
  // other value becomes 0.
  if (Flag) *Flag = out[1].Number == 1 ? 1 : 0;
  return out[0].Number;
}
TKdbResult TKdbRemoteSession::CompareRecords(TKdbCursorHandle Cursor, const char* IndexName, int32_t RecordNo1,
                                             int32_t RecordNo2) {
  // The text carries its own count: the next field is the first record.
  return Simple(3033, {Cursor, Txt(IndexName), RecordNo1, RecordNo2});
}
TKdbResult TKdbRemoteSession::GetKeyText(TKdbCursorHandle Cursor, char* Buffer, int32_t MaxLen) {
  // Cap brings the int32 capacity into the int16 field, while the copy into Buffer uses the full
  // MaxLen.
  return CallForText(*this, 3053, {Cursor, Cap(MaxLen)}, Buffer, MaxLen);
}
TKdbResult TKdbRemoteSession::LinkToMaster(TKdbCursorHandle Cursor, TKdbCursorHandle Master, int32_t MasterRecordNo,
                                           const char* LinkText, const char* IndexText) {
  // Only a positive Master is tested for belonging to this session. Zero or a negative value is
  // passed on to the server.
  if (Master > 0 && !IsOwnCursor(Master)) return KdbErrInvalidCursor;
  TKdbWireValue link = Txt(LinkText);
  TKdbWireValue index = Txt(IndexText);
  return Simple(3073, {Cursor, Master, MasterRecordNo, link, index});
}
TKdbResult TKdbRemoteSession::OpenRelationCursor(TKdbCursorHandle Cursor, const uint8_t* Record,
                                                 const char* ColumnName) {
  // The record size is asked for only when there is a record to send. Otherwise size stays 0 and
  // an empty block goes out, which saves the extra step that LocateRecordKey takes in every case.
  int32_t size = 0;
  if (Record) {
    size = RecordSizeOf(Cursor);
    if (size < 0) return size;
  }
  return Simple(3067, {Cursor, size, Bytes(Record, size_t(size)), Txt(ColumnName)});
}
TKdbResult TKdbRemoteSession::UpdateRelationLink(TKdbCursorHandle Cursor, int32_t FirstId, int32_t OldSecondId,
                                                 int32_t NewSecondId) {
  return Simple(3070, {Cursor, FirstId, OldSecondId, NewSecondId});
}
TKdbResult TKdbRemoteSession::ReplaceCurrent(TKdbCursorHandle Cursor, const char* Assignments) {
  return Simple(3055, {Cursor, Txt(Assignments)});
}
TKdbResult TKdbRemoteSession::ReplaceAll(TKdbCursorHandle Cursor, const char* Assignments, const char* Condition,
                                         TKdbProgressCallback, uint8_t Flag) {
  return Simple(3056, {Cursor, Txt(Assignments), Txt(Condition), Flag});
}

// --- Blob, index and full-text calls

TKdbResult TKdbRemoteSession::OpenBlob(TKdbCursorHandle Cursor, int16_t Column, int32_t MaxLength, uint16_t* TypeWord) {
  TKdbWireValues out;
  if (const TKdbResult r = Call(3500, {Cursor, Column, MaxLength}, out)) return r;
  // The second value is cut to 16 bits for the caller, who may pass null if the type is of no
  // interest.
  if (TypeWord) *TypeWord = uint16_t(out[1].Number);
  return out[0].Number;
}

// Reads a blob in pieces and then ends the transfer with 3502. No opening request is made here, so
// OpenBlob, which sends 3500, has to come first. Since the end is sent on every path, another read
// needs another OpenBlob.
TKdbResult TKdbRemoteSession::ReadBlob(TKdbCursorHandle Cursor, uint8_t* Buffer, int32_t Size) {
  constexpr int32_t Chunk = 4096;
  const int32_t length = std::max(Size, 0);
  // The chunks gather here; the caller's buffer gets them only whole.
  std::string data;
  TKdbResult failed = KdbNoError;
  int32_t offset = 0;
  do {
    // The last request asks only for the rest. A Size of 10000 gives 4096 bytes at offset 0, 4096
    // at 4096 and 1808 at 8192. Because the test stands at the end of the loop, a Size of 0 still
    // makes one request, for 0 bytes.
    const int32_t n = std::min(Chunk, length - offset);
    TKdbWireValues out;
    failed = Call(3501, {Cursor, offset, n}, out);
    // A request can fail in two ways: Call returns nonzero, or it succeeds and the operation's own
    // result is negative. Both end up in failed, so one test leaves the loop.
    if (failed == KdbNoError && out[0].Number < 0) failed = out[0].Number;
    if (failed != KdbNoError) break;
    data += out[1].Bytes;
    offset += n;
  } while (offset < length);
  // The end is sent after a failed read as well. The order of the tests below gives the read's
  // error precedence over one from ending, and in both cases Buffer has not been written.
  const TKdbResult ended = Simple(3502, {Cursor});
  if (failed != KdbNoError) return failed;
  if (ended < 0) return ended;
  if (Buffer && !data.empty()) std::memcpy(Buffer, data.data(), data.size());
  // The bytes copied, as the local call answers.
  return offset;
}

// Writes a blob in three stages: 3503 announces the column and the full length, 3504 sends each
// piece with its offset, and 3505 ends the transfer. A Length of 70000 goes out as pieces of
// 32768, 32768 and 4464 bytes.
TKdbResult TKdbRemoteSession::WriteBlob(TKdbCursorHandle Cursor, int16_t Column, const uint8_t* Buffer,
                                        int32_t Length) {
  constexpr int32_t Chunk = 32768;
  // A caller without bytes for its length would write zeros.
  if (Length > 0 && !Buffer) return KdbErrEngine;
  // If the start is refused, the method returns at once and sends no end, since no transfer was
  // begun.
  const TKdbResult begun = Simple(3503, {Cursor, Column, Length});
  if (begun < 0) return begun;
  // With a Length of zero or less the loop does not run, so the answer to the start is what the
  // caller finally gets.
  TKdbResult last = begun;
  TKdbResult failed = KdbNoError;
  for (int32_t offset = 0; offset < Length;) {
    const int32_t n = std::min(Chunk, Length - offset);
    last = Simple(3504, {Cursor, offset, Bytes(Buffer ? Buffer + offset : nullptr, size_t(n))});
    if (last < 0) {
      failed = last;
      break;
    }
    offset += n;
  }
  // The transfer is ended whatever happened, so it does not stay open.
  const TKdbResult ended = Simple(3505, {Cursor});
  // The error of a failed piece comes before any error from ending, because it tells the caller
  // why the write stopped.
  if (failed < 0) return failed;
  // With nothing written, a server that ended the transfer itself is right.
  if (ended < 0 && !(Length <= 0 && ended == KdbErrNoTransfer)) return ended;
  // On success this is the server's answer to the last piece, not a byte count worked out here.
  return last;
}

TKdbResult TKdbRemoteSession::GetIndexNames(TKdbRelationHandle Relation, char* Buffer, int16_t MaxLength) {
  return CallForText(*this, 2009, {Relation, MaxLength}, Buffer, MaxLength);
}
TKdbResult TKdbRemoteSession::GetIndexDefinition(TKdbRelationHandle Relation, const char* Name, char* Buffer,
                                                 int16_t MaxLength, uint8_t UseNames, uint8_t SizeMode) {
  return CallForText(*this, 2011, {Relation, Txt(Name), MaxLength, UseNames, SizeMode}, Buffer, MaxLength);
}
// The unnamed int32 and the progress callback are not used; the server gets the name, the
// definition and the unique flag only.
TKdbResult TKdbRemoteSession::CreateIndex(TKdbRelationHandle Relation, const char* Name, const char* Definition,
                                          uint8_t Unique, int32_t, TKdbProgressCallback) {
  return Simple(2012, {Relation, Txt(Name), Txt(Definition), Unique});
}
TKdbResult TKdbRemoteSession::DropIndex(TKdbRelationHandle Relation, const char* Name) {
  return Simple(2013, {Relation, Txt(Name)});
}
TKdbResult TKdbRemoteSession::RegenerateIndexes(TKdbRelationHandle Relation, const char* Name, TKdbProgressCallback) {
  return Simple(2020, {Relation, Txt(Name)});
}
TKdbResult TKdbRemoteSession::GetIndexInfo(TKdbRelationHandle Relation, const char* Name, TKdbIndexInfo* Info) {
  return CallForRecord(*this, 1033, {Relation, Txt(Name)}, Info);
}
TKdbResult TKdbRemoteSession::SetIndex(TKdbCursorHandle Cursor, const char* Name, uint8_t SwapMarks) {
  return Simple(3050, {Cursor, Txt(Name), SwapMarks});
}
TKdbResult TKdbRemoteSession::SetSortIndex(TKdbCursorHandle Cursor, const char* Name) {
  return Simple(3108, {Cursor, Txt(Name)});
}
TKdbResult TKdbRemoteSession::GetCurrentIndex(TKdbCursorHandle Cursor) { return Simple(3011, {Cursor}); }
// This row has no capacity field, so MaxLength is not sent, unlike in GetIndexNames, and acts only
// on the copy into Buffer.
TKdbResult TKdbRemoteSession::GetCurrentIndexName(TKdbCursorHandle Cursor, char* Buffer, int16_t MaxLength) {
  return CallForText(*this, 3010, {Cursor}, Buffer, MaxLength);
}
TKdbResult TKdbRemoteSession::GetFulltextIndexCount(TKdbRelationHandle Relation) { return Simple(2007, {Relation}); }
TKdbResult TKdbRemoteSession::GetFulltextIndex(TKdbRelationHandle Relation, int16_t N, TKdbFulltextIndexInfo* Info) {
  return CallForRecord(*this, 2008, {Relation, N}, Info);
}
TKdbResult TKdbRemoteSession::CreateFulltextIndex(TKdbRelationHandle Relation, const char* Name, const char* Columns,
                                                  const char* Dictionary, TKdbProgressCallback) {
  return Simple(2023, {Relation, Txt(Name), Txt(Columns), Txt(Dictionary)});
}
// Definition is both input and output: its bytes are sent, and after a successful Call the block
// in the response overwrites them. A caller that still needs its original values has to keep a
// copy. With a null pointer zeros are sent and nothing is written back.
TKdbResult TKdbRemoteSession::CreateKeywordIndex(TKdbRelationHandle Relation, TKdbKeywordIndexSpec* Definition,
                                                 TKdbProgressCallback) {
  return CallForRecord(*this, 2022, {Relation, Record(Definition)}, Definition);
}
TKdbResult TKdbRemoteSession::FullTextSearch(TKdbCursorHandle Cursor, const char* IndexName, const char16_t* Expression,
                                             int16_t Option) {
  return Simple(3037, {Cursor, Txt(IndexName), WTxt(Expression), Option});
}
TKdbResult TKdbRemoteSession::FullTextSearchTables(TKdbCursorHandle Cursor, const TKdbFullTextSearchBlock* Block,
                                                   uint8_t Flag, TKdbProgressCallback) {
  // A null Block is sent as a zero-filled record of full size. The progress callback is not used.
  return Simple(3072, {Cursor, Record(Block), Flag});
}

// --- Statement and other calls

TKdbResult TKdbRemoteSession::CloseStatement(TKdbStatementHandle Statement) { return Simple(4010, {Statement}); }

TKdbResult TKdbRemoteSession::CompileExpression(TKdbSessionHandle, int16_t Kind, const TKdbTableHdlList& Cursors,
                                                uint8_t* Buffer, const char16_t* Expression, int32_t BufferSize) {
  // The whole list is tested before anything is sent, so one cursor of another session refuses the
  // call and leaves Buffer untouched.
  if (!AreOwnCursors(Cursors)) return KdbErrInvalidCursor;
  TKdbWireValue handles;
  handles.Handles = Cursors;
  TKdbWireValues out;
  if (const TKdbResult r = Call(1050, {0, Kind, handles, WTxt(Expression), BufferSize}, out)) return r;
  // Any nonzero result, positive ones included, is returned without writing Buffer. Code is copied
  // only after a plain 0, and ToCountedBuffer can then still refuse it for lack of room.
  if (out[0].Number != 0) return out[0].Number;
  return ToCountedBuffer(out[1].Bytes, Buffer, BufferSize);
}
TKdbResult TKdbRemoteSession::CompileCursorExpression(TKdbCursorHandle Cursor, uint8_t* Buffer,
                                                      const char16_t* Expression, int32_t BufferSize) {
  // The field after the cursor is sent as an empty text to keep the later ones in their places. On
  // a nonzero result Buffer is not touched; on 0 its count is set to 0, provided that there are 4
  // bytes for it.
  const TKdbResult result = Simple(3069, {Cursor, TKdbWireValue::Of(std::string()), WTxt(Expression), BufferSize});
  // No code travels: an empty code, so the caller takes nothing old for it.
  if (result == 0 && Buffer && BufferSize >= 4) TcvMemory::WriteInt32(Buffer, 0, 0);
  return result;
}
TKdbResult TKdbRemoteSession::CompileCondition(TKdbSessionHandle, const TKdbTableHdlList& Cursors, int16_t Kind,
                                               uint8_t* Buffer, const char16_t* Condition, int32_t BufferSize) {
  if (!AreOwnCursors(Cursors)) return KdbErrInvalidCursor;
  TKdbWireValue cursors;
  // Here each handle is turned into the server's own by ToServerCursor before it enters the list,
  // while CompileExpression passes its list on as it is. The ownership test above has to come
  // first, as it works on the caller's handles.
  for (int16_t handle : Cursors) cursors.Handles.push_back(ToServerCursor(handle));
  TKdbWireValues out;
  // The cursors come before Kind in this row, the other way round from CompileExpression, so the
  // two argument lists are not interchangeable.
  if (const TKdbResult r = Call(1030, {0, cursors, Kind, WTxt(Condition), BufferSize}, out)) return r;
  if (out[0].Number != 0) return out[0].Number;
  // As in CompileExpression, the server's 0 is not yet the final answer: code too long for
  // BufferSize still turns into an error here.
  return ToCountedBuffer(out[1].Bytes, Buffer, BufferSize);
}
