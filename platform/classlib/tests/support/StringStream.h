// A stream over a string of bytes, for tests that hand bytes to code that
// reads or writes a TStream.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/classlib/Classes.h"

// Serves an in-memory string as a stream. Reads, writes and seeks share one position, so after
// writing a test must seek back before it can read the bytes. Reads stop at the string's end,
// while writes overwrite in place and lengthen it when needed.
class TStringStream : public TStream {
public:
  explicit TStringStream(std::string Bytes = {}) : FBytes(std::move(Bytes)) {}

  const std::string& Bytes() const { return FBytes; }

  int32_t Read(void* Buffer, int32_t Count) override {
    const int64_t Size = static_cast<int64_t>(FBytes.size());
    if (Count <= 0 || FPosition >= Size) return 0;
    const auto Moved = static_cast<int32_t>(std::min<int64_t>(Count, Size - FPosition));
    std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<size_t>(Moved));
    FPosition += Moved;
    return Moved;
  }
  int32_t Write(const void* Buffer, int32_t Count) override {
    if (Count <= 0) return 0;
    const size_t End = static_cast<size_t>(FPosition) + static_cast<size_t>(Count);
    // After a seek past the end the gap is filled with zero bytes: with 3 bytes and position 5,
    // writing 1 byte gives length 6.
    if (FBytes.size() < End) FBytes.resize(End);
    std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = static_cast<int64_t>(End);
    return Count;
  }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    int64_t Base = 0;
    if (Origin == TSeekOrigin::soCurrent) Base = FPosition;
    if (Origin == TSeekOrigin::soEnd) Base = static_cast<int64_t>(FBytes.size());
    FPosition = std::max<int64_t>(0, Base + Offset);
    return FPosition;
  }
  void SetSize(int64_t NewSize) override { FBytes.resize(static_cast<size_t>(std::max<int64_t>(NewSize, 0))); }

private:
  std::string FBytes;
  int64_t FPosition = 0;
};
