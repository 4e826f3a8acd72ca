// The stored table's view of its table data file: creating and opening the
// file at levels 1 to 5, the column definitions, keys, constraints, index
// names and RecordId definition of its header, the table encryption chosen
// and checked from the header, and the records and RecordIds.
//
// The file is a byte range over the 4096-byte pages of one client storage of
// the page manager; record n begins at the data start + (n - 1) x record
// size and is encrypted as one buffer.  The format itself is described in
// KdbDataFileFormat.h.
//
// Results are engine results: 0 or a count or number for success, the
// negated engine message number for a failure.  Opening raises EKdbEngine;
// a failed open leaves the object closed with no columns, a failed create
// leaves no file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KdbCrypt.h"
#include "foundation/KdbError.h"
#include "foundation/KdbServices.h"
#include "foundation/NamedDefs.h"
#include "storage/ClientStorage.h"
#include "storage/KdbDataFileHeader.h"
#include "storage/StoragePageSite.h"

// Where a data file reports an error: the stored table passes
// KdbServicesErrorReport and its session's services.
using TKdbErrorReport = void (*)(TKdbServices* Services, int32_t Code, const std::string& Text);
// Records the error in Services (TKdbServices::SetError).
void KdbServicesErrorReport(TKdbServices* Services, int32_t Code, const std::string& Text);

class TKdbDataFile : public TObject {
public:
  TKdbDataFile(TKdbErrorReport ErrorReport, TKdbServices* Services);
  ~TKdbDataFile() override;
  TKdbDataFile(const TKdbDataFile&) = delete;
  TKdbDataFile& operator=(const TKdbDataFile&) = delete;

  // False: a deleted record's place is filled with the last record.
  virtual bool SupportsRecordGaps() = 0;
  virtual TcvFileSystem* GetFileSystem() = 0;
  virtual bool IsOpen() = 0;
  // Data start + record count x record size.
  virtual int64_t GetFileSize() = 0;
  virtual int32_t GetFieldCount() = 0;
  virtual int32_t GetRecordCount() = 0;
  // 4 and the RecordId of the record, or -1 (Id -2147483648) without a
  // RecordId column.
  virtual TKdbResult GetRecordId(const void* Buffer, int32_t& Id) = 0;
  virtual TKdbResult SetRecordId(void* Buffer, int32_t Id) = 0;
  // Reads the header; raises EKdbEngine.  The keys read go to the lists
  // (nil lists take nothing): the candidate keys replace the list's
  // contents, the foreign keys are appended.
  virtual TKdbResult OpenFile(bool ReadOnly, bool Exclusive, TKdbNamedDefs* ForeignKeys,
                              TKdbNamedDefs* CandidateKeys) = 0;
  // Creates the file with the columns added so far; the file is open
  // afterwards.  -KdbErrorLevelFeature for an encryption the level lacks,
  // -KdbErrorTableFileExists when the file exists, -KdbErrorInvalidPassword
  // for a password the method cannot use.
  virtual TKdbResult CreateFile(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) = 0;
  virtual TKdbResult Close() = 0;
  // Removes every record.
  virtual TKdbResult Truncate() = 0;
  virtual TKdbResult BeforeClose() = 0;
  // Writes the changed pages; -KdbErrorWriteFile (reported) when that fails.
  virtual TKdbResult Flush() = 0;
  // Drops the changed pages not yet flushed.
  virtual void DiscardChanges() = 0;
  // Drops the cached pages and reads the record count again.
  virtual TKdbResult RereadHeader() = 0;
  virtual bool CanAppend() = 0;
  virtual bool IsValidName(const std::string& Name) = 0;
  // Adds a column to a table not yet created (rules: KdbDataFileColumns.h);
  // failures are reported with the column name, but -KdbErrorLevelFeature for
  // a 16th Enum value.
  virtual TKdbResult AddColumn(const std::string& Name, uint8_t Type, int32_t Size, int32_t Flags,
                               const std::string& LinkOrEnumText, const std::u16string& CalcText) = 0;
  // The RecordId definition in the index-definition form: 50 bytes, the
  // rest zero.
  virtual void GetIdDefinition(TKdbKeyPartArray& Definition) = 0;
  virtual void SetIdDefinition(const TKdbKeyPartArray& Definition) = 0;
  virtual TKdbResult AddConstraint(const std::string& Name, const std::u16string& Condition) = 0;
  // Record numbers 1 to the record count; -KdbErrorRecordNotFound past either
  // end; NextRecNo -KdbErrorReadFile at a record the file does not hold.
  virtual TKdbResult FirstRecNo() = 0;
  virtual TKdbResult NextRecNo(int32_t N) = 0;
  virtual TKdbResult PriorRecNo(int32_t N) = 0;
  virtual TKdbResult LastRecNo() = 0;
  // Record-size bytes; -KdbErrorReadFile when they cannot be read or the
  // file, cut short, does not hold them.
  virtual TKdbResult ReadRecord(int32_t N, void* Buffer) = 0;
  // Records First to First + Count - 1 one after the other, as ReadRecord
  // gives each; a failure of any of them fails the whole run.
  virtual TKdbResult ReadRecordRun(int32_t First, int32_t Count, void* Buffer);
  // -KdbErrorWriteFile for N below 1 or a failed write; the buffer stays
  // unchanged.
  virtual TKdbResult WriteRecord(int32_t N, const void* Buffer) = 0;
  // The new record's number, or a negative result (-KdbErrorWriteFile also
  // when the file, cut short, lacks records before it).
  virtual TKdbResult AppendRecord(const void* Buffer) = 0;
  virtual TKdbResult RemoveLastRecord() = 0;
  // Closes the operating-system file and opens it again.
  virtual void ReopenFile() = 0;
  // The next RecordId stored in the header; 0 when it cannot be read or the
  // table has no RecordId column.
  virtual int32_t GetNextRecordId() = 0;
  virtual TKdbResult SetNextRecordId(int32_t Value) = 0;
  // The next RecordId the next header write stores.
  virtual TKdbResult SetRecordIdStart(int32_t Value) = 0;
  // 0, -KdbErrorReadFile for a failed read, -KdbErrorBadTableHeader for a
  // damaged list.
  virtual TKdbResult ReadIndexList() = 0;
  // 0, -KdbErrorWriteFile, or a positive 3 when only the ".cin" file of
  // level 1 failed.
  virtual TKdbResult WriteIndexList() = 0;
  // Removes the N-th (1-based) name from the list only.
  virtual void DeleteIndexName(int32_t N) = 0;

  // Reports Code with Text and returns -Code.
  TKdbResult Fail(int32_t Code, const std::string& Text);
  // Level 5: the encryption object of the method and password; false when
  // the password does not suit the method.
  bool SetupEncryption();
  // Levels 1 to 4: the method and encryption object that the unscrambled
  // marker stands for; false when the password does not fit it.
  bool MatchMarker(const std::string& Marker);
  // Gives a record without a RecordId at or above the next one the next
  // RecordId and moves the counter on.
  TKdbResult AssignRecordId(void* Buffer);
  // Gives Id back when it was the last assigned.
  TKdbResult ReleaseRecordId(int32_t Id);
  // Moves the counter past the record's RecordId.
  TKdbResult AdjustNextRecordId(const void* Buffer);

  // Set before creating or opening.
  const std::u16string& Password() const { return FPassword; }
  void SetPassword(std::u16string Password) { FPassword = std::move(Password); }
  // Set before creating; read from the file when opening.
  TKdbEncryptionMethod EncryptionMethod() const { return FEncryptionMethod; }
  void SetEncryptionMethod(TKdbEncryptionMethod Method) { FEncryptionMethod = Method; }
  int16_t Level() const { return FLevel; }
  void SetLevel(int16_t Level) { FLevel = Level; }
  // The most records the table may hold (levels 4 and 5 store it).
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t Capacity) { FCapacity = Capacity; }
  const std::string& LanguageDriver() const { return FLanguageDriver; }
  void SetLanguageDriver(std::string Name) { FLanguageDriver = std::move(Name); }

  uint16_t RecordSize() const { return FRecordSize; }
  // The index names kept in the file, in order; WriteIndexList stores them.
  std::vector<std::string>& IndexNames() { return FIndexNames; }
  const std::vector<TConstraint>& Constraints() const { return FConstraints; }
  bool HasRecordIdColumn() const { return FHasRecordId; }
  bool HasMemoColumn() const { return FHasMemo; }
  // Blob or WideMemo columns.
  bool HasBlobColumn() const { return FHasBlob; }
  // The table's encryption, nil while the file is closed.
  TKdbEncryption* Encryption() const { return FEncryption.get(); }

protected:
  TKdbErrorReport FErrorReport;
  TKdbServices* FServices;
  std::unique_ptr<TKdbEncryption> FEncryption;
  // The encrypted copy of the bytes being written, kept for the next write.
  std::vector<uint8_t> FEncrypted;
  std::u16string FPassword;
  std::vector<TConstraint> FConstraints;
  TKdbEncryptionMethod FEncryptionMethod = temNone;
  int16_t FLevel = 5;
  int32_t FCapacity = KdbDefaultCapacity;
  uint16_t FRecordSize = 0;
  std::vector<std::string> FIndexNames;
  std::string FLanguageDriver;
  bool FHasRecordId = false;
  bool FHasMemo = false;
  bool FHasBlob = false;
};

// The one implementation, for all levels.
class TKdbDataFile1 : public TKdbDataFile {
public:
  // Takes the client storage, not yet open, with its file name set.
  TKdbDataFile1(std::unique_ptr<TKdbClientStorage> ClientStorage, TKdbErrorReport ErrorReport, TKdbServices* Services);
  // Closes an open file without flushing.
  ~TKdbDataFile1() override;

  bool SupportsRecordGaps() override { return false; }
  TcvFileSystem* GetFileSystem() override;
  bool IsOpen() override;
  int64_t GetFileSize() override;
  int32_t GetFieldCount() override { return FFieldCount; }
  int32_t GetRecordCount() override { return FRecordCount; }
  TKdbResult GetRecordId(const void* Buffer, int32_t& Id) override;
  TKdbResult SetRecordId(void* Buffer, int32_t Id) override;
  TKdbResult OpenFile(bool ReadOnly, bool Exclusive, TKdbNamedDefs* ForeignKeys, TKdbNamedDefs* CandidateKeys) override;
  TKdbResult CreateFile(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) override;
  TKdbResult Close() override;
  TKdbResult Truncate() override;
  TKdbResult BeforeClose() override { return 0; }
  TKdbResult Flush() override;
  void DiscardChanges() override;
  TKdbResult RereadHeader() override;
  bool CanAppend() override { return FRecordCount < KdbMaxRecordCount; }
  bool IsValidName(const std::string& Name) override;
  TKdbResult AddColumn(const std::string& Name, uint8_t Type, int32_t Size, int32_t Flags,
                       const std::string& LinkOrEnumText, const std::u16string& CalcText) override;
  void GetIdDefinition(TKdbKeyPartArray& Definition) override;
  void SetIdDefinition(const TKdbKeyPartArray& Definition) override;
  TKdbResult AddConstraint(const std::string& Name, const std::u16string& Condition) override;
  TKdbResult FirstRecNo() override;
  TKdbResult NextRecNo(int32_t N) override;
  TKdbResult PriorRecNo(int32_t N) override;
  TKdbResult LastRecNo() override;
  TKdbResult ReadRecord(int32_t N, void* Buffer) override;
  TKdbResult ReadRecordRun(int32_t First, int32_t Count, void* Buffer) override;
  TKdbResult WriteRecord(int32_t N, const void* Buffer) override;
  TKdbResult AppendRecord(const void* Buffer) override;
  TKdbResult RemoveLastRecord() override;
  void ReopenFile() override;
  int32_t GetNextRecordId() override;
  TKdbResult SetNextRecordId(int32_t Value) override;
  TKdbResult SetRecordIdStart(int32_t Value) override;
  TKdbResult ReadIndexList() override;
  TKdbResult WriteIndexList() override;
  void DeleteIndexName(int32_t N) override;

  // A copy of column N (1-based); false outside the columns.
  bool GetColumnDefinition(int32_t N, TColumnDefinition& Def) const;
  int32_t GetColumnCount() const { return int32_t(FColumns.size()); }
  const TTableDefinition& Columns() const { return FColumns; }
  // 1-based, 0 for none.
  int32_t GetRecordIdColumn() const { return FRecordIdColumn; }
  // The offset of record 1.
  int64_t DataStart() const { return FPosition; }
  // Offset of column N (1-based) in the record.
  int32_t FieldOffset(int32_t N) const { return FFieldOffsets.at(size_t(N) - 1); }
  const std::vector<TKdbRangeCheck>& RangeChecks() const { return FRangeChecks; }
  TKdbClientStorage& ClientStorage() const { return *FClientStorage; }
  const std::u16string& FileName() const { return FClientStorage->FileName; }

private:
  // Count bytes at Position, decrypted as one buffer when Decrypt;
  // -KdbErrorReadFile.
  TKdbResult ReadBytes(void* Buffer, int32_t Count, bool Decrypt, int64_t Position);
  // The same through Site (nil: none, -KdbErrorReadFile).
  TKdbResult ReadBytesAt(TKdbStoragePageSite* Site, void* Buffer, int32_t Count, bool Decrypt, int64_t Position);
  // Count bytes at Position, encrypted as one buffer when Encrypt (the
  // caller's bytes stay as they are); -KdbErrorWriteFile.
  TKdbResult WriteBytes(const void* Buffer, int32_t Count, bool Encrypt, int64_t Position);
  // The same through Site (nil: none, -KdbErrorWriteFile).
  TKdbResult WriteBytesAt(TKdbStoragePageSite* Site, const void* Buffer, int32_t Count, bool Encrypt,
                          int64_t Position);
  // The bytes the file really holds: its length on disk unless changed
  // pages wait in the cache.
  int64_t RealFileSize();

  // MayRepair: the table is open for writing and alone, so a record count
  // beyond the file may be corrected in the header too.
  void ReadHeader(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, bool MayRepair);
  void ReadHeader5(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, bool MayRepair);
  // After the count was fitted to the file: writes it into the header when
  // it changed from Stored and MayRepair.
  void RepairRecordCount(int32_t Stored, bool MayRepair);
  void WriteHeader(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys);
  void WriteHeader5(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys);
  // Takes over what a header read or is to be written.
  void AdoptHeader(TKdbDataFileHeader& Header);
  TKdbDataFileHeader CurrentHeader() const;
  // Field count, RecordId column, Memo and Blob flags from the columns.
  void AnalyseColumns();
  void ComputeFieldOffsets();
  // The record count that the file's size can hold, at most Count.
  int32_t FittingRecordCount(int32_t Count);
  // True when the file holds record N whole.
  bool HoldsRecord(int32_t N);
  void RenameDuplicateColumns();
  void CheckPassword(const TKdbDataFileHeader& Header);
  bool CheckFirstRecord();
  TKdbResult SyncRecordCount();
  int64_t NextRecordIdPosition() const;
  std::u16string CompanionFileName() const;
  // The table's own name, which a Link's "@" stands for.
  std::string OwnTableName() const;
  // Frees what an open or create made; with Storage also closes it.
  void ReleaseFile(bool Storage);
  void ClearDefinitions();

  std::unique_ptr<TKdbClientStorage> FClientStorage;
  std::unique_ptr<TKdbStoragePageSite> FSite;
  // Stays on the header page where the record count lies, so that an
  // append moves neither site off its page.
  std::unique_ptr<TKdbStoragePageSite> FCountSite;
  // Reads the last record: a delete reads the record it deletes and the
  // last one, which moves into its place, and writes the first again; the
  // last records of deletes one after another mostly share a page.
  std::unique_ptr<TKdbStoragePageSite> FTailSite;
  int32_t FRecordCount = 0;
  TTableDefinition FColumns;
  // The data start once a header is read or written.
  int64_t FPosition = 0;
  // Bytes the file was last found to hold (RealFileSize); a record ending
  // beyond it is looked for again before it is refused.
  int64_t FStoredEnd = 0;
  int32_t FRecordIdColumn = 0;
  int32_t FFieldCount = 0;
  std::vector<TKdbRangeCheck> FRangeChecks;
  TKdbKeyPartList FIdDefinition{};
  int32_t FNextRecordIdStart = 0;
  std::vector<int32_t> FFieldOffsets;
};
