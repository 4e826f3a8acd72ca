// Member attributes built from member tables: the constant tables in which
// the system's own classes keep their members, and the built-in name table's
// typed functions.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/KdbError.h"
#include "foundation/MemberAttributes.h"
#include "language/code/BuiltinNames.h"

// Flags of a member definition.
constexpr uint16_t EasyMemberProperty = 1;  // bit 0: a property, else a method
constexpr uint16_t EasyMemberFlagBit1 = 2;  // bit 1: copied to TMemberAttributes.FlagBit1

// One member as constant data.  The texts are zero-ended UTF-8, as written
// in the source; a text that fills its field without a zero ends with it.
struct TMemberDefinition {
  uint16_t Number;
  char Name[41];
  char Alias[41];
  char Params[256];  // parameter list in declaration syntax; empty for none
  uint16_t RequiredCount;
  uint16_t Flags;
  char ResultType[41];  // type name; empty for none
  char Description[257];
};

// A signature: entry 0 the result of ResultTypeName (type 0 when empty), then
// one entry per parameter of ParamText (none when empty).  Returns 0,
// -KdbErrorUnknownName for an unknown result type name, or the negated engine
// message number of a refused parameter text.
TKdbResult BuildMemberSignature(std::string_view ResultTypeName, std::string_view ParamText,
                                TEasyMemberSignature& Signature);

// One attribute record per definition, in order.  Returns 0, or the
// failure of BuildMemberSignature for the first definition that has one;
// the build stops there.
TKdbResult BuildMemberAttributes(std::span<const TMemberDefinition> Definitions, TMemberAttributesList& List);

// One attribute record per typed function (kind 1) of Words, in order: Code
// group * 256 + code (kept in 16 bits, so groups from 128 up give negative
// codes), Name and Alias the name, no flags.  A record whose result type is
// unknown is skipped and the result becomes -KdbErrorUnknownName; a refused
// parameter text stops the build with its negated message number.  List holds
// the records taken.
TKdbResult BuildBuiltinMemberAttributes(const TKdbResWords& Words, TMemberAttributesList& List);

// The attributes of the built-in name table's typed functions, built on
// first use.
const TMemberAttributesList& BuiltinMemberAttributes();
