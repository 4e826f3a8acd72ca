// The redo journal
// ================
//
// While a session's transaction writes a table, the table journals what it
// needs to undo each change: the number of an appended record, the old
// image of a modified or deleted one and the old contents of its memo and
// blob columns.  Commit throws the journal away; rollback reads it backwards
// and undoes the changes, newest first.  A journal left by a program that
// died in a transaction is rolled back by the next session that finds it
// unowned.
//
// Layout (little-endian): the header B0 C0 D0 E0 and int32 0, then entries,
// each ending with its own length (the bytes before the length field), so
// that it can be read from its end:
//   record entry: type (0 append, 1 modify, 2 delete), int32 record number,
//     for 1 and 2 the old image (record size bytes), int32 length.
//   memo and blob entry, after the record entry of a modify or delete, one
//     per column: type (3 bytes, 4 UTF-16 text), int32 column, the data,
//     int32 length.
// The header's 0 is where reading backwards stops.
//
// What it guarantees
// - An entry is on the disk before the change it undoes reaches the
//   table's files (write-ahead): the table journals a change before it
//   makes it in its cached pages, and the page cache asks the journal to
//   Sync (fdatasync, or a commit of the compound file) before it writes or
//   cuts any of the table's files.  One sync thus covers every entry
//   written before it, however many.  Until then the entries may wait in
//   memory (up to a megabyte), so that a transaction of many small changes
//   writes its journal in few calls; a program killed meanwhile loses them
//   together with the cached changes they undo.  A Log call whose entries
//   cannot be written (when the megabyte is full) raises engine error KdbErrorWriteFile,
//   which fails the change, and cuts the file back to where it was; a sync
//   whose entries cannot be written or synced fails the page write that
//   asked for it, and the entries wait for the next sync.  Reading the
//   journal back takes the waiting entries from memory where the file does
//   not hold them.
// - The journal's name, too, is on the disk before any change it undoes:
//   the first Sync that finds entries also flushes the journal's folder,
//   once per journal.  Without it a power loss could take the journal and
//   leave the changes.
// - Commit and rollback first empty the journal and flush it, then delete
//   it: a journal whose deletion is lost in a crash has nothing left to
//   undo, so a change is never undone twice, and the deletion needs no
//   flush of the folder.  Emptying is the commit point: a journal that
//   fits in its first 512 bytes (one small change) gets FF and zeros over
//   its entries in one write, which both ways of reading take for no
//   entry; a longer one is cut to its header.  Only when that fails is the
//   deletion what commits, and then the folder is flushed.
// - A journal that still holds entries is never emptied by the start of a
//   new one: CreateJournal refuses it until it has been rolled back.
// - Whether a journal belongs to a live transaction is not decided here: a
//   live transaction holds the table's write lock in its lock-file slot
//   until it ends (TKdbLockFile::HasLiveWriter).  Opening a journal
//   exclusively proves nothing inside a compound file, where open modes are
//   not enforced.
//
// How recovery decides what was written
// - A crash can leave the entries written since the last sync torn: cut
//   short, or with bytes that never reached the disk.  None of the changes
//   they undo reached the table's files (nothing was written there since
//   that sync), and a killed program leaves every write it made with the
//   system, so only the entry being written is torn.  OpenJournal walks
//   the file forwards from the header and takes the end of the longest run
//   of valid entries: a type that exists, a record number of at least 1, a
//   length that fits the type (5 for an append, 5 + record size for an
//   image, at least 5 and even for wide text), a column from 1 to 1000,
//   memo and blob entries only after a modify or delete or another such
//   entry, and nothing before the header.  What lies beyond counts as never written.  A memo entry's
//   length sits only at its end, so the walk keeps every memo entry it
//   passed open and takes each later int32 that names exactly the distance
//   back to one of them as a possible end; a length read backwards leads to
//   one entry only, so the ends found this way are exactly those from which
//   reading backwards reaches the header through valid entries.
// - ReadPriorEntry checks the same rules on every step back and stops
//   (False) at anything else.
// - What the walk cannot tell: a memo or blob entry cut right behind a
//   value in its data that reads like its length looks whole.  Only the
//   newest change the walk keeps can be cut so, and the table, which knows
//   the old values, decides about it (and drops it with CutAt).
#include "storage/KdbJournal.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "foundation/KdbError.h"
#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbDataFileFormat.h"

namespace {

// Reading and writing, nobody else.
constexpr uint8_t kReadWriteExclusive = 0x12;
constexpr uint8_t kMagic[4] = {0xB0, 0xC0, 0xD0, 0xE0};
constexpr int32_t kLengthField = 4;
// What the disk writes whole.
constexpr int64_t kSector = 512;
// The type of no entry: it marks a journal emptied in place.
constexpr uint8_t kNoEntry = 0xFF;
// Bytes read at a time while walking the journal forwards.
constexpr int32_t kWindowSize = 256 * 1024;
// Entries wait in memory up to this size; one write takes at most this.
constexpr size_t kWriteChunk = 1024 * 1024;

bool IsItemType(uint8_t Type) { return Type == KdbRedoText || Type == KdbRedoWideText; }
bool HasImage(uint8_t Type) { return Type == KdbRedoModify || Type == KdbRedoDelete; }

// Whether an entry of Type, with Number and the length field Length, is
// one the journal writes.  Whether a memo entry may stand where it stands
// is the caller's to check.
bool IsValidEntry(uint8_t Type, int32_t Number, int32_t Length, int32_t RecordSize) {
  switch (Type) {
    case KdbRedoAppend: return Number >= 1 && Length == KdbRedoEntryHead;
    case KdbRedoModify:
    case KdbRedoDelete: return Number >= 1 && Length == KdbRedoEntryHead + RecordSize;
    case KdbRedoText: return Number >= 1 && Number <= KdbMaxColumns && Length >= KdbRedoEntryHead;
    case KdbRedoWideText:
      return Number >= 1 && Number <= KdbMaxColumns && Length >= KdbRedoEntryHead &&
             (Length - KdbRedoEntryHead) % 2 == 0;
    default: return false;
  }
}

// Appends the bytes of one entry to Bytes: type, number, Data, length.
void AddEntryBytes(std::vector<uint8_t>& Bytes, uint8_t Type, int32_t Number, const uint8_t* Data, size_t Count) {
  const size_t at = Bytes.size();
  Bytes.resize(at + KdbRedoEntryHead + Count + kLengthField);
  uint8_t* entry = Bytes.data() + at;
  entry[0] = Type;
  TcvMemory::WriteInt32(entry, 1, Number);
  if (Count > 0) std::copy(Data, Data + Count, entry + KdbRedoEntryHead);
  TcvMemory::WriteInt32(entry, KdbRedoEntryHead + Count, int32_t(KdbRedoEntryHead + Count));
}

std::vector<uint8_t> WideBytes(const std::u16string& Text) {
  std::vector<uint8_t> bytes(Text.size() * 2);
  for (size_t i = 0; i < Text.size(); ++i) {
    bytes[2 * i] = uint8_t(Text[i] & 0xFF);
    bytes[2 * i + 1] = uint8_t(Text[i] >> 8);
  }
  return bytes;
}

std::u16string WideText(const std::vector<uint8_t>& Bytes) {
  std::u16string text(Bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(Bytes[2 * i] | (Bytes[2 * i + 1] << 8));
  return text;
}

}  // namespace

TKdbRedoLog::TKdbRedoLog(TcvFileSystem& FileSystem, int32_t RecordSize, bool RelationTable,
                         const std::string& BaseName)
    : FStream(std::make_unique<TcvFileSystemStream>(FileSystem)),
      FRecordSize(RecordSize),
      FFileName(BaseName + (RelationTable ? ".rtr" : ".tra")) {
  CheckPrecondition(RecordSize >= 1 && RecordSize <= KdbMaxRecordSize, "journal of an impossible record size");
  FImage.assign(size_t(RecordSize), 0);
}

TKdbRedoLog::~TKdbRedoLog() = default;

void TKdbRedoLog::Raise(int32_t Code) { RaiseKdbEngineError(Code, AnsiToWide(FFileName)); }

void TKdbRedoLog::ReadAt(void* Buffer, int32_t Count, int64_t Position) {
  auto* bytes = static_cast<uint8_t*>(Buffer);
  const int64_t fromFile = std::clamp<int64_t>(FWrittenEnd - Position, 0, Count);
  if (fromFile > 0 && FStream->Read(int32_t(fromFile), bytes, Position, false) < 0) Raise(KdbErrorReadFile);
  if (fromFile == Count) return;
  // The rest still waits in memory.
  const int64_t at = Position + fromFile - FWrittenEnd;
  CheckPrecondition(at >= 0 && at + (Count - fromFile) <= int64_t(FPending.size()), "journal read beyond its end");
  std::copy_n(FPending.data() + at, Count - fromFile, bytes + fromFile);
}

// Writing -------------------------------------------------------------------

void TKdbRedoLog::CreateJournal() {
  // Mostly no journal is there and it is made in one step.  Where one is,
  // a journal that still holds entries is one nobody has rolled back yet:
  // emptying it would lose what it undoes.
  if (FStream->CreateNewFile(FFileName, kReadWriteExclusive) < 0) {
    if (OpenJournal() == 0) {
      const bool pending = FPosition > KdbRedoHeaderSize;
      FStream->Close();
      if (pending) Raise(KdbErrorWriteFile);
    }
    if (FStream->CreateFile(FFileName, kReadWriteExclusive) < 0) Raise(KdbErrorWriteFile);
  }
  DeclareNoRangeLocks();
  uint8_t header[KdbRedoHeaderSize] = {kMagic[0], kMagic[1], kMagic[2], kMagic[3], 0, 0, 0, 0};
  FUnsynced = true;
  FNameUnsynced = true;
  FHoldsEntries = false;
  FPending.clear();
  FWrittenEnd = 0;
  if (FStream->Write(KdbRedoHeaderSize, header, 0, false) < 0) Raise(KdbErrorWriteFile);
  FPosition = FEnd = FWrittenEnd = KdbRedoHeaderSize;
}

bool TKdbRedoLog::WritePending() {
  if (FPending.empty()) return true;
  FHoldsEntries = true;
  for (size_t done = 0; done < FPending.size();) {
    const size_t count = std::min(FPending.size() - done, kWriteChunk);
    if (FStream->Write(int32_t(count), FPending.data() + done, FWrittenEnd + int64_t(done), false) < 0) {
      // What reached the file is no entry yet: cut it off, so that nothing
      // of it is read back.
      FStream->Truncate(FWrittenEnd);
      return false;
    }
    done += count;
  }
  FWrittenEnd += int64_t(FPending.size());
  FPending.clear();
  return true;
}

void TKdbRedoLog::Sync() {
  if (!WritePending()) Raise(KdbErrorWriteFile);
  if (FUnsynced) {
    if (!FVolatile && FStream->Flush() < 0) Raise(KdbErrorWriteFile);
    FUnsynced = false;
  }
  // A new journal's name lives in its folder: it reaches the disk once,
  // before the first change the journal undoes can reach the table.
  if (FNameUnsynced && FHoldsEntries && !FVolatile) {
    if (!FStream->FileSystem().FlushDirOf(FFileName)) Raise(KdbErrorWriteFile);
    FNameUnsynced = false;
  }
}

void TKdbRedoLog::DeclareNoRangeLocks() {
  // Whose journal it is, the lock file says; no program locks bytes of it,
  // so its reads and writes need not look for such locks.
  FStream->FileSystem().SetLockableRange(FStream->Handle(), 0, 0);
}

void TKdbRedoLog::LogRecord(uint8_t Type, int32_t RecordNo, const uint8_t* OldImage, const TKdbBlobDataList* Items) {
  CheckPrecondition(RecordNo >= 1, "journal entry of no record");
  CheckPrecondition(FPosition >= KdbRedoHeaderSize, "journal not created");
  // Whatever cannot be read back is refused before anything is written.
  constexpr size_t kMaxData = size_t(INT32_MAX) - KdbRedoEntryHead;
  if (Items)
    for (const TKdbBlobData& item : *Items) {
      CheckPrecondition(item.FieldNo <= KdbMaxColumns, "journal item of an impossible column");
      if (item.FieldNo > 0 && std::max(item.Data.size(), item.WideData.size() * 2) > kMaxData) Raise(KdbErrorWriteFile);
    }
  // The record entry and its memo and blob entries join the entries
  // waiting in memory.
  const size_t before = FPending.size();
  AddEntryBytes(FPending, Type, RecordNo, OldImage, OldImage ? size_t(FRecordSize) : 0);
  if (Items)
    for (const TKdbBlobData& item : *Items) {
      if (item.FieldNo <= 0) continue;
      if (!item.WideData.empty()) {
        const std::vector<uint8_t> data = WideBytes(item.WideData);
        AddEntryBytes(FPending, KdbRedoWideText, item.FieldNo, data.data(), data.size());
      } else {
        const auto* data = reinterpret_cast<const uint8_t*>(item.Data.data());
        AddEntryBytes(FPending, KdbRedoText, item.FieldNo, data, item.Data.size());
      }
    }
  if (FPending.size() >= kWriteChunk && !WritePending()) {
    // This change's entries are none: the journal is as before the call.
    FPending.resize(before);
    Raise(KdbErrorWriteFile);
  }
  FUnsynced = true;
  FPosition = FEnd = FWrittenEnd + int64_t(FPending.size());
}

void TKdbRedoLog::LogAppend(int32_t RecordNo) { LogRecord(KdbRedoAppend, RecordNo, nullptr, nullptr); }

void TKdbRedoLog::LogModify(int32_t RecordNo, const uint8_t* OldImage, const TKdbBlobDataList& Items) {
  CheckPrecondition(OldImage != nullptr, "journal entry without its image");
  LogRecord(KdbRedoModify, RecordNo, OldImage, &Items);
}

void TKdbRedoLog::LogDelete(int32_t RecordNo, const uint8_t* OldImage, const TKdbBlobDataList& Items) {
  CheckPrecondition(OldImage != nullptr, "journal entry without its image");
  LogRecord(KdbRedoDelete, RecordNo, OldImage, &Items);
}

// Opening -------------------------------------------------------------------

int32_t TKdbRedoLog::OpenJournal() {
  const int32_t opened = FStream->Open(FFileName, kReadWriteExclusive);
  if (opened < 0) return opened;
  DeclareNoRangeLocks();
  uint8_t magic[4];
  const int64_t size = FStream->GetSize();
  if (size < 4 || FStream->Read(4, magic, 0, false) < 0 || !std::equal(magic, magic + 4, kMagic)) {
    FStream->Close();
    return -1;
  }
  FPending.clear();
  FWrittenEnd = size;
  FPosition = FEnd = FWrittenEnd = FindWrittenEnd(size);
  // Its writer may have died before it synced.
  FUnsynced = true;
  FNameUnsynced = false;
  FHoldsEntries = size > KdbRedoHeaderSize;
  return 0;
}

int64_t TKdbRedoLog::FindWrittenEnd(int64_t Size) {
  if (Size <= KdbRedoHeaderSize) return std::min<int64_t>(Size, KdbRedoHeaderSize);
  // A window on the file for the walk.
  std::vector<uint8_t> window;
  int64_t windowAt = 0;
  auto bytesAt = [&](int64_t Position, int32_t Count) -> const uint8_t* {
    if (Position < windowAt || Position + Count > windowAt + int64_t(window.size())) {
      windowAt = Position;
      window.resize(size_t(std::min<int64_t>(std::max(kWindowSize, Count), Size - Position)));
      ReadAt(window.data(), int32_t(window.size()), Position);
    }
    return window.data() + (Position - windowAt);
  };
  auto int32At = [&](int64_t Position) { return TcvMemory::ReadInt32(bytesAt(Position, 4), 0); };

  // Positions where an entry may begin, with whether memo and blob entries
  // may stand there; and the memo and blob entries whose end is not known.
  std::map<int64_t, bool> starts{{KdbRedoHeaderSize, false}};
  std::unordered_map<int64_t, uint8_t> openItems;
  int64_t end = KdbRedoHeaderSize;
  for (int64_t q = KdbRedoHeaderSize; q <= Size && !(starts.empty() && openItems.empty()); ++q) {
    if (!openItems.empty() && q >= KdbRedoHeaderSize + KdbRedoEntryHead + kLengthField) {
      const int32_t length = int32At(q - kLengthField);
      const auto item = openItems.find(q - kLengthField - int64_t(length));
      if (length >= KdbRedoEntryHead && item != openItems.end() &&
          IsValidEntry(item->second, 1, length, FRecordSize))
        starts[q] = true;
    }
    if (starts.empty() || starts.begin()->first != q) continue;
    const bool itemsMayFollow = starts.begin()->second;
    starts.erase(starts.begin());
    end = q;
    if (q + KdbRedoEntryHead > Size) continue;
    const uint8_t* head = bytesAt(q, KdbRedoEntryHead);
    const uint8_t type = head[0];
    const int32_t number = TcvMemory::ReadInt32(head, 1);
    if (IsItemType(type)) {
      if (itemsMayFollow && IsValidEntry(type, number, KdbRedoEntryHead, FRecordSize)) openItems[q] = type;
      continue;
    }
    const int64_t lengthAt = q + KdbRedoEntryHead + (HasImage(type) ? FRecordSize : 0);
    if (lengthAt + kLengthField > Size) continue;
    const int32_t length = int32At(lengthAt);
    if (IsValidEntry(type, number, length, FRecordSize)) starts[lengthAt + kLengthField] = HasImage(type);
  }
  return end;
}

// Reading backwards ---------------------------------------------------------

bool TKdbRedoLog::ReadPriorEntry(bool WithContents) {
  // The waiting entries go to the file now where they can; reading takes
  // them from memory where they cannot.
  WritePending();
  FItems.clear();
  TKdbBlobDataList items;
  bool sawItems = false;
  int64_t at = FPosition;
  for (;;) {
    // The header's 0 ends the journal; anything that is no whole entry
    // after the header is no entry.
    if (at < KdbRedoHeaderSize + KdbRedoEntryHead + kLengthField) return false;
    uint8_t field[kLengthField];
    ReadAt(field, kLengthField, at - kLengthField);
    const int32_t length = TcvMemory::ReadInt32(field, 0);
    if (length < KdbRedoEntryHead || length > at - kLengthField - KdbRedoHeaderSize) return false;
    const int64_t start = at - kLengthField - length;
    uint8_t head[KdbRedoEntryHead];
    ReadAt(head, KdbRedoEntryHead, start);
    const uint8_t type = head[0];
    const int32_t number = TcvMemory::ReadInt32(head, 1);
    if (!IsValidEntry(type, number, length, FRecordSize)) return false;
    if (IsItemType(type)) sawItems = true;
    if (IsItemType(type) && !WithContents) {
      at = start;
      continue;
    }
    if (IsItemType(type)) {
      std::vector<uint8_t> data(size_t(length - KdbRedoEntryHead));
      if (!data.empty()) ReadAt(data.data(), int32_t(data.size()), start + KdbRedoEntryHead);
      if (items.size() < size_t(number)) items.resize(size_t(number));
      TKdbBlobData& item = items[size_t(number - 1)];
      item.FieldNo = number;
      if (type == KdbRedoWideText)
        item.WideData = WideText(data);
      else
        item.Data.assign(data.begin(), data.end());
      at = start;
      continue;
    }
    // Memo and blob entries belong to the modify or delete before them.
    if (!HasImage(type) && sawItems) return false;
    if (HasImage(type)) ReadAt(FImage.data(), FRecordSize, start + KdbRedoEntryHead);
    FEntryType = type;
    FEntryRecord = number;
    FItems = std::move(items);
    FPosition = start;
    return true;
  }
}

void TKdbRedoLog::CutAt(int64_t Position) {
  CheckPrecondition(Position >= KdbRedoHeaderSize && Position <= FEnd, "journal cut outside its entries");
  if (!WritePending() || FStream->Truncate(Position) < 0 || (!FVolatile && FStream->Flush() < 0))
    Raise(KdbErrorWriteFile);
  FUnsynced = false;
  FPosition = FEnd = FWrittenEnd = Position;
}

// Closing -------------------------------------------------------------------

bool TKdbRedoLog::EmptyEntries() {
  // A journal within its first sector is overwritten in place: a write that
  // keeps the file's size syncs without a commit of the file system's own
  // journal, which a cut needs, and a sector reaches the disk whole.  The
  // first byte gets a type no entry has, so that even a write that stops
  // after it leaves nothing to undo; the zeros after it end reading
  // backwards at once.  Anything longer, or a write that fails, is cut.
  const int64_t size = FStream->GetSize();
  if (size > KdbRedoHeaderSize && size <= kSector) {
    uint8_t emptied[kSector] = {kNoEntry};
    const int32_t count = int32_t(size - KdbRedoHeaderSize);
    if (FStream->Write(count, emptied, KdbRedoHeaderSize, false) >= 0) return true;
  }
  return FStream->Truncate(KdbRedoHeaderSize) == 0;
}

void TKdbRedoLog::CloseAndDelete() {
  // Entries never written are needed no more: the transaction's changes
  // are on the disk or undone by now.  A journal that never held an entry has nothing to undo
  // even when its deletion is lost.
  FPending.clear();
  const bool emptied = !FHoldsEntries || (EmptyEntries() && (FVolatile || FStream->Flush() == 0));
  const bool deleted = FStream->CloseAndDelete() == 0 || !FStream->FileSystem().FileExists(FFileName);
  FPosition = FEnd = FWrittenEnd = 0;
  // A journal that could not be emptied is gone only once its folder is on
  // the disk: back after a crash, it would undo what was committed.
  if (!emptied && !(deleted && (FVolatile || FStream->FileSystem().FlushDirOf(FFileName)))) Raise(KdbErrorWriteFile);
}
