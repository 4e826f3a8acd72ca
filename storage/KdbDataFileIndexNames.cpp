/*
 * Converts a table's index names between a list in memory and fixed-size slots of bytes, checking
 * each stored length before a name is taken over. An area starts with a 16-bit count, followed by
 * slots of equal size: length-prefixed short strings below level 5, counted 16-bit characters from
 * level 5 on. At level 1 the area has room for the first names only, so its count has to be
 * decoded first and handed to the companion decoder, which appends the rest to the same list.
 */
#include "storage/KdbDataFileIndexNames.h"

#include <algorithm>

#include "foundation/CharRules.h"
#include "foundation/Memory.h"
#include "platform/classlib/CodePages.h"

namespace {

// A short string of up to Length characters at Offset; false when its
// length byte says more.
bool ReadShortName(const void* Bytes, size_t Offset, int32_t Length, bool Oem, std::vector<std::string>& Names) {
  if (TcvMemory::ReadUInt8(Bytes, Offset) > Length) return false;
  std::string name = TcvMemory::ReadStr8(Bytes, Offset);
  if (Oem) OemToAnsiShort(name);
  Names.push_back(std::move(name));
  return true;
}

// A name longer than Length is cut without an error, so it reads back shorter than it was given.
void WriteShortName(void* Bytes, size_t Offset, int32_t Length, bool Oem, const std::string& Name) {
  std::string text = FirstChars(Name, size_t(Length));
  if (Oem) AnsiToOemShort(text);
  TcvMemory::WriteStr8(Bytes, Offset, Length, text);
}

}  // namespace

bool DecodeIndexArea(int16_t Level, const std::string& Area, int32_t& Count, std::vector<std::string>& Names) {
  const size_t entrySize = size_t(IndexEntrySize(Level));
  Count = TcvMemory::ReadInt16(Area.data(), 0);
  // Only the low four bits count at level 1: a stored 0x0103 gives 3, and the result stays within
  // 0 to 15.
  if (Level == 1) Count &= 0x0F;
  if (Count < 0 || Count > IndexNameCapacity(Level)) return false;
  // Count keeps the full number while the loop stops at the header's share: with 8 names at level
  // 1, Count is 8 and five names are appended.
  const int32_t inArea = Level == 1 ? std::min(Count, KdbL1HeaderIndexNames) : Count;
  for (int32_t i = 0; i < inArea; ++i) {
    const size_t at = 2 + size_t(i) * entrySize;
    if (Level < 5) {
      if (!ReadShortName(Area.data(), at, int32_t(entrySize) - 1, Level == 1, Names)) return false;
      continue;
    }
    const int32_t n = TcvMemory::ReadInt16(Area.data(), at);
    // Checked before the copy, which would otherwise run past the slot. Names appended before the
    // damage was met stay in the list.
    if (n < 0 || n > KdbIndexNameLength) return false;
    std::u16string name(size_t(n), u'\0');
    for (int32_t c = 0; c < n; ++c) name[size_t(c)] = char16_t(TcvMemory::ReadInt16(Area.data(), at + 2 + 2 * size_t(c)));
    Names.push_back(WideToAnsi(name));
  }
  return true;
}

std::string EncodeIndexArea(int16_t Level, const std::vector<std::string>& Names) {
  const size_t entrySize = size_t(IndexEntrySize(Level));
  const int32_t count = int32_t(Names.size());
  std::string area(size_t(IndexAreaSize(Level)), '\0');
  TcvMemory::WriteInt16(area.data(), 0, int16_t(count));
  const int32_t inArea = Level == 1 ? std::min(count, KdbL1HeaderIndexNames) : count;
  for (int32_t i = 0; i < inArea; ++i) {
    const size_t at = 2 + size_t(i) * entrySize;
    if (Level < 5) {
      WriteShortName(area.data(), at, int32_t(entrySize) - 1, Level == 1, Names[size_t(i)]);
      continue;
    }
    const std::u16string name = AnsiToWide(FirstChars(Names[size_t(i)], KdbIndexNameLength));
    TcvMemory::WriteInt16(area.data(), at, int16_t(name.size()));
    for (size_t c = 0; c < name.size(); ++c) TcvMemory::WriteInt16(area.data(), at + 2 + 2 * c, int16_t(name[c]));
  }
  return area;
}

bool DecodeCompanionNames(const uint8_t* Bytes, int32_t Count, std::vector<std::string>& Names) {
  // Slot 0 holds the sixth name. A Count of 5 or less reads nothing and succeeds.
  for (int32_t i = KdbL1HeaderIndexNames; i < Count; ++i)
    if (!ReadShortName(Bytes, size_t(i - KdbL1HeaderIndexNames) * (KdbL1IndexNameLength + 1), KdbL1IndexNameLength,
                       true, Names))
      return false;
  return true;
}

std::string EncodeCompanionNames(const std::vector<std::string>& Names) {
  std::string bytes(size_t(KdbL1CompanionSize), '\0');
  const size_t count = std::min(Names.size(), size_t(IndexNameCapacity(1)));
  for (size_t i = size_t(KdbL1HeaderIndexNames); i < count; ++i)
    WriteShortName(bytes.data(), (i - KdbL1HeaderIndexNames) * (KdbL1IndexNameLength + 1), KdbL1IndexNameLength, true,
                   Names[i]);
  return bytes;
}
