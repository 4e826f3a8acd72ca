// The description of one callable member of a language class or one typed
// built-in function: its number, names, kind and signature.  The language
// core builds these records from member tables and keeps them in its class
// registry; the engine's interface hands them to hosts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Flags of a parameter.
constexpr uint16_t EasyParamByReference = 2;

// One entry of a signature: entry 0 the result (empty name, Type the result
// type or 0 for none), entries 1 to n the parameters in order.
struct TEasyMemberParam {
  std::string Name;
  uint16_t Type = 0;       // language type code
  uint16_t Flags = 0;      // EasyParamByReference for a var parameter, else 0
  int32_t Dimensions = 0;  // 0 a scalar, else the number of array dimensions
};
using TEasyMemberSignature = std::vector<TEasyMemberParam>;

struct TMemberAttributes {
  // A class member's number within its class; a built-in function's
  // group * 256 + code.
  int16_t Code = 0;
  std::string Name;
  std::string Alias;  // the German name; may be empty or equal to Name
  bool IsProperty = false;
  bool Reserved = false;  // false in every record the system builds
  bool FlagBit1 = false;  // bit 1 of the member definition's flags
  TEasyMemberSignature Signature;
  // Parameters numbered above it may be left out in a call; 0 leaves every
  // parameter optional.
  uint16_t RequiredCount = 0;
  std::string Description;
};
using TMemberAttributesList = std::vector<TMemberAttributes>;
