#include "language/core/KdbCoder.h"

#include "foundation/EasyTypes.h"
#include "language/core/EasyClasses.h"

uint16_t TKdbCoder::EasyTypeFromName(std::string_view Name) {
  static constexpr struct {
    const char* Name;
    uint16_t Type;
  } kTypes[] = {
      {"Integer", etInteger}, {"Real", etReal},     {"Number", etReal},     {"Time", etTime},          {"Date", etDate},
      {"DateTime", etDateTime}, {"String", etString}, {"Object", etObject}, {"OleObject", etOleObject}, {"Bit", etBit},
  };
  for (const auto& t : kTypes)
    if (SameText(Name, t.Name)) return t.Type;
  return EasyObjectClasses().IndexOf(Name);
}
