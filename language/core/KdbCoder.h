// The base of the KestrelPL compiler.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/classlib/SysUtils.h"

class TKdbCoder : public TObject {
public:
  // The language type of a declared type name, without regard to case:
  // Integer 1, Real and Number 2, Time 4, Date 5, DateTime 6, String 3,
  // Object 7, OleObject 8, Bit 10; else the class id of a registered class
  // of that name; else 0.
  static uint16_t EasyTypeFromName(std::string_view Name);
};
