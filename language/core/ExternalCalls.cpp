/*
 * Keeps declared procedures in a vector, with a map from upper-case name to number and a list of
 * library names beside it. AddFunction is the one place that extends all three, and they must stay
 * in step, because lookups use the map's number minus 1 as an index without checking it.
 */
#include "language/core/ExternalCalls.h"

#include <algorithm>

#include "foundation/KdbError.h"
#include "foundation/KdbErrorCodes.h"
#include "platform/classlib/CodePages.h"

namespace {

constexpr int32_t MaxParameters = 18;

std::string NameKey(const std::string& Name) {
  std::string key = Name;
  // Bytes from 128 up stay unchanged, so names that differ in the case of an accented letter count
  // as different.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return c < 128 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c); });
  return key;
}

}  // namespace

int32_t TExternalCalls::AddFunction(const std::string& DllName, const TMemberAttributes& Attributes,
                                    const TKdbNativeTypes& NativeTypes) {
  // Entry 0 of the signature is the result, hence the minus 1. The cast to a signed type makes an
  // empty signature count as -1 instead of a huge number.
  if (static_cast<int32_t>(Attributes.Signature.size()) - 1 > MaxParameters)
    RaiseKdbEngineError(KdbErrorExpressionTooLong, AnsiToWide(Attributes.Name));
  const std::string key = NameKey(Attributes.Name);
  // Checked before the library name is stored, so a refused duplicate leaves no trace.
  if (FNames.count(key) != 0) return 0;
  TFunction function;
  function.Attributes = Attributes;
  function.NativeTypes = NativeTypes;
  if (!DllName.empty()) {
    auto known = std::find(FDllNames.begin(), FDllNames.end(), DllName);
    if (known == FDllNames.end()) known = FDllNames.insert(FDllNames.end(), DllName);
    function.DllIndex = static_cast<int32_t>(known - FDllNames.begin());
  }
  FFunctions.push_back(std::move(function));
  FNames[key] = Count();
  return 1;
}

bool TExternalCalls::FindFunction(const std::string& Name, int32_t& Number, TMemberAttributes& Attributes) const {
  const auto found = FNames.find(NameKey(Name));
  if (found == FNames.end()) return false;
  Number = found->second;
  Attributes = FFunctions[Number - 1].Attributes;
  return true;
}

bool TExternalCalls::GetFunctionAttributes(int32_t Number, TMemberAttributes& Attributes) const {
  if (Number < 1 || Number > Count()) return false;
  Attributes = FFunctions[Number - 1].Attributes;
  return true;
}

// No library is loaded or bound yet, so no procedure has an address.
int32_t TExternalCalls::CallFunction(int32_t) { return -2; }

void TExternalCalls::SetBasePath(const std::string& Dir) {
  FBasePath = Dir;
  // An empty path stays empty; with a slash added it would mean the root directory.
  if (!FBasePath.empty() && FBasePath.back() != '/') FBasePath += '/';
}

void TExternalCalls::Clear() {
  FDllNames.clear();
  FNames.clear();
  FFunctions.clear();
}
