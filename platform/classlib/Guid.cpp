/*
 * Converts a GUID between its 16 stored bytes and the braced text form. Both directions walk the
 * same two tables, so whatever one writes the other reads back.
 */
#include "platform/classlib/Guid.h"

#include "platform/classlib/SysUtils.h"

namespace {

// The order in which the text shows the bytes, and where a "-" follows.
constexpr int kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr bool kHyphenAfter[16] = {false, false, false, true, false, true, false, true,
                                   false, true, false, false, false, false, false, false};
// Two braces, 32 digits and four hyphens.
constexpr size_t kGuidTextLength = 38;

// Accepts both cases; -1 marks any other character.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace

std::string GUIDToString(const TGUID& Guid) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string r = "{";
  for (int i = 0; i < 16; ++i) {
    const uint8_t b = Guid.Bytes[size_t(kTextOrder[i])];
    r += kDigits[b >> 4];
    r += kDigits[b & 15];
    if (kHyphenAfter[i]) r += '-';
  }
  return r + "}";
}

bool TryStringToGUID(std::string_view Text, TGUID& Guid) {
  // The exact length keeps every index in the loop inside the text: p ends at 1 + 32 + 4 = 37, the
  // closing brace.
  if (Text.size() != kGuidTextLength || Text.front() != '{' || Text.back() != '}') return false;
  TGUID g;
  size_t p = 1;
  for (int i = 0; i < 16; ++i) {
    const int hi = HexValue(Text[p]);
    const int lo = HexValue(Text[p + 1]);
    if (hi < 0 || lo < 0) return false;
    g.Bytes[size_t(kTextOrder[i])] = uint8_t(hi << 4 | lo);
    p += 2;
    // p moves past a hyphen only where the table expects one.
    if (kHyphenAfter[i] && Text[p++] != '-') return false;
  }
  // Assigned only after the whole text has parsed, so a failure leaves the caller's value
  // untouched.
  Guid = g;
  return true;
}

TGUID StringToGUID(std::string_view Text) {
  TGUID g;
  if (!TryStringToGUID(Text, g)) throw EConvertError(Format("'%s' is not a valid GUID value", {std::string(Text)}));
  return g;
}
