#include "language/values/EasyIdentifiers.h"

#include "foundation/CharRules.h"

bool IsEasyLetter(char Ch) { return IsGermanLetter(Ch); }

bool IsEasyIdentifierChar(char Ch) { return IsGermanLetter(Ch) || IsDigitChar(Ch) || Ch == '-' || Ch == '_'; }

bool IsValidEasyIdentifier(std::string_view Name) {
  if (Name.empty() || Name.size() > EasyMaxIdentifier || !IsEasyLetter(Name[0])) return false;
  for (size_t i = 1; i < Name.size(); ++i)
    if (!IsEasyIdentifierChar(Name[i])) return false;
  return true;
}

std::string MakeEasyIdentifier(std::string_view Name) {
  std::string r(Name);
  for (size_t i = 0; i < r.size(); ++i)
    if (i == 0 ? !IsEasyLetter(r[i]) : !IsEasyIdentifierChar(r[i])) r[i] = '_';
  return r;
}
