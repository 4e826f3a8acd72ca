/*
 * Reads and writes the basic pieces of form records on a stream: little-endian integers, counted
 * and fixed-length strings and raw font records. Reads report a short stream as an exception, and
 * counts are checked against the remaining bytes before a caller relies on them. Two guard classes
 * limit nesting through per-thread counters, one for reading and one for writing. The identifier
 * maker and the icon check stand apart and use none of the stream helpers.
 */
#include "app/forms/model/HldRecordStrings.h"

#include <algorithm>
#include <cstring>

#include "foundation/StreamStrings.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/CodePages.h"
#include "platform/classlib/SysUtils.h"
#include "platform/os/Files.h"
#include "platform/os/SysError.h"

namespace {

// Counted per thread, so a guard must be destroyed on the thread that created it.
thread_local int32_t NestingDepth = 0;

void ReadExactly(TStream& Stream, void* Buffer, int32_t Count) {
  if (Stream.Read(Buffer, Count) != Count) throw EHldFormDamaged(std::string("Unexpected end of the form data"));
}

// Builds the value byte by byte, so the result does not depend on the host's byte order. The final
// cast restores the sign: FF FF becomes 65535 and, as int16_t, -1.
template <typename T>
T ReadLittle(TStream& Stream) {
  uint8_t b[sizeof(T)];
  ReadExactly(Stream, b, sizeof(T));
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(b[i]) << (8 * i);
  return static_cast<T>(v);
}

// A negative value is sign-extended to 64 bits, but only its low sizeof(T) bytes are written:
// int16_t -2 gives FE FF.
template <typename T>
void WriteLittle(TStream& Stream, T Value) {
  uint8_t b[sizeof(T)];
  auto v = static_cast<uint64_t>(Value);
  for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  Stream.WriteBuffer(b, sizeof(T));
}

}  // namespace

std::string ReadShortString(TStream& Stream) {
  // Covers the two length bytes only; a text shorter than its stated length is left to ReadStr16.
  if (RemainingBytes(Stream) < 2) throw EHldFormDamaged(std::string("Unexpected end of the form data"));
  return ReadStr16(Stream);
}

void WriteShortString(TStream& Stream, std::string_view Text) { WriteStr16(Stream, Text); }

std::string HldRecord::ReadFixedString(TStream& Stream, int32_t MaxLen) {
  if (RemainingBytes(Stream) < MaxLen + 1) throw EHldFormDamaged(std::string("Unexpected end of the form data"));
  // The leading :: selects the foundation's function, not the one of the same name in this
  // namespace.
  return ::ReadFixedString(Stream, MaxLen + 1);
}

void HldRecord::WriteFixedString(TStream& Stream, std::string_view Text, int32_t MaxLen) {
  // Without a zero byte find() gives npos, so the minimum is MaxLen: "ABCDEFGHIJ" with MaxLen 4
  // becomes "ABCD". MaxLen must not be negative, as the cast would turn it into a huge limit.
  Text = Text.substr(0, std::min(Text.find('\0'), static_cast<size_t>(MaxLen)));
  ::WriteFixedString(Stream, Text, MaxLen + 1);
}

void ReadFontRecord(TStream& Stream, uint8_t (&Record)[FontRecordSize]) { ReadExactly(Stream, Record, FontRecordSize); }

void WriteFontRecord(TStream& Stream, const uint8_t (&Record)[FontRecordSize]) {
  Stream.WriteBuffer(Record, FontRecordSize);
}

uint8_t ReadByte(TStream& Stream) { return ReadLittle<uint8_t>(Stream); }
int16_t ReadInt16(TStream& Stream) { return ReadLittle<int16_t>(Stream); }
uint16_t ReadUInt16(TStream& Stream) { return ReadLittle<uint16_t>(Stream); }
int32_t ReadInt32(TStream& Stream) { return ReadLittle<int32_t>(Stream); }
uint32_t ReadUInt32(TStream& Stream) { return ReadLittle<uint32_t>(Stream); }
// T is deduced from Value here, so the parameter type decides how many bytes are written.
void WriteByte(TStream& Stream, uint8_t Value) { WriteLittle(Stream, Value); }
void WriteInt16(TStream& Stream, int16_t Value) { WriteLittle(Stream, Value); }
void WriteUInt16(TStream& Stream, uint16_t Value) { WriteLittle(Stream, Value); }
void WriteInt32(TStream& Stream, int32_t Value) { WriteLittle(Stream, Value); }
void WriteUInt32(TStream& Stream, uint32_t Value) { WriteLittle(Stream, Value); }

int64_t RemainingBytes(TStream& Stream) { return std::max<int64_t>(0, Stream.GetSize() - Stream.GetPosition()); }

// An item size below 1 counts as 1, so the count can never exceed the remaining bytes. With 10
// bytes left, 2 items of 5 pass and 3 items of 4 (12 bytes) raise. The stream position is not
// moved.
int32_t CheckedCount(TStream& Stream, int64_t Count, int32_t MinItemSize, bool NegativeIsNone) {
  if (Count < 0 && NegativeIsNone) return 0;
  if (Count < 0 || Count * std::max(MinItemSize, 1) > RemainingBytes(Stream))
    throw EHldFormDamaged(std::string("Invalid count in the form data"));
  return static_cast<int32_t>(Count);
}

TFormNestingGuard::TFormNestingGuard() {
  // The check comes before the increment because no destructor runs for a constructor that throws;
  // otherwise the level would stay counted.
  if (NestingDepth >= MaxFormNesting) throw EHldFormDamaged(std::string("Form data nested too deep"));
  ++NestingDepth;
}

TFormNestingGuard::~TFormNestingGuard() { --NestingDepth; }

namespace {
thread_local int32_t WriteNestingDepth = 0;
}

TFormWriteNestingGuard::TFormWriteNestingGuard() {
  if (WriteNestingDepth >= MaxFormNesting)
    throw Exception(Utf8ToAnsi("Das Formular ist zu tief verschachtelt und kann nicht gespeichert werden."));
  ++WriteNestingDepth;
}

TFormWriteNestingGuard::~TFormWriteNestingGuard() { --WriteNestingDepth; }

std::string MakeValidIdentifier(std::string_view Name) {
  if (Name.empty()) return {};
  std::string r;
  r.reserve(Name.size() + 4);
  for (char c : Name) {
    // The cast is needed where char is signed: 0xE4 would be negative and match no case.
    switch (static_cast<unsigned char>(c)) {
      case 0xE4: r += "ae"; break;
      case 0xF6: r += "oe"; break;
      case 0xFC: r += "ue"; break;
      case 0xC4: r += "Ae"; break;
      case 0xD6: r += "Oe"; break;
      case 0xDC: r += "Ue"; break;
      default: r += c;
    }
  }
  auto IsLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  // r has at least one character here, as Name is not empty. An unsuitable first character is kept
  // behind the "_" and then goes through the loop: "1. Wert" becomes "_1. Wert", then "_1__Wert".
  if (!IsLetter(r[0])) r.insert(r.begin(), '_');
  for (size_t i = 1; i < r.size(); ++i)
    if (!IsLetter(r[i]) && !(r[i] >= '0' && r[i] <= '9')) r[i] = '_';
  return r;
}

bool IsSupportedIconFile(const std::string& FileName) {
  TFileHandleOwner File(SysOpenFile(FileName, TFileAccess::Read, TFileShare::DenyNone, TFileDisposition::OpenExisting));
  if (!File.IsValid()) throw EInOutError("Cannot open file \"" + FileName + "\"", SysGetLastError());
  uint8_t b[9] = {};
  if (SysReadAt(File.Get(), b, 9, 0) != 9) return false;
  return b[4] == 1 && b[6] == 32 && b[7] == 32 && b[8] == 16;
}
