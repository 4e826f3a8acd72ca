/*
 * Holds a whole file in memory and reads or writes it at a current offset. RamFileOpen loads an
 * existing file and leaves FileName empty, so closing it saves nothing; RamFileCreate starts with
 * a zeroed buffer of RamFileCapacity bytes, which RamFileClose can write out. The typed reads and
 * writes go through RamFileRead and RamFileWrite, which check the range and record a failure in a
 * status word. A read or write that succeeds does not reset that word, so one check after a
 * sequence finds an error anywhere in it.
 */
#include "foundation/RamFile.h"

#include <cstring>

#include "foundation/Memory.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

constexpr uint16_t StatusTooLarge = 1;
constexpr uint16_t StatusBeyondEnd = 2;

// One word per thread, shared by all the files that thread uses: an error on one file is still
// there when another is read.
thread_local uint16_t gRamFileStatus = 0;

// The operating system's last error as a status word; never 0 for a
// failed call.
uint16_t LastErrorStatus() {
  int32_t error = SysGetLastError();
  // A short read may leave no system error behind; 0 would then pass for success, and a number
  // above 65535 would lose its upper bits.
  return error > 0 && error <= 0xFFFF ? static_cast<uint16_t>(error) : StatusBeyondEnd;
}

bool FitsAtCurrent(const TRamFile& F, int32_t Count) {
  // Compares with the space left instead of adding Count to Offset, a sum that could overflow for
  // a large Count.
  return F.Data != nullptr && Count >= 0 && Count <= F.Size - F.Offset;
}

void ReleaseBuffer(TRamFile& F) {
  F.Data.reset();
  F.Offset = 0;
  F.Size = 0;
  F.Open = false;
  F.FileName.clear();
}

}  // namespace

uint16_t RamFileStatus() { return gRamFileStatus; }

void SetRamFileStatus(uint16_t Status) { gRamFileStatus = Status; }

void RamFileOpen(TRamFile& F, const std::string& Name) {
  ReleaseBuffer(F);
  TFileHandleOwner file(SysOpenFile(Name, TFileAccess::Read, TFileShare::DenyWrite, TFileDisposition::OpenExisting));
  if (!file.IsValid()) {
    gRamFileStatus = LastErrorStatus();
    return;
  }
  int64_t size = 0;
  if (!SysGetFileSize(file.Get(), size)) {
    gRamFileStatus = LastErrorStatus();
    return;
  }
  // Tested before memory is taken and before the size is narrowed to 32 bits.
  if (size > RamFileCapacity) {
    gRamFileStatus = StatusTooLarge;
    return;
  }
  // An empty file still gets one byte, because a null Data means that there is no buffer and makes
  // even a read of 0 bytes fail.
  auto data = std::make_unique<uint8_t[]>(size > 0 ? size : 1);
  int32_t count = static_cast<int32_t>(size);
  if (count > 0 && SysReadAt(file.Get(), data.get(), count, 0) != count) {
    gRamFileStatus = LastErrorStatus();
    return;
  }
  // F is filled only after everything has succeeded; each failure above leaves it closed and
  // empty.
  F.Data = std::move(data);
  F.Size = count;
  F.Open = true;
  gRamFileStatus = 0;
}

void RamFileCreate(TRamFile& F, const std::string& Name) {
  ReleaseBuffer(F);
  F.Data = std::make_unique<uint8_t[]>(RamFileCapacity);
  F.Size = RamFileCapacity;
  F.Open = true;
  F.FileName = Name;
  gRamFileStatus = 0;
}

void RamFileClose(TRamFile& F, bool Save) {
  if (!F.Open) return;
  // Only the bytes before the current offset are saved, so seeking back before the close shortens
  // the file.
  if (Save && !F.FileName.empty()) {
    // Through a synced temporary file renamed over the old one: a full disk
    // or a killed writer leaves the old file, never a cut one.  The first
    // error stays the status: a failed write before the close is not hidden
    // by a save that succeeds.
    const std::string_view data(reinterpret_cast<const char*>(F.Data.get()), size_t(F.Offset));
    if (!SysReplaceFileContents(F.FileName, data) && gRamFileStatus == 0) gRamFileStatus = LastErrorStatus();
  }
  ReleaseBuffer(F);
}

void RamFileRead(TRamFile& F, void* Buffer, int32_t Count) {
  if (!FitsAtCurrent(F, Count)) {
    gRamFileStatus = StatusBeyondEnd;
    return;
  }
  if (Count > 0) std::memcpy(Buffer, F.Data.get() + F.Offset, Count);
  F.Offset += Count;
}

void RamFileWrite(TRamFile& F, const void* Buffer, int32_t Count) {
  if (!FitsAtCurrent(F, Count)) {
    gRamFileStatus = StatusBeyondEnd;
    return;
  }
  if (Count > 0) std::memcpy(F.Data.get() + F.Offset, Buffer, Count);
  F.Offset += Count;
}

void RamFileReadString(TRamFile& F, std::string& S) {
  int32_t before = F.Offset;
  int32_t length = RamFileReadInt32(F);
  // Reading the length moves the offset by 4 when it succeeds; an unmoved offset means it failed,
  // and S keeps its old text.
  if (F.Offset == before) return;
  if (length <= 0) {
    S.clear();
    return;
  }
  // The length is checked against the data before any memory is taken.
  if (!FitsAtCurrent(F, length)) {
    gRamFileStatus = StatusBeyondEnd;
    return;
  }
  S.assign(reinterpret_cast<const char*>(F.Data.get() + F.Offset), length);
  F.Offset += length;
}

void RamFileWriteString(TRamFile& F, std::string_view S) {
  // All or nothing: a text that does not fit leaves no length behind.
  if (F.Data == nullptr || S.size() + 4 > static_cast<size_t>(F.Size - F.Offset)) {
    gRamFileStatus = StatusBeyondEnd;
    return;
  }
  uint8_t prefix[4];
  TcvMemory::WriteInt32(prefix, 0, static_cast<int32_t>(S.size()));
  RamFileWrite(F, prefix, 4);
  RamFileWrite(F, S.data(), static_cast<int32_t>(S.size()));
}

uint8_t RamFileReadByte(TRamFile& F) {
  // RamFileRead leaves its target alone on failure, so this start value is what a failed read
  // returns; the wider reads below rely on the same.
  uint8_t value = 0;
  RamFileRead(F, &value, 1);
  return value;
}

uint16_t RamFileReadWord(TRamFile& F) {
  uint8_t bytes[2] = {0, 0};
  RamFileRead(F, bytes, 2);
  // ReadInt16 gives a signed number; the cast turns -1 back into 65535.
  return static_cast<uint16_t>(TcvMemory::ReadInt16(bytes, 0));
}

int32_t RamFileReadInt32(TRamFile& F) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  RamFileRead(F, bytes, 4);
  return TcvMemory::ReadInt32(bytes, 0);
}

int64_t RamFileReadInt64(TRamFile& F) {
  uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  RamFileRead(F, bytes, 8);
  return TcvMemory::ReadInt64(bytes, 0);
}

double RamFileReadDouble(TRamFile& F) {
  uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  RamFileRead(F, bytes, 8);
  return TcvMemory::ReadDouble(bytes, 0);
}

void RamFileWriteByte(TRamFile& F, uint8_t Value) { RamFileWrite(F, &Value, 1); }

void RamFileWriteWord(TRamFile& F, uint16_t Value) {
  uint8_t bytes[2];
  TcvMemory::WriteInt16(bytes, 0, static_cast<int16_t>(Value));
  RamFileWrite(F, bytes, 2);
}

void RamFileWriteInt32(TRamFile& F, int32_t Value) {
  uint8_t bytes[4];
  TcvMemory::WriteInt32(bytes, 0, Value);
  RamFileWrite(F, bytes, 4);
}

void RamFileWriteInt64(TRamFile& F, int64_t Value) {
  uint8_t bytes[8];
  TcvMemory::WriteInt64(bytes, 0, Value);
  RamFileWrite(F, bytes, 8);
}

void RamFileWriteDouble(TRamFile& F, double Value) {
  uint8_t bytes[8];
  TcvMemory::WriteDouble(bytes, 0, Value);
  RamFileWrite(F, bytes, 8);
}

bool RamFileReadText(TRamFile& F, std::string& S, int32_t MaxLength) {
  // Stricter than RamFileReadString: an error from any earlier call stops it, and a negative
  // length is an error instead of an empty text. On failure S is unchanged, but the offset may
  // already stand behind the length.
  if (gRamFileStatus != 0) return false;
  int32_t length = RamFileReadInt32(F);
  if (gRamFileStatus != 0) return false;
  if (length < 0 || length > MaxLength || !FitsAtCurrent(F, length)) {
    gRamFileStatus = StatusBeyondEnd;
    return false;
  }
  S.assign(reinterpret_cast<const char*>(F.Data.get() + F.Offset), length);
  F.Offset += length;
  return true;
}

void RamFileSeek(TRamFile& F, int32_t Position) {
  // Position may equal Size, the end of the data, where only reads and writes of 0 bytes still
  // fit.
  if (Position < 0 || Position > F.Size) {
    gRamFileStatus = StatusBeyondEnd;
    return;
  }
  F.Offset = Position;
}

// After RamFileCreate Size is the whole capacity, so this tells when the buffer is full, not where
// the written data ends.
bool RamFileEof(const TRamFile& F) { return !F.Open || F.Offset >= F.Size; }

int32_t RamFileReadLine(TRamFile& F, std::string& Line, int32_t MaxLen) {
  Line.clear();
  if (F.Data == nullptr) {
    gRamFileStatus = StatusBeyondEnd;
    return 0;
  }
  // A limit below 1 would read empty lines without moving.
  if (MaxLen < 1) MaxLen = 1;
  const char* data = reinterpret_cast<const char*>(F.Data.get());
  int32_t start = F.Offset;
  int32_t n = 0;
  while (start + n < F.Size && data[start + n] != '\r' && data[start + n] != '\n' && n < MaxLen) ++n;
  int32_t result = 0;
  // The limit was reached before a line end, so the line is broken at its last blank. With "hello
  // world" and a MaxLen of 8, n covers "hello wo" and the blank is at 5: Line gets "hello", the
  // offset moves on to the "w" and the result is 1. Without a blank all 8 characters are taken and
  // the result is 2.
  if (n == MaxLen) {
    int32_t blank = n - 1;
    while (blank >= 0 && data[start + blank] != ' ') --blank;
    if (blank >= 0) {
      Line.assign(data + start, blank);
      F.Offset = start + blank + 1;
      result = 1;
    } else {
      Line.assign(data + start, n);
      F.Offset = start + n;
      result = 2;
    }
  } else {
    // The line ended by itself, at a CR, a LF or the end of the data; the result stays 0.
    Line.assign(data + start, n);
    F.Offset = start + n;
    if (F.Offset < F.Size && data[F.Offset] == '\r') ++F.Offset;  // the CR; a LF alone ends a line too
  }
  // Takes the LF of a CR LF pair or one standing alone. It also applies after a break at the
  // limit, so a LF right behind the break does not come back as an empty line.
  if (F.Offset < F.Size && data[F.Offset] == '\n') ++F.Offset;
  return result;
}
