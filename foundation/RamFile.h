// RAM files: a file read whole into memory, or built in memory and written
// out on close, read and written in binary pieces and counted strings.
// Compiled programs are written and read through them.
//
// The operations never raise.  They report through the status word:
// 0 success, the last operating-system error of a failed file operation,
// 1 a file larger than RamFileCapacity, 2 a read, write or seek beyond the
// end of the data or of the buffer.  A failed read or write moves nothing
// and leaves the caller's buffer untouched.  Only opening and creating
// set the word back; readers test it after a run of operations and
// stop at the first failure.  The word belongs to the thread that runs the
// language, so it is kept per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The largest file a RAM file reads and the buffer of a built one.
constexpr int32_t RamFileCapacity = 2000000;

struct TRamFile {
  std::unique_ptr<uint8_t[]> Data;
  int32_t Offset = 0;  // the current position, 0 to Size
  int32_t Size = 0;    // the file's size when read, the buffer's when built
  bool Open = false;
  std::string FileName;  // set only for a file built in memory
};

uint16_t RamFileStatus();
void SetRamFileStatus(uint16_t Status);

// Reads the whole file Name; status 1 when it is larger than
// RamFileCapacity, the operating system's error when it cannot be read.
void RamFileOpen(TRamFile& F, const std::string& Name);
// An empty buffer of RamFileCapacity bytes to be written to Name on close.
void RamFileCreate(TRamFile& F, const std::string& Name);
// With Save, a file built in memory is rewritten with the bytes before the
// current position; a failure becomes the status unless an earlier one is
// there.  The buffer is freed either way.
void RamFileClose(TRamFile& F, bool Save);

void RamFileRead(TRamFile& F, void* Buffer, int32_t Count);
void RamFileWrite(TRamFile& F, const void* Buffer, int32_t Count);
// A signed 32-bit length, then that many bytes; a length of 0 or below
// reads no bytes and gives the empty text.
void RamFileReadString(TRamFile& F, std::string& S);
void RamFileWriteString(TRamFile& F, std::string_view S);
// Little-endian integers and reals; a failed read gives 0.
uint8_t RamFileReadByte(TRamFile& F);
uint16_t RamFileReadWord(TRamFile& F);
int32_t RamFileReadInt32(TRamFile& F);
int64_t RamFileReadInt64(TRamFile& F);
double RamFileReadDouble(TRamFile& F);
void RamFileWriteByte(TRamFile& F, uint8_t Value);
void RamFileWriteWord(TRamFile& F, uint16_t Value);
void RamFileWriteInt32(TRamFile& F, int32_t Value);
void RamFileWriteInt64(TRamFile& F, int64_t Value);
void RamFileWriteDouble(TRamFile& F, double Value);
// A text stored by RamFileWriteString where the writer never stores more
// than MaxLength bytes: a negative or larger length is damage (status 2).
// False, with S unchanged, when the status is not 0 afterwards.
bool RamFileReadText(TRamFile& F, std::string& S, int32_t MaxLength);

// Positions at Position; status 2, and the position stays, when it lies
// outside 0 to Size.
void RamFileSeek(TRamFile& F, int32_t Position);
// True when not open or at the end.
bool RamFileEof(const TRamFile& F);

// Reads one line of at most MaxLen bytes (below 1: 1) ending at a CR, a CR
// LF, a LF or the end, and tells how it ended: 0 at a line break or the
// end (the break skipped); 1 wrapped at the last blank within MaxLen
// bytes (the blank skipped); 2 cut after MaxLen bytes without a blank.  A
// LF where reading resumes is skipped.  0 with an empty line and status 2
// when the file is not open.
int32_t RamFileReadLine(TRamFile& F, std::string& Line, int32_t MaxLen);
