// Record strings and small stream helpers shared by the form file, the
// filters and the element records, the identifier maker and the icon check.
//
// Texts are Windows-1252 bytes with a 16-bit length in front (str16).  The
// readers refuse a short stream with EReadError; the form reader turns that
// into its damaged-file error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/SysUtils.h"

class TStream;

// The form body (or a part of it) is damaged: a count or size that the data
// cannot hold, nesting too deep, or a short stream.  The form file reader
// names the file in the message it shows.
KDB_DECLARE_EXCEPTION(EHldFormDamaged, EReadError);

// str16: 16-bit length, then that many bytes.  A text longer than 65535
// bytes is refused with EWriteError.
std::string ReadShortString(TStream& Stream);
void WriteShortString(TStream& Stream, std::string_view Text);

// Fixed text fields of MaxLen + 1 bytes, over the foundation's fixed
// strings (whose size counts the whole field).
namespace HldRecord {
// The text up to the first zero byte (at most MaxLen bytes; a field without one gives its first MaxLen).
std::string ReadFixedString(TStream& Stream, int32_t MaxLen);
// The first MaxLen bytes of Text (up to a zero byte in it), then zero bytes
// up to MaxLen + 1.
void WriteFixedString(TStream& Stream, std::string_view Text, int32_t MaxLen);
}  // namespace HldRecord

constexpr int32_t FontRecordSize = 50;
void ReadFontRecord(TStream& Stream, uint8_t (&Record)[FontRecordSize]);
void WriteFontRecord(TStream& Stream, const uint8_t (&Record)[FontRecordSize]);

// Little-endian integers; a short stream raises EHldFormDamaged.
uint8_t ReadByte(TStream& Stream);
int16_t ReadInt16(TStream& Stream);
uint16_t ReadUInt16(TStream& Stream);
int32_t ReadInt32(TStream& Stream);
uint32_t ReadUInt32(TStream& Stream);
void WriteByte(TStream& Stream, uint8_t Value);
void WriteInt16(TStream& Stream, int16_t Value);
void WriteUInt16(TStream& Stream, uint16_t Value);
void WriteInt32(TStream& Stream, int32_t Value);
void WriteUInt32(TStream& Stream, uint32_t Value);

// Bytes between the stream's position and its end (0 when beyond it).
int64_t RemainingBytes(TStream& Stream);
// A count read from the file: 0 when negative and NegativeIsNone, otherwise
// EHldFormDamaged unless 0 <= Count and Count * MinItemSize fits the bytes
// that remain.
int32_t CheckedCount(TStream& Stream, int64_t Count, int32_t MinItemSize, bool NegativeIsNone = false);

// Nesting of page controls, sub-forms and submenus while reading: at most
// MaxFormNesting levels, deeper raises EHldFormDamaged.
constexpr int32_t MaxFormNesting = 32;
class TFormNestingGuard {
public:
  TFormNestingGuard();
  ~TFormNestingGuard();
  TFormNestingGuard(const TFormNestingGuard&) = delete;
  TFormNestingGuard& operator=(const TFormNestingGuard&) = delete;
};

// The same count while writing, so that no form is written that the
// reader refuses: deeper raises "Das Formular ist zu tief verschachtelt
// und kann nicht gespeichert werden."
class TFormWriteNestingGuard {
public:
  TFormWriteNestingGuard();
  ~TFormWriteNestingGuard();
  TFormWriteNestingGuard(const TFormWriteNestingGuard&) = delete;
  TFormWriteNestingGuard& operator=(const TFormWriteNestingGuard&) = delete;
};

// A name the language and the class library accept: umlauts spelled out,
// "_" in front of a name that does not start with a letter or "_", and "_"
// for every other character outside 0-9, A-Z, a-z and "_".
std::string MakeValidIdentifier(std::string_view Name);

// True for an icon file with one 32 x 32 image in 16 colours: byte 4 is 1,
// bytes 6 and 7 are 32, byte 8 is 16.  Reads only the first 9 bytes; a
// shorter file is false.  A file that does not open raises EInOutError.
bool IsSupportedIconFile(const std::string& FileName);
