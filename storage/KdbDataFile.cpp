/*
 * Keeps a table's data file: a header with columns, keys and index names, followed by records of
 * one fixed size starting at FPosition. Opening reads the header, picks the encryption from the
 * stored method or marker and the password, and corrects a record count the file cannot hold;
 * creating runs the same steps in reverse from the columns added before. Byte access goes through
 * page sites of the client storage and turns page errors into negative results. Record and counter
 * calls build on it and share FRecordCount, FRecordSize, FPosition and FStoredEnd, so these must
 * be set by OpenFile or CreateFile first.
 */
#include "storage/KdbDataFile.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/CharRules.h"
#include "foundation/Collation.h"
#include "foundation/Memory.h"
#include "foundation/MemoryStream.h"
#include "foundation/RandomText.h"
#include "platform/classlib/CodePages.h"
#include "storage/KdbDataFileColumns.h"
#include "storage/KdbDataFileIndexNames.h"
#include "storage/KdbDataFileDefinitionBlock.h"

namespace {

// Stands where other errors carry the file name, when a header could not be built or written.
const char16_t* const kCreationError = u"Internal file creation error";

// A read-only stream over the first Size bytes of the data file, read
// through its pages.  A failed read raises engine error KdbErrorReadFile
// with the file name; reading past Size moves fewer bytes, which the header
// reader takes for a truncated header.
class TDataFileStream : public TStream {
public:
  using TReadBytes = std::function<TKdbResult(void* Buffer, int32_t Count, int64_t Position)>;

  // The stream keeps just the callback and owns no file. The data file that supplies the callback
  // must therefore outlive it, as it does in OpenFile, where both end with the block.
  TDataFileStream(TReadBytes ReadBytes, int64_t Size, std::u16string FileName)
      : FReadBytes(std::move(ReadBytes)), FSize(Size), FFileName(std::move(FileName)) {}

  int32_t Read(void* Buffer, int32_t Count) override {
    // Cut to what is left: with a size of 100 and a position of 90, a request for 20 bytes yields
    // 10. At or behind the end the count is zero or negative and nothing is read.
    const int64_t n = std::min<int64_t>(Count, FSize - FPosition);
    if (n <= 0) return 0;
    if (FReadBytes(Buffer, int32_t(n), FPosition) < 0) RaiseKdbEngineError(KdbErrorReadFile, FFileName);
    // Moved after the read has succeeded, so a failed read leaves the position where it was.
    FPosition += n;
    return int32_t(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPosition : FSize;
    // A target before the start is ignored and the old position returned. One behind the end is
    // accepted; Read then gives 0 bytes.
    if (base + Offset >= 0) FPosition = base + Offset;
    return FPosition;
  }
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t) override { throw EWriteError(std::string("Read-only stream")); }

private:
  TReadBytes FReadBytes;
  int64_t FSize;
  int64_t FPosition = 0;
  std::u16string FFileName;
};

std::string StreamBytes(TcvMemoryStream& Stream) {
  return std::string(reinterpret_cast<const char*>(Stream.Memory()), size_t(Stream.GetSize()));
}

std::string Upper(std::string S) {
  MakeUpper(S);
  return S;
}

// A level-4 check text as the 80 bytes the encryption works on, and back.
std::string CheckTextBytes(std::u16string_view Text) {
  // Two bytes for each UTF-16 unit, written through TcvMemory as in the rest of the header.
  // CheckTextFromBytes reads them the same way, so the pair is lossless.
  std::string bytes(Text.size() * 2, '\0');
  for (size_t i = 0; i < Text.size(); ++i) TcvMemory::WriteInt16(bytes.data(), 2 * i, int16_t(Text[i]));
  return bytes;
}

std::u16string CheckTextFromBytes(const std::string& Bytes) {
  std::u16string text(Bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(TcvMemory::ReadInt16(Bytes.data(), 2 * i));
  return text;
}

// The method an open finds in a table created with Method at Level.
TKdbEncryptionMethod MethodAsStored(TKdbEncryptionMethod Method, int16_t Level) {
  // WriteHeader compares this with what MatchMarker finds. Classic at level 4 has to be expected
  // as FastEncrypt, because MatchMarker finds Classic just below level 4.
  if (Method == temDefault) return temNone;
  if (Method == temClassic && Level == 4) return temFastEncrypt;
  return Method;
}

// temProtection is left out on purpose of the test in CheckPassword: it asks for a password but
// runs with TKdbNoEncryption, so its records say nothing about a key.
bool IsEncrypting(TKdbEncryptionMethod Method) {
  return Method == temClassic || Method == temFastEncrypt || Method == temBlowfish || Method == temRijndael;
}

}  // namespace

// Has the form of a TKdbErrorReport and passes the error on to the services. A null pointer is
// allowed and drops the report.
void KdbServicesErrorReport(TKdbServices* Services, int32_t Code, const std::string& Text) {
  if (Services) Services->SetError(Code, Text);
}

// ---------------------------------------------------------------------------
// TKdbDataFile

TKdbDataFile::TKdbDataFile(TKdbErrorReport ErrorReport, TKdbServices* Services)
    : FErrorReport(ErrorReport), FServices(Services) {}

TKdbDataFile::~TKdbDataFile() = default;

// General way to read a run: one ReadRecord after another into consecutive slots of RecordSize()
// bytes, so Buffer needs Count times that. It stops at the first failure and returns its code; the
// records before it are already in Buffer.
TKdbResult TKdbDataFile::ReadRecordRun(int32_t First, int32_t Count, void* Buffer) {
  if (Count < 1) return -KdbErrorReadFile;
  const size_t size = RecordSize();
  for (int32_t i = 0; i < Count; ++i)
    if (const TKdbResult read = ReadRecord(First + i, static_cast<uint8_t*>(Buffer) + size_t(i) * size); read < 0)
      return read;
  return 0;
}

// Reports the error and hands back its code negated, so callers can write return Fail(...) in one
// step. Places that return a negative code directly do not report.
TKdbResult TKdbDataFile::Fail(int32_t Code, const std::string& Text) {
  if (FErrorReport) FErrorReport(FServices, Code, Text);
  return -Code;
}

// Builds the encryption from FEncryptionMethod and FPassword, as level 5 needs it, where the
// method is stored in the header. The old one is dropped first, so a false result leaves
// FEncryption null. Methods other than temNone and temDefault need a password.
bool TKdbDataFile::SetupEncryption() {
  FEncryption.reset();
  if (FEncryptionMethod == temNone || FEncryptionMethod == temDefault) {
    FEncryption = std::make_unique<TKdbNoEncryption>();
    return true;
  }
  if (FPassword.empty()) return false;
  switch (FEncryptionMethod) {
    case temProtection:
      FEncryption = std::make_unique<TKdbNoEncryption>();
      return true;
    case temClassic: {
      // The key is the part behind the last semicolon within the first 255 characters: "abc;12"
      // gives "12". A password without a semicolon has no key and fails.
      const std::u16string password = FPassword.substr(0, 255);
      const size_t p = password.rfind(u';');
      if (p == password.npos) return false;
      FEncryption = std::make_unique<TKdbFastEncryption>(PasswordToFastKey(password.substr(p + 1)));
      return true;
    }
    case temFastEncrypt:
      FEncryption = std::make_unique<TKdbFastEncryption>(PasswordToFastKey(FPassword));
      return true;
    case temBlowfish:
      FEncryption = std::make_unique<TKdbBlowfishEncryption>(FPassword);
      return true;
    case temRijndael:
      FEncryption = std::make_unique<TKdbRijndaelEncryption>(FPassword);
      return true;
    default:
      return false;
  }
}

// The counterpart of SetupEncryption for levels 1 to 4, where the marker and the password together
// tell the method. It sets FEncryptionMethod even when it returns false. The order counts: the
// fixed markers are compared before the marker is taken as the start of a password, so a password
// beginning like one of them would be read as that method. WriteHeader tries its marker here for
// that reason.
bool TKdbDataFile::MatchMarker(const std::string& Marker) {
  FEncryption.reset();
  const std::string password = PasswordShort(FPassword);
  if (Marker.empty()) {
    FEncryptionMethod = temNone;
    FEncryption = std::make_unique<TKdbNoEncryption>();
    return true;
  }
  if (Marker == KdbMarkerFast) {
    FEncryptionMethod = temFastEncrypt;
    if (FPassword.empty()) return false;
    FEncryption = std::make_unique<TKdbFastEncryption>(PasswordToFastKey(FPassword));
    return true;
  }
  if (Marker == KdbMarkerBlowfish || Marker == KdbMarkerRijndael) {
    const bool blowfish = Marker == KdbMarkerBlowfish;
    FEncryptionMethod = blowfish ? temBlowfish : temRijndael;
    if (FPassword.empty()) return false;
    if (blowfish)
      FEncryption = std::make_unique<TKdbBlowfishEncryption>(FPassword);
    else
      FEncryption = std::make_unique<TKdbRijndaelEncryption>(FPassword);
    return true;
  }
  // From level 4 on the marker is compared with case; below it, the start of the password is put
  // in upper case first, which is how WriteHeader stored it.
  if (FLevel >= 4) {
    FEncryptionMethod = temProtection;
    FEncryption = std::make_unique<TKdbNoEncryption>();
    return Marker == FirstChars(password, KdbMarkerLength);
  }
  // Below level 4 the semicolon decides between the two methods. Without one the password merely
  // protects the table; with one, as in "abc;12", the part before it must match the marker "ABC"
  // and the part behind it is the key 12.
  const size_t p = password.rfind(';');
  if (p == password.npos) {
    FEncryptionMethod = temProtection;
    if (Marker != Upper(FirstChars(password, KdbMarkerLength))) return false;
    FEncryption = std::make_unique<TKdbNoEncryption>();
    return true;
  }
  FEncryptionMethod = temClassic;
  if (Marker != Upper(FirstChars(password.substr(0, p), KdbMarkerLength))) return false;
  // The classic key is a decimal number; a negative one counts as its
  // 32-bit pattern.
  int32_t key;
  if (!TryStrToInt(password.substr(p + 1), key)) return false;
  // The cast keeps the bits: a key of -1 becomes 0xFFFFFFFF. A wrong number is not noticed here,
  // which is why CheckPassword looks at the first record.
  FEncryption = std::make_unique<TKdbFastEncryption>(uint32_t(key));
  return true;
}

// Takes the id in the record if it is not below the counter, otherwise writes the counter into the
// record. With the counter at 10, an id of 4 becomes 10 and the counter 11; an id of 25 is kept
// and the counter becomes 26.
TKdbResult TKdbDataFile::AssignRecordId(void* Buffer) {
  int32_t id;
  if (GetRecordId(Buffer, id) < 0) return -1;
  const int32_t next = GetNextRecordId();
  if (id < next) {
    SetRecordId(Buffer, next);
    id = next;
  }
  // The counter must be one above the id, and INT32_MAX + 1 would overflow, so this id is refused.
  if (id == INT32_MAX) return -KdbErrorWriteFile;
  return SetNextRecordId(id + 1);
}

// Gives an id back if it was the last one handed out: with the counter at 11, releasing 10 sets it
// to 10, while releasing 7 changes nothing. The sum is done in 64 bits because Id may be
// INT32_MAX.
TKdbResult TKdbDataFile::ReleaseRecordId(int32_t Id) {
  if (!FHasRecordId) return -1;
  if (int64_t(GetNextRecordId()) == int64_t(Id) + 1) return SetNextRecordId(Id);
  return 0;
}

// Lifts the counter above the id of a record that brings its own, and leaves the record as it is.
// The counter is not lowered: at 10, an id of 25 moves it to 26 and an id of 4 has no effect.
TKdbResult TKdbDataFile::AdjustNextRecordId(const void* Buffer) {
  int32_t id;
  if (GetRecordId(Buffer, id) < 0) return -1;
  if (id >= GetNextRecordId()) {
    if (id == INT32_MAX) return -KdbErrorWriteFile;
    return SetNextRecordId(id + 1);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// TKdbDataFile1: construction and byte access

TKdbDataFile1::TKdbDataFile1(std::unique_ptr<TKdbClientStorage> ClientStorage, TKdbErrorReport ErrorReport,
                             TKdbServices* Services)
    : TKdbDataFile(ErrorReport, Services), FClientStorage(std::move(ClientStorage)) {}

TKdbDataFile1::~TKdbDataFile1() {
  try {
    if (IsOpen())
      Close();
    else
      ClearDefinitions();
  } catch (...) {  // a destructor lets nothing escape
  }
}

TcvFileSystem* TKdbDataFile1::GetFileSystem() { return FClientStorage->FileSystem(); }

bool TKdbDataFile1::IsOpen() { return FClientStorage && FClientStorage->IsOpen(); }

// The size the header describes, in 64 bits: records starting at 1000 and three of 50 bytes give
// 1150. RealFileSize gives what the storage really holds; the two differ when a file was cut
// short.
int64_t TKdbDataFile1::GetFileSize() { return FPosition + int64_t(FRecordCount) * FRecordSize; }

TKdbResult TKdbDataFile1::ReadBytes(void* Buffer, int32_t Count, bool Decrypt, int64_t Position) {
  return ReadBytesAt(FSite.get(), Buffer, Count, Decrypt, Position);
}

TKdbResult TKdbDataFile1::ReadBytesAt(TKdbStoragePageSite* Site, void* Buffer, int32_t Count, bool Decrypt,
                                      int64_t Position) {
  try {
    // A null site means the file is not open. Like a negative position or count, it becomes a read
    // error instead of a crash.
    if (!Site || Position < 0 || Count < 0) return -KdbErrorReadFile;
    const int32_t pageSize = FClientStorage->GetPageSize();
    auto* bytes = static_cast<uint8_t*>(Buffer);
    int32_t done = 0;
    // Goes page by page. With pages of 4096 bytes, 200 bytes from position 4000 are 96 bytes of
    // page 0 from offset 4000 and 104 bytes of page 1 from offset 0.
    while (done < Count) {
      const int64_t at = Position + done;
      const int32_t offset = int32_t(at % pageSize);
      const int32_t n = std::min(Count - done, pageSize - offset);
      Site->SetPage(int32_t(at / pageSize));
      Site->Read(offset, bytes, done, n);
      done += n;
    }
    // Runs once the pieces are together, because the bytes were encrypted as one unit and may span
    // pages. The caller must therefore ask for the same range that was written in one call.
    if (Decrypt && FEncryption) FEncryption->Decrypt(Buffer, Count);
    return 0;
  } catch (const EKdbPageManager&) {
    return -KdbErrorReadFile;
  }
}

TKdbResult TKdbDataFile1::WriteBytes(const void* Buffer, int32_t Count, bool Encrypt, int64_t Position) {
  return WriteBytesAt(FSite.get(), Buffer, Count, Encrypt, Position);
}

TKdbResult TKdbDataFile1::WriteBytesAt(TKdbStoragePageSite* Site, const void* Buffer, int32_t Count, bool Encrypt,
                                       int64_t Position) {
  try {
    if (!Site || Position < 0 || Count < 0) return -KdbErrorWriteFile;
    const auto* bytes = static_cast<const uint8_t*>(Buffer);
    // The caller's buffer is const and must stay readable, so the encryption works on a copy.
    // FEncrypted is a member to reuse its memory, and its content is valid for this call alone.
    if (Encrypt && FEncryption && FEncryption->ChangesBytes()) {
      FEncrypted.assign(bytes, bytes + Count);
      FEncryption->Encrypt(FEncrypted.data(), Count);
      bytes = FEncrypted.data();
    }
    const int32_t pageSize = FClientStorage->GetPageSize();
    int32_t done = 0;
    while (done < Count) {
      const int64_t at = Position + done;
      const int32_t page = int32_t(at / pageSize);
      const int32_t offset = int32_t(at % pageSize);
      const int32_t n = std::min(Count - done, pageSize - offset);
      // A page the file already has is selected, so a write to a part of it leaves the rest in
      // place; a page behind the end has to be created first.
      if (page < FClientStorage->GetPageCount())
        Site->SetPage(page);
      else
        Site->NewPage(page);
      Site->Write(bytes, done, offset, n);
      done += n;
    }
    return 0;
  } catch (const EKdbPageManager&) {
    return -KdbErrorWriteFile;
  }
}

int64_t TKdbDataFile1::RealFileSize() { return FClientStorage->GetStoredSize(); }

// ---------------------------------------------------------------------------
// Opening

TKdbResult TKdbDataFile1::OpenFile(bool ReadOnly, bool Exclusive, TKdbNamedDefs* ForeignKeys,
                                   TKdbNamedDefs* CandidateKeys) {
  // Definitions of a table opened before must be gone before the header is read, since the error
  // paths and the readers work on the same members. FLevel, FPassword and FEncryptionMethod are
  // not cleared here.
  ClearDefinitions();
  try {
    // The page size has to be known before Open, and a site can be made after it. Denied access
    // and a missing file are caught ahead of the general page error so that they keep their own
    // codes; each path lets go of the file before raising.
    FClientStorage->SetPageSize(KdbDataFilePageSize);
    FClientStorage->Open(ReadOnly, Exclusive);
    FSite = FClientStorage->CreateSite();
  } catch (const EKdbPMStorageAccessDenied&) {
    ReleaseFile(true);
    RaiseKdbEngineError(KdbErrorNoWriteRight, FileName());
  } catch (const EKdbPMStorageNotFound&) {
    ReleaseFile(true);
    RaiseKdbEngineError(KdbErrorFileNotFound, FileName());
  } catch (const EKdbPageManager&) {
    ReleaseFile(true);
    RaiseKdbEngineError(KdbErrorOpenFile, FileName());
  }
  FPosition = 0;
  try {
    // The header is read without decryption. Level 5 decrypts its definition block separately in
    // ReadHeader5.
    TDataFileStream stream([this](void* Buffer, int32_t Count, int64_t Position) {
      return ReadBytes(Buffer, Count, false, Position);
    }, RealFileSize(), FileName());
    TKdbHeaderReader reader(stream, FileName());
    TKdbDataFileHeader header;
    // Later levels begin with a signature followed by the level. A level 1 file has none and
    // starts with its record count, so the number just read is already that count and must not be
    // read again.
    const int32_t first = reader.Int32();
    if (first == KdbDataFileSignature) {
      header.Level = reader.Int16();
    } else {
      header.Level = 1;
      header.RecordCount = first;
    }
    // Checked before FLevel is set, because offsets and sizes of the header areas are chosen by
    // the level.
    if (header.Level < 1 || header.Level > KdbMaxTableLevel) RaiseKdbEngineError(KdbErrorBadTableHeader, FileName());
    FLevel = header.Level;
    if (FLevel == 5)
      ReadHeader5(reader, header, !ReadOnly && Exclusive);
    else
      ReadHeader(reader, header, !ReadOnly && Exclusive);
    // Either list may be null if the caller does not want it. The candidate keys replace what the
    // list held, the foreign keys are added to it.
    if (CandidateKeys) {
      CandidateKeys->Clear();
      for (auto& key : header.CandidateKeys) CandidateKeys->Add(std::move(key));
    }
    if (ForeignKeys)
      for (auto& key : header.ForeignKeys) ForeignKeys->Add(std::move(key));
  } catch (...) {  // lets go of the file whatever failed, and passes the failure on
    ReleaseFile(true);
    throw;
  }
  return 0;
}

// The order of steps matters. The fitting count needs the record size and start that AdoptHeader
// sets, and CheckPassword needs the offsets and that count to test the first record. The repair
// comes last, so a wrong password raises before anything is written to the file.
void TKdbDataFile1::ReadHeader(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, bool MayRepair) {
  ReadHeaderLevel1To4(Reader, Header, OwnTableName());
  const TKdbResult r = ReadIndexList();
  if (r < 0) RaiseKdbEngineError(-r, FileName());
  AdoptHeader(Header);
  const int32_t stored = FRecordCount;
  FRecordCount = FittingRecordCount(FRecordCount);
  RenameDuplicateColumns();
  ComputeFieldOffsets();
  CheckPassword(Header);
  RepairRecordCount(stored, MayRepair);
}

void TKdbDataFile1::RepairRecordCount(int32_t Stored, bool MayRepair) {
  // A count beyond the file is corrected in memory; only a table opened for
  // writing and alone may correct its header.
  if (FRecordCount == Stored || !MayRepair) return;
  // Just the four count bytes are rewritten, unencrypted like the fixed header around them.
  uint8_t count[4];
  TcvMemory::WriteInt32(count, 0, FRecordCount);
  if (WriteBytes(count, 4, false, RecordCountOffset(FLevel)) < 0) RaiseKdbEngineError(KdbErrorWriteFile, FileName());
}

// The fixed part gives the method and the size of the definition block. The encryption must exist
// before that block is read, since it is stored encrypted. The password also goes to
// ReadDefinitionBlock; no marker is matched on this level.
void TKdbDataFile1::ReadHeader5(TKdbHeaderReader& Reader, TKdbDataFileHeader& Header, bool MayRepair) {
  const int32_t size = ReadFixedPartLevel5(Reader, Header);
  FEncryptionMethod = Header.Method;
  if (!SetupEncryption()) RaiseKdbEngineError(KdbErrorInvalidCredentials);
  const TKdbResult r = ReadIndexList();
  if (r < 0) RaiseKdbEngineError(-r, FileName());
  // The block is read straight into the stream's memory: every byte comes
  // from the file, none is cleared or copied first.
  std::unique_ptr<void, decltype(&std::free)> block(size > 0 ? std::malloc(size_t(size)) : nullptr, &std::free);
  if (size > 0 && block == nullptr) throw std::bad_alloc();
  const std::unique_ptr<TcvMemoryStream> stream = TcvMemoryStream::CreateOnMemory(block.get(), size);
  // The stream owns the block from here on. Released after the call and not before, so that the
  // memory is still freed if CreateOnMemory throws.
  block.release();
  // Decrypted as a whole, padding included, as WriteHeader5 encrypted it in a single call.
  if (ReadBytes(stream->Memory(), size, true, KdbL5DefinitionOffset) < 0) RaiseKdbEngineError(KdbErrorReadFile, FileName());
  TKdbHeaderReader blockReader(*stream, FileName());
  ReadDefinitionBlock(blockReader, Header, WideToAnsi(FPassword));
  Header.DataStart = KdbL5DefinitionOffset + int64_t(size);
  AdoptHeader(Header);
  ComputeFieldOffsets();
  // A count far beyond the file would have every walk move over records
  // that are not there.
  const int32_t stored = FRecordCount;
  FRecordCount = FittingRecordCount(FRecordCount);
  RepairRecordCount(stored, MayRepair);
}

// Moves columns, range checks and constraints out of Header, so afterwards the caller may use just
// the rest of it; CheckPassword still needs the marker, the check text and the stored column
// count. The field offsets are left to ComputeFieldOffsets, because names may be changed first.
void TKdbDataFile1::AdoptHeader(TKdbDataFileHeader& Header) {
  FLevel = Header.Level;
  FRecordCount = Header.RecordCount;
  FRecordSize = Header.RecordSize;
  FCapacity = Header.Capacity;
  FLanguageDriver = Header.LanguageDriver;
  FColumns = std::move(Header.Columns);
  FRangeChecks = std::move(Header.RangeChecks);
  FConstraints = std::move(Header.Constraints);
  FIdDefinition = Header.IdDefinition;
  FNextRecordIdStart = Header.NextRecordId;
  FPosition = Header.DataStart;
  AnalyseColumns();
}

// The reverse of AdoptHeader, with copies so that the members stay usable. Marker, check text and
// protection password are not filled in; the two header writers add what their level needs.
TKdbDataFileHeader TKdbDataFile1::CurrentHeader() const {
  TKdbDataFileHeader header;
  header.Level = FLevel;
  header.Method = FEncryptionMethod;
  header.RecordCount = FRecordCount;
  header.RecordSize = FRecordSize;
  header.StoredColumnCount = int32_t(FColumns.size());
  header.Capacity = FCapacity;
  header.LanguageDriver = FLanguageDriver;
  header.Columns = FColumns;
  header.RangeChecks = FRangeChecks;
  header.Constraints = FConstraints;
  header.IdDefinition = FIdDefinition;
  header.NextRecordId = FNextRecordIdStart;
  return header;
}

// Derives the quick flags from the column list. FRecordIdColumn counts from 1 and 0 means there is
// none. FHasMemo covers ctMemo alone, while WideMemo counts as a blob.
void TKdbDataFile1::AnalyseColumns() {
  FFieldCount = int32_t(FColumns.size());
  FRecordIdColumn = 0;
  FHasRecordId = FHasMemo = FHasBlob = false;
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const uint8_t type = FColumns[i].Type;
    if (type == ctRecordId) {
      FRecordIdColumn = int32_t(i + 1);
      FHasRecordId = true;
    }
    FHasMemo = FHasMemo || type == ctMemo;
    FHasBlob = FHasBlob || type == ctBlob || type == ctWideMemo;
  }
}

// Running sum of the widths: columns of 4, 21 and 2 bytes start at 0, 4 and 25. It has to run
// again when the list is replaced; AddColumn appends its own offset.
void TKdbDataFile1::ComputeFieldOffsets() {
  FFieldOffsets.clear();
  int32_t offset = 0;
  for (const TColumnDefinition& def : FColumns) {
    FFieldOffsets.push_back(offset);
    offset += ColumnWidth(def);
  }
}

// Lowers a count to the whole records the file has room for. With a start of 100, records of 50
// bytes and a file of 1070 bytes, (1070 - 100) / 50 gives 19, and the 20 bytes left over are no
// record. A file shorter than its header gives 0, not a negative count. A record size of 0 would
// divide by zero, so the count is returned as it is.
int32_t TKdbDataFile1::FittingRecordCount(int32_t Count) {
  if (FRecordSize == 0) return Count;
  const int64_t fitting = std::max<int64_t>(0, (RealFileSize() - FPosition) / FRecordSize);
  return int32_t(std::min<int64_t>(Count, fitting));
}

// Names are equal if the collation says so, not just byte by byte. The first holder keeps its name
// and the later column gets a new one, chosen against the whole list, so one rename for each
// column is enough.
void TKdbDataFile1::RenameDuplicateColumns() {
  for (size_t i = 1; i < FColumns.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (CollateCompareShort(FColumns[i].Name, FColumns[j].Name) == 0) {
        FColumns[i].Name = MakeUniqueColumnName(FColumns, i, FColumns[i].Name);
        break;
      }
}

void TKdbDataFile1::CheckPassword(const TKdbDataFileHeader& Header) {
  // A true result also means FEncryption is set, which the Decrypt call below depends on.
  if (!MatchMarker(Header.Marker)) RaiseKdbEngineError(KdbErrorInvalidCredentials);
  if (FLevel == 4) {
    // WriteHeader put the record size and the column count into two places of the check text
    // before encrypting it. A wrong password decrypts to other numbers, so comparing both with the
    // header proves the key. The positions count from 1. The stored column count is used, as that
    // is the number the header holds.
    std::string bytes = CheckTextBytes(Header.CheckText);
    FEncryption->Decrypt(bytes.data(), int32_t(bytes.size()));
    const std::u16string text = CheckTextFromBytes(bytes);
    if (text[KdbCheckRecordSizePos - 1] != FRecordSize || text[KdbCheckColumnCountPos - 1] != Header.StoredColumnCount)
      RaiseKdbEngineError(KdbErrorInvalidCredentials);
  }
  // Below level 4 nothing else proves the numeric key of the classic
  // method, so a record that no right key can produce rejects it.  Only
  // encrypted tables are checked: the values refused here can be stored.
  if (FLevel < 4 && IsEncrypting(FEncryptionMethod) && FRecordCount >= 1 && !CheckFirstRecord())
    RaiseKdbEngineError(KdbErrorInvalidCredentials);
}

// The caller has made sure that a record exists. A record that cannot be read counts as
// implausible too and so ends as a credentials error.
bool TKdbDataFile1::CheckFirstRecord() {
  std::string record(FRecordSize, '\0');
  if (ReadBytes(record.data(), FRecordSize, true, FPosition) < 0) return false;
  return IsPlausibleRecord(FColumns, FFieldOffsets, reinterpret_cast<const uint8_t*>(record.data()), FLevel);
}

// The file name without folder and without ".dat" in any case: "/data/Kunden.DAT" gives "Kunden".
// Another ending stays, since the dot then belongs to the name.
std::string TKdbDataFile1::OwnTableName() const {
  std::string name = WideToAnsi(FileName());
  const size_t slash = name.find_last_of("/\\");
  if (slash != name.npos) name.erase(0, slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != name.npos && SameText(name.substr(dot), ".dat")) name.erase(dot);
  return name;
}

// ---------------------------------------------------------------------------
// Creating

TKdbResult TKdbDataFile1::CreateFile(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) {
  // Needs level, method, password and the columns from AddColumn to be set. These checks return
  // before anything is created, so a refused table leaves no trace on the disk.
  if (FLevel < 1 || FLevel > KdbMaxTableLevel) return -KdbErrorLevelFeature;
  if (FLevel < 4 && FEncryptionMethod != temNone && FEncryptionMethod != temProtection &&
      FEncryptionMethod != temClassic)
    return -KdbErrorLevelFeature;
  // A header without columns, or with a record too long, cannot be read.
  if (FColumns.empty() || FRecordSize == 0) return -KdbErrorLevelFeature;
  if (FRecordSize > KdbMaxRecordSize) return -KdbErrorTooManyColumns;
  const std::string fileName = WideToAnsi(FileName());
  // Comes before CreateStorage, because abandon deletes the file by name: a table that already
  // exists has to be refused before that can happen.
  if (GetFileSystem()->FileExists(fileName)) return -KdbErrorTableFileExists;
  try {
    FClientStorage->SetPageSize(KdbDataFilePageSize);
    FClientStorage->CreateStorage();
    FSite = FClientStorage->CreateSite();
  } catch (const EKdbPageManager&) {
    ReleaseFile(true);
    return -KdbErrorWriteFile;
  } catch (...) {  // lets go of the file whatever failed, and passes the failure on
    ReleaseFile(true);
    throw;
  }
  // A create that fails leaves no file behind.
  auto abandon = [&] {
    // The sites go before the storage they belong to. Changes are discarded before Close so that
    // no pages are left to write, and the file is deleted after it is closed. A page error on the
    // way is swallowed so that the delete still happens and the first error is the one the caller
    // sees.
    FSite.reset();
    FEncryption.reset();
    try {
      FClientStorage->DiscardChanges();
      FClientStorage->Close();
    } catch (const EKdbPageManager&) {
    }
    GetFileSystem()->DeleteFile(fileName);
  };
  try {
    FRecordCount = 0;
    if (FLevel == 5)
      WriteHeader5(CandidateKeys, ForeignKeys);
    else
      WriteHeader(CandidateKeys, ForeignKeys);
    try {
      // Brings the pages out while a failure can still undo the creation. The page error is turned
      // into an engine error so that the handler below cleans up and returns its code.
      FClientStorage->Flush();
    } catch (const EKdbPageManager&) {
      RaiseKdbEngineError(KdbErrorWriteFile, FileName());
    }
    return 0;
  } catch (const EKdbEngine& e) {
    abandon();
    return -e.ErrorCode;
  } catch (...) {  // leaves no file behind whatever failed, and passes the failure on
    abandon();
    throw;
  }
}

void TKdbDataFile1::WriteHeader(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) {
  TKdbDataFileHeader header = CurrentHeader();
  // Has to be worked out here, because MatchMarker overwrites FEncryptionMethod with what it
  // finds.
  const TKdbEncryptionMethod asked = MethodAsStored(FEncryptionMethod, FLevel);
  std::string marker;
  if (!MarkerText(FEncryptionMethod, FLevel, FPassword, marker)) RaiseKdbEngineError(KdbErrorInvalidPassword);
  if (FLevel < 4) MakeUpper(marker);
  marker = FirstChars(marker, KdbMarkerLength);
  // The marker must lead an open back to the method asked for; a password
  // that makes it read as another method (or none) would lock the table or
  // leave it unencrypted.
  if (!MatchMarker(marker) || FEncryptionMethod != asked) RaiseKdbEngineError(KdbErrorInvalidPassword);
  header.Marker = marker;
  if (FLevel == 4) {
    // Random letters with two places overwritten by numbers that CheckPassword can compare later.
    // The encryption used is the one MatchMarker has just set up, the same an open will arrive at.
    std::u16string check = RandomLowerStrW(KdbCheckTextLength, KdbCheckTextLength);
    check[KdbCheckRecordSizePos - 1] = char16_t(FRecordSize);
    check[KdbCheckColumnCountPos - 1] = char16_t(FColumns.size());
    std::string bytes = CheckTextBytes(check);
    FEncryption->Encrypt(bytes.data(), int32_t(bytes.size()));
    header.CheckText = CheckTextFromBytes(bytes);
  }
  // The header is built in memory first; its length is not known before and decides where the
  // records start.
  TcvMemoryStream stream;
  try {
    TKdbHeaderWriter writer(stream);
    WriteHeaderLevel1To4(writer, header, CandidateKeys, ForeignKeys);
  } catch (const EKdbEngine&) {
    throw;
  } catch (const std::exception&) {
    RaiseKdbEngineError(KdbErrorWriteFile, kCreationError);
  }
  // The index names are written after the image, so what WriteIndexList puts into its area is what
  // stays there. Its result 3 for a failed companion file is positive and does not stop the
  // creation.
  const std::string image = StreamBytes(stream);
  if (WriteBytes(image.data(), int32_t(image.size()), false, 0) < 0 || WriteIndexList() < 0)
    RaiseKdbEngineError(KdbErrorWriteFile, kCreationError);
  FPosition = int64_t(image.size());
  ComputeFieldOffsets();
}

void TKdbDataFile1::WriteHeader5(const TKdbNamedDefs* CandidateKeys, const TKdbNamedDefs* ForeignKeys) {
  // Stored as temNone, so the header names a method that an open can set up.
  if (FEncryptionMethod == temDefault) FEncryptionMethod = temNone;
  const std::string password = WideToAnsi(FPassword);
  // A protection password is kept in the definition block, where its length is limited. A longer
  // one is refused rather than cut.
  if (FEncryptionMethod == temProtection && password.size() > size_t(KdbProtectionPasswordLength))
    RaiseKdbEngineError(KdbErrorInvalidPassword);
  if (!SetupEncryption()) RaiseKdbEngineError(KdbErrorInvalidPassword);
  TKdbDataFileHeader header = CurrentHeader();
  header.CheckText = NewLevel5CheckText();
  if (FEncryptionMethod == temProtection) header.ProtectionPassword = password;
  std::string block;
  TcvMemoryStream fixed;
  try {
    block = BuildDefinitionBlock(header, CandidateKeys, ForeignKeys);
    // Padded with zeros up to the size DefinitionBlockSize gives. The fixed part must record this
    // padded size, since an open uses it both to read and decrypt the block and to find the first
    // record behind it.
    block.resize(size_t(DefinitionBlockSize(int32_t(block.size()))), '\0');
    TKdbHeaderWriter writer(fixed);
    WriteFixedPartLevel5(writer, header, int32_t(block.size()));
  } catch (const std::exception&) {
    RaiseKdbEngineError(KdbErrorWriteFile, kCreationError);
  }
  const std::string image = StreamBytes(fixed);
  // The fixed part and the index names stay unencrypted, because an open needs them before it has
  // a key. Just the block is written encrypted.
  if (WriteBytes(image.data(), int32_t(image.size()), false, 0) < 0 || WriteIndexList() < 0 ||
      WriteBytes(block.data(), int32_t(block.size()), true, KdbL5DefinitionOffset) < 0)
    RaiseKdbEngineError(KdbErrorWriteFile, kCreationError);
  FPosition = KdbL5DefinitionOffset + int64_t(block.size());
  ComputeFieldOffsets();
}

// ---------------------------------------------------------------------------
// Closing, flushing, rereading

void TKdbDataFile1::ClearDefinitions() {
  FColumns.clear();
  FConstraints.clear();
  FRangeChecks.clear();
  FFieldOffsets.clear();
  FIndexNames.clear();
  ClearKeyPartList(FIdDefinition);
  FRecordCount = 0;
  FRecordSize = 0;
  FFieldCount = 0;
  FRecordIdColumn = 0;
  FNextRecordIdStart = 0;
  FPosition = 0;
  FHasRecordId = FHasMemo = FHasBlob = false;
}

// Used for closing and for failed opens alike, so it must cope with sites that were not made yet.
// The sites go before the storage is closed. With Storage false the storage stays open and the
// definitions alone are dropped.
void TKdbDataFile1::ReleaseFile(bool Storage) {
  FStoredEnd = 0;
  FEncryption.reset();
  FTailSite.reset();
  FCountSite.reset();
  FSite.reset();
  if (Storage && FClientStorage->IsOpen()) FClientStorage->Close();
  ClearDefinitions();
}

// Calls no Flush itself; a caller that wants a failed write as a result code flushes first.
TKdbResult TKdbDataFile1::Close() {
  ReleaseFile(true);
  return 0;
}

TKdbResult TKdbDataFile1::Flush() {
  try {
    FClientStorage->Flush();
    return 0;
  } catch (const EKdbPageManager&) {
    return Fail(KdbErrorWriteFile, WideToAnsi(FileName()));
  }
}

// The known end may count pages that are now dropped, so it is asked for again at the next check.
// FRecordCount keeps its value until RereadHeader fetches the stored one.
void TKdbDataFile1::DiscardChanges() {
  FStoredEnd = 0;
  FClientStorage->DiscardChanges();
}

void TKdbDataFile1::ReopenFile() { FClientStorage->Reopen(); }

// Picks up the record count another user may have changed; columns and other definitions stay as
// they were read by OpenFile. The known file end is forgotten first, since the file may have
// become shorter.
TKdbResult TKdbDataFile1::RereadHeader() {
  FStoredEnd = 0;
  try {
    FClientStorage->Refresh();
  } catch (const EKdbPageManager&) {
    return -KdbErrorReadFile;
  }
  uint8_t count[4];
  if (ReadBytes(count, 4, false, RecordCountOffset(FLevel)) < 0) return -KdbErrorReadFile;
  const int32_t stored = TcvMemory::ReadInt32(count, 0);
  // A negative number cannot be a count and is taken as a failed read. The fitting below corrects
  // the count in memory and writes nothing.
  if (stored < 0) return -KdbErrorReadFile;
  FRecordCount = FittingRecordCount(stored);
  return 0;
}

// ---------------------------------------------------------------------------
// Columns

bool TKdbDataFile1::IsValidName(const std::string& Name) { return IsValidColumnName(Name, FLevel); }

TKdbResult TKdbDataFile1::AddColumn(const std::string& Name, uint8_t Type, int32_t Size, int32_t Flags,
                                    const std::string& LinkOrEnumText, const std::u16string& CalcText) {
  // Checked before the list is touched. Having too many columns is no fault of this name, so that
  // error is reported without it.
  const int32_t error = NewColumnError(FColumns, FLevel, Name, Type, Size, Flags, CalcText);
  if (error != 0) return Fail(error, error == KdbErrorTooManyColumns ? "" : Name);
  TKdbNewColumn column =
      MakeNewColumn(int32_t(FColumns.size()) + 1, FLevel, Name, Type, Size, Flags, LinkOrEnumText, CalcText);
  FColumns.push_back(std::move(column.Def));
  FFieldCount = int32_t(FColumns.size());
  FHasMemo = FHasMemo || Type == ctMemo;
  FHasBlob = FHasBlob || Type == ctBlob || Type == ctWideMemo;
  if (Type == ctRecordId) {
    FHasRecordId = true;
    FNextRecordIdStart = column.RecordIdStart;
    if (column.IsRecordIdColumn) FRecordIdColumn = int32_t(FColumns.size());
  }
  // Added up in 32 bits and capped when stored. FRecordSize has 16 bits: 65530 + 10 would wrap
  // round to 4 and look like a short record to the limit check in CreateFile.
  const int32_t recordSize = FRecordSize + column.Width;
  FRecordSize = uint16_t(std::min(recordSize, 65535));
  // The new column starts where the record ended before, which is the new size less its own width.
  FFieldOffsets.push_back(recordSize - column.Width);

  // A failure from here on leaves the column in the list; the caller then
  // stops creating the table.
  if (column.TooManyValues) return -KdbErrorLevelFeature;
  if (recordSize > KdbMaxRecordSize) return Fail(KdbErrorTooManyColumns, "");
  // The column is already in the list, so the list size is its number counted from 1. The limits
  // are kept in parsed form and reach the file when CreateFile writes the header.
  if (Flags & KdbColRangeCheck) {
    TKdbRangeCheck check;
    check.ColumnNo = int16_t(FColumns.size());
    if (!ParseRangeText(CalcText, FLevel, check.Lower, check.Upper)) return Fail(KdbErrorInvalidRangeCheck, Name);
    FRangeChecks.push_back(check);
  }
  return 0;
}

// Columns are numbered from 1. For a number outside the list Def is left untouched.
bool TKdbDataFile1::GetColumnDefinition(int32_t N, TColumnDefinition& Def) const {
  if (N < 1 || N > int32_t(FColumns.size())) return false;
  Def = FColumns[size_t(N) - 1];
  return true;
}

// The array is emptied first, so that parts from an earlier use do not remain behind a shorter
// definition.
void TKdbDataFile1::GetIdDefinition(TKdbKeyPartArray& Definition) {
  ClearKeyPartArray(Definition);
  ExpandKeyPartList(Definition, FIdDefinition);
}

// Copies a fixed number of entries, so the array has to hold at least KdbIdDefinitionSize of them.
void TKdbDataFile1::SetIdDefinition(const TKdbKeyPartArray& Definition) {
  std::copy_n(Definition.begin(), KdbIdDefinitionSize, FIdDefinition.begin());
}

// Kept in memory without checking the condition; it gets into the file through the header that
// CreateFile writes.
TKdbResult TKdbDataFile1::AddConstraint(const std::string& Name, const std::u16string& Condition) {
  FConstraints.push_back(TConstraint{Name, Condition, {}});
  return 0;
}

// ---------------------------------------------------------------------------
// Records

TKdbResult TKdbDataFile1::FirstRecNo() { return FRecordCount > 0 ? 1 : -KdbErrorRecordNotFound; }

// 0 stands for the place before the first record, so NextRecNo(0) gives 1. With three records, 3
// has no successor and gives record not found, which ends a walk; a read error means the file is
// shorter than its count.
TKdbResult TKdbDataFile1::NextRecNo(int32_t N) {
  if (N < 0 || N >= FRecordCount) return -KdbErrorRecordNotFound;
  // A walk stops at a record the file no longer holds instead of moving
  // over every record the count still names.
  return HoldsRecord(N + 1) ? N + 1 : -KdbErrorReadFile;
}

TKdbResult TKdbDataFile1::PriorRecNo(int32_t N) { return N >= 2 ? N - 1 : -KdbErrorRecordNotFound; }

TKdbResult TKdbDataFile1::LastRecNo() { return FRecordCount > 0 ? FRecordCount : -KdbErrorRecordNotFound; }

TKdbResult TKdbDataFile1::ReadRecord(int32_t N, void* Buffer) {
  if (N < 1) return -KdbErrorReadFile;
  if (!HoldsRecord(N)) return -KdbErrorReadFile;
  // The last record is read through a site of its own, made at first use. Reading it then does not
  // move FSite away from the page that other reads are working on.
  TKdbStoragePageSite* site = FSite.get();
  if (N == FRecordCount && FSite) {
    try {
      if (!FTailSite) FTailSite = FClientStorage->CreateSite();
    } catch (const EKdbPageManager&) {
      return -KdbErrorReadFile;
    }
    site = FTailSite.get();
  }
  return ReadBytesAt(site, Buffer, FRecordSize, true, FPosition + int64_t(N - 1) * FRecordSize);
}

// Reads the whole run with one call instead of one for each record. Runs it cannot take go to the
// general version, which also judges bad arguments: 600000 records of 4000 bytes are 2.4 billion
// bytes, more than the 32-bit count of ReadBytes can say.
TKdbResult TKdbDataFile1::ReadRecordRun(int32_t First, int32_t Count, void* Buffer) {
  if (First < 1 || Count < 1 || FRecordSize <= 0 || int64_t(Count) * FRecordSize > INT32_MAX)
    return TKdbDataFile::ReadRecordRun(First, Count, Buffer);
  // The file holds the last record of the run whole, so it holds them all.
  if (!HoldsRecord(First + Count - 1)) return -KdbErrorReadFile;
  auto* bytes = static_cast<uint8_t*>(Buffer);
  const TKdbResult read =
      ReadBytes(bytes, Count * FRecordSize, false, FPosition + int64_t(First - 1) * FRecordSize);
  if (read < 0) return read;
  // Each record is encrypted on its own.
  if (FEncryption)
    for (int32_t i = 0; i < Count; ++i) FEncryption->Decrypt(bytes + size_t(i) * size_t(FRecordSize), FRecordSize);
  return 0;
}

bool TKdbDataFile1::HoldsRecord(int32_t N) {
  // A file cut short reads as zeros up to the end of its last cached page:
  // a record the file does not hold whole is not there.
  const int64_t end = FPosition + int64_t(N) * FRecordSize;
  // FStoredEnd remembers how far the file is known to reach, so that walking over records does not
  // ask the storage again each time. Code that may shorten the file must set it to 0, as
  // ReleaseFile, DiscardChanges, RereadHeader and SyncRecordCount do.
  if (end > FStoredEnd) FStoredEnd = RealFileSize();
  return end <= FStoredEnd;
}

// Does not compare N with the record count, because AppendRecord uses it to write one record
// behind the last.
TKdbResult TKdbDataFile1::WriteRecord(int32_t N, const void* Buffer) {
  if (N < 1) return -KdbErrorWriteFile;
  return WriteBytes(Buffer, FRecordSize, true, FPosition + int64_t(N - 1) * FRecordSize);
}

TKdbResult TKdbDataFile1::AppendRecord(const void* Buffer) {
  if (!CanAppend()) return -KdbErrorWriteFile;
  // Records a file cut short has lost would come back as zeros before the
  // new one.
  const int64_t held = FPosition + int64_t(FRecordCount) * FRecordSize;
  if (held > FStoredEnd) FStoredEnd = RealFileSize();
  if (held > FStoredEnd) return -KdbErrorWriteFile;
  // The record goes in before the count is raised, so the header does not name a record that was
  // not written. SyncRecordCount stores FRecordCount, hence the raise before that call and the
  // step back if it fails. The result is the number of the new record: with 7 records, 8.
  const TKdbResult written = WriteRecord(FRecordCount + 1, Buffer);
  if (written < 0) return written;
  ++FRecordCount;
  const TKdbResult synced = SyncRecordCount();
  if (synced < 0) {
    --FRecordCount;
    return synced;
  }
  return FRecordCount;
}

// The record's bytes are not overwritten. Lowering the count takes it out of the table, and
// SyncRecordCount drops pages that are no longer needed.
TKdbResult TKdbDataFile1::RemoveLastRecord() {
  if (FRecordCount == 0) return -KdbErrorRecordNotFound;
  --FRecordCount;
  return SyncRecordCount();
}

// Removes the records and keeps the header with its definitions. The RecordId counter is not
// reset, so ids go on from where they were.
TKdbResult TKdbDataFile1::Truncate() {
  FRecordCount = 0;
  return SyncRecordCount();
}

TKdbResult TKdbDataFile1::SyncRecordCount() {
  // Forgotten first, so that an early return below leaves the end to be asked for again. It is set
  // once the page count has been changed.
  FStoredEnd = 0;
  uint8_t count[4];
  TcvMemory::WriteInt32(count, 0, FRecordCount);
  try {
    // The count lies in the header, far from the records. A site of its own keeps FSite on the
    // page of the record just written.
    if (!FCountSite && FSite) FCountSite = FClientStorage->CreateSite();
  } catch (const EKdbPageManager&) {
    return -KdbErrorWriteFile;
  }
  if (WriteBytesAt(FCountSite.get(), count, 4, false, RecordCountOffset(FLevel)) < 0) return -KdbErrorWriteFile;
  try {
    const int64_t pageSize = FClientStorage->GetPageSize();
    const int64_t end = FPosition + int64_t(FRecordCount) * FRecordSize;
    // Rounded up to whole pages: an end at 10000 with pages of 4096 bytes needs (10000 + 4095) /
    // 4096 = 3 pages.
    const int32_t pages = int32_t((end + pageSize - 1) / pageSize);
    const int64_t before = FClientStorage->GetSize();
    FClientStorage->SetPageCount(pages);
    // A file that shrank lets go of the pages beyond its end; one that
    // grew keeps both sites where they are.
    if (FClientStorage->GetSize() < before) {
      FSite->Release();
      FCountSite->Release();
      if (FTailSite) FTailSite->Release();
    }
    // The cache holds the file up to the new end (the pages just written
    // are changed, so the stored size is the cached one).
    FStoredEnd = end;
    return 0;
  } catch (const EKdbPageManager&) {
    return -KdbErrorWriteFile;
  }
}

// ---------------------------------------------------------------------------
// RecordIds

TKdbResult TKdbDataFile1::GetRecordId(const void* Buffer, int32_t& Id) {
  // Without a RecordId column Id gets a defined value and the result is negative. On success the
  // result is 4, the size of the value, so callers have to test for a negative result and not for
  // 0.
  if (FRecordIdColumn == 0) {
    Id = INT32_MIN;
    return -1;
  }
  Id = TcvMemory::ReadInt32(Buffer, size_t(FFieldOffsets[size_t(FRecordIdColumn) - 1]));
  return 4;
}

// Changes the record in memory; it reaches the file with the WriteRecord or AppendRecord that
// follows.
TKdbResult TKdbDataFile1::SetRecordId(void* Buffer, int32_t Id) {
  if (FRecordIdColumn == 0) return -1;
  TcvMemory::WriteInt32(Buffer, size_t(FFieldOffsets[size_t(FRecordIdColumn) - 1]), Id);
  return 0;
}

int64_t TKdbDataFile1::NextRecordIdPosition() const {
  // Level 5 has a fixed place for the counter whether or not there is a RecordId column. A result
  // of -1 tells the two functions below that there is no counter.
  if (FLevel == 5) return KdbL5NextRecordIdOffset;
  // Levels 1 to 4 keep the counter only with a RecordId column, as the last
  // four bytes of the header.
  return FHasRecordId ? FPosition - 4 : -1;
}

// Gives 0 both when there is no counter and when it cannot be read, so 0 must not be taken as
// proof of either.
int32_t TKdbDataFile1::GetNextRecordId() {
  const int64_t at = NextRecordIdPosition();
  uint8_t value[4];
  if (at < 0 || ReadBytes(value, 4, false, at) < 0) return 0;
  return TcvMemory::ReadInt32(value, 0);
}

TKdbResult TKdbDataFile1::SetNextRecordId(int32_t Value) {
  const int64_t at = NextRecordIdPosition();
  if (at < 0) return -1;
  uint8_t value[4];
  TcvMemory::WriteInt32(value, 0, Value);
  if (WriteBytes(value, 4, false, at) < 0) return -KdbErrorWriteFile;
  // Taken over after the write has succeeded, so the member does not run ahead of the file.
  FNextRecordIdStart = Value;
  return 0;
}

// Sets the member alone. It is meant for the time before CreateFile, which puts it into the header
// through CurrentHeader.
TKdbResult TKdbDataFile1::SetRecordIdStart(int32_t Value) {
  FNextRecordIdStart = Value;
  return 0;
}

// ---------------------------------------------------------------------------
// Index names

std::u16string TKdbDataFile1::CompanionFileName() const {
  // A dot counts as the start of an ending if it lies behind the last slash: "x/kunden.dat" gives
  // "x/kunden.cin", while "a.b/kunden" keeps its folder and gives "a.b/kunden.cin".
  std::u16string name = FileName();
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  if (dot != name.npos && (slash == name.npos || dot > slash)) name.erase(dot);
  return name + u".cin";
}

// Depends on FLevel for the place and size of the area, so the level must be known before the
// call. FIndexNames is replaced at the very end; a failed read or a bad area leaves it as it was.
TKdbResult TKdbDataFile1::ReadIndexList() {
  std::string area(size_t(IndexAreaSize(FLevel)), '\0');
  if (ReadBytes(area.data(), int32_t(area.size()), false, IndexAreaOffset(FLevel)) < 0) return -KdbErrorReadFile;
  int32_t count;
  std::vector<std::string> names;
  if (!DecodeIndexArea(FLevel, area, count, names)) return -KdbErrorBadTableHeader;
  if (FLevel == 1 && count > KdbL1HeaderIndexNames) {
    // Names 6 onward live in the ".cin" file; when it cannot be read the
    // first five are kept.
    try {
      // A copy of the table's storage is pointed at the other file, opened read-only and closed
      // again at once. The names are appended if they decode as a whole.
      auto companion = TKdbClientStorage::CreateCopy(*FClientStorage);
      companion->FileName = CompanionFileName();
      TKdbStoragePageSite* site = companion->Open(true, true);
      uint8_t bytes[KdbL1CompanionSize];
      site->SetPage(0);
      site->Read(0, bytes, 0, KdbL1CompanionSize);
      companion->Close();
      std::vector<std::string> more;
      if (DecodeCompanionNames(bytes, count, more)) names.insert(names.end(), more.begin(), more.end());
    } catch (const std::exception&) {
    }
  }
  FIndexNames = std::move(names);
  return 0;
}

// Returns 0 when done, a negative code when the header area could not be written, and 3 when that
// worked but the companion file did not. Callers that test for a negative result carry on after a
// 3.
TKdbResult TKdbDataFile1::WriteIndexList() {
  if (FIndexNames.size() > size_t(IndexNameCapacity(FLevel))) return -KdbErrorWriteFile;
  const std::string area = EncodeIndexArea(FLevel, FIndexNames);
  if (WriteBytes(area.data(), int32_t(area.size()), false, IndexAreaOffset(FLevel)) < 0) return -KdbErrorWriteFile;
  // Level 1 has room for KdbL1HeaderIndexNames names in the header; up to that number no companion
  // file is written.
  if (FLevel != 1 || FIndexNames.size() <= size_t(KdbL1HeaderIndexNames)) return 0;
  try {
    const std::string bytes = EncodeCompanionNames(FIndexNames);
    auto companion = TKdbClientStorage::CreateCopy(*FClientStorage);
    companion->FileName = CompanionFileName();
    // A file there is overwritten, never emptied first: the names lie in
    // its first bytes, so a power loss leaves the old names or the new.  A
    // new file's name goes to the disk with its folder.  Both are synced
    // before the header that counts the names is committed.
    TcvFileSystem* fs = companion->FileSystem();
    const std::string name = WideToAnsi(companion->FileName);
    // Asked before the file is opened or created, since afterwards the answer would be yes in both
    // cases. It decides below whether the folder has to be flushed as well.
    const bool existed = fs->FileExists(name);
    if (existed)
      companion->Open(false, true);
    else
      companion->CreateStorage();
    TKdbStoragePageSite* site = companion->OwnSite();
    site->NewPage(0);
    site->Write(bytes.data(), 0, 0, int32_t(bytes.size()));
    companion->Flush();
    companion->Sync();
    companion->Close();
    return existed || fs->FlushDirOf(name) ? 0 : 3;
  } catch (const std::exception&) {
    return 3;
  }
}

// N counts from 1, and a number outside the list is ignored. Later names move up by one: after
// deleting 2 of 3, the old third is number 2. The file keeps the old list until WriteIndexList is
// called.
void TKdbDataFile1::DeleteIndexName(int32_t N) {
  if (N >= 1 && N <= int32_t(FIndexNames.size())) FIndexNames.erase(FIndexNames.begin() + (N - 1));
}
