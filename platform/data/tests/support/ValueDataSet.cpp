/*
 * Holds field values in two maps keyed by the field object, with no records or cursor behind them.
 * The two-argument accessors pass on to the three-argument ones, which convert between the
 * caller's format and the native one through DataConvert. Writes are validated before they are
 * stored, and a null write removes the entry. Blob fields bypass this path: their bytes are
 * changed through a stream that works directly on the map's string.
 */
#include "platform/data/tests/support/ValueDataSet.h"

#include <algorithm>
#include <cstring>

#include "platform/data/FieldDefs.h"

namespace {

// A blob's bytes seen as a stream, as a dataset's blob stream shows them.
class TBytesBlobStream : public TStream {
public:
  TBytesBlobStream(std::string& Bytes, TBlobField* Field) : FBytes(Bytes), FField(Field) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    // The outer max turns a position past the end into a count of 0: with 4 bytes and position 6,
    // min gives -2.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, static_cast<int64_t>(FBytes.size()) - FPos));
    std::memcpy(Buffer, FBytes.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    // Grows the string when the write passes its end; bytes beyond a shorter write are kept.
    if (FPos + Count > static_cast<int64_t>(FBytes.size())) FBytes.resize(static_cast<size_t>(FPos + Count));
    std::memcpy(FBytes.data() + FPos, Buffer, static_cast<size_t>(Count));
    FPos += Count;
    FField->SetModified(true);
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    if (Origin == TSeekOrigin::soBeginning) FPos = Offset;
    else if (Origin == TSeekOrigin::soCurrent) FPos += Offset;
    else FPos = static_cast<int64_t>(FBytes.size()) + Offset;
    return FPos;
  }
  void SetSize(int64_t NewSize) override { FBytes.resize(static_cast<size_t>(NewSize)); }

private:
  // A reference into the dataset's Blobs, so the stream must not outlive the dataset.
  std::string& FBytes;
  TBlobField* FField;
  int64_t FPos = 0;
};

}  // namespace

bool TValueDataSet::GetFieldData(TField* Field, void* Buffer) { return GetFieldData(Field, Buffer, true); }

bool TValueDataSet::GetFieldData(TField* Field, void* Buffer, bool NativeFormat) {
  // The lookup adds an empty entry for a field not seen before, which reads as null.
  if (Field->IsBlob()) return !Blobs[Field].empty();
  auto it = Values.find(Field);
  if (it == Values.end()) return false;
  if (Buffer == nullptr) return true;
  if (NativeFormat) std::memcpy(Buffer, it->second.data(), it->second.size());
  else DataConvert(Field, it->second.data(), Buffer, false);
  return true;
}

void TValueDataSet::SetFieldData(TField* Field, const void* Buffer) { SetFieldData(Field, Buffer, true); }

void TValueDataSet::SetFieldData(TField* Field, const void* Buffer, bool NativeFormat) {
  std::vector<uint8_t> native(static_cast<size_t>(Field->DataSize()));
  if (Buffer != nullptr && !NativeFormat) {
    DataConvert(Field, Buffer, native.data(), true);
    Buffer = native.data();
  }
  // Comes before the store, so that a validation that raises leaves the old value in place.
  // Clearing is validated too.
  Field->Validate(Buffer);
  if (Buffer == nullptr) {
    Values.erase(Field);
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(Buffer);
  Values[Field].assign(bytes, bytes + Field->DataSize());
}

void TValueDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  FieldDataConvert(*Field, Source, Dest, ToNative);
}

std::unique_ptr<TStream> TValueDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  // References into a std::map survive later insertions, so streams on several fields can be open
  // together.
  std::string& bytes = Blobs[Field];
  if (Mode != bmRead) bytes.clear();
  return std::make_unique<TBytesBlobStream>(bytes, static_cast<TBlobField*>(Field));
}

void TValueDataSet::InternalInitFieldDefs() {
  ++InitFieldDefsCalls;
  FieldDefs().Clear();
  // String columns get size 10, the others 0.
  for (const auto& [name, type] : Columns) FieldDefs().Add(name, type, type == ftString ? 10 : 0);
}
