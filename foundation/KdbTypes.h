// Types the engine's layers share: the encryption method of a table.
#pragma once

#include <cstdint>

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
