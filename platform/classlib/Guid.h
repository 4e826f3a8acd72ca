// The class library's GUID: 16 raw bytes, kept as bytes so that records and
// keys read and write it without casting a structure onto a buffer; and its
// text form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct TGUID {
  std::array<uint8_t, 16> Bytes{};

  bool operator==(const TGUID&) const = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper-case hex:
// the 32-bit group of bytes 0 to 3 and the 16-bit groups of bytes 4 and 6
// as little-endian numbers, then bytes 8 and 9 and bytes 10 to 15 in order.
std::string GUIDToString(const TGUID& Guid);
// The GUID of a text in that form (hex digits in either case); false for
// any other text.
bool TryStringToGUID(std::string_view Text, TGUID& Guid);
// Raises EConvertError for a text that is not a GUID.
TGUID StringToGUID(std::string_view Text);
