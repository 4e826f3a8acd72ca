// Types the engine's layers share: the encryption method of a table, table
// numbers, changed memo and blob data, and the native parameter types of
// external library calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a table's files are encrypted; the number is stored in the table header.
enum TKdbEncryptionMethod : uint8_t {
  temDefault = 0,
  temNone = 1,
  temProtection = 2,
  temClassic = 3,
  temFastEncrypt = 4,
  temBlowfish = 5,
  temRijndael = 6
};

// The number of a table within a session, at most 254.
using TKdbRltnIdx = int16_t;

// The new content of one changed memo or blob column, handed to full-text
// indexing.
struct TKdbBlobData {
  int32_t FieldNo = 0;      // 1-based column number; 0 marks an unused entry
  std::string Data;         // memo text or blob bytes
  std::u16string WideData;  // text of a wide memo column
};
using TKdbBlobDataList = std::vector<TKdbBlobData>;

// Marks every entry unused and empties its texts; the length stays.
inline void ClearBlobDataList(TKdbBlobDataList& List) {
  for (TKdbBlobData& d : List) {
    d.FieldNo = 0;
    d.Data.clear();
    d.WideData.clear();
  }
}

// Native parameter types of external library calls: signed integers of 1,
// 2, 4 and 8 bytes, floats of 4 and 8 bytes, unsigned integers of 1, 2, 4
// and 8 bytes, and pointers to a zero-ended single-byte or UTF-16 text.
enum TKdbNativeType : uint8_t {
  tntNone,
  tntI1,
  tntI2,
  tntI4,
  tntI8,
  tntR4,
  tntR8,
  tntU1,
  tntU2,
  tntU4,
  tntU8,
  tntLPStr,
  tntLPWStr
};
