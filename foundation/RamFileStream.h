// A class-library stream on an open RAM file, for code that reads or
// writes streams.
#pragma once

#include "foundation/RamFile.h"
#include "platform/classlib/Classes.h"

class TRamFileStream : public TStream {
public:
  // F stays the caller's and must outlive the stream.
  explicit TRamFileStream(TRamFile& F) : FFile(F) {}

  // Reads what is left of Count bytes and returns that number, so a reader
  // at the end gets 0.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Count when the bytes were written, 0 when they did not fit (nothing
  // moves then, status 2).
  int32_t Write(const void* Buffer, int32_t Count) override;
  // From the start, the current position or the end (the file's size); a
  // position outside the file keeps the old one (status 2).  Returns the
  // position.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The size of a RAM file is fixed: nothing changes.
  void SetSize(int64_t) override {}

private:
  TRamFile& FFile;
};
