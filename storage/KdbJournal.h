// The redo journal of one table: the record images a running transaction
// needs to undo its changes, appended while it writes and read backwards
// when it rolls back or when a later session recovers the table of a
// program that died.  KdbJournal.cpp opens with what it guarantees.
//
// The journal lives on the data file's file system (inside a single-file
// database too).  Whether a journal belongs to a live transaction is not the
// journal's to say: the lock file knows (TKdbLockFile::HasLiveWriter).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileSystem.h"
#include "foundation/KdbStream.h"
#include "foundation/KdbTypes.h"
#include "platform/classlib/SysUtils.h"

// Entry types.
constexpr uint8_t KdbRedoAppend = 0;
constexpr uint8_t KdbRedoModify = 1;
constexpr uint8_t KdbRedoDelete = 2;
constexpr uint8_t KdbRedoText = 3;      // single-byte text or bytes
constexpr uint8_t KdbRedoWideText = 4;  // UTF-16 text

// B0 C0 D0 E0, then int32 0.
constexpr int32_t KdbRedoHeaderSize = 8;
// Type byte and int32 record or column number.
constexpr int32_t KdbRedoEntryHead = 5;

class TKdbRedoLog : public TObject {
public:
  // Nothing is opened yet.  RecordSize is the data file's (1 to 32767).
  TKdbRedoLog(TcvFileSystem& FileSystem, int32_t RecordSize, bool RelationTable, const std::string& BaseName);
  // Closes the journal; the file stays.
  ~TKdbRedoLog() override;
  TKdbRedoLog(const TKdbRedoLog&) = delete;
  TKdbRedoLog& operator=(const TKdbRedoLog&) = delete;

  // Creates (or empties) the file and writes the header; position 8.  It
  // reaches the disk with the first Sync.  Raises engine error KdbErrorWriteFile with the
  // file name, also when a journal with entries is there: it must be
  // rolled back first.
  void CreateJournal();
  // Opens a journal left behind: 0, -1 when the file cannot be opened or its
  // first four bytes are not B0 C0 D0 E0.  On success the position is the
  // end of the entries that were written whole (an invalid tail counts as
  // never written).
  int32_t OpenJournal();

  // Append an entry (with the memo and blob items of a modify or delete).
  // Entries wait in memory until a megabyte has gathered or the next Sync,
  // which the table's files ask for before they write the change it
  // undoes.  OldImage holds the record size.  Raise engine error KdbErrorWriteFile with the
  // file name when the entries cannot be written then; the journal is then
  // as before the call.
  void LogAppend(int32_t RecordNo);
  void LogModify(int32_t RecordNo, const uint8_t* OldImage, const TKdbBlobDataList& Items);
  void LogDelete(int32_t RecordNo, const uint8_t* OldImage, const TKdbBlobDataList& Items);
  // Writes the entries waiting in memory and brings what was written to the
  // disk (fdatasync, or a commit of the compound file); nothing when it is
  // there already.  The first Sync that finds entries flushes the folder
  // too, so that the journal's name is on the disk.  Raises engine error KdbErrorWriteFile with the file name when that
  // fails; the entries then still wait, and the next Sync tries again.
  void Sync();

  // Steps back over the previous record entry and the memo and blob entries
  // written after it: True with EntryType, EntryRecord, Image and Items
  // (without WithContents the items are left empty, unread); False at the
  // header or at an entry that is not valid.  Raises engine error KdbErrorReadFile with
  // the file name when the file cannot be read.
  bool ReadPriorEntry(bool WithContents = true);
  uint8_t EntryType() const { return FEntryType; }
  int32_t EntryRecord() const { return FEntryRecord; }
  const std::vector<uint8_t>& Image() const { return FImage; }
  // Index = column number - 1; entries without an item have FieldNo 0.
  const TKdbBlobDataList& Items() const { return FItems; }

  // Reading backwards starts again at the end of the entries.
  void RestartAtEnd() { FPosition = FEnd; }
  // The entries from Position (an entry's start) on are dropped from the
  // file, on the disk before it returns; reading starts again there.
  // Raises engine error KdbErrorWriteFile with the file name when that fails.
  void CutAt(int64_t Position);

  // Empties the journal (on the disk before it goes on), closes and
  // deletes it.  A journal that cannot be deleted is left with
  // nothing to undo; one that cannot be emptied is deleted with its folder
  // flushed, and raises when that fails.
  void CloseAndDelete();

  const std::string& FileName() const { return FFileName; }
  int64_t Position() const { return FPosition; }
  // The journal of a table nobody reads after a crash: written as ever,
  // for rollback, but neither it nor its folder is ever synced.
  void SetVolatile(bool Value) { FVolatile = Value; }

private:
  void LogRecord(uint8_t Type, int32_t RecordNo, const uint8_t* OldImage, const TKdbBlobDataList* Items);
  // Writes the entries waiting in memory after the ones in the file; false
  // when that fails, the file then cut back to what it held and the
  // entries still waiting.
  bool WritePending();
  // Leaves nothing to undo after the header; false when that fails.
  bool EmptyEntries();
  // Tells the file system that nobody locks byte ranges of the journal.
  void DeclareNoRangeLocks();
  // The end of the longest run of valid entries from the header on.
  int64_t FindWrittenEnd(int64_t Size);
  void ReadAt(void* Buffer, int32_t Count, int64_t Position);
  [[noreturn]] void Raise(int32_t Code);

  std::unique_ptr<TcvFileSystemStream> FStream;
  int32_t FRecordSize;
  int64_t FPosition = 0;
  // The end of the entries written whole.
  int64_t FEnd = 0;
  // The file holds the journal up to here; the entries after it wait in
  // FPending (a killed program loses them, but it wrote none of the
  // changes they undo: every write of the table's files syncs first).
  int64_t FWrittenEnd = 0;
  std::vector<uint8_t> FPending;
  // Written since the last sync.
  bool FUnsynced = false;
  // Created, and its folder not flushed since.
  bool FNameUnsynced = false;
  // Anything beyond the header may be in the file.
  bool FHoldsEntries = false;
  bool FVolatile = false;
  uint8_t FEntryType = 0;
  int32_t FEntryRecord = 0;
  std::vector<uint8_t> FImage;
  TKdbBlobDataList FItems;
  std::string FFileName;
};
