// The type codes of variants, shared by the class library's TVariant and the
// automation value TOleVariant (they are the numbers of OLE variants).
#pragma once

#include <cstdint>

constexpr uint16_t varEmpty = 0;
constexpr uint16_t varNull = 1;
constexpr uint16_t varSmallint = 2;
constexpr uint16_t varInteger = 3;
constexpr uint16_t varSingle = 4;
constexpr uint16_t varDouble = 5;
constexpr uint16_t varCurrency = 6;  // TOleVariant: Int holds the amount * 10,000
constexpr uint16_t varDate = 7;      // days since 30 December 1899
constexpr uint16_t varOleStr = 8;    // wide (UTF-16) text
constexpr uint16_t varDispatch = 9;
constexpr uint16_t varBoolean = 11;  // TOleVariant: Int holds -1 (true) or 0
constexpr uint16_t varVariant = 12;  // the element type of an array of variants
constexpr uint16_t varShortInt = 16;
constexpr uint16_t varByte = 17;
constexpr uint16_t varWord = 18;
constexpr uint16_t varLongWord = 19;
constexpr uint16_t varInt64 = 20;
constexpr uint16_t varUInt64 = 21;
constexpr uint16_t varString = 256;  // single-byte (Windows-1252) text
// Flag and mask: an array's code is varArray | its element type.
constexpr uint16_t varArray = 0x2000;
constexpr uint16_t varTypeMask = 0x0FFF;
