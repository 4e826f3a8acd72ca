/*
 * Reads and writes single texts and lists of names in fixed fields of a record. Offset counts
 * bytes throughout, while Field counts units: bytes in the narrow functions, 16-bit units in the W
 * ones. Wide units pass one by one through TcvMemory, and Offset may be odd. The buffer's size is
 * not known here, so the caller must make sure that the whole field lies inside it.
 */
#include "foundation/FieldText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/Memory.h"

namespace {

uint8_t* BytesAt(void* Buffer, size_t Offset) { return static_cast<uint8_t*>(Buffer) + Offset; }

char16_t UnitAt(const void* Buffer, size_t Offset, size_t Unit) {
  return char16_t(uint16_t(TcvMemory::ReadInt16(Buffer, Offset + 2 * Unit)));
}

void PutUnit(void* Buffer, size_t Offset, size_t Unit, char16_t C) {
  TcvMemory::WriteInt16(Buffer, Offset + 2 * Unit, int16_t(C));
}

}  // namespace

std::string ReadFieldText(const void* Buffer, size_t Offset, size_t Field) {
  // Field - 1 would wrap around to a huge length for an empty field.
  if (Field == 0) return {};
  const char* begin = static_cast<const char*>(Buffer) + Offset;
  // Without a zero the search ends at the limit: a field of 4 bytes holding "abcd" gives "abc".
  const char* end = std::find(begin, begin + (Field - 1), '\0');
  return std::string(begin, end);
}

std::u16string ReadFieldTextW(const void* Buffer, size_t Offset, size_t Field) {
  std::u16string text;
  // Written as i + 1 < Field so that a Field of 0 cannot wrap; the loop then does not run.
  for (size_t i = 0; i + 1 < Field; ++i) {
    const char16_t c = UnitAt(Buffer, Offset, i);
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

void WriteFieldText(void* Buffer, size_t Offset, size_t Field, std::string_view Text) {
  if (Field == 0) return;
  // The field is cleared before Text is copied, so Text must not point into it.
  std::memset(BytesAt(Buffer, Offset), 0, Field);
  std::memcpy(BytesAt(Buffer, Offset), Text.data(), std::min(Text.size(), Field - 1));
}

void WriteFieldTextW(void* Buffer, size_t Offset, size_t Field, std::u16string_view Text) {
  if (Field == 0) return;
  std::memset(BytesAt(Buffer, Offset), 0, 2 * Field);
  const size_t n = std::min(Text.size(), Field - 1);
  for (size_t i = 0; i < n; ++i) PutUnit(Buffer, Offset, i, Text[i]);
}

std::vector<std::u16string> ReadFieldTextListW(const void* Buffer, size_t Offset, size_t Field) {
  std::vector<std::u16string> names;
  const size_t limit = Field == 0 ? 0 : Field - 1;
  size_t i = 0;
  while (i < limit) {
    std::u16string name;
    while (i < limit) {
      const char16_t c = UnitAt(Buffer, Offset, i++);
      if (c == 0) break;
      name.push_back(c);
    }
    // At least one unit was read, so an empty name means a zero stood where a name would start:
    // the end of the list.
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

size_t WriteFieldTextListW(void* Buffer, size_t Offset, size_t Field, const std::vector<std::u16string>& Names) {
  if (Field == 0) return 0;
  std::memset(BytesAt(Buffer, Offset), 0, 2 * Field);
  size_t used = 0;
  size_t written = 0;
  // With Field 5, "a" needs 0 + 1 + 2 = 3 and "b" needs 2 + 1 + 2 = 5, so both fit; "c" would need
  // 7 and ends the loop. Later, shorter names are not tried, so the names written are the first
  // ones of the list.
  for (const std::u16string& name : Names) {
    // The name, its zero and the closing zero.
    if (name.empty() || used + name.size() + 2 > Field) break;
    for (char16_t c : name) PutUnit(Buffer, Offset, used++, c);
    // Steps over the name's zero, which the clearing above has already put there.
    ++used;
    ++written;
  }
  return written;
}
