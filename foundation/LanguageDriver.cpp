/*
 * Loads a language driver, a shared library that compares strings, and passes comparisons on to
 * it. Load builds the path with DriverFileName, looks up the exports and tries them out; the
 * compare methods then call the pointers it stored, so they need an object that came from Load.
 */
#include "foundation/LanguageDriver.h"

#include <algorithm>

#include "foundation/FileUtils.h"
#include "platform/os/Library.h"

namespace {

// A driver name is the extension of the file name: nothing that leads into
// another folder.
bool IsPlainDriverName(const std::string& Name) {
  // The length 3 is given so that the zero character belongs to the set; without it the literal
  // would end there.
  return Name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

std::string TKdbLanguageDriver::DriverFileName(const std::string& Dir, const std::string& Name) {
  // For example, "/app" and "X" give "/app/KdbLDr60.X".
  std::string folder = Dir.empty() ? ProgramFileDir() : Dir;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + "KdbLDr60." + Name;
}

TKdbResult TKdbLanguageDriver::Load(const std::string& Dir, const std::string& Name,
                                    std::unique_ptr<TKdbLanguageDriver>& Driver) {
  if (!IsPlainDriverName(Name)) return -KdbErrorDriverNotFound;
  std::unique_ptr<TKdbLanguageDriver> driver(new TKdbLanguageDriver());
  driver->FLibrary = TLibrary::Load(DriverFileName(Dir, Name));
  if (!driver->FLibrary) return -KdbErrorDriverNotFound;
  auto getVersion = reinterpret_cast<TKdbDriverGetVersion>(driver->FLibrary->GetProcAddress("GetVersion"));
  driver->FCompareStrL = reinterpret_cast<TKdbDriverCompareStrL>(driver->FLibrary->GetProcAddress("CompareStrL"));
  driver->FCompareStrW = reinterpret_cast<TKdbDriverCompareStrW>(driver->FLibrary->GetProcAddress("CompareStrW"));
  // Must come before the first call through these pointers.
  if (!getVersion || !driver->FCompareStrL || !driver->FCompareStrW) return -KdbErrorDriverNotFound;
  if (getVersion() < KdbMinDriverVersion) return -KdbErrorDriverNotFound;
  // A trial comparison: a result below -1 means the driver refuses.
  if (driver->FCompareStrL("a", "b", 1, 1, 0) < -1 || driver->FCompareStrW(u"a", u"b", 1, 1, 0) < -1)
    return -KdbErrorDriverNotSupported;
  // Driver is set only on success; earlier returns leave it unchanged.
  Driver = std::move(driver);
  return 0;
}

TKdbLanguageDriver::~TKdbLanguageDriver() = default;

int32_t TKdbLanguageDriver::CompareStrL(const char* S1, const char* S2, int32_t Len1, int32_t Len2,
                                        int32_t Flags) const {
  // Negative lengths count as 0.
  return FCompareStrL(S1, S2, std::max(Len1, 0), std::max(Len2, 0), Flags);
}

int32_t TKdbLanguageDriver::CompareStrW(const char16_t* S1, const char16_t* S2, int32_t Len1, int32_t Len2,
                                        int32_t Flags) const {
  return FCompareStrW(S1, S2, std::max(Len1, 0), std::max(Len2, 0), Flags);
}
