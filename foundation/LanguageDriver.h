// A language driver: a shared library "KdbLDr60." + name that defines the
// order of texts for the tables of a session in place of the built-in
// collation.
//
// A driver exports GetVersion() (600 or higher), CompareStrL and
// CompareStrW (two character runs, their lengths and flags; a negative,
// zero or positive result).  On loading, both comparisons are probed once
// with "a" and "b": a result below -1 means the driver refuses to work on
// this system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/KdbError.h"

class TLibrary;

using TKdbDriverGetVersion = int32_t (*)();
using TKdbDriverCompareStrL = int32_t (*)(const char* S1, const char* S2, int32_t Len1, int32_t Len2,
                                          int32_t Flags);
using TKdbDriverCompareStrW = int32_t (*)(const char16_t* S1, const char16_t* S2, int32_t Len1, int32_t Len2,
                                          int32_t Flags);

// The oldest driver version the engine works with.
constexpr int32_t KdbMinDriverVersion = 600;

class TKdbLanguageDriver {
public:
  // The file of driver Name in Dir: Dir + "KdbLDr60." + Name; an empty Dir
  // is the program's folder, where the engine's own libraries are installed.
  static std::string DriverFileName(const std::string& Dir, const std::string& Name);
  // Loads driver Name from Dir into Driver.  0; -KdbErrorDriverNotFound when
  // the name is no plain file extension (a path would load a library from
  // elsewhere), the library cannot be loaded, an export is missing or the
  // version is below 600; -KdbErrorDriverNotSupported when a probe comparison
  // answers below -1.
  static TKdbResult Load(const std::string& Dir, const std::string& Name, std::unique_ptr<TKdbLanguageDriver>& Driver);

  ~TKdbLanguageDriver();
  TKdbLanguageDriver(const TKdbLanguageDriver&) = delete;
  TKdbLanguageDriver& operator=(const TKdbLanguageDriver&) = delete;

  // Negative lengths count as 0.
  int32_t CompareStrL(const char* S1, const char* S2, int32_t Len1, int32_t Len2, int32_t Flags) const;
  int32_t CompareStrW(const char16_t* S1, const char16_t* S2, int32_t Len1, int32_t Len2, int32_t Flags) const;

private:
  TKdbLanguageDriver() = default;

  std::unique_ptr<TLibrary> FLibrary;
  TKdbDriverCompareStrL FCompareStrL = nullptr;
  TKdbDriverCompareStrW FCompareStrW = nullptr;
};
