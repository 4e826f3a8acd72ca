// The external procedures a session's programs declare: the declaration
// table that the coder, the code printer and the call item 231 look
// procedures up in.  Procedure numbers count from 1 in order of
// declaration; names are unique without regard to case.  Library names are
// kept once each (compared with case).
//
// Loading and calling libraries is not part of this table yet: a declared
// procedure has no address, so calling one gives message 119.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/KdbTypes.h"
#include "foundation/LanguageServices.h"
#include "foundation/MemberAttributes.h"

using TKdbNativeTypes = std::vector<TKdbNativeType>;

struct TFunction {
  TMemberAttributes Attributes;
  TKdbNativeTypes NativeTypes;  // index 0 the result, then the parameters
  int32_t DllIndex = -1;        // into the library names; -1 for none
  void* Address = nullptr;      // none until bound
};

class TExternalCalls : public IKdbExternalCallsServices {
public:
  // Declares a procedure: 1, or 0 when one of that name exists.  A
  // signature with more parameters than the argument block holds (18) is
  // refused with EKdbEngine 60 naming the procedure.
  int32_t AddFunction(const std::string& DllName, const TMemberAttributes& Attributes,
                      const TKdbNativeTypes& NativeTypes);
  // The number and attributes of a declared procedure; false when none.
  bool FindFunction(const std::string& Name, int32_t& Number, TMemberAttributes& Attributes) const;
  // The attributes of procedure Number; false outside 1 to the count.
  bool GetFunctionAttributes(int32_t Number, TMemberAttributes& Attributes) const;
  // Calls procedure Number with the argument block: -2, as no procedure
  // has an address yet.
  int32_t CallFunction(int32_t Number);
  void SetBasePath(const std::string& Dir) override;
  const std::string& BasePath() const { return FBasePath; }
  // Forgets every declaration and every library name.
  void Clear();

  int32_t Count() const { return static_cast<int32_t>(FFunctions.size()); }
  const std::vector<std::string>& DllNames() const { return FDllNames; }

private:
  std::string FBasePath;
  std::vector<std::string> FDllNames;
  std::map<std::string, int32_t> FNames;  // upper-case name -> number
  std::vector<TFunction> FFunctions;      // number n at n - 1
};
