/*
 * Turns values into the byte items of a code and back. Both sides share a few private helpers:
 * readers ask one range check before they touch the bytes, and the multi-byte integer writers go
 * through one little-endian loop. A reader moves the caller's position only after the whole item
 * has been read, so a failed read can be reported or retried from the same place. Writers that can
 * fail test the size before appending, which keeps a refused item from leaving half its bytes
 * behind. Some pairs include the opcode and others start behind it, so callers must match them.
 */
#include "language/code/ByteCode.h"

#include <limits>

#include "foundation/Memory.h"

namespace {

// True when Count bytes from the 1-based Pos lie inside Code.
bool HasBytes(std::string_view Code, int32_t Pos, int64_t Count) {
  // Summed in 64 bits, so a huge count read from damaged bytes cannot wrap around. In a code of 4
  // bytes, Pos 3 with Count 2 gives 2 + 2 <= 4 and passes; Count 3 gives 5 and fails.
  return Pos >= 1 && Count >= 0 && static_cast<int64_t>(Pos) - 1 + Count <= static_cast<int64_t>(Code.size());
}

// Checks nothing itself: call it only after HasBytes has accepted the range. Position 1 is index
// 0.
const char* At(std::string_view Code, int32_t Pos) { return Code.data() + (Pos - 1); }

// Lowest byte first, whatever the byte order of the machine: 0x0102 with Bytes = 2 becomes 02 01.
void AppendLE(TKdbCode& Code, uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) {
    Code.push_back(static_cast<char>(Value & 0xFF));
    Value >>= 8;
  }
}

// Reads a fixed-size operand with Read(buffer) once its Size bytes are
// known to be there.
template <class T, class TRead>
int32_t ReadFixed(std::string_view Code, int32_t& Pos, T& Value, int32_t Size, TRead Read) {
  if (!HasBytes(Code, Pos, Size)) {
    Value = T{};
    return KdbErrorIncomplete;
  }
  Value = Read(At(Code, Pos));
  Pos += Size;
  return 0;
}

// Reads Count bytes after a prefix of PrefixSize bytes already decoded.
int32_t ReadCounted(std::string_view Code, int32_t& Pos, int32_t PrefixSize, int64_t Count, std::string& Value) {
  Value.clear();
  // Prefix and content are checked together, so Pos never stops between them. For 02 61 62 at Pos
  // 1 that is 1 + 2 = 3 bytes, and Pos becomes 4.
  if (!HasBytes(Code, Pos, PrefixSize + Count)) return KdbErrorIncomplete;
  Value.assign(At(Code, Pos + PrefixSize), static_cast<size_t>(Count));
  Pos += PrefixSize + static_cast<int32_t>(Count);
  return 0;
}

}  // namespace

// Readers ----------------------------------------------------------------------

int32_t ReadCodeTimeStamp(std::string_view Code, int32_t& Pos, TKdbTimeStamp& Value) {
  return ReadFixed(Code, Pos, Value, 8, [](const char* P) {
    return MakeKdbTimeStamp(TcvMemory::ReadInt32(P, 0), TcvMemory::ReadInt32(P, 4));
  });
}

int32_t ReadCodeInteger(std::string_view Code, int32_t& Pos, int64_t& Value) {
  Value = 0;
  // An opcode and at least one operand byte are needed, so a lone last byte is incomplete whatever
  // its value.
  if (!HasBytes(Code, Pos, 2)) return KdbErrorIncomplete;
  // Works on a copy: when the operand is cut short, Pos still points at the opcode.
  int32_t p = Pos + 1;
  int32_t result = 0;
  switch (static_cast<uint8_t>(*At(Code, Pos))) {
    case ocByte: {
      uint8_t v = 0;
      result = ReadCodeByte(Code, p, v);
      Value = v;
      break;
    }
    case ocWord: {
      uint16_t v = 0;
      result = ReadCodeWord(Code, p, v);
      Value = v;
      break;
    }
    case ocInt64:
      result = ReadCodeInt64(Code, p, Value);
      break;
    default:
      // Value is still 0 and Pos has not moved, so the caller can try the byte as another kind of
      // item.
      return KdbErrorNumberExpected;
  }
  if (result == 0) Pos = p;
  return result;
}

int32_t ReadCodeWideString(std::string_view Code, int32_t& Pos, std::u16string& Value) {
  Value.clear();
  int32_t p = Pos;
  uint16_t count = 0;
  // The count is in UTF-16 units, hence twice as many bytes: the largest, 65535, asks for 131070.
  // ReadCodeWord has already moved p behind the count.
  if (ReadCodeWord(Code, p, count) != 0 || !HasBytes(Code, p, 2 * int64_t{count})) return KdbErrorIncomplete;
  Value.resize(count);
  for (uint16_t i = 0; i < count; ++i)
    Value[i] = static_cast<char16_t>(TcvMemory::ReadInt16(At(Code, p), 2 * size_t{i}));
  Pos = p + 2 * count;
  return 0;
}

int32_t ReadCodeShortString(std::string_view Code, int32_t& Pos, std::string& Value) {
  Value.clear();
  if (!HasBytes(Code, Pos, 1)) return KdbErrorIncomplete;
  return ReadCounted(Code, Pos, 1, TcvMemory::ReadUInt8(At(Code, Pos), 0), Value);
}

int32_t ReadCodeBlock(std::string_view Code, int32_t& Pos, std::string& Value) {
  Value.clear();
  if (!HasBytes(Code, Pos, 4)) return KdbErrorIncomplete;
  int32_t length = TcvMemory::ReadInt32(At(Code, Pos), 0);
  // Must come before ReadCounted, which adds the prefix first: -1 + 4 would ask HasBytes for only
  // 3 bytes and could pass, and the cast to size_t would then make the length enormous.
  if (length < 0) return KdbErrorIncomplete;
  return ReadCounted(Code, Pos, 4, length, Value);
}

int32_t ReadCodeFieldRef(std::string_view Code, int32_t& Pos, uint8_t& Table, uint16_t& Column) {
  Table = 0;
  Column = 0;
  // Four bytes with the opcode, which is skipped and not compared: the table is at offset 1, the
  // column at offsets 2 and 3.
  if (!HasBytes(Code, Pos, 4)) return KdbErrorIncomplete;
  Table = TcvMemory::ReadUInt8(At(Code, Pos), 1);
  Column = static_cast<uint16_t>(TcvMemory::ReadInt16(At(Code, Pos), 2));
  Pos += 4;
  return 0;
}

int32_t ReadCodeColumnRefs(std::string_view Code, int32_t& Pos, std::vector<TKdbCodeColumnRef>& Refs) {
  Refs.clear();
  if (!HasBytes(Code, Pos, 2)) return KdbErrorIncomplete;
  // The stored count is one less than the number of steps, so 0 means one step and 255 means 256.
  int32_t steps = TcvMemory::ReadUInt8(At(Code, Pos), 1) + 1;
  // Only now is the full size known: 2 bytes of head and 3 for each step. Two steps take 8 bytes
  // and move Pos from 1 to 9.
  if (!HasBytes(Code, Pos, 2 + 3 * int64_t{steps})) return KdbErrorIncomplete;
  const char* p = At(Code, Pos + 2);
  for (int32_t i = 0; i < steps; ++i)
    Refs.push_back({TcvMemory::ReadUInt8(p, 3 * size_t(i)),
                    static_cast<uint16_t>(TcvMemory::ReadInt16(p, 3 * size_t(i) + 1))});
  Pos += 2 + 3 * steps;
  return 0;
}

int32_t ReadCodeTableSet(std::string_view Code, int32_t& Pos, TKdbCodeTableSet& Value) {
  Value = {};
  if (!HasBytes(Code, Pos, Value.size())) return KdbErrorIncomplete;
  for (size_t i = 0; i < Value.size(); ++i) Value[i] = TcvMemory::ReadUInt8(At(Code, Pos), i);
  Pos += static_cast<int32_t>(Value.size());
  return 0;
}

// Writers ----------------------------------------------------------------------

void AppendCodeByte(TKdbCode& Code, uint8_t Value) { Code.push_back(static_cast<char>(Value)); }
void AppendCodeWord(TKdbCode& Code, uint16_t Value) { AppendLE(Code, Value, 2); }
void AppendCodeInt32(TKdbCode& Code, int32_t Value) { AppendLE(Code, static_cast<uint32_t>(Value), 4); }
void AppendCodeInt64(TKdbCode& Code, int64_t Value) { AppendLE(Code, static_cast<uint64_t>(Value), 8); }

void AppendCodeReal(TKdbCode& Code, double Value) {
  char buffer[8];
  TcvMemory::WriteDouble(buffer, 0, Value);
  Code.append(buffer, sizeof buffer);
}

void AppendCodeTimeStamp(TKdbCode& Code, const TKdbTimeStamp& Value) {
  AppendCodeInt32(Code, Value.Date);
  AppendCodeInt32(Code, Value.Time);
}

void AppendCodeTableSet(TKdbCode& Code, const TKdbCodeTableSet& Value) {
  Code.append(reinterpret_cast<const char*>(Value.data()), Value.size());
}

void AppendCodeInteger(TKdbCode& Code, int64_t Value) {
  // Negative values fail both range tests and take the 8-byte form, because the two short forms
  // are unsigned.
  if (Value >= 0 && Value <= 255) {
    AppendCodeByte(Code, ocByte);
    AppendCodeByte(Code, static_cast<uint8_t>(Value));
  } else if (Value >= 256 && Value <= 65535) {
    AppendCodeByte(Code, ocWord);
    AppendCodeWord(Code, static_cast<uint16_t>(Value));
  } else {
    AppendCodeByte(Code, ocInt64);
    AppendCodeInt64(Code, Value);
  }
}

int32_t AppendCodeWideString(TKdbCode& Code, std::u16string_view Value) {
  // Tested before the count is written, so a refusal leaves Code as it was.
  if (Value.size() > std::numeric_limits<uint16_t>::max()) return KdbErrorExpressionTooLong;
  AppendCodeWord(Code, static_cast<uint16_t>(Value.size()));
  for (char16_t ch : Value) AppendCodeWord(Code, ch);
  return 0;
}

int32_t AppendCodeShortString(TKdbCode& Code, std::string_view Value) {
  if (Value.size() > 255) return KdbErrorExpressionTooLong;
  AppendCodeByte(Code, static_cast<uint8_t>(Value.size()));
  Code.append(Value);
  return 0;
}

int32_t AppendCodeBlock(TKdbCode& Code, std::string_view Nested) {
  if (Nested.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return KdbErrorExpressionTooLong;
  AppendCodeInt32(Code, static_cast<int32_t>(Nested.size()));
  Code.append(Nested);
  return 0;
}

int32_t PutCodeInt32(TKdbCode& Code, int32_t Pos, int32_t Value) {
  if (!HasBytes(Code, Pos, 4)) return KdbErrorIncomplete;
  // WriteInt32 takes an offset from 0, Pos counts from 1. The length of the code does not change.
  TcvMemory::WriteInt32(Code.data(), Pos - 1, Value);
  return 0;
}

void AppendCodeFieldRef(TKdbCode& Code, uint8_t Table, uint16_t Column) {
  AppendCodeByte(Code, ocField);
  AppendCodeByte(Code, Table);
  AppendCodeWord(Code, Column);
}

int32_t AppendCodeColumnRefs(TKdbCode& Code, const std::vector<TKdbCodeColumnRef>& Refs) {
  // The count byte holds size - 1: 256 steps still fit as 255, while an empty list would wrap to
  // 255 and announce steps that do not follow.
  if (Refs.empty() || Refs.size() > 256) return KdbErrorExpressionTooLong;
  AppendCodeByte(Code, ocFieldPath);
  AppendCodeByte(Code, static_cast<uint8_t>(Refs.size() - 1));
  for (const TKdbCodeColumnRef& ref : Refs) {
    AppendCodeByte(Code, ref.Table);
    AppendCodeWord(Code, ref.Column);
  }
  return 0;
}
