// The class library's GUID: 16 raw bytes, kept as bytes so that records and
// keys read and write it without casting a structure onto a buffer.
#pragma once

#include <array>
#include <cstdint>

struct TGUID {
  std::array<uint8_t, 16> Bytes{};

  bool operator==(const TGUID&) const = default;
};
