#include "access/KdbBlobStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "access/KdbDataSet.h"
#include "access/KdbDataSetValues.h"
#include "foundation/Paths.h"
#include "platform/os/Files.h"

namespace KdbDataSet {

namespace {

// The bytes of a Blob's header word.
constexpr int64_t BlobHeaderSize = 2;

bool IsEditOrInsert(TDataSetState State) {
  return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert;
}

uint16_t ReadWord(const TKdbBlobBytes& Bytes, size_t Position) {
  return static_cast<uint16_t>(Bytes[Position] | Bytes[Position + 1] << 8);
}

void AppendWord(TKdbBlobBytes& Bytes, uint16_t Value) {
  Bytes.push_back(static_cast<uint8_t>(Value & 0xFF));
  Bytes.push_back(static_cast<uint8_t>(Value >> 8));
}

bool IsDelimiter(char Ch) { return Ch == '/' || Ch == '\\'; }

// The folder names of a path; empty names and "." left out.
std::vector<std::string_view> PathParts(std::string_view Path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= Path.size()) {
    size_t end = start;
    while (end < Path.size() && !IsDelimiter(Path[end])) ++end;
    const std::string_view part = Path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace

TKdbBlobLayout ReadBlobLayout(const TKdbBlobBytes& Bytes) {
  TKdbBlobLayout layout;
  if (Bytes.empty()) return layout;
  const auto size = static_cast<int64_t>(Bytes.size());
  if (size < 2) {
    layout.DataStart = size;
    return layout;
  }
  const uint32_t header = ReadWord(Bytes, 0);
  layout.MediaType = static_cast<uint8_t>((header + 1) / 2);
  layout.Embedded = static_cast<uint8_t>((header + 1) % 2);
  if (layout.Embedded) {
    layout.DataStart = 2;
    return layout;
  }
  // A linked file: the name's length is taken from the bytes, and a name
  // that runs past them leaves no data.
  layout.DataStart = size;
  if (size < 4) return layout;
  const int64_t nameLength = ReadWord(Bytes, 2);
  if (4 + nameLength > size) return layout;
  layout.FileName.assign(Bytes.begin() + 4, Bytes.begin() + 4 + nameLength);
  layout.DataStart = 4 + nameLength;
  return layout;
}

uint16_t BlobHeaderOf(uint8_t MediaType, uint8_t Embedded) {
  return static_cast<uint16_t>(MediaType * 2 - 1 + Embedded);
}

TKdbBlobBytes MakeLinkedBlobBytes(uint8_t MediaFileType, std::string_view RelativeName) {
  const std::string_view name = RelativeName.substr(0, std::min<size_t>(RelativeName.size(), UINT16_MAX));
  TKdbBlobBytes bytes;
  bytes.reserve(4 + name.size());
  AppendWord(bytes, BlobHeaderOf(MediaFileType & 127, 0));
  AppendWord(bytes, static_cast<uint16_t>(name.size()));
  bytes.insert(bytes.end(), name.begin(), name.end());
  return bytes;
}

void AppendLinkedBlobFile(TKdbBlobBytes& Bytes, const std::string& BaseDir) {
  if (Bytes.size() < 2 || ReadWord(Bytes, 0) % 2 == 0) return;
  const TKdbBlobLayout layout = ReadBlobLayout(Bytes);
  std::string content;
  if (layout.FileName.empty() || !SysReadRegularFile(ExpandRelativePath(BaseDir, layout.FileName), content)) {
    Bytes.clear();
    return;
  }
  Bytes.resize(static_cast<size_t>(layout.DataStart));
  Bytes.insert(Bytes.end(), content.begin(), content.end());
}

std::string MakeRelativePath(std::string_view BaseDir, std::string_view FileName) {
  if (!IsAbsolutePath(FileName)) return std::string(FileName);
  const std::vector<std::string_view> base = PathParts(BaseDir);
  const std::vector<std::string_view> file = PathParts(FileName);
  size_t common = 0;
  while (common < base.size() && common + 1 < file.size() && base[common] == file[common]) ++common;
  std::string relative;
  for (size_t i = common; i < base.size(); ++i) relative += "../";
  for (size_t i = common; i < file.size(); ++i) {
    if (i > common) relative += '/';
    relative += file[i];
  }
  return relative;
}

// ---------------------------------------------------------------------------
// Blob stream

TKdbBlobStream::TKdbBlobStream(TBlobField* Field, TBlobStreamMode Mode) : FField(Field), FMode(Mode) {
  FDataSet = KdbDataSetOfField(*Field);
  if (!FDataSet) return;
  FBuffer = FDataSet->GetActiveRecordBuffer();
  // Without a buffer the stream stays closed: it reads and writes nothing.
  if (!FBuffer) return;
  const bool blobColumn = FieldDataTypeKdb(*Field) == dtBlob;
  if (Mode == bmRead) {
    if (blobColumn) {
      const TKdbBlobLayout layout = ReadBlobLayout(FDataSet->GetBlobData(Field, FBuffer));
      FMediaType = layout.MediaType;
      FEmbedded = layout.Embedded;
      FDataStart = layout.DataStart;
    }
    FPosition = FDataStart;
  } else {
    // The checks come before the value is emptied, so a refused stream
    // leaves it as it was.
    if (Field->ReadOnly()) DatabaseErrorFmt("Feld '%s' kann nicht geändert werden", {Field->DisplayName()});
    if (!IsEditOrInsert(FDataSet->State())) DatabaseError("Dataset not in edit or insert mode", FDataSet);
    FDataSet->SetBlobData(Field, FBuffer, {});
    FModified = true;
    // A Blob's data follows the header that the first write puts in front:
    // positions and the size a caller sees are those of the data.
    if (blobColumn) FDataStart = FPosition = BlobHeaderSize;
  }
  FOpened = true;
}

TKdbBlobStream::~TKdbBlobStream() {
  if (!FOpened || !FModified) return;
  FField->SetModified(true);
  try {
    FDataSet->DataEvent(TDataEvent::deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (...) {
    // No exception leaves a destructor; the change itself is kept.
  }
  if (TKdbBlobEntry* entry = FDataSet->FindBlobEntry(FField, FBuffer)) entry->Modified = true;
}

const std::vector<uint8_t>* TKdbBlobStream::Bytes() {
  if (!FOpened) return nullptr;
  TKdbBlobEntry* entry = FDataSet->FindBlobEntry(FField, FBuffer);
  if (!entry || !entry->Loaded) {
    FDataSet->GetBlobData(FField, FBuffer);
    entry = FDataSet->FindBlobEntry(FField, FBuffer);
  }
  return entry ? &entry->Bytes : nullptr;
}

int32_t TKdbBlobStream::Read(void* Buffer, int32_t Count) {
  const std::vector<uint8_t>* bytes = Bytes();
  if (!bytes || Count <= 0) return 0;
  const auto size = static_cast<int64_t>(bytes->size());
  if (FPosition < 0 || FPosition >= size) return 0;
  const int64_t n = std::min<int64_t>(Count, size - FPosition);
  std::memcpy(Buffer, bytes->data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return static_cast<int32_t>(n);
}

int32_t TKdbBlobStream::Write(const void* Buffer, int32_t Count) {
  // A read stream shows the value; it never changes it.
  if (!FOpened || FMode == bmRead || Count < 0) return 0;
  // The engine takes a blob of at most 2 GB.
  if (FPosition + Count > INT32_MAX) return 0;
  const std::vector<uint8_t>* value = Bytes();
  if (FDataStart == BlobHeaderSize && value && value->size() < static_cast<size_t>(BlobHeaderSize)) {
    const uint16_t header = BlobHeaderOf(FMediaType, FEmbedded);
    const uint8_t bytes[BlobHeaderSize] = {static_cast<uint8_t>(header & 0xFF), static_cast<uint8_t>(header >> 8)};
    FDataSet->WriteBlobData(FField, FBuffer, BlobHeaderSize, bytes, 0);
  }
  FDataSet->WriteBlobData(FField, FBuffer, Count, Buffer, FPosition);
  FPosition += Count;
  FField->SetModified(true);
  if (TKdbBlobEntry* entry = FDataSet->FindBlobEntry(FField, FBuffer)) entry->Modified = true;
  FModified = true;
  return Count;
}

int64_t TKdbBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t position = FPosition;
  switch (Origin) {
    case TSeekOrigin::soBeginning: position = FDataStart + Offset; break;
    case TSeekOrigin::soCurrent: position = FPosition + Offset; break;
    case TSeekOrigin::soEnd: {
      const std::vector<uint8_t>* bytes = Bytes();
      position = (bytes ? static_cast<int64_t>(bytes->size()) : 0) + Offset;
      break;
    }
  }
  // No position lies before the data: the header and a linked name are
  // not the value's bytes.
  FPosition = std::max(position, FDataStart);
  return FPosition - FDataStart;
}

void TKdbBlobStream::SetSize(int64_t) {}

void TKdbBlobStream::SetMediaType(uint8_t Value) {
  if (FMode != bmRead) FMediaType = Value;
}

}  // namespace KdbDataSet
