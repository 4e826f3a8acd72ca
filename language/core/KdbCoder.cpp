/*
 * Resolves a type name in two steps, first against the fixed table of built-in names and then in
 * the class registry, so a built-in name wins over a class registered under the same name.
 */
#include "language/core/KdbCoder.h"

#include "foundation/EasyTypes.h"
#include "language/core/EasyClasses.h"

uint16_t TKdbCoder::EasyTypeFromName(std::string_view Name) {
  static constexpr struct {
    const char* Name;
    uint16_t Type;
  } kTypes[] = {
      {"Integer", KdbVtInteger},     {"Real", KdbVtReal},         {"Number", KdbVtReal},   {"Time", KdbVtTime},
      {"Date", KdbVtDate},           {"DateTime", KdbVtDateTime}, {"String", KdbVtString}, {"Object", KdbVtObject},
      {"OleObject", KdbVtOleObject}, {"Bit", EasyTypeBit},
  };
  for (const auto& t : kTypes)
    if (SameText(Name, t.Name)) return t.Type;
  return EasyObjectClasses().IndexOf(Name);
}
