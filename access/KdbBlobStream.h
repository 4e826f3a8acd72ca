// Blob values of a dataset: the layout of a Blob column's bytes, and the
// stream through which the class library's blob fields read and write the
// bytes that the dataset caches per record buffer.
//
// Memo and wide-memo bytes are the raw text.  A Blob column's bytes begin
// with a 16-bit little-endian header h:
//   h even  embedded data, from position 2;
//   h odd   a linked file: a 16-bit length n and the file name (n bytes,
//           relative to the database) from position 2; read from the
//           engine, the file's content follows, from position n + 4.
// The media type of the bytes is (h + 1) div 2, the embedded flag
// (h + 1) mod 2.  The header stays in the cached bytes and goes to the
// engine with them, which keeps it as the blob's type word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/data/DataSet.h"
#include "platform/data/Fields.h"

namespace KdbDataSet {

class TKdbDataSet;

using TKdbBlobBytes = std::vector<uint8_t>;

// What the header of a Blob column's bytes says.
struct TKdbBlobLayout {
  uint8_t MediaType = 0;
  uint8_t Embedded = 1;
  // Position of the first data byte; the length of the bytes when they
  // hold no data (a header cut short, or a file name that runs past them).
  int64_t DataStart = 0;
  // The name of a linked file; empty for embedded data.
  std::string FileName;
};

// The layout of Bytes of a Blob column.  Empty bytes are embedded data of
// media type 0 from position 0.
TKdbBlobLayout ReadBlobLayout(const TKdbBlobBytes& Bytes);
// The header of data of MediaType and the embedded flag: MediaType * 2 - 1
// + Embedded.
uint16_t BlobHeaderOf(uint8_t MediaType, uint8_t Embedded);
// The bytes of a Blob that links the file RelativeName of media file type
// MediaFileType (its low 7 bits count): header, name length, name.
TKdbBlobBytes MakeLinkedBlobBytes(uint8_t MediaFileType, std::string_view RelativeName);
// Bytes of a linked Blob as they come from the engine, completed: the
// linked file, expanded against BaseDir, is appended.  A missing file, or
// a name that runs past the bytes, empties them; no file is read then.
// Other bytes stay as they are.
void AppendLinkedBlobFile(TKdbBlobBytes& Bytes, const std::string& BaseDir);
// FileName relative to the folder BaseDir: the rest after BaseDir when it
// lies inside it, "../" for each folder to climb otherwise; a relative
// FileName stays.
std::string MakeRelativePath(std::string_view BaseDir, std::string_view FileName);

// The stream over one blob field of one record buffer of a TKdbDataSet.
// Positions count from the first byte of the cached bytes; what a caller
// sees (Seek's result, the size) counts from the data start, and no
// position lies before it: a Blob's header and linked name are never read
// or overwritten as data.  A stream made for writing empties the value;
// on a Blob column its first write puts the header (embedded data of media
// type 0) in front.  A read stream writes nothing.
class TKdbBlobStream : public TStream {
public:
  TKdbBlobStream(TBlobField* Field, TBlobStreamMode Mode);
  // An open, modified stream announces the field's change; an exception of
  // that goes to the application's handler.
  ~TKdbBlobStream() override;

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Does nothing: the value ends where the last write ended.
  void SetSize(int64_t NewSize) override;

  uint8_t MediaType() const { return FMediaType; }
  uint8_t Embedded() const { return FEmbedded; }
  // The format kind that a write stream puts into the Blob header of its
  // first write (0, no known format, by default); later calls change
  // nothing written already.
  void SetMediaType(uint8_t Value);

private:
  // The cached bytes of the field, read from the engine when not loaded;
  // nil while the stream is closed.
  const std::vector<uint8_t>* Bytes();

  TKdbDataSet* FDataSet = nullptr;
  TBlobField* FField = nullptr;
  TBlobStreamMode FMode = bmRead;
  TRecordBuffer FBuffer = nullptr;
  bool FOpened = false;
  int64_t FDataStart = 0;
  int64_t FPosition = 0;
  bool FModified = false;
  uint8_t FMediaType = 0;
  uint8_t FEmbedded = 1;
};

}  // namespace KdbDataSet
