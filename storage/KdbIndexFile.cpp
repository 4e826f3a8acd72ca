/*
 * Keeps one index of a table as ordered keys in a B-tree file, with the definition, key count and
 * distinct flag in the tree's header page. The level, definition and key order have to be set
 * first; CreateFile or Open then binds the tree to them, and a key operation on a closed index
 * opens it. The key calls from FirstKey to ReplaceKey all run through RunKeyOperation, which takes
 * the lock, calls the tree and adjusts the count and flag held in memory. ReleaseHeader carries
 * those held values back to the header page, so changes last only once Flush has run. The table
 * level picks one of two header layouts, and a header is checked in full before it replaces the
 * definition in memory.
 */
#include "storage/KdbIndexFile.h"

#include <algorithm>
#include <vector>

#include "foundation/Memory.h"
#include "foundation/Precondition.h"
#include "platform/classlib/CodePages.h"

namespace {

// Below level 4: the definition bytes of the header, the entries they hold,
// where the unique marker lies, and the other values of the area.
constexpr int32_t OldDefinitionBytes = 50;
// 50 bytes at 5 bytes an entry give 10 entries. The marker takes the last one, index 9 counted
// from 0, which is bytes 45 to 49.
constexpr int32_t OldFields = OldDefinitionBytes / KdbKeyPartSize;
constexpr int32_t OldMarkerEntry = OldFields - 1;
constexpr uint8_t OldMarkerType = 0xFF;
constexpr int32_t OldDistinctPos = 50;
constexpr int32_t OldCountPos = 51;
// The flag at 50 takes one byte and the count at 51 takes four, which puts the key length at 55
// and the end of the area at 57.
constexpr int32_t OldKeyLengthPos = 55;

// From level 4: the fixed values before the definition.
constexpr int32_t NewCountPos = 0;
constexpr int32_t NewDistinctPos = 4;
constexpr int32_t NewFlagsPos = 5;
constexpr int32_t NewEntriesPos = 9;
// For an expression, the key type (1 byte), key size (2) and text length (2) follow position 9, so
// the text starts at 9 + 5 = 14.
constexpr int32_t NewExpressionTextPos = 14;
constexpr int32_t MaxExpressionLength = 255;

// The characters an expression keeps in the old header: its length byte
// and text end before the unique marker of a unique index, else at the end
// of the definition bytes.
int32_t OldExpressionRoom(bool Unique) {
  // The text's length byte sits at offset 10. A unique index has 45 - 10 - 1 = 34 characters, any
  // other 50 - 10 - 1 = 39.
  const int32_t end = Unique ? OldMarkerEntry * KdbKeyPartSize : OldDefinitionBytes;
  return end - KdbIndexExpressionTextOffset - 1;
}

bool IsUniqueMarker(const TKdbIndexField& Field) {
  // Column 0 and size 0 also occur in a zeroed, unused entry; the type 0xFF is what tells the
  // marker from it.
  return Field.ColumnWord == 0 && Field.Size == 0 && Field.Type == OldMarkerType;
}

// True when a definition describes keys the header can be read back from:
// an expression with a value of 1 to 256 bytes, or at least one field and
// no expression mark among the fields.
bool IsStorableDefinition(const TKdbIndexDef& Definition) {
  if (IsExpressionIndexDef(Definition)) {
    const int32_t size = IndexDefField(Definition, 0).Size;
    return size >= 1 && size <= KdbExpressionKeyData;
  }
  const int32_t count = IndexDefFieldCount(Definition);
  for (int32_t i = 0; i < count; ++i)
    if (IndexDefField(Definition, i).IsExpression()) return false;
  return count >= 1;
}

// A header byte of 2 to 255 is not taken as true: it makes the header read fail.
bool IsFlag(uint8_t Value) { return Value <= 1; }

}  // namespace

// Takes the table's read or write lock for the life of one operation.
class TKdbIndexFileAccess {
public:
  TKdbIndexFileAccess(TKdbIndexFile& File, bool Write) : FFile(File), FWrite(Write) {}
  ~TKdbIndexFileAccess() {
    // FTaken is set only when Begin was granted, so a refused or never started access gives back
    // no lock. OnEndAccess gets the same Write value as OnBeginAccess did.
    if (FTaken && FFile.OnEndAccess) FFile.OnEndAccess(FWrite);
  }
  TKdbIndexFileAccess(const TKdbIndexFileAccess&) = delete;
  TKdbIndexFileAccess& operator=(const TKdbIndexFileAccess&) = delete;

  // 0 when granted; the refusal otherwise.
  TKdbResult Begin() {
    // Without a begin callback the access counts as granted, and an end callback, if set, is still
    // called.
    const TKdbResult result = FFile.OnBeginAccess ? FFile.OnBeginAccess(FWrite) : 0;
    FTaken = result == 0;
    return result;
  }

private:
  TKdbIndexFile& FFile;
  bool FWrite;
  bool FTaken = false;
};

TKdbIndexFile::TKdbIndexFile(std::unique_ptr<TKdbClientStorage> Storage)
    : FTree(std::make_unique<TKdbBTree>(std::move(Storage))) {}

TKdbIndexFile::~TKdbIndexFile() = default;

// ---------------------------------------------------------------------------
// Definition and flags

TKdbResult TKdbIndexFile::CheckFits(const TKdbIndexDef& Definition, bool Unique) const {
  const int16_t level = GetTableLevel();
  // Only levels 1 to 3 have the fixed 50 bytes. From level 4 the area is sized to the definition
  // by GetUserAreaSize, so there is nothing to check here.
  if (level < 1 || level > 3) return 0;
  if (IsExpressionIndexDef(Definition)) {
    const int32_t length = TcvMemory::ReadUInt8(Definition.data(), KdbIndexExpressionTextOffset);
    // An expression of 36 characters fits while the index is not unique (room 39), but SetUnique
    // then refuses it (room 34). That is why both SetDefinition and SetUnique come through this
    // check.
    return length > OldExpressionRoom(Unique) ? -KdbErrorExpressionTooLong : 0;
  }
  const int32_t room = Unique ? OldFields - 1 : OldFields;
  return IndexDefFieldCount(Definition) > room ? -KdbErrorTooManyKeyFields : 0;
}

// Sets the definition together with the values derived from it, so they can't disagree. The work
// buffers are emptied because the key length may have changed; GetKeyBuffer sizes them again on
// next use.
void TKdbIndexFile::TakeDefinition(const TKdbIndexDef& Definition) {
  FDefinition = Definition;
  FExpression = IsExpressionIndexDef(FDefinition);
  FFieldCount = IndexDefFieldCount(FDefinition);
  FKeyLength = ::GetKeyLength(FDefinition);
  FExpressionText = FExpression ? AnsiToWide(IndexDefExpression(FDefinition)) : std::u16string();
  for (TKdbIndexKey& buffer : FKeyBuffers) buffer.clear();
}

TKdbResult TKdbIndexFile::SetDefinition(const TKdbIndexDef& Definition) {
  // The tree compares its keys through this definition while it is open.
  CheckPrecondition(!FOpen, "The definition of an open index stays as it is");
  const TKdbResult fits = CheckFits(Definition, IsUnique());
  if (fits != 0) return fits;
  TakeDefinition(Definition);
  return 0;
}

TKdbResult TKdbIndexFile::SetShortDefinition(const TKdbKeyPartList& List) {
  TKdbIndexDef definition;
  ExpandKeyPartList(definition, List);
  return SetDefinition(definition);
}

TKdbResult TKdbIndexFile::SetUnique() {
  // Checked against the definition already set, so the order of SetUnique and SetDefinition
  // doesn't matter: whichever comes second is refused if the two don't fit together.
  const TKdbResult fits = CheckFits(FDefinition, true);
  if (fits == 0) FUnique = true;
  return fits;
}

TKdbResult TKdbIndexFile::SetPrimary() {
  const TKdbResult fits = SetUnique();
  if (fits == 0) FPrimary = true;
  return fits;
}

int32_t TKdbIndexFile::GetUserAreaSize() const {
  if (!Wide()) return KdbOldIndexAreaSize;
  // An expression takes 14 bytes before its text, 2 for each character and 2 for the key length: 3
  // characters need 22 bytes. A plain index takes 9 bytes, 5 for each field and 2 for the key
  // length: 2 fields need 21.
  if (FExpression) return 2 * int32_t(FExpressionText.size()) + 16;
  return KdbKeyPartSize * FFieldCount + 11;
}

bool TKdbIndexFile::IsExpressionIndex() const { return FOpen && FExpression; }

bool TKdbIndexFile::IsAscendingField(int32_t N) const {
  // False has three meanings here: a descending field, an N out of range, or a closed index.
  // Callers that must tell them apart have to check first.
  return FOpen && N >= 1 && N <= KdbIndexDefEntries && !IndexDefField(FDefinition, N - 1).IsDescending();
}

int32_t TKdbIndexFile::GetFieldSize(int32_t N) const {
  if (!FOpen || N < 1 || N > KdbIndexDefEntries) return -1;
  return IndexDefField(FDefinition, N - 1).Size;
}

int32_t TKdbIndexFile::GetFieldType(int32_t N) const {
  if (!FOpen || N < 1 || N > KdbIndexDefEntries) return KdbNoFieldType;
  return IndexDefField(FDefinition, N - 1).Type;
}

TKdbIndexKey& TKdbIndexFile::GetKeyBuffer(int32_t N) {
  CheckPrecondition(N >= 0 && N < KdbIndexKeyBuffers, "An index file has five key buffers");
  TKdbIndexKey& buffer = FKeyBuffers[size_t(N)];
  // Zeroed only when the size differs from the key length; otherwise the caller finds what the
  // last user of this buffer left in it. Close, CreateFile and a new definition empty the buffers,
  // so data pointers must not be kept across those calls.
  if (buffer.size() != size_t(FKeyLength)) buffer.assign(size_t(FKeyLength), 0);
  return buffer;
}

int32_t IndexDefColumn(const TKdbIndexFile& IndexFile, int32_t N) {
  return IndexDefFieldColumn(IndexFile.GetDefinition(), N);
}

// ---------------------------------------------------------------------------
// Header

void TKdbIndexFile::SetHeaderPositions() {
  // Depends on the table level, so the level has to be set before CreateFile or Open. The key
  // count and distinct flag are read and written through these two positions.
  FCountPos = Wide() ? NewCountPos : OldCountPos;
  FDistinctPos = Wide() ? NewDistinctPos : OldDistinctPos;
}

bool TKdbIndexFile::WriteHeader() { return Wide() ? WriteNewHeader() : WriteOldHeader(); }

bool TKdbIndexFile::WriteOldHeader() {
  // The marker goes into a copy. In FDefinition it would count as part of the key definition that
  // the tree compares with.
  TKdbIndexDef stored = FDefinition;
  if (IsUnique()) SetIndexDefField(stored, OldMarkerEntry, 0, 0, OldMarkerType);
  uint8_t keyLength[2];
  TcvMemory::WriteInt16(keyLength, 0, int16_t(FKeyLength));
  // Bytes 50 to 54, the distinct flag and key count, are left out; CreateFile writes them right
  // after with SetKeysDistinct and SetKeyCount.
  return FTree->WriteUserArea(0, stored.data(), OldDefinitionBytes) &&
         FTree->WriteUserArea(OldKeyLengthPos, keyLength, 2);
}

bool TKdbIndexFile::WriteNewHeader() {
  std::vector<uint8_t> area(size_t(GetUserAreaSize()), 0);
  uint8_t* p = area.data();
  TcvMemory::WriteUInt8(p, NewFlagsPos, FExpression ? 1 : 0);
  TcvMemory::WriteUInt8(p, NewFlagsPos + 1, IsUnique() ? 1 : 0);
  TcvMemory::WriteInt16(p, NewFlagsPos + 2, int16_t(FFieldCount));
  size_t end;
  if (FExpression) {
    const TKdbIndexField field = IndexDefField(FDefinition, 0);
    TcvMemory::WriteUInt8(p, NewEntriesPos, field.Type);
    TcvMemory::WriteInt16(p, NewEntriesPos + 1, int16_t(field.Size));
    TcvMemory::WriteInt16(p, NewEntriesPos + 3, int16_t(FExpressionText.size()));
    end = NewExpressionTextPos;
    for (char16_t c : FExpressionText) {
      // Each UTF-16 unit is stored as its 16 bits; the cast to a signed type changes no bits, and
      // ReadNewHeader casts back.
      TcvMemory::WriteInt16(p, end, int16_t(c));
      end += 2;
    }
  } else {
    end = NewEntriesPos + size_t(KdbKeyPartSize) * size_t(FFieldCount);
    std::copy_n(FDefinition.begin(), end - NewEntriesPos, area.begin() + NewEntriesPos);
  }
  // end now lies just past the entries or the text: 9 + 2 * 5 = 19 for two fields, which with
  // these 2 bytes fills the 21 of GetUserAreaSize.
  TcvMemory::WriteInt16(p, end, int16_t(FKeyLength));
  // Starts at position 5, so the zeros at the front of area never reach the count and flag in the
  // page.
  return FTree->WriteUserArea(NewFlagsPos, p + NewFlagsPos, int32_t(area.size()) - NewFlagsPos);
}

bool TKdbIndexFile::ReadHeader() { return Wide() ? ReadNewHeader() : ReadOldHeader(); }

// Below level 4.  The marker and whatever follows the definition in the
// 50 bytes are not part of the definition kept in memory.
bool TKdbIndexFile::ReadOldHeader() {
  uint8_t area[KdbOldIndexAreaSize];
  if (!FTree->ReadUserArea(0, area, KdbOldIndexAreaSize)) return false;
  TKdbIndexDef definition{};
  std::copy_n(area, OldDefinitionBytes, definition.begin());
  const bool unique = IsUniqueMarker(IndexDefField(definition, OldMarkerEntry));
  // The marker is cleared before the fields are counted and the key length is computed, as neither
  // may include it.
  if (unique) SetIndexDefField(definition, OldMarkerEntry, 0, 0, 0);
  size_t used;
  if (IsExpressionIndexDef(definition)) {
    const int32_t length = definition[KdbIndexExpressionTextOffset];
    // Keeps the text inside the 50 bytes, and for a unique index short of the marker. At the limit
    // of 39 characters, used comes to 10 + 1 + 39 = 50.
    if (length > OldExpressionRoom(unique)) return false;
    used = size_t(KdbIndexExpressionTextOffset + 1 + length);
  } else {
    used = size_t(KdbKeyPartSize * IndexDefFieldCount(definition, OldFields - 1));
  }
  // Three fields use 15 bytes, so bytes 15 and up become zero and leftovers in the page can't pass
  // for further fields.
  std::fill(definition.begin() + ptrdiff_t(used), definition.end(), uint8_t(0));
  // Read as unsigned: a key length of 40000 is stored as the 16 bits of -25536 and must come back
  // as 40000.
  const int32_t keyLength = uint16_t(TcvMemory::ReadInt16(area, OldKeyLengthPos));
  if (!IsStorableDefinition(definition) || keyLength != ::GetKeyLength(definition) ||
      keyLength != FTree->GetKeyLength() || !IsFlag(area[OldDistinctPos]) ||
      TcvMemory::ReadInt32(area, OldCountPos) < 0)
    return false;
  // Members change only from here on, so a defective header leaves the earlier definition and
  // unique flag in place. FPrimary is not stored in the header and stays as the owner set it.
  TakeDefinition(definition);
  FUnique = unique;
  return true;
}

// From level 4.  Each part is read only once the values before it say it
// lies within the page.
bool TKdbIndexFile::ReadNewHeader() {
  uint8_t fixed[NewEntriesPos];
  if (!FTree->ReadUserArea(0, fixed, NewEntriesPos)) return false;
  const uint8_t expression = fixed[NewFlagsPos];
  const uint8_t unique = fixed[NewFlagsPos + 1];
  const int32_t fieldCount = TcvMemory::ReadInt16(fixed, NewFlagsPos + 2);
  if (TcvMemory::ReadInt32(fixed, NewCountPos) < 0 || !IsFlag(fixed[NewDistinctPos]) || !IsFlag(expression) ||
      !IsFlag(unique) || fieldCount < 1 || fieldCount > KdbIndexDefEntries || (expression && fieldCount != 1))
    return false;
  TKdbIndexDef definition{};
  std::u16string text;
  int32_t keyLengthPos;
  if (expression) {
    uint8_t head[NewExpressionTextPos - NewEntriesPos];
    if (!FTree->ReadUserArea(NewEntriesPos, head, int32_t(sizeof head))) return false;
    const int32_t length = uint16_t(TcvMemory::ReadInt16(head, 3));
    // Tested before the text is allocated and read. The definition in memory keeps the text behind
    // a single length byte, which can't count beyond 255.
    if (length > MaxExpressionLength) return false;
    std::vector<uint8_t> units(size_t(2 * length));
    if (!FTree->ReadUserArea(NewExpressionTextPos, units.data(), 2 * length)) return false;
    for (int32_t i = 0; i < length; ++i) text += char16_t(TcvMemory::ReadInt16(units.data(), size_t(2 * i)));
    SetIndexDefExpression(definition, WideToAnsi(text), uint16_t(TcvMemory::ReadInt16(head, 1)), head[0]);
    keyLengthPos = NewExpressionTextPos + 2 * length;
  } else {
    const int32_t bytes = KdbKeyPartSize * fieldCount;
    if (!FTree->ReadUserArea(NewEntriesPos, definition.data(), bytes)) return false;
    // An end entry among the counted ones means that the field count and the entries disagree, so
    // the header is refused.
    for (int32_t i = 0; i < fieldCount; ++i)
      if (IndexDefField(definition, i).IsEnd()) return false;
    keyLengthPos = NewEntriesPos + bytes;
  }
  uint8_t keyLengthBytes[2];
  if (!FTree->ReadUserArea(keyLengthPos, keyLengthBytes, 2)) return false;
  const int32_t keyLength = uint16_t(TcvMemory::ReadInt16(keyLengthBytes, 0));
  if (!IsStorableDefinition(definition) || keyLength != ::GetKeyLength(definition) ||
      keyLength != FTree->GetKeyLength())
    return false;
  TakeDefinition(definition);
  // TakeDefinition derived the text from its ANSI form, which can lose characters the code page
  // lacks. The UTF-16 text from the header replaces it, so the size and contents of a rewritten
  // header stay the same.
  if (expression) FExpressionText = text;
  FUnique = unique != 0;
  return true;
}

bool TKdbIndexFile::SetKeysDistinct(uint8_t Value) { return FTree->WriteUserArea(FDistinctPos, &Value, 1); }

bool TKdbIndexFile::SetKeyCount(int32_t Value) {
  uint8_t bytes[4];
  TcvMemory::WriteInt32(bytes, 0, Value);
  return FTree->WriteUserArea(FCountPos, bytes, 4);
}

int32_t TKdbIndexFile::GetKeyCount() {
  uint8_t bytes[4];
  if (!FOpen) return 0;
  // While changes are held, the header page still has the old count, so the held one is the
  // current answer. An unreadable header gives 0, the same as an empty index.
  if (FHeaderHeld) return FHeldCount;
  if (!FTree->ReadUserArea(FCountPos, bytes, 4)) return 0;
  return std::max(TcvMemory::ReadInt32(bytes, 0), 0);
}

bool TKdbIndexFile::GetKeysDistinct() {
  uint8_t value = 0;
  if (FOpen && FHeaderHeld) return FHeldDistinct != 0;
  // False for a closed index or an unreadable header as well, so false doesn't prove that equal
  // values exist.
  return FOpen && FTree->ReadUserArea(FDistinctPos, &value, 1) && value != 0;
}

bool TKdbIndexFile::HoldHeader() {
  if (FHeaderHeld) return true;
  uint8_t count[4];
  uint8_t distinct = 1;
  if (!FTree->ReadUserArea(FCountPos, count, 4) || !FTree->ReadUserArea(FDistinctPos, &distinct, 1)) return false;
  // The stored copies remember what the page holds. With 7 keys, an insert and a delete move
  // FHeldCount to 8 and back to 7 while FStoredCount stays 7, and ReleaseHeader then writes
  // nothing.
  FStoredCount = FHeldCount = std::max(TcvMemory::ReadInt32(count, 0), 0);
  FStoredDistinct = FHeldDistinct = distinct;
  FHeaderHeld = true;
  return true;
}

// Only values that changed are written, so a header whose values came back
// to what it holds keeps its bytes and its page stays as it is.
bool TKdbIndexFile::ReleaseHeader() {
  if (!FHeaderHeld) return true;
  if (FHeldCount != FStoredCount) {
    if (!SetKeyCount(FHeldCount)) return false;
    // Noted as soon as the count is written, so if the flag below fails, the next call writes only
    // the flag. FHeaderHeld stays true until both are in the page.
    FStoredCount = FHeldCount;
  }
  if (FHeldDistinct != FStoredDistinct) {
    if (!SetKeysDistinct(FHeldDistinct)) return false;
    FStoredDistinct = FHeldDistinct;
  }
  FHeaderHeld = false;
  return true;
}

// ---------------------------------------------------------------------------
// Files

void TKdbIndexFile::Report(int32_t Code) {
  if (OnReportError) OnReportError(Code, FIndexName);
}

TKdbResult TKdbIndexFile::Fail(int32_t Code) {
  Report(Code);
  return -Code;
}

TKdbResult TKdbIndexFile::CreateFile(int32_t PageSize, bool InPlace) {
  FOpen = false;
  const TKdbResult fits = CheckFits(FDefinition, IsUnique());
  if (fits != 0) return fits;
  // CheckFits looks only at the upper limits, so a definition without fields gets through
  // SetDefinition and is stopped here, before any file is made.
  if (!IsStorableDefinition(FDefinition)) return -KdbErrorFaultyIndexDef;
  FKeyLength = ::GetKeyLength(FDefinition);
  for (TKdbIndexKey& buffer : FKeyBuffers) buffer.clear();
  int32_t status = InPlace ? FTree->RecreateFile(FFileName, PageSize, FKeyLength, GetUserAreaSize(), FEncryption)
                           : FTree->CreateFile(FFileName, PageSize, FKeyLength, GetUserAreaSize(), FEncryption);
  if (status != 0) return -status;
  SetHeaderPositions();
  if (!WriteHeader() || !SetKeysDistinct(1) || !SetKeyCount(0)) {
    // The status is taken before the close, so that the caller gets the one from the failed write.
    status = FTree->GetStatus();
    FTree->Close();
    return -status;
  }
  // The tree is given the address of FDefinition, not a copy. This is why SetDefinition refuses to
  // change it while the index is open.
  FTree->SetCompare(&FDefinition, FCompare);
  FHeaderHeld = false;
  FOpen = true;
  FOpenFailed = false;
  return 0;
}

TKdbResult TKdbIndexFile::Open() {
  if (FOpen) return 0;
  TKdbIndexFileAccess access(*this, false);
  const TKdbResult granted = access.Begin();
  // A refused lock says nothing about the state of the file, so FOpenFailed is left as it was and
  // a later try can succeed.
  if (granted != 0) return granted;
  if (FTree->OpenFile(FFileName, FReadOnly, FExclusive) != 0 || !FTree->IsOpen()) {
    FOpenFailed = true;
    return -KdbErrorReadFile;
  }
  SetHeaderPositions();
  if (!ReadHeader()) {
    FTree->Close();
    FOpenFailed = true;
    // Only a defective header is reported through OnReportError; a tree that won't open just
    // returns its error code.
    return Fail(KdbErrorIndexDefective);
  }
  FTree->SetCompare(&FDefinition, FCompare);
  FHeaderHeld = false;
  FOpen = true;
  FOpenFailed = false;
  return 0;
}

bool TKdbIndexFile::ReadDefinitionOnly() {
  if (FOpen) return true;
  if (FTree->OpenHeader(FFileName) != 0) return false;
  SetHeaderPositions();
  const bool read = ReadHeader();
  FTree->Close();
  // On success the definition and unique flag in memory are now those of the file, though FOpen
  // stays false. Takes no lock of its own.
  return read;
}

TKdbResult TKdbIndexFile::Close() {
  for (TKdbIndexKey& buffer : FKeyBuffers) buffer.clear();
  // Into the header page as the changes left it; the close writes nothing.
  if (FOpen) ReleaseHeader();
  // Dropped even if the release above failed, so that a later open reads the values from the file
  // again.
  FHeaderHeld = false;
  FOpen = false;
  const int32_t status = FTree->Close();
  if (status != 0) Report(KdbErrorCloseFile);
  return -status;
}

TKdbResult TKdbIndexFile::Flush() {
  if (FReadOnly) return 0;
  // The held values go into the header page first, so that the tree's flush writes the count along
  // with the keys it counts.
  if (!ReleaseHeader()) return -FTree->GetStatus();
  return -FTree->Flush();
}

TKdbResult TKdbIndexFile::Clear() {
  // Must come before the new values are written: a count still held would hide the 0 and be
  // written over it by the next ReleaseHeader.
  FHeaderHeld = false;
  const int32_t status = FTree->Clear();
  if (status != 0) return -status;
  if (!SetKeysDistinct(1) || !SetKeyCount(0)) return -FTree->GetStatus();
  return 0;
}

TKdbResult TKdbIndexFile::Reload() {
  FHeaderHeld = false;
  return -FTree->Reload();
}

TKdbResult TKdbIndexFile::Refresh() {
  // If the held values can't be written, the tree is not refreshed and the values stay held for
  // another try.
  if (!ReleaseHeader()) return -FTree->GetStatus();
  return -FTree->Refresh();
}

TKdbResult TKdbIndexFile::ReopenFile() {
  if (!ReleaseHeader()) return -FTree->GetStatus();
  return -FTree->ReopenFile();
}

// ---------------------------------------------------------------------------
// Keys

TKdbResult TKdbIndexFile::FirstKey(std::span<uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::First, Key.data(), Key.size());
}

TKdbResult TKdbIndexFile::LastKey(std::span<uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::Last, Key.data(), Key.size());
}

TKdbResult TKdbIndexFile::NextKey(std::span<uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::Next, Key.data(), Key.size());
}

TKdbResult TKdbIndexFile::NextKeys(std::span<uint8_t> Key, const TKdbKeyTaker& Take) {
  // With keys 10, 20 and 30 and Key at 10, the tree steps to 20 and Take accepts it; it steps to
  // 30 and Take refuses, so the result is 0 with Key at 30. Had Take accepted 30, the next step
  // would give 1.
  return RunKeyOperation(TKeyOperation::Next, Key.data(), Key.size(), nullptr, &Take);
}

TKdbResult TKdbIndexFile::PriorKey(std::span<uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::Prior, Key.data(), Key.size());
}

TKdbResult TKdbIndexFile::FindKey(std::span<uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::Find, Key.data(), Key.size());
}

// The tree only reads the key it inserts or deletes.
TKdbResult TKdbIndexFile::InsertKey(std::span<const uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::Insert, const_cast<uint8_t*>(Key.data()), Key.size());
}

TKdbResult TKdbIndexFile::InsertKeyLocked(std::span<const uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::InsertLocked, const_cast<uint8_t*>(Key.data()), Key.size());
}

TKdbResult TKdbIndexFile::DeleteKey(std::span<const uint8_t> Key) {
  return RunKeyOperation(TKeyOperation::Delete, const_cast<uint8_t*>(Key.data()), Key.size());
}

TKdbResult TKdbIndexFile::ReplaceKey(std::span<const uint8_t> OldKey, std::span<const uint8_t> NewKey) {
  // Checked here because RunKeyOperation gets only the pointer of NewKey and can check the size of
  // OldKey alone.
  CheckPrecondition(NewKey.size() >= size_t(FKeyLength), "An index key holds the key length");
  return RunKeyOperation(TKeyOperation::Replace, const_cast<uint8_t*>(OldKey.data()), OldKey.size(), NewKey.data());
}

int32_t TKdbIndexFile::RunTreeOperation(TKeyOperation Operation, void* Key, const void* NewKey) {
  switch (Operation) {
    case TKeyOperation::First:
      return FTree->FirstKey(Key);
    case TKeyOperation::Last:
      return FTree->LastKey(Key);
    case TKeyOperation::Next:
      return FTree->NextKey(Key);
    case TKeyOperation::Prior:
      return FTree->PriorKey(Key);
    case TKeyOperation::Find:
      return FTree->FindKey(Key);
    case TKeyOperation::Insert:
    // Both kinds of insert are the same to the tree; they differ only in the lock RunKeyOperation
    // takes.
    case TKeyOperation::InsertLocked:
      return FTree->Insert(Key);
    case TKeyOperation::Delete:
      return FTree->Delete(Key);
    case TKeyOperation::Replace:
      return FTree->Replace(Key, NewKey);
  }
  return KdbBTreeError;
}

TKdbResult TKdbIndexFile::RunKeyOperation(TKeyOperation Operation, void* Key, size_t KeySize, const void* NewKey,
                                          const TKdbKeyTaker* Take) {
  if (!FOpen) {
    // Open takes and gives back its own read lock before the one below is taken. Its result is
    // dropped, so a lock refused there also comes out as -1.
    Open();
    if (!FOpen) return -1;
  }
  // Tested after the open, because reading the header can set FKeyLength.
  CheckPrecondition(KeySize >= size_t(FKeyLength), "An index key holds the key length");
  CheckPrecondition(bool(FCompare), "An index file needs its key order");
  const bool insert = Operation == TKeyOperation::Insert || Operation == TKeyOperation::InsertLocked;
  const bool replace = Operation == TKeyOperation::Replace;
  const bool change = insert || replace || Operation == TKeyOperation::Delete;
  // The write lock is for InsertKeyLocked, DeleteKey and ReplaceKey; InsertKey and the reads ask
  // for the read lock.
  TKdbIndexFileAccess access(*this, change && Operation != TKeyOperation::Insert);
  const TKdbResult granted = access.Begin();
  if (granted != 0) return granted;
  // Read under the access: taking it may have reread a tree another
  // program filled meanwhile.  The header words read for it serve the tree
  // operation below, and no later one.
  struct TKeptWords {
    TKdbBTree& Tree;
    // Declared after access and so destroyed before it: the kept words are gone by the time the
    // lock is given back, on every way out of the method.
    ~TKeptWords() { Tree.DropKeptWords(); }
  } kept{*FTree};
  // Depth 0 means an empty tree, where there is nothing to find, delete or replace. An insert goes
  // on, since it brings the first key.
  if (!insert && FTree->DepthForKeyOperation() == 0) return KdbBTreeNotFound;

  // A replaced key leaves count and flag as they were.
  const bool counted = change && !replace;
  int32_t result = KdbBTreeError;
  // The header is read before the tree changes. If that fails, no key goes in or out, and the
  // untouched KdbBTreeError leads to the report at the end.
  if (!counted || HoldHeader()) {
    // An insert hands the current flag to the tree and takes it back below only if the key went
    // in. An equal key already stored gives 1 and changes neither count nor flag.
    FTree->Distinct = insert ? FHeldDistinct : 1;
    result = RunTreeOperation(Operation, Key, NewKey);
    // Only NextKeys passes Take. The walk stops at the first refusal, at the end of the index or
    // on a failure, all under the one lock. Take is shown the caller's whole buffer, which may be
    // longer than the key.
    while (Take && result == KdbBTreeDone && (*Take)(std::span<const uint8_t>(static_cast<uint8_t*>(Key), KeySize)))
      result = RunTreeOperation(Operation, Key, NewKey);
    // A tree emptied since the depth was read has no key to give.
    if (result == KdbBTreeError && FTree->GetStatus() == 0) result = KdbBTreeNotFound;
    // Only a key that went in can have brought equal values with it.
    if (result == KdbBTreeDone && insert) {
      // The count stops at the largest int32, since one more would overflow, and a delete never
      // takes it below 0: ReadOldHeader and ReadNewHeader refuse a negative count.
      if (FHeldCount < INT32_MAX) ++FHeldCount;
      FHeldDistinct = FTree->Distinct;
    } else if (result == KdbBTreeDone && counted) {
      // The distinct flag isn't touched: deleting one of two keys with equal values doesn't set it
      // back to 1. Clear and CreateFile do.
      FHeldCount = std::max(FHeldCount - 1, 0);
    }
  }
  if (result != KdbBTreeError) return result;
  Report(change ? KdbErrorIndexWrite : KdbErrorIndexRead);
  return -FTree->GetStatus();
}
